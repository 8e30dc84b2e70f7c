// The counters through the model's entry points, for the ways their state
// changes that the cache and TLB tests leave open: dirty lines that are
// read again, written back once, stored across a line; the L2 taking a
// write-back it misses; a fetch's shortcut for the line it fetched last;
// the TLBs' order of use; instructions counted with and without a fetch.
// Every figure is worked out by hand beside its sequence.
//
// The default geometry puts a line of address x in L1D set (x / 64) % 256
// (the sets repeat every 16 KiB), L1I set (x / 64) % 256 and L2 set
// (x / 64) % 1024 (every 64 KiB). The caches are non-inclusive: the L2 may
// drop a line the L1D still holds, dirty.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model.h"
#include "model_test_support.h"

namespace {

const ModelSettings defaults = model_default_settings();
const uint64_t kib = 1024;

ModelTestStep load(uint64_t address)
{
    return {LOAD, address, 4};
}

ModelTestStep store(uint64_t address)
{
    return {STORE, address, 4};
}

/* Line k of L1D set 0 and L2 set 0: 64 KiB apart. */
uint64_t x(unsigned k)
{
    return k * 64 * kib;
}

// ---- write-backs on the data side ----

struct WriteBackCase {
    std::string name;
    unsigned l2_bytes, l2_ways;  // 0, 0 for the default L2
    std::vector<ModelTestStep> steps;
    ModelTestDataCounts expected;
};

/*
 * Store X0; then X1..X15 each loaded with X0 loaded again after it, so X0
 * stays the newest of L1D set 0 while the L2 set fills with X0..X15, X0
 * the oldest there (its hits in the L1D never reach the L2). X16 then
 * evicts X15 from the L1D and X0, clean in the L2, from the L2; X17 evicts
 * X0, dirty, from the L1D: its refill read evicts X1 from the L2, and the
 * write-back, a write of a line the L2 no longer holds, takes the line
 * without a refill (evicting X2, clean). X0 loaded again (evicting X16,
 * clean, from the L1D) hits in the L2, which makes it the newest of its
 * set there, dirty still.
 * Counts: 1 + 30 + 3 accesses, all of them but the 15 X0 hits refills (19),
 * each an L2 read, 18 of them L2 refills (all but X0's last); one L1D
 * write-back, one L2 write, no L2 write-back.
 */
std::vector<ModelTestStep> write_back_taken_by_the_l2()
{
    std::vector<ModelTestStep> steps = {store(x(0))};
    for (unsigned k = 1; k <= 15; k++) {
        steps.push_back(load(x(k)));
        steps.push_back(load(x(0)));
    }
    for (uint64_t address : {x(16), x(17), x(0)}) steps.push_back(load(address));
    return steps;
}

/*
 * Then X18..X33, 16 new lines, each an L1D refill (evicting clean lines)
 * and an L2 refill: X18..X32 evict X3..X17 from the L2 set and X33 evicts
 * X0, the line the write took, dirty: the L2's one write-back.
 * Counts: 34 + 16 = 50 accesses, 19 + 16 = 35 L1D refills and L2 reads,
 * 18 + 16 = 34 L2 refills.
 */
std::vector<ModelTestStep> taken_line_evicted_from_the_l2()
{
    std::vector<ModelTestStep> steps = write_back_taken_by_the_l2();
    for (unsigned k = 18; k <= 33; k++) steps.push_back(load(x(k)));
    return steps;
}

/*
 * An L2 of two lines in one set, so that lines of different L1D sets meet
 * there. A = 0 and B = 64 (L1D sets 0 and 1), A1, A2 and B1, B2 the lines
 * 16 and 32 KiB on from them (the same L1D sets). L2 set as [oldest, newest]:
 *   store A, store B:  L1D refills; L2 [A, B], both clean there
 *   load A1, load B1:  the L1D sets fill; the L2 drops A, then B: [A1, B1]
 *   load A2:           evicts A (dirty) from the L1D: the read of A2 drops
 *                      A1 ([B1, A2]), the write of A misses, drops B1 and
 *                      takes A, dirty, without a refill: [A2, A]
 *   load B2:           evicts B (dirty): the read drops A2 ([A, B2]); the
 *                      write of B misses and drops A, dirty: an L2
 *                      write-back; [B2, B]
 *   load A:            an L1D refill (evicting A1) that misses in the L2,
 *                      which wrote A out: [B, A]
 *   load B:            an L1D refill (evicting B1) that hits B in the L2
 * Counts: 8 accesses and L1D refills, each an L2 read; L2 refills for all
 * but the last read (7); 2 L1D write-backs, each an L2 write; 1 L2
 * write-back.
 */
const std::vector<ModelTestStep> two_line_l2_steps = {
    store(0), store(64), load(16 * kib), load(16 * kib + 64), load(32 * kib), load(32 * kib + 64), load(0), load(64)};

/*
 * Store X0, load X1, load X2: X2's refill evicts X0 from the L1D, and its
 * write-back, a hit in the L2, makes X0 dirty and the newest of the L2
 * set (X1, X2, X0). Then fetches of X3..X18, each an L1I refill and an L2
 * refill: X16 and X17 evict X1 and X2, and X18 evicts X0, dirty: the
 * instruction side's refill writes it back.
 * Counts: 3 data accesses and refills, 1 write-back; 3 + 16 L2 reads, all
 * refills.
 */
std::vector<ModelTestStep> fetch_evicts_a_dirty_l2_line()
{
    std::vector<ModelTestStep> steps = {store(x(0)), load(x(1)), load(x(2))};
    for (unsigned k = 3; k <= 18; k++) steps.push_back({FETCH, x(k), 4});
    return steps;
}

const uint64_t a = 0, b = 16 * kib, c = 32 * kib;  // three lines of L1D set 0, in three L2 sets

const WriteBackCase write_back_cases[] = {
    // A stored, then loaded (a hit: A newest, still dirty), then B, then C,
    // which evicts A, the older: written back, a hit in the L2.
    {"StoredLineReadAgainIsStillWrittenBack", 0, 0, {store(a), load(a), load(b), load(c)}, {4, 3, 1, 3, 3, 1, 0}},
    // A stored and evicted by C (written back, C clean in A's way); A loaded
    // again evicts B and comes back clean from the L2 (a hit); B evicts C,
    // and C evicts A, both clean: nothing more is written back. 6 refills,
    // the last 3 hits in the L2.
    {"WrittenBackLineComesBackClean",
     0,
     0,
     {store(a), load(b), load(c), load(a), load(b), load(c)},
     {6, 6, 1, 6, 3, 1, 0}},
    // 8 bytes stored at 60 dirty lines 0 (set 0) and 64 (set 1), two
    // refills of one access. B and C evict line 0 from set 0, B + 64 and
    // C + 64 line 64 from set 1: two write-backs, both hits in the L2.
    {"StoreCrossingALineDirtiesBoth",
     0,
     0,
     {{STORE, 60, 8}, load(b), load(c), load(b + 64), load(c + 64)},
     {5, 6, 2, 6, 6, 2, 0}},
    {"L2WriteMissTakesTheLineWithoutARefill", 0, 0, write_back_taken_by_the_l2(), {34, 19, 1, 19, 18, 1, 0}},
    {"LineTakenByAWriteIsWrittenBackFromTheL2", 0, 0, taken_line_evicted_from_the_l2(), {50, 35, 1, 35, 34, 1, 1}},
    {"L2WriteMissEvictsADirtyLine", 128, 2, two_line_l2_steps, {8, 8, 2, 8, 7, 2, 1}},
    {"FetchRefillEvictsADirtyL2Line", 0, 0, fetch_evicts_a_dirty_l2_line(), {3, 3, 1, 19, 19, 1, 1}},
};

class ModelWriteBack : public testing::TestWithParam<WriteBackCase> {};

TEST_P(ModelWriteBack, CountsWorkedOutByHand)
{
    const WriteBackCase &row = GetParam();
    ModelSettings settings = defaults;
    if (row.l2_bytes != 0) {
        settings.l2_bytes = row.l2_bytes;
        settings.l2_ways = row.l2_ways;
    }
    ASSERT_EQ(model_settings_problem(settings), nullptr);
    model_test_expect_data(settings, row.steps, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelWriteBack, testing::ValuesIn(write_back_cases),
                         model_test_row_name<WriteBackCase>);

// ---- the fetch side, step by step ----

/* A fetch and what it adds: L1I accesses, L1I refills (each an L2 read), ITLB refills. */
struct FetchStep {
    uint64_t virtual_address, cache_address;
    unsigned bytes;
    uint64_t l1i_access, l1i_refill, l1i_tlb_refill;
};

/*
 * With an L1I of one line and an ITLB of one entry every line and page
 * that is not the last one fetched is gone, so each step's refills show
 * whether the fetch looked its lines and pages up, or took the shortcut
 * of a fetch within the line and page of the one before. Pages are 4 KiB:
 * 0x1fc0 is the last line of page 1, 0x2000 the first of page 2.
 */
const FetchStep fetch_steps[] = {
    // 0x1ff8..0x2007: two lines, two pages, each entered and refilled.
    {0x1ff8, 0x1ff8, 16, 2, 2, 2},
    // Back in 0x1fc0, in page 1: both gone since; a shortcut taken after a
    // fetch of two lines would miss these refills.
    {0x1fc0, 0x1fc0, 8, 1, 1, 1},
    // The same line and page again: one access, nothing refilled.
    {0x1fc8, 0x1fc8, 8, 1, 0, 0},
    // The same cache line from another virtual page: the line is held, the
    // page is not; then page 1 again, which that page evicted.
    {0x5fc0, 0x1fc0, 4, 1, 0, 1},
    {0x1fc0, 0x1fc0, 4, 1, 0, 1},
    // A whole line, twice: refilled once, entered twice.
    {0x2000, 0x2000, 64, 1, 1, 1},
    {0x2000, 0x2000, 64, 1, 0, 0},
    // 0x1f80..0x203f: three lines, each evicting the one before (0x2000
    // itself is evicted by 0x1f80 first), over pages 1 and 2.
    {0x1f80, 0x1f80, 192, 3, 3, 2},
};

TEST(ModelFetchShortcut, EachStepLooksUpWhatItMust)
{
    ModelSettings settings = defaults;
    settings.l1i_bytes = settings.line_bytes;
    settings.l1i_ways = 1;
    settings.l1i_tlb_entries = 1;
    ASSERT_EQ(model_settings_problem(settings), nullptr);
    model_start(settings);
    model_window_start(0);
    ModelCounts before = model_test_counts(0);
    for (const FetchStep &step : fetch_steps) {
        model_fetch(step.virtual_address, step.cache_address, step.bytes, step.bytes / 4);
        ModelCounts after = model_test_counts(0);
        std::string where = "fetch of " + std::to_string(step.bytes) + " at " + std::to_string(step.virtual_address);
        EXPECT_EQ(after[MODEL_INSTRUCTIONS] - before[MODEL_INSTRUCTIONS], step.bytes / 4) << where;
        EXPECT_EQ(after[MODEL_L1I_ACCESS] - before[MODEL_L1I_ACCESS], step.l1i_access) << where;
        EXPECT_EQ(after[MODEL_L1I_REFILL] - before[MODEL_L1I_REFILL], step.l1i_refill) << where;
        EXPECT_EQ(after[MODEL_L2_READ] - before[MODEL_L2_READ], step.l1i_refill) << where;
        EXPECT_EQ(after[MODEL_L1I_TLB_REFILL] - before[MODEL_L1I_TLB_REFILL], step.l1i_tlb_refill) << where;
        before = after;
    }
    EXPECT_EQ(before[MODEL_L1D_ACCESS] + before[MODEL_L1D_TLB_REFILL], 0u);
}

// Instructions come with a fetch's count (not its bytes: Thumb mixes 2-
// and 4-byte instructions), with a fetch of no bytes, which fetches
// nothing, and handed over on their own, which fetches nothing either.
TEST(ModelInstructions, CountedWithAndWithoutAFetch)
{
    model_start(defaults);
    model_window_start(0);
    model_fetch(0x1000, 0x1000, 16, 4);
    model_fetch(0x2000, 0x2000, 16, 7);
    model_fetch(0x3000, 0x3000, 0, 3);
    model_count_instructions(5);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_INSTRUCTIONS], 4u + 7 + 3 + 5);
    EXPECT_EQ(counts[MODEL_L1I_ACCESS], 2u);
    EXPECT_EQ(counts[MODEL_L1I_REFILL], 2u);
    EXPECT_EQ(counts[MODEL_L1I_TLB_REFILL], 2u);
}

