/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * TLBs with LRU replacement, of one page size: fully associative (the L1
 * TLBs) or set associative, indexed by the page number's low bits (the
 * L2 TLB).
 */
#ifndef MODEL_TLB_H
#define MODEL_TLB_H

#include <cstdint>

enum ModelTlbId { MODEL_TLB_DATA, MODEL_TLB_INSTRUCTION, MODEL_TLB_L2, MODEL_TLB_COUNT };

/*
 * Makes the TLB empty; entries at least 1, page_bytes a power of two. With
 * ways 0 (or entries) it is fully associative; otherwise entries is a
 * multiple of ways in a power of two of sets.
 */
void model_tlb_setup(ModelTlbId tlb, unsigned entries, unsigned page_bytes, unsigned ways = 0);

/*
 * Looks up the page of a virtual address: true on a hit, which makes the
 * entry the most recently used (of its set); a miss (a refill) replaces
 * the least recently used entry, an empty one first.
 */
bool model_tlb_lookup(ModelTlbId tlb, uint64_t virtual_address);

#endif
