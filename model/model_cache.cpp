/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Each cache keeps, for every way of every set, the line's number
 * (address / line size), a dirty bit and the time of its last use; the
 * least recently used way of a set is the one with the oldest time. The
 * arrays are made once, by model_cache_setup, so that an access allocates
 * nothing.
 */
#include "model_cache.h"

#include <cstddef>
#include <vector>

namespace {

/* The line number of an empty way: no address divides to it. */
constexpr uint64_t empty_line = ~uint64_t(0);

struct CacheState {
    unsigned ways = 0;
    unsigned line_shift = 0;
    uint64_t set_mask = 0;
    uint64_t clock = 0;
    std::vector<uint64_t> lines;  // set * ways + way
    std::vector<uint64_t> last_use;
    std::vector<uint8_t> dirty;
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
    state.clock = 0;
    state.lines.assign(size_t(sets) * ways, empty_line);
    state.last_use.assign(size_t(sets) * ways, 0);
    state.dirty.assign(size_t(sets) * ways, 0);
}

ModelCacheResult model_cache_access(ModelCacheId cache, uint64_t address, bool write)
{
    CacheState &state = caches[cache];
    uint64_t line = address >> state.line_shift;
    size_t first = size_t(line & state.set_mask) * state.ways;
    uint64_t now = ++state.clock;
    size_t victim = first;
    for (size_t way = first; way < first + state.ways; way++) {
        if (state.lines[way] == line) {
            state.last_use[way] = now;
            state.dirty[way] |= write;
            return {true, false, 0};
        }
        // Empty ways have time 0, older than any used one.
        if (state.last_use[way] < state.last_use[victim]) victim = way;
    }
    ModelCacheResult result = {
        false, state.lines[victim] != empty_line && state.dirty[victim] != 0, state.lines[victim] << state.line_shift};
    state.lines[victim] = line;
    state.last_use[victim] = now;
    state.dirty[victim] = write;
    return result;
}
