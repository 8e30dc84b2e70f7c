/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Each cache keeps a set's ways side by side in order of use, the most
 * recently used first, each way one word: the line's number (address /
 * line size) shifted left by one, with the dirty bit below it. The least
 * recently used way is a set's last, and an empty way (a word no line
 * makes) sorts there too, so a miss takes the last way and moves the rest
 * one along: the set's words are contiguous, so even the L2's 16 ways are
 * a short search and a short move. The line accessed last is the front of
 * its set, so a repeat of it (most accesses) changes only its dirty bit.
 * The array is made once, by model_cache_setup, so that an access
 * allocates nothing. Addresses are below 2^62.
 */
#include "model_cache.h"

#include <cstddef>
#include <vector>

namespace {

/* The word of an empty way: no line's number makes it. */
constexpr uint64_t empty_way = ~uint64_t(0);
constexpr uint64_t dirty_bit = 1;

struct CacheState {
    unsigned ways = 0;
    unsigned line_shift = 0;
    uint64_t set_mask = 0;
    uint64_t last_line = ~uint64_t(0);
    uint64_t *last_way = nullptr;  // the front of the last line's set
    std::vector<uint64_t> words;   // set * ways + way
};

CacheState caches[MODEL_CACHE_COUNT];

unsigned log2_of(unsigned power_of_two)
{
    unsigned shift = 0;
    while ((1u << shift) < power_of_two) shift++;
    return shift;
}

}  // namespace

void model_cache_setup(ModelCacheId cache, unsigned bytes, unsigned ways, unsigned line_bytes)
{
    CacheState &state = caches[cache];
    unsigned sets = bytes / (ways * line_bytes);
    state.ways = ways;
    state.line_shift = log2_of(line_bytes);
    state.set_mask = sets - 1;
    state.words.assign(size_t(sets) * ways, empty_way);
    state.last_line = ~uint64_t(0);
    state.last_way = nullptr;
}

ModelCacheResult model_cache_access(ModelCacheId cache, uint64_t address, bool write)
{
    CacheState &state = caches[cache];
    uint64_t line = address >> state.line_shift;
    if (line == state.last_line) {
        *state.last_way |= write;
        return {true, false, 0};
    }
    uint64_t *set = &state.words[size_t(line & state.set_mask) * state.ways];
    state.last_line = line;
    state.last_way = set;
    uint64_t tag = line << 1;
    unsigned way = 0;
    while (way + 1 < state.ways && (set[way] & ~dirty_bit) != tag) way++;
    uint64_t found = set[way];
    bool hit = (found & ~dirty_bit) == tag;
    /* The hit's way, or the least recently used one's place, to the front. */
    for (unsigned moving = way; moving > 0; moving--) set[moving] = set[moving - 1];
    if (hit) {
        set[0] = found | write;
        return {true, false, 0};
    }
    set[0] = tag | write;
    if (found == empty_way || (found & dirty_bit) == 0) return {false, false, 0};
    return {false, true, (found >> 1) << state.line_shift};
}
