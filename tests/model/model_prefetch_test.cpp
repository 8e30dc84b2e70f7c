// The load-side stride prefetcher, through the model's entry points: walks
// worked out by hand with the default detector (eight streams, trained by
// three misses at one stride of at most four lines either way, four strides
// ahead into the L1D and eight more into the L2), a shuffled chase it must
// leave alone, its page limit, its table's eviction, the write-backs of the
// lines its fills evict, and its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "model.h"
#include "model_test_support.h"

namespace {

constexpr uint64_t line_bytes = 64, page_bytes = 4096, page_lines = page_bytes / line_bytes;
/* A page-aligned region whose lines sit in the L1D's sets from set 0. */
constexpr uint64_t base = 0x400000;

ModelSettings prefetching(bool on, unsigned training = 3, unsigned streams = 8)
{
    ModelSettings settings = model_default_settings();
    settings.prefetch = on;
    settings.prefetch_training_misses = training;
    settings.prefetch_streams = streams;
    return settings;
}

void load(uint64_t address)
{
    model_data_access(address, address, 4, false);
}

/* A fresh model with a window open on what follows. */
void start(const ModelSettings &settings)
{
    model_start(settings);
    model_window_start(0);
}

// A walk of one access per step over pages whole pages, at a stride of
// lines (downwards from the top line when negative): trained, each page
// costs the training misses and the rest of its steps are prefetched,
// into the L1D and, first, into the L2; untrained, every step refills.
struct StrideRow {
    const char *name;
    int stride;
    bool store;
    bool on;
    unsigned training;
    bool followed;
};

class ModelPrefetchStride : public testing::TestWithParam<StrideRow> {};

TEST_P(ModelPrefetchStride, RefillsOnlyItsTrainingMissesInEachPageItFollows)
{
    const StrideRow &row = GetParam();
    const uint64_t pages = 16, lines = pages * page_lines;
    start(prefetching(row.on, row.training));
    const uint64_t stride = uint64_t(std::abs(row.stride));
    uint64_t steps = 0;
    for (uint64_t step = 0; step * stride < lines; step++, steps++) {
        uint64_t line = row.stride > 0 ? step * stride : lines - 1 - step * stride;
        model_data_access(base + line * line_bytes, base + line * line_bytes, 4, row.store);
    }
    ModelCounts counts = model_test_counts(0);
    uint64_t refills = row.followed ? row.training * pages : steps;
    EXPECT_EQ(counts[MODEL_L1D_ACCESS], steps);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], refills);
    EXPECT_EQ(counts[MODEL_L1D_PREFETCH], steps - refills);
    // Every line the walk did not refill reached the L2 by a prefetch,
    // and only the refills read it.
    EXPECT_EQ(counts[MODEL_L2_PREFETCH], steps - refills);
    EXPECT_EQ(counts[MODEL_L2_READ], refills);
    EXPECT_EQ(counts[MODEL_L2_REFILL], refills);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, ModelPrefetchStride,
    testing::Values(
        StrideRow{"Lines", 1, false, true, 3, true}, StrideRow{"TwoLines", 2, false, true, 3, true},
        StrideRow{"ThreeLines", 3, false, true, 3, true}, StrideRow{"FourLines", 4, false, true, 3, true},
        StrideRow{"LinesDown", -1, false, true, 3, true}, StrideRow{"ThreeLinesDown", -3, false, true, 3, true},
        StrideRow{"TrainedByTwo", 1, false, true, 2, true}, StrideRow{"TrainedByFive", 2, false, true, 5, true},
        StrideRow{"FiveLines", 5, false, true, 3, false}, StrideRow{"FiveLinesDown", -5, false, true, 3, false},
        StrideRow{"EightLines", 8, false, true, 3, false}, StrideRow{"Stores", 1, true, true, 3, false},
        StrideRow{"Off", 1, false, false, 3, false}, StrideRow{"OffTwoLines", 2, false, false, 3, false}),
    model_test_row_name<StrideRow>);

// A walk of one page, either way: the prefetcher stops at its edge, so
// the line past it, in the page beside, is the L1D's and the L2's miss.
TEST(ModelPrefetchPage, StopsAtThePageEdge)
{
    const uint64_t page = base + 4 * page_bytes;
    for (int direction : {1, -1}) {
        start(prefetching(true));
        for (uint64_t step = 0; step < page_lines; step++) {
            uint64_t line = direction > 0 ? step : page_lines - 1 - step;
            load(page + line * line_bytes);
        }
        ModelCounts walked = model_test_counts(0);
        EXPECT_EQ(walked[MODEL_L1D_REFILL], 3u) << direction;
        EXPECT_EQ(walked[MODEL_L1D_PREFETCH], page_lines - 3) << direction;
        EXPECT_EQ(walked[MODEL_L2_PREFETCH], page_lines - 3) << direction;
        load(direction > 0 ? page + page_bytes : page - line_bytes);
        ModelCounts past = model_test_counts(0);
        EXPECT_EQ(past[MODEL_L1D_REFILL], 4u) << direction;
        EXPECT_EQ(past[MODEL_L2_REFILL], 4u) << direction;
    }
}

