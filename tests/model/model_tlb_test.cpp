// The model's TLBs, through model_data_access and model_fetch (their
// reach under LRU, virtual pages against physical lines) and through
// model_tlb_lookup against a plain list in order of use.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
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

// The L2 TLB, behind both L1 TLBs: 1,024 entries in 256 sets of 4, set
// by the page number's low bits. Consecutive pages fall in consecutive
// sets.
struct L2TlbCase {
    std::string name;
    unsigned pages;  // 4 KiB pages, touched in turn, round after round
    uint64_t l2_refills_per_round;
};

const L2TlbCase l2_tlb_cases[] = {
    // 64 pages: twice the L1 data TLB's 32 entries, so under LRU each page
    // is gone from it when it comes round again, but one page in each of
    // 64 sets of the L2 TLB: after the first round it serves them all.
    {"BeyondTheL1WithinTheL2", 64, 0},
    // 4,096 pages: 16 of them in each set, cycled, so the L2 TLB's LRU
    // evicts each one before it comes round again: every refill walks.
    {"BeyondTheL2", 4096, 4096},
};

class ModelL2Tlb : public testing::TestWithParam<L2TlbCase> {};

TEST_P(ModelL2Tlb, ReachUnderLru)
{
    const L2TlbCase &row = GetParam();
    model_start(defaults);
    for (int round = 0; round < 3; round++) {
        if (round == 1) model_window_start(0);
        for (unsigned page = 0; page < row.pages; page++)
            model_data_access(0x400000 + uint64_t(page) * defaults.page_bytes, 0x800000, 4, false);
    }
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL], 2u * row.pages);  // the two rounds counted
    EXPECT_EQ(counts[MODEL_L2_TLB_ACCESS], 2u * row.pages);
    EXPECT_EQ(counts[MODEL_L2_TLB_REFILL], 2u * row.l2_refills_per_round);
}

INSTANTIATE_TEST_SUITE_P(Pages, ModelL2Tlb, testing::ValuesIn(l2_tlb_cases), model_test_row_name<L2TlbCase>);

/* What one access did to the TLBs: whether the L1 TLB and the L2 TLB refilled. */
struct TlbOutcome {
    bool l1_refill, l2_refill;
    bool operator==(const TlbOutcome &other) const
    {
        return l1_refill == other.l1_refill && l2_refill == other.l2_refill;
    }
};

std::ostream &operator<<(std::ostream &out, const TlbOutcome &outcome)
{
    return out << "{l1 " << outcome.l1_refill << ", l2 " << outcome.l2_refill << "}";
}

TlbOutcome touch(ModelTestSide side, uint64_t page)
{
    ModelCounts before = model_test_counts(0);
    model_test_run({side, page * defaults.page_bytes, 4});
    ModelCounts after = model_test_counts(0);
    ModelCounter l1 = side == FETCH ? MODEL_L1I_TLB_REFILL : MODEL_L1D_TLB_REFILL;
    EXPECT_EQ(after[MODEL_L2_TLB_ACCESS] - before[MODEL_L2_TLB_ACCESS], after[l1] - before[l1]) << page;
    return {after[l1] != before[l1], after[MODEL_L2_TLB_REFILL] != before[MODEL_L2_TLB_REFILL]};
}

/* Empties both L1 TLBs with 48 pages of L2 TLB sets 128 to 175, which the tests below leave alone. */
void flush_l1_tlbs()
{
    for (uint64_t page = 0x10080; page < 0x10080 + 48; page++) {
        touch(LOAD, page);
        touch(FETCH, page);
    }
}

// Five pages of one set (256 apart): the fifth evicts the least recently
// used, A; touching B, the oldest left but one, saves it, so A's return
// evicts C. Each look is made after the L1 TLBs are emptied, so that it
// reaches the L2 TLB.
TEST(ModelL2Tlb, FifthPageOfASetEvictsItsLeastRecentlyUsed)
{
    const uint64_t a = 0x20005, b = a + 256, c = a + 512, d = a + 768, e = a + 1024;
    struct Look {
        uint64_t page;
        bool l2_refill;
    };
    const Look looks[] = {{a, true},
                          {b, true},
                          {c, true},
                          {d, true},
                          {e, true},  // A, B, C, D walk; E evicts A
                          {b, false},
                          {a, true},  // B saved; A evicts C
                          {d, false},
                          {e, false},
                          {b, false},
                          {a, false},
                          {c, true}};
    model_start(defaults);
    model_window_start(0);
    for (const Look &look : looks) {
        flush_l1_tlbs();
        EXPECT_EQ(touch(LOAD, look.page), (TlbOutcome{true, look.l2_refill})) << std::hex << look.page;
    }
}

// The instruction side's refills ask the same L2 TLB: a page walked for a
// fetch serves the data side's refill of it, and the other way round.
TEST(ModelL2Tlb, IsSharedByBothSides)
{
    model_start(defaults);
    model_window_start(0);
    EXPECT_EQ(touch(FETCH, 0x30001), (TlbOutcome{true, true}));
    EXPECT_EQ(touch(LOAD, 0x30001), (TlbOutcome{true, false}));
    EXPECT_EQ(touch(STORE, 0x30002), (TlbOutcome{true, true}));
    EXPECT_EQ(touch(FETCH, 0x30002), (TlbOutcome{true, false}));
    // Hits in the L1 TLBs do not ask it.
    EXPECT_EQ(touch(LOAD, 0x30002), (TlbOutcome{false, false}));
    EXPECT_EQ(touch(FETCH, 0x30001), (TlbOutcome{false, false}));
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