// ---- the TLBs' order of use ----

struct TlbOrderCase {
    std::string name;
    std::vector<ModelTestStep> steps;
    uint64_t load_refills, store_refills, fetch_refills;
};

const uint64_t page_bytes = defaults.page_bytes;

/* An access of 4 bytes at the start of page number page. */
ModelTestStep at_page(ModelTestSide side, unsigned page)
{
    return {side, 0x400000 + page * page_bytes, 4};
}

/*
 * Pages 0..entries-1, then page 0 again, then page `entries`, 0, 1 and 3.
 * Under LRU: the round fills the TLB (entries refills); 0 again hits and
 * becomes the newest, so the new page evicts 1, the least recently used,
 * not 0, which hits; 1 misses and evicts 2, and 3 still hits: entries + 2
 * refills. (Evicting in order of filling would lose 0 instead: 3 more.)
 */
std::vector<ModelTestStep> reuse_beyond(ModelTestSide side, unsigned entries)
{
    std::vector<ModelTestStep> steps;
    for (unsigned page = 0; page < entries; page++) steps.push_back(at_page(side, page));
    for (unsigned page : {0u, entries, 0u, 1u, 3u}) steps.push_back(at_page(side, page));
    return steps;
}

/*
 * Pages 0..31, then 0..30 again (hits, which leave 31 the least recently
 * used), then 31 (a hit that makes it the newest, though it was the last
 * page refilled), then 32, which evicts 0, then 31, still held: 33
 * refills.
 */
