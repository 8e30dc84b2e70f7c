/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Fully associative TLBs with LRU replacement, of one page size.
 */
#ifndef MODEL_TLB_H
#define MODEL_TLB_H

#include <cstdint>

enum ModelTlbId { MODEL_TLB_DATA, MODEL_TLB_INSTRUCTION, MODEL_TLB_COUNT };

/* Makes the TLB empty; entries at least 1, page_bytes a power of two. */
void model_tlb_setup(ModelTlbId tlb, unsigned entries, unsigned page_bytes);

/*
 * Looks up the page of a virtual address: true on a hit, which makes the
 * entry the most recently used; a miss (a refill) replaces the least
 * recently used entry, an empty one first.
 */
bool model_tlb_lookup(ModelTlbId tlb, uint64_t virtual_address);

#endif
