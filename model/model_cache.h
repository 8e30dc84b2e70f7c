/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Set-associative caches with true LRU replacement, write-back and
 * write-allocate: each access says whether it hit and, on a miss, whether
 * the line it replaced was dirty and where that line was.
 */
#ifndef MODEL_CACHE_H
#define MODEL_CACHE_H

#include <cstdint>

/* The model's caches, each an instance of its own. */
enum ModelCacheId { MODEL_CACHE_L1D, MODEL_CACHE_L1I, MODEL_CACHE_L2, MODEL_CACHE_COUNT };

struct ModelCacheResult {
    bool hit;
    bool dirty_victim;        // a miss replaced a dirty line, to be written back
    uint64_t victim_address;  // that line's first byte, when dirty_victim
};

/*
 * Makes the cache empty with this geometry. The caller has checked it:
 * ways and line_bytes at least 1, line_bytes a power of two, bytes a
 * multiple of ways * line_bytes, the number of sets a power of two.
 */
void model_cache_setup(ModelCacheId cache, unsigned bytes, unsigned ways, unsigned line_bytes);

/*
 * Accesses the line holding address: a hit makes it the most recently
 * used; a miss fills the least recently used way of its set (an empty way
 * first). A write marks the line dirty, hit or miss.
 */
ModelCacheResult model_cache_access(ModelCacheId cache, uint64_t address, bool write);

#endif
