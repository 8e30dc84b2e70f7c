/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Each TLB is a row of page numbers with the time of each one's last use.
 * Most lookups repeat the page of the one before, which is the most
 * recently used entry already, so that page is checked first and the
 * order of use stays as it was without a search.
 */
#include "model_tlb.h"

#include <cstddef>
#include <vector>

namespace {

constexpr uint64_t empty_page = ~uint64_t(0);

struct TlbState {
    unsigned page_shift = 0;
    uint64_t clock = 0;
    uint64_t last_page = empty_page;
    std::vector<uint64_t> pages;
    std::vector<uint64_t> last_use;
};

TlbState tlbs[MODEL_TLB_COUNT];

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
}

bool model_tlb_lookup(ModelTlbId tlb, uint64_t virtual_address)
{
    TlbState &state = tlbs[tlb];
    uint64_t page = virtual_address >> state.page_shift;
    if (page == state.last_page) return true;
    state.last_page = page;
    uint64_t now = ++state.clock;
    size_t victim = 0;
    for (size_t entry = 0; entry < state.pages.size(); entry++) {
        if (state.pages[entry] == page) {
            state.last_use[entry] = now;
            return true;
        }
        if (state.last_use[entry] < state.last_use[victim]) victim = entry;
    }
    state.pages[victim] = page;
    state.last_use[victim] = now;
    return false;
}
