// The model's TLBs, through model_data_access and model_fetch (their
// reach under LRU, virtual pages against physical lines) and through
// model_tlb_lookup against a plain list in order of use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model.h"
#include "model_test_support.h"
#include "model_tlb.h"

namespace {

const ModelSettings defaults = model_default_settings();

struct TlbCase {
    std::string name;
    ModelTestSide side;
    unsigned extra_pages;  // beyond the TLB's entries
};

const TlbCase tlb_cases[] = {
    {"LoadsWithinReach", LOAD, 0},
    {"LoadsOnePageBeyond", LOAD, 1},
    {"StoresWithinReach", STORE, 0},
    {"StoresOnePageBeyond", STORE, 1},
    {"FetchesWithinReach", FETCH, 0},
    {"FetchesOnePageBeyond", FETCH, 1},
};

class ModelTlb : public testing::TestWithParam<TlbCase> {};

// As many pages as entries, cycled: after the first round every lookup
// hits. One page more, cycled, under LRU: each page is the one evicted
// just before it comes round again, so every lookup misses.
TEST_P(ModelTlb, ReachUnderLru)
{
    const TlbCase &row = GetParam();
    unsigned entries = row.side == FETCH ? defaults.l1i_tlb_entries : defaults.l1d_tlb_entries;
    unsigned pages = entries + row.extra_pages;
    model_start(defaults);
    for (int round = 0; round < 3; round++) {
        if (round == 1) model_window_start(0);
        for (unsigned page = 0; page < pages; page++) {
            model_test_run({row.side, 0x400000 + uint64_t(page) * defaults.page_bytes, 4});
        }
    }
    uint64_t refills = row.extra_pages == 0 ? 0 : 2 * pages;  // the two rounds counted
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[row.side == FETCH ? MODEL_L1I_TLB_REFILL : MODEL_L1D_TLB_REFILL], refills);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL_LOAD], row.side == LOAD ? refills : 0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL_STORE], row.side == STORE ? refills : 0);
    EXPECT_EQ(counts[row.side == FETCH ? MODEL_L1D_TLB_REFILL : MODEL_L1I_TLB_REFILL], 0u);
}

INSTANTIATE_TEST_SUITE_P(Pages, ModelTlb, testing::ValuesIn(tlb_cases), model_test_row_name<TlbCase>);

// The TLB sees virtual pages and the caches physical lines: two virtual
// pages of one physical line refill the TLB twice and the L1D once; one
// virtual page over two physical lines the other way round. An access
// that crosses a page looks both pages up.
TEST(ModelTlb, LooksAtVirtualAddressesAndCachesAtPhysical)
{
    model_start(defaults);
    model_window_start(0);
    model_data_access(0x10000, 0x5000, 4, false);
    model_data_access(0x20000, 0x5000, 4, false);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL], 2u);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 1u);

    model_window_reset(0);
    model_data_access(0x30000, 0x6000, 4, false);
    model_data_access(0x30100, 0x7000, 4, false);
    counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL], 1u);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 2u);

    model_window_reset(0);
    model_data_access(0x40000 + defaults.page_bytes - 4, 0x8000 + defaults.page_bytes - 4, 8, true);
    counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL_STORE], 2u);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 2u);
}

}  // namespace

/*
 * The TLB's index against the plainest LRU there is, a list in order of
 * use: 20,000 lookups of pages drawn from a few more than the TLB holds
 * (so that refills, evictions and the index's removals all happen, and
 * pages whose index slots collide meet), each hit or miss alike.
 */
TEST(ModelTlb, AgreesWithAListInOrderOfUse)
{
    const unsigned entries = 32;
    model_tlb_setup(MODEL_TLB_DATA, entries, 4096);
    std::vector<uint64_t> order;  // most recently used first
    uint64_t seed = 12345;
    int hits = 0;
    for (int step = 0; step < 20000; step++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t page = (seed >> 33) % 40 * 977;  // 40 pages spread apart
        auto found = std::find(order.begin(), order.end(), page);
        bool expected = found != order.end();
        if (expected) order.erase(found);
        order.insert(order.begin(), page);
        if (order.size() > entries) order.pop_back();
        ASSERT_EQ(expected, model_tlb_lookup(MODEL_TLB_DATA, page << 12)) << "lookup " << step << ", page " << page;
        hits += expected;
    }
    // Both kinds happened often: 32 of 40 pages held.
    EXPECT_GT(hits, 12000);
    EXPECT_LT(hits, 19000);
}
