/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The load-side stride prefetcher's detector: a table of streams, one per
 * page, trained by the L1D's demand load misses. It decides which lines to
 * prefetch; the caller (model_core.cpp) fetches them and counts.
 *
 * The rule, an assumption (the A72's manual publishes none):
 *   - A demand load that misses the L1D, in a page no stream holds, takes
 *     the least recently used stream for that page, remembering its line.
 *   - A later miss in the page at d lines from the stream's last line, with
 *     d within the reach either way, sets the stride to d (the stream has
 *     then seen two misses at it) or, d being the stride already, adds one
 *     more; a miss further off starts the stream again from that line.
 *   - Once the stream has seen the training misses at its stride, each
 *     demand load, hit or miss, of the line one stride on from its last
 *     moves it there, and it asks for the lines 1 to distance strides on
 *     into the L1D and the next l2_distance strides beyond those into the
 *     L2 only, each line once: only those past what it asked before.
 *   - Lines outside the page of the demand are never asked for: the model
 *     sees physical addresses, and the next physical page is not the next
 *     virtual one.
 *   - Stores, and loads that hit any other line, leave the table alone.
 */
#ifndef MODEL_PREFETCH_H
#define MODEL_PREFETCH_H

#include <cstdint>

/* Lines to prefetch, by address, the first l1_count into the L1D and the rest into the L2 only. */
struct ModelPrefetchRequest {
    const uint64_t *lines;
    unsigned l1_count, l2_count;
};

/*
 * Empties the table, with these parameters. The caller has checked them:
 * streams, training_misses >= 2, reach from 1 to fewer lines than a page,
 * distance and l2_distance at most a page's lines, line and page sizes
 * powers of two.
 */
void model_prefetch_setup(unsigned streams, unsigned training_misses, unsigned distance, unsigned l2_distance,
                          unsigned reach, unsigned line_bytes, unsigned page_bytes);

/*
 * A demand load of the line at address that hit the L1D or missed it: what
 * to prefetch now (no lines when nothing). The lines stay valid until the
 * next call.
 */
ModelPrefetchRequest model_prefetch_load(uint64_t address, bool hit);

#endif
