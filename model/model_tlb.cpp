/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * A fully associative TLB is a row of page numbers on a doubly linked list
 * in order of use, with an index from page number to its entry, so that a
 * hit, which nearly every access is, costs a probe or two and a move to
 * the list's head, and a refill takes the list's tail: neither searches
 * the row. At the start every entry is on the list, empty, so the empty
 * ones are taken first. The index is open-addressed with linear probing,
 * at most a quarter full, and an entry's slot is emptied by moving the
 * probe chain behind it back, so it never fills with removed slots.
 *
 * A set-associative TLB keeps each set's few pages in order of use, the
 * most recent first, empty ones (which sort last) at the end: a lookup
 * searches its set and moves what it finds (or the refill) to the front.
 *
 * Most lookups repeat the page of the one before, the most recently used
 * entry already, which is checked first and leaves the order as it was.
 */
#include "model_tlb.h"

#include <cstddef>
#include <vector>

namespace {

constexpr uint64_t empty_page = ~uint64_t(0);
constexpr int no_entry = -1;

struct TlbState {
    unsigned page_shift = 0;
    uint64_t last_page = empty_page;
    unsigned ways = 0;  // of a set; of the whole TLB when fully associative
    uint64_t set_mask = 0;
    bool fully_associative = true;
    std::vector<uint64_t> pages;  // set * ways + way, in order of use when set associative
    /* Fully associative: the list in order of use, by entry number. */
    std::vector<int> newer, older;
    int newest = no_entry, oldest = no_entry;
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

/* Moves an entry on the list to its head, the most recently used. */
void make_newest(TlbState &state, int entry)
{
    if (entry == state.newest) return;
    int before = state.newer[entry], after = state.older[entry];
    state.older[before] = after;  // before exists: entry is not the head
    if (after != no_entry) {
        state.newer[after] = before;
    } else {
        state.oldest = before;
    }
    state.newer[entry] = no_entry;
    state.older[entry] = state.newest;
    state.newer[state.newest] = entry;
    state.newest = entry;
}

bool lookup_fully_associative(TlbState &state, uint64_t page)
{
    size_t slot = find_slot(state, page);
    if (state.index[slot] != no_entry) {
        make_newest(state, state.index[slot]);
        return true;
    }
    int victim = state.oldest;
    if (state.pages[victim] != empty_page) {
        remove_page(state, state.pages[victim]);
        slot = find_slot(state, page);
    }
    state.pages[victim] = page;
    state.index[slot] = victim;
    make_newest(state, victim);
    return false;
}

bool lookup_set_associative(TlbState &state, uint64_t page)
{
    uint64_t *set = &state.pages[size_t(page & state.set_mask) * state.ways];
    unsigned way = 0;
    while (way + 1 < state.ways && set[way] != page) way++;
    bool hit = set[way] == page;
    /* A hit's entry, or the least recently used one's place, to the front. */
    for (; way > 0; way--) set[way] = set[way - 1];
    set[0] = page;
    return hit;
}

}  // namespace

void model_tlb_setup(ModelTlbId tlb, unsigned entries, unsigned page_bytes, unsigned ways)
{
    TlbState &state = tlbs[tlb];
    state.page_shift = 0;
    while ((1u << state.page_shift) < page_bytes) state.page_shift++;
    state.last_page = empty_page;
    state.fully_associative = ways == 0 || ways >= entries;
    state.ways = state.fully_associative ? entries : ways;
    state.set_mask = entries / state.ways - 1;
    state.pages.assign(entries, empty_page);
    if (!state.fully_associative) return;
    state.newer.resize(entries);
    state.older.resize(entries);
    for (unsigned entry = 0; entry < entries; entry++) {
        state.newer[entry] = static_cast<int>(entry) + 1 < static_cast<int>(entries) ? int(entry) + 1 : no_entry;
        state.older[entry] = static_cast<int>(entry) - 1;
    }
    state.newest = static_cast<int>(entries) - 1;
    state.oldest = 0;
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
    return state.fully_associative ? lookup_fully_associative(state, page) : lookup_set_associative(state, page);
}
