// The model's caches, driven through model_data_access and model_fetch
// with short sequences whose hits, misses and evictions are worked out by
// hand beside each one. The geometry is the A72's default: the L1D's sets
// repeat every 16 KiB (32 KiB in 2 ways), the L1I's every 16 KiB (48 KiB
// in 3 ways), the L2's every 64 KiB (1 MiB in 16 ways).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model.h"
#include "model_test_support.h"

namespace {

const ModelSettings defaults = model_default_settings();
const uint64_t l1d_way = defaults.l1d_bytes / defaults.l1d_ways;
const uint64_t l1i_way = defaults.l1i_bytes / defaults.l1i_ways;
const uint64_t l2_way = defaults.l2_bytes / defaults.l2_ways;

struct DataCase {
    std::string name;
    unsigned l2_bytes;  // 0 for the default
    std::vector<ModelTestStep> steps;
    ModelTestDataCounts expected;
};

ModelTestStep load(uint64_t address)
{
    return {LOAD, address, 4};
}

ModelTestStep store(uint64_t address)
{
    return {STORE, address, 4};
}

ModelTestStep fetch(uint64_t address, unsigned bytes)
{
    return {FETCH, address, bytes};
}

/* Loads of count lines stride apart, from first. */
std::vector<ModelTestStep> loads(uint64_t first, uint64_t stride, unsigned count)
{
    std::vector<ModelTestStep> steps;
    for (unsigned i = 0; i < count; i++) steps.push_back(load(first + i * stride));
    return steps;
}

std::vector<ModelTestStep> joined(std::vector<ModelTestStep> steps, const std::vector<ModelTestStep> &more)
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
    model_test_expect_data(settings, row.steps, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelData, testing::ValuesIn(data_cases), model_test_row_name<DataCase>);

struct FetchCase {
    std::string name;
    std::vector<ModelTestStep> steps;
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
    for (const ModelTestStep &step : row.steps) {
        model_test_run(step);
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

}  // namespace
