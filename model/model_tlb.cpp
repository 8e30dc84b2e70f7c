/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Each TLB is a row of page numbers with the time of each one's last use,
 * and an index from page number to its entry, so that a hit, which nearly
 * every access is, costs a probe or two rather than a search of the row;
 * only a refill searches it, for the least recently used entry. The index
 * is open-addressed with linear probing, at most a quarter full, and an
 * entry's slot is emptied by moving the probe chain behind it back, so it
 * never fills with removed slots. Most lookups repeat the page of the one
 * before, the most recently used entry already, which is checked first and
 * leaves the order of use as it was.
 */
#include "model_tlb.h"

#include <cstddef>
#include <vector>

namespace {

constexpr uint64_t empty_page = ~uint64_t(0);
constexpr int no_entry = -1;

struct TlbState {
    unsigned page_shift = 0;
    uint64_t clock = 0;
    uint64_t last_page = empty_page;
    std::vector<uint64_t> pages;
    std::vector<uint64_t> last_use;
    std::vector<int> index;  // an entry's number, or no_entry
    size_t index_mask = 0;
};

TlbState tlbs[MODEL_TLB_COUNT];

size_t home_slot(const TlbState &state, uint64_t page)
{
    return static_cast<size_t>((page * 0x9e3779b97f4a7c15ull) >> 40) & state.index_mask;
}

/* The slot that holds the page's entry, or the empty slot where it would go. */
size_t find_slot(const TlbState &state, uint64_t page)
{
    size_t slot = home_slot(state, page);
    while (state.index[slot] != no_entry && state.pages[state.index[slot]] != page)
        slot = (slot + 1) & state.index_mask;
    return slot;
}

/* Takes the page's entry out of the index, moving back what probed past it. */
void remove_page(TlbState &state, uint64_t page)
{
    size_t hole = find_slot(state, page);
    if (state.index[hole] == no_entry) return;
    state.index[hole] = no_entry;
    for (size_t slot = (hole + 1) & state.index_mask; state.index[slot] != no_entry;
         slot = (slot + 1) & state.index_mask) {
        size_t home = home_slot(state, state.pages[state.index[slot]]);
        /* The entry may fill the hole when its home is not in (hole, slot]. */
        bool after_hole = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (after_hole) continue;
        state.index[hole] = state.index[slot];
        state.index[slot] = no_entry;
        hole = slot;
    }
}

}  // namespace

void model_tlb_setup(ModelTlbId tlb, unsigned entries, unsigned page_bytes)
{
    TlbState &state = tlbs[tlb];
    state.page_shift = 0;
    while ((1u << state.page_shift) < page_bytes) state.page_shift++;
    state.clock = 0;
    state.last_page = empty_page;
    state.pages.assign(entries, empty_page);
    state.last_use.assign(entries, 0);
    size_t slots = 4;
    while (slots < 4 * static_cast<size_t>(entries)) slots *= 2;
    state.index.assign(slots, no_entry);
    state.index_mask = slots - 1;
}

bool model_tlb_lookup(ModelTlbId tlb, uint64_t virtual_address)
{
    TlbState &state = tlbs[tlb];
    uint64_t page = virtual_address >> state.page_shift;
    if (page == state.last_page) return true;
    state.last_page = page;
    uint64_t now = ++state.clock;
    size_t slot = find_slot(state, page);
    if (state.index[slot] != no_entry) {
        state.last_use[state.index[slot]] = now;
        return true;
    }
    size_t victim = 0;
    for (size_t entry = 1; entry < state.pages.size(); entry++)
        if (state.last_use[entry] < state.last_use[victim]) victim = entry;
    if (state.pages[victim] != empty_page) {
        remove_page(state, state.pages[victim]);
        slot = find_slot(state, page);
    }
    state.pages[victim] = page;
    state.last_use[victim] = now;
    state.index[slot] = static_cast<int>(victim);
    return false;
}