// Loads that hit other lines, of the walk's own page or another, and
// stores anywhere, between a walk's steps leave its stream alone. In each
// of two pages the walk takes lines 0 to 47, and after each step loads the
// page's line 63, another page's hot line, and stores to one of 8 lines:
// line 63's first miss starts the page's stream again, so the walk misses
// on lines 0 to 3, and its prefetches reach four lines past line 47.
TEST(ModelPrefetchPage, OtherAccessesBetweenStepsLeaveTheStreamAlone)
{
    // Pages whose lines sit in the L1D's sets 128 to 191 and 192 to 255, away from the walk's.
    const uint64_t hot = base + 42 * page_bytes, stored = base + 83 * page_bytes;
    start(prefetching(true));
    for (uint64_t page = base; page < base + 2 * page_bytes; page += page_bytes)
        for (uint64_t line = 0; line < 48; line++) {
            load(page + line * line_bytes);
            load(page + 63 * line_bytes);
            load(hot);
            load(hot + 8);
            model_data_access(stored + (line % 8) * line_bytes, stored + (line % 8) * line_bytes, 4, true);
        }
    ModelCounts counts = model_test_counts(0);
    // Each page's four misses and its line 63, the hot line's first load, the stored lines' first stores.
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 2 * (4 + 1) + 1 + 8u);
    EXPECT_EQ(counts[MODEL_L1D_PREFETCH], 2 * (51 - 3u));
}

// Walks in several pages at once, a step in each in turn: as many pages as
// the table has streams are all followed; one page more and every miss
// takes the stream of the page whose turn is next, the least recently used,
// so none is ever trained.
struct StreamsRow {
    const char *name;
    unsigned streams;
    unsigned pages;
};

class ModelPrefetchStreams : public testing::TestWithParam<StreamsRow> {};

TEST_P(ModelPrefetchStreams, MoreWalksThanStreamsEvictTheOldest)
{
    const StreamsRow &row = GetParam();
    start(prefetching(true, 3, row.streams));
    for (uint64_t line = 0; line < page_lines; line++)
        for (uint64_t page = 0; page < row.pages; page++) load(base + page * page_bytes + line * line_bytes);
    ModelCounts counts = model_test_counts(0);
    bool followed = row.pages <= row.streams;
    EXPECT_EQ(counts[MODEL_L1D_REFILL], followed ? 3u * row.pages : page_lines * row.pages);
    EXPECT_EQ(counts[MODEL_L1D_PREFETCH], followed ? (page_lines - 3) * row.pages : 0u);
}

INSTANTIATE_TEST_SUITE_P(Tables, ModelPrefetchStreams,
                         testing::Values(StreamsRow{"EightInEight", 8, 8}, StreamsRow{"NineInEight", 8, 9},
                                         StreamsRow{"FourInFour", 4, 4}, StreamsRow{"FiveInFour", 4, 5},
                                         StreamsRow{"OneInOne", 1, 1}, StreamsRow{"TwoInOne", 1, 2}),
                         model_test_row_name<StreamsRow>);

// A line a prefetch evicts from the L1D is written back as a demand's
// victim is. Stores fill both ways of sets 0 to 63 with dirty lines (two
// pages that map there); a walk of the page that maps there too then
// evicts one dirty line at each of its 64 lines: 3 by its refills, 61 by
// the prefetcher's fills.
TEST(ModelPrefetchVictims, DirtyLinesItEvictsAreWrittenBack)
{
    for (bool on : {true, false}) {
        model_start(prefetching(on));
        // The L1D's 256 sets of two ways: pages 4 and 8 on map to sets 0..63 as page 0 does.
        for (uint64_t page : {4u, 8u})
            for (uint64_t line = 0; line < page_lines; line++) {
                uint64_t address = base + page * page_bytes + line * line_bytes;
                model_data_access(address, address, 4, true);
            }
        model_window_start(0);
        for (uint64_t line = 0; line < page_lines; line++) load(base + line * line_bytes);
        ModelCounts counts = model_test_counts(0);
        EXPECT_EQ(counts[MODEL_L1D_REFILL], on ? 3u : page_lines) << on;
        EXPECT_EQ(counts[MODEL_L1D_PREFETCH], on ? page_lines - 3 : 0u) << on;
        EXPECT_EQ(counts[MODEL_L1D_WRITEBACK], page_lines) << on;
        EXPECT_EQ(counts[MODEL_L2_WRITE], page_lines) << on;
        // The L2 holds the written-back lines and the walk's: nothing of it
        // is evicted, so nothing is written back to memory.
        EXPECT_EQ(counts[MODEL_L2_WRITEBACK], 0u) << on;
    }
}

// A chase through 64-byte records in one shuffled cycle, as link_hop's:
// on, the prefetcher stays untrained but for the rare pages where three
// misses in a row fall at one small stride, so its fills are a tiny share
// of the loads and the refills move by no more than its fills (each can
// save one refill, or cost one by its victim).
struct ChaseRow {
    const char *name;
    uint64_t bytes;
};