std::vector<ModelTestStep> last_refilled_used_again()
{
    std::vector<ModelTestStep> steps;
    for (unsigned page = 0; page < 32; page++) steps.push_back(at_page(LOAD, page));
    for (unsigned page = 0; page < 31; page++) steps.push_back(at_page(LOAD, page));
    for (unsigned page : {31u, 32u, 31u}) steps.push_back(at_page(LOAD, page));
    return steps;
}

const TlbOrderCase tlb_order_cases[] = {
    {"LastRefilledPageUsedAgainAfterHitsIsTheNewest", last_refilled_used_again(), 33, 0, 0},
    {"ReusedDataPageOutlivesTheLeastRecentlyUsed", reuse_beyond(LOAD, 32), 34, 0, 0},
    {"ReusedFetchedPageOutlivesTheLeastRecentlyUsed", reuse_beyond(FETCH, 48), 0, 0, 50},
    // Load 0 (a load refill), store 0 (held), store 1 (a store refill),
    // load 1 (held), load 3 (a load refill), then 8 bytes stored at the
    // end of page 3, into 4: only 4 is new, a store refill.
    {"LoadsAndStoresShareOneTlb",
     {at_page(LOAD, 0),
      at_page(STORE, 0),
      at_page(STORE, 1),
      at_page(LOAD, 1),
      at_page(LOAD, 3),
      {STORE, 0x400000 + 4 * page_bytes - 4, 8}},
     2,
     2,
     0},
    // Fetch 0 (an ITLB refill), load 0 (a DTLB refill), store 0 and fetch
    // 0 (held), fetch 1 and load 1 (one refill each).
    {"FetchesAndDataHaveTlbsOfTheirOwn",
     {at_page(FETCH, 0), at_page(LOAD, 0), at_page(STORE, 0), at_page(FETCH, 0), at_page(FETCH, 1), at_page(LOAD, 1)},
     2,
     0,
     2},
};

class ModelTlbOrder : public testing::TestWithParam<TlbOrderCase> {};

TEST_P(ModelTlbOrder, RefillsWorkedOutByHand)
{
    const TlbOrderCase &row = GetParam();
    model_start(defaults);
    model_window_start(0);
    for (const ModelTestStep &step : row.steps) model_test_run(step);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL_LOAD], row.load_refills);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL_STORE], row.store_refills);
    EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL], row.load_refills + row.store_refills);
    EXPECT_EQ(counts[MODEL_L1I_TLB_REFILL], row.fetch_refills);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelTlbOrder, testing::ValuesIn(tlb_order_cases),
                         model_test_row_name<TlbOrderCase>);

}  // namespace
