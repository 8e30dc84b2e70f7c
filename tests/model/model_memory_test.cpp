// The model's caches and TLBs, driven through model_data_access and
// model_fetch with short sequences whose hits, misses and evictions are
// worked out by hand beside each one. The geometry is the A72's default:
// the L1D's sets repeat every 16 KiB (32 KiB in 2 ways), the L1I's every
// 16 KiB (48 KiB in 3 ways), the L2's every 64 KiB (1 MiB in 16 ways).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model.h"
#include "model_test_support.h"
#include "model_tlb.h"

namespace {

const ModelSettings defaults = model_default_settings();
const uint64_t l1d_way = defaults.l1d_bytes / defaults.l1d_ways;
const uint64_t l1i_way = defaults.l1i_bytes / defaults.l1i_ways;
const uint64_t l2_way = defaults.l2_bytes / defaults.l2_ways;

enum Side { LOAD, STORE, FETCH };

/* A load or store of bytes at an address, or a fetch of bytes/4 instructions; virtual and physical alike. */
struct Step {
    Side side;
    uint64_t address;
    unsigned bytes;
};

void run(const Step &step)
{
    if (step.side == FETCH) {
        model_fetch(step.address, step.address, step.bytes, step.bytes / 4);
    } else {
        model_data_access(step.address, step.address, step.bytes, step.side == STORE);
    }
}

uint64_t steps_of(const std::vector<Step> &steps, Side side)
{
    return uint64_t(std::count_if(steps.begin(), steps.end(), [side](const Step &step) { return step.side == side; }));
}

struct DataCounts {
    uint64_t l1d_access, l1d_refill, l1d_writeback, l2_read, l2_refill, l2_write, l2_writeback;
};

struct DataCase {
    std::string name;
    unsigned l2_bytes;  // 0 for the default
    std::vector<Step> steps;
    DataCounts expected;
};

Step load(uint64_t address)
{
    return {LOAD, address, 4};
}

Step store(uint64_t address)
{
    return {STORE, address, 4};
}

Step fetch(uint64_t address, unsigned bytes)
{
    return {FETCH, address, bytes};
}

/* Loads of count lines stride apart, from first. */
std::vector<Step> loads(uint64_t first, uint64_t stride, unsigned count)
{
    std::vector<Step> steps;
    for (unsigned i = 0; i < count; i++) steps.push_back(load(first + i * stride));
    return steps;
}

std::vector<Step> joined(std::vector<Step> steps, const std::vector<Step> &more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const uint64_t a = 0, b = l1d_way, c = 2 * l1d_way;  // three lines of L1D set 0, in three L2 sets

const DataCase data_cases[] = {
    // A, B miss and fill set 0; C misses and evicts A, the least recently
    // used; A misses again. The L2 still holds A: 3 of its 4 reads refill.
    {"ThirdLineEvictsTheLeastRecentlyUsed", 0, {load(a), load(b), load(c), load(a)}, {4, 4, 0, 4, 3, 0, 0}},
    // C evicts A; B and C, the two newest, then hit.
    {"TwoNewestLinesStay", 0, {load(a), load(b), load(c), load(b), load(c)}, {5, 3, 0, 3, 3, 0, 0}},
    // Touching A makes B the older: C evicts B, A hits, B misses again.
    {"TouchingTheOlderLineSavesIt", 0, {load(a), load(b), load(a), load(c), load(a), load(b)}, {6, 4, 0, 4, 3, 0, 0}},
    // C evicts A, dirty from its store: one write-back, which the L2 takes
    // as a write of a line it holds, so nothing more leaves it.
    {"DirtyVictimIsWrittenBack", 0, {store(a), load(b), load(c)}, {3, 3, 1, 3, 3, 1, 0}},
    {"CleanVictimIsDropped", 0, {load(a), load(b), load(c)}, {3, 3, 0, 3, 3, 0, 0}},
    // A store that hits makes the line dirty too.
    {"StoreHitDirtiesTheLine", 0, {load(a), store(a), load(b), load(c)}, {4, 3, 1, 3, 3, 1, 0}},
    // 8 bytes at 60 touch lines 0 and 64: one access, two refills; 8 at
    // 56 stay in line 0, which is held.
    {"LineCrossingAccessTouchesBothLines", 0, {{LOAD, 60, 8}, {LOAD, 56, 8}}, {2, 2, 0, 2, 2, 0, 0}},
    // 16 lines 64 KiB apart share L1D set 0 and L2 set 0: the L1D keeps
    // the last two, the L2 all 16, so the first again refills the L1D only.
    {"L2CatchesL1Refills", 0, joined(loads(0, l2_way, 16), {load(0)}), {17, 17, 0, 17, 16, 0, 0}},
    // A 17th line evicts the first from the L2 set as well.
    {"SeventeenthLineOverflowsTheL2Set", 0, joined(loads(0, l2_way, 17), {load(0)}), {18, 18, 0, 18, 18, 0, 0}},
    // 17 lines 32 KiB apart: two L2 sets of the 1 MiB L2, which hold them
    // (the first hits), but one set of a 512 KiB L2, which does not.
    {"L2SizeSetsItsSets", 0, joined(loads(0, l2_way / 2, 17), {load(0)}), {18, 18, 0, 18, 17, 0, 0}},
    {"SmallerL2HasFewerSets", 512 * 1024, joined(loads(0, l2_way / 2, 17), {load(0)}), {18, 18, 0, 18, 18, 0, 0}},
    // X0 stored, X1..X18 loaded, 64 KiB apart. X2 evicts X0 from the L1D and
    // its write-back makes X0 the newest of the L2 set: X16 and X17 evict X1
    // and X2, and X18 evicts X0, dirty, the L2's one write-back.
    {"DirtyL2VictimIsWrittenBack", 0, joined({store(0)}, loads(l2_way, l2_way, 18)), {19, 19, 1, 19, 19, 1, 1}},
    {"CleanL2VictimIsDropped", 0, loads(0, l2_way, 19), {19, 19, 0, 19, 19, 0, 0}},
};

class ModelData : public testing::TestWithParam<DataCase> {};

TEST_P(ModelData, CountsWorkedOutByHand)
{
    const DataCase &row = GetParam();
    ModelSettings settings = defaults;
    if (row.l2_bytes != 0) settings.l2_bytes = row.l2_bytes;
    model_start(settings);
    model_window_start(0);
    for (const Step &step : row.steps) run(step);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_LOADS], steps_of(row.steps, LOAD));
    EXPECT_EQ(counts[MODEL_STORES], steps_of(row.steps, STORE));
    EXPECT_EQ(counts[MODEL_L1D_ACCESS], row.expected.l1d_access);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], row.expected.l1d_refill);
    EXPECT_EQ(counts[MODEL_L1D_WRITEBACK], row.expected.l1d_writeback);
    EXPECT_EQ(counts[MODEL_L2_READ], row.expected.l2_read);
    EXPECT_EQ(counts[MODEL_L2_REFILL], row.expected.l2_refill);
    EXPECT_EQ(counts[MODEL_L2_WRITE], row.expected.l2_write);
    EXPECT_EQ(counts[MODEL_L2_WRITEBACK], row.expected.l2_writeback);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelData, testing::ValuesIn(data_cases), model_test_row_name<DataCase>);