class ModelPrefetchChase : public testing::TestWithParam<ChaseRow> {};

TEST_P(ModelPrefetchChase, AShuffledCycleRefillsAsWithItOff)
{
    const uint64_t records = GetParam().bytes / line_bytes, laps = 8;
    std::vector<uint64_t> order(records);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937_64 random(20270103);
    std::shuffle(order.begin(), order.end(), random);
    ModelCounts counts[2];
    for (bool on : {false, true}) {
        model_start(prefetching(on));
        for (uint64_t record : order) load(base + record * line_bytes);  // warm, as link_hop's first pass
        model_window_start(0);
        for (uint64_t lap = 0; lap < laps; lap++)
            for (uint64_t record : order) load(base + record * line_bytes);
        counts[on] = model_test_counts(0);
    }
    const uint64_t loads = laps * records;
    ASSERT_EQ(counts[true][MODEL_LOADS], loads);
    EXPECT_EQ(counts[false][MODEL_L1D_PREFETCH], 0u);
    // Off, both lists are twice the L1D or more: nearly every load refills.
    EXPECT_GT(counts[false][MODEL_L1D_REFILL], loads * 8 / 10);
    // Three misses of a page in a row at one stride of at most four lines,
    // in a random order of its 64 lines: at most about 8/63 * 1/63 of the
    // misses (fewer, as a page's stream must outlast the misses between),
    // each asking at most four lines of the L1D. The bound is twice that.
    uint64_t fills = counts[true][MODEL_L1D_PREFETCH];
    EXPECT_LE(fills, loads * 2 * 8 * 4 / (63 * 63));
    uint64_t off = counts[false][MODEL_L1D_REFILL], on = counts[true][MODEL_L1D_REFILL];
    EXPECT_LE(on, off + fills);
    EXPECT_GE(on + fills, off);
}

INSTANTIATE_TEST_SUITE_P(Lists, ModelPrefetchChase,
                         testing::Values(ChaseRow{"Of64KiB", 64 * 1024}, ChaseRow{"Of256KiB", 256 * 1024}),
                         model_test_row_name<ChaseRow>);

// Off is the model without a prefetcher, whatever its other settings: a
// mix of walks, a chase and stores counts the same off as with a detector
// that never trains, on every counter.
TEST(ModelPrefetchOff, CountsAsADetectorThatNeverTrains)
{
    ModelSettings never = prefetching(true, 1000);
    ModelSettings off = prefetching(false);
    off.prefetch_streams = 1;
    off.prefetch_distance = 64;
    ModelCounts counts[2];
    for (int run = 0; run < 2; run++) {
        start(run == 0 ? never : off);
        for (uint64_t line = 0; line < 4 * page_lines; line++) load(base + line * line_bytes);
        for (uint64_t line = 0; line < 2 * page_lines; line += 2)
            model_data_access(base + 9 * page_bytes + line * 64, base + 9 * page_bytes + line * 64, 8, true);
        for (uint64_t step = 0; step < 4096; step++) load(base + ((step * 2654435761u) % 4096) * line_bytes);
        counts[run] = model_test_counts(0);
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[1][MODEL_L1D_PREFETCH] + counts[1][MODEL_L2_PREFETCH], 0u);
}

TEST(ModelPrefetchSettings, DefaultsAndProblems)
{
    const ModelSettings defaults = model_default_settings();
    EXPECT_TRUE(defaults.prefetch);
    EXPECT_EQ(defaults.prefetch_streams, 8u);
    EXPECT_EQ(defaults.prefetch_training_misses, 3u);
    EXPECT_EQ(defaults.prefetch_distance, 4u);
    EXPECT_EQ(defaults.prefetch_l2_distance, 8u);
    EXPECT_EQ(defaults.prefetch_reach, 4u);
    struct Bad {
        const char *what;
        ModelSettings settings;
    };
    Bad bad[] = {{"no streams", defaults},
                 {"trained by one miss", defaults},
                 {"no reach", defaults},
                 {"a reach of a page", defaults},
                 {"an L1D distance past a page", defaults},
                 {"an L2 distance past a page", defaults},
                 {"off, with no streams", defaults}};
    bad[0].settings.prefetch_streams = 0;
    bad[1].settings.prefetch_training_misses = 1;
    bad[2].settings.prefetch_reach = 0;
    bad[3].settings.prefetch_reach = page_lines;
    bad[4].settings.prefetch_distance = page_lines + 1;
    bad[5].settings.prefetch_l2_distance = page_lines + 1;
    bad[6].settings.prefetch = false;
    bad[6].settings.prefetch_streams = 0;
    for (const Bad &row : bad) EXPECT_NE(model_settings_problem(row.settings), nullptr) << row.what;
    ModelSettings edges = defaults;
    edges.prefetch_reach = page_lines - 1;
    edges.prefetch_distance = edges.prefetch_l2_distance = page_lines;
    edges.prefetch_training_misses = 2;
    EXPECT_EQ(model_settings_problem(edges), nullptr);
}

}  // namespace