struct FetchCase {
    std::string name;
    std::vector<Step> steps;
    uint64_t l1i_access, l1i_refill, l2_read, l2_refill;
};

const FetchCase fetch_cases[] = {
    // 16 bytes from 0x1038 enter the lines at 0x1000 and 0x1040; 8 from
    // 0x1040 enter that line only, which is held.
    {"RunCrossingALineEntersBoth", {fetch(0x1038, 16), fetch(0x1040, 8)}, 3, 2, 2, 2},
    // A, B, C fill L1I set 0's three ways; A hits and is the newest, so D
    // evicts B, which misses again (evicting C) and comes from the L2.
    {"ThreeWaysKeepTheThreeNewest",
     {fetch(0, 4), fetch(l1i_way, 4), fetch(2 * l1i_way, 4), fetch(0, 4), fetch(3 * l1i_way, 4), fetch(l1i_way, 4)},
     6,
     5,
     5,
     4},
};

class ModelFetch : public testing::TestWithParam<FetchCase> {};

TEST_P(ModelFetch, CountsWorkedOutByHand)
{
    const FetchCase &row = GetParam();
    model_start(defaults);
    model_window_start(0);
    uint64_t instructions = 0;
    for (const Step &step : row.steps) {
        run(step);
        instructions += step.bytes / 4;
    }
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_INSTRUCTIONS], instructions);
    EXPECT_EQ(counts[MODEL_L1I_ACCESS], row.l1i_access);
    EXPECT_EQ(counts[MODEL_L1I_REFILL], row.l1i_refill);
    EXPECT_EQ(counts[MODEL_L2_READ], row.l2_read);
    EXPECT_EQ(counts[MODEL_L2_REFILL], row.l2_refill);
    EXPECT_EQ(counts[MODEL_L1D_ACCESS], 0u);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelFetch, testing::ValuesIn(fetch_cases), model_test_row_name<FetchCase>);

// A line that the data side brought into the L2 is there for the
// instruction side: one L2 refill for two L2 reads.
TEST(ModelL2, IsSharedByBothL1s)
{
    model_start(defaults);
    model_window_start(0);
    model_data_access(0x8000, 0x8000, 4, false);
    model_fetch(0x8000, 0x8000, 4, 1);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 1u);
    EXPECT_EQ(counts[MODEL_L1I_REFILL], 1u);
    EXPECT_EQ(counts[MODEL_L2_READ], 2u);
    EXPECT_EQ(counts[MODEL_L2_REFILL], 1u);
}

struct TlbCase {
    std::string name;
    Side side;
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
            run({row.side, 0x400000 + uint64_t(page) * defaults.page_bytes, 4});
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
