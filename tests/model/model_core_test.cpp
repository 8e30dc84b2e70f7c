// Windows (counts only while open, kept after a stop, zeroed by a reset,
// several at once), the state kept warm across them, an instruction's
// accesses, the settings and the counters' names.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "model.h"
#include "model_test_support.h"

namespace {

// Drives the model through its public calls and checks the counts that come back for numbered
// windows, then checks the settings' validity rules and the counters' names. The model is one
// shared state, so each test that feeds it accesses calls model_start first, which forgets what
// earlier tests left in caches, TLBs, predictor and windows. A test then opens a window, makes
// loads, fetches or branches, and reads the counts, with or without a stop. Expected values follow
// from the default geometry, whose lines are 64 bytes and pages 4096.
const ModelSettings defaults = model_default_settings();

/*
 * Loads of count new lines, each a new L1D refill, from line first on:
 * eight lines apart, too far for the prefetcher to follow.
 */
void load_lines(unsigned first, unsigned count)
{
    // A stride of 512 bytes puts eight loads on a 4096-byte page. With 256 L1D sets the set
    // repeats only after 32 loads, so the few used in a test evict nothing. Callers pass line
    // ranges that do not overlap when they need every load to miss.
    for (unsigned line = first; line < first + count; line++)
        model_data_access(0x100000 + line * 512, 0x100000 + line * 512, 4, false);
}

TEST(ModelWindow, CountsOnlyWhileOpenAndKeepsItsCountsAfter)
{
    model_start(defaults);
    load_lines(0, 3);
    model_window_start(7);
    load_lines(3, 5);
    model_window_stop(7);
    load_lines(8, 2);
    ModelCounts counts = model_test_counts(7);
    EXPECT_EQ(counts[MODEL_LOADS], 5u);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], 5u);
    // Stopping again, or reading again, changes nothing.
    model_window_stop(7);
    // Comparing whole count sets, not just loads, shows that neither the two later loads nor the
    // second stop moved any counter.
    EXPECT_EQ(model_test_counts(7), counts);
}

TEST(ModelWindow, TwoWindowsAtOnceEachCountTheirOwnStretch)
{
    model_start(defaults);
    model_window_start(1);
    load_lines(0, 2);
    model_window_start(2);
    load_lines(2, 3);
    model_window_stop(1);
    load_lines(5, 4);
    model_window_stop(2);
    // Window 1 saw 2 + 3 loads and window 2 saw 3 + 4; the middle three belong to both, and
    // stopping window 1 leaves window 2 counting.
    EXPECT_EQ(model_test_counts(1)[MODEL_LOADS], 5u);
    EXPECT_EQ(model_test_counts(2)[MODEL_LOADS], 7u);
    EXPECT_EQ(model_test_counts(0)[MODEL_LOADS], 0u);  // never opened
}

TEST(ModelWindow, StartingAgainAddsToWhatItHas)
{
    model_start(defaults);
    model_window_start(3);
    load_lines(0, 2);
    model_window_stop(3);
    load_lines(2, 10);
    model_window_start(3);
    model_window_start(3);  // already open: no new beginning
    load_lines(12, 3);
    // 2 loads from the first stretch and 3 from the second, the ten between them left out. The
    // window is still open here: reading needs no stop.
    EXPECT_EQ(model_test_counts(3)[MODEL_LOADS], 5u);
}

TEST(ModelWindow, ResetZeroesOpenOrStopped)
{
    model_start(defaults);
    model_window_start(4);
    load_lines(0, 3);
    model_window_reset(4);  // open: zeroed, and counting on
    load_lines(3, 2);
    EXPECT_EQ(model_test_counts(4)[MODEL_LOADS], 2u);
    model_window_stop(4);
    model_window_reset(4);  // stopped: zeroed, and stays stopped
    load_lines(5, 6);
    // Equality with a value-initialised ModelCounts requires every counter to be zero, so the six
    // loads after the stop left no trace.
    EXPECT_EQ(model_test_counts(4), ModelCounts{});
    model_window_start(4);
    load_lines(11, 1);
    EXPECT_EQ(model_test_counts(4)[MODEL_LOADS], 1u);
}

TEST(ModelWindow, NumbersOutsideTheRangeAreIgnored)
{
    model_start(defaults);
    // The two numbers just outside the valid range, 0 to MODEL_WINDOWS_MAX - 1; the last valid one
    // is tried after the loop.
    for (int window : {-1, int(MODEL_WINDOWS_MAX)}) {
        model_window_start(window);
        load_lines(0, 1);
        model_window_stop(window);
        model_window_reset(window);
        EXPECT_EQ(model_test_counts(window), ModelCounts{}) << window;
    }
    model_window_start(MODEL_WINDOWS_MAX - 1);
    load_lines(1, 1);
    EXPECT_EQ(model_test_counts(MODEL_WINDOWS_MAX - 1)[MODEL_LOADS], 1u);
}

// Lines, pages and branches learnt outside a window are still known
// inside it; model_start forgets them and every window's counts.
TEST(ModelWindow, StateStaysWarmAcrossWindowsUntilAStart)
{
    auto warm_up = [] {
        load_lines(0, 4);
        model_fetch(0x8000, 0x8000, 16, 4);
        model_branch(0x8010, 4, MODEL_BRANCH_INDIRECT, true, 0x9000);
    };
    model_start(defaults);
    warm_up();
    model_window_start(0);
    warm_up();
    ModelCounts warm = model_test_counts(0);
    EXPECT_EQ(warm[MODEL_L1D_REFILL] + warm[MODEL_L1I_REFILL] + warm[MODEL_L1D_TLB_REFILL] +
                  warm[MODEL_L1I_TLB_REFILL] + warm[MODEL_BRANCH_MISPREDICTS],
              0u);
    // Hits still count as accesses, which proves that the zero refills above come from a warm
    // state and not from a window that missed the loads.
    EXPECT_EQ(warm[MODEL_L1D_ACCESS], 4u);

    // Window 0 is still open at this restart, yet its counts read zero afterwards and it is
    // started afresh.
    model_start(defaults);
    EXPECT_EQ(model_test_counts(0), ModelCounts{});
    model_window_start(0);
    warm_up();
    ModelCounts cold = model_test_counts(0);
    EXPECT_EQ(cold[MODEL_L1D_REFILL], 4u);
    EXPECT_EQ(cold[MODEL_L1I_REFILL], 1u);
    EXPECT_EQ(cold[MODEL_L1D_TLB_REFILL], 1u);
    EXPECT_EQ(cold[MODEL_L1I_TLB_REFILL], 1u);
    EXPECT_EQ(cold[MODEL_BRANCH_MISPREDICTS], 1u);
}

// A load or store instruction is one access however QEMU splits it (an
// LDRD into two words, an LDM into one per register), while each of its
// pieces goes through the TLB and the caches: lines and pages are counted
// as they are touched.
TEST(ModelAccess, AnInstructionIsOneAccessHoweverSplit)
{
    struct Piece {
        uint64_t address;
        unsigned bytes;
    };
    // Refills are the distinct 64-byte lines touched, TLB refills the distinct pages. The LDM runs
    // from 0x1038 to 0x1047 and crosses into the line at 0x1040, so 2 lines in 1 page; the STRD
    // crosses 0x2000, which is both a line and a page boundary, so 2 and 2.
    struct Row {
        const char *name;
        bool store;
        std::vector<Piece> pieces;
        uint64_t refills, tlb_refills;
    } rows[] = {
        {"ldrd in one line", false, {{0x1000, 4}, {0x1004, 4}}, 1, 1},
        {"ldm of four words across a line", false, {{0x1038, 4}, {0x103C, 4}, {0x1040, 4}, {0x1044, 4}}, 2, 1},
        {"strd across a page", true, {{0x1FFC, 4}, {0x2000, 4}}, 2, 2},
        {"vldm of two doublewords", false, {{0x3000, 8}, {0x3008, 8}}, 1, 1},
    };
    for (const Row &row : rows) {
        // A cold start for each row: the first two rows share the line at 0x1000, which would
        // otherwise already be cached for the second.
        model_start(defaults);
        model_window_start(0);
        for (size_t i = 0; i < row.pieces.size(); i++) {
            const Piece &piece = row.pieces[i];
            if (i == 0) {
                // The first piece counts the access as a load or store; the pieces after it go
                // through the other call, which adds only the lines and pages they touch.
                model_instruction_access(piece.address, piece.address, piece.bytes, row.store, {0, 1, 0});
            } else {
                model_instruction_access_more(piece.address, piece.address, piece.bytes, row.store);
            }
        }
        ModelCounts counts = model_test_counts(0);
        EXPECT_EQ(counts[MODEL_L1D_ACCESS], 1u) << row.name;
        EXPECT_EQ(counts[row.store ? MODEL_STORES : MODEL_LOADS], 1u) << row.name;
        EXPECT_EQ(counts[row.store ? MODEL_LOADS : MODEL_STORES], 0u) << row.name;
        EXPECT_EQ(counts[MODEL_L1D_REFILL], row.refills) << row.name;
        EXPECT_EQ(counts[MODEL_L1D_TLB_REFILL], row.tlb_refills) << row.name;
        EXPECT_EQ(counts[row.store ? MODEL_L1D_TLB_REFILL_STORE : MODEL_L1D_TLB_REFILL_LOAD], row.tlb_refills)
            << row.name;
    }
    // Each model_data_access is an instruction's own.
    model_start(defaults);
    model_window_start(0);
    model_data_access(0x1000, 0x1000, 4, false);
    model_data_access(0x1004, 0x1004, 4, false);
    // The same two words as the LDRD row, but 2 accesses instead of 1.
    EXPECT_EQ(model_test_counts(0)[MODEL_L1D_ACCESS], 2u);
}

TEST(ModelSettings, DefaultsAreTheA72s)
{
    // Together these give power-of-two set counts: 32 KB / (2 * 64) = 256 for L1D, 48 KB / (3 *
    // 64) = 256 for L1I, 1 MB / (16 * 64) = 1024 for L2, and 1024 / 4 = 256 for the L2 TLB.
    EXPECT_EQ(defaults.l1d_bytes, 32u * 1024);
    EXPECT_EQ(defaults.l1d_ways, 2u);
    EXPECT_EQ(defaults.l1i_bytes, 48u * 1024);
    EXPECT_EQ(defaults.l1i_ways, 3u);
    EXPECT_EQ(defaults.l2_bytes, 1024u * 1024);
    EXPECT_EQ(defaults.l2_ways, 16u);
    EXPECT_EQ(defaults.line_bytes, 64u);
    EXPECT_EQ(defaults.l1d_tlb_entries, 32u);
    EXPECT_EQ(defaults.l1i_tlb_entries, 48u);
    EXPECT_EQ(defaults.page_bytes, 4096u);
    EXPECT_EQ(defaults.l2_tlb_entries, 1024u);
    EXPECT_EQ(defaults.l2_tlb_ways, 4u);
    EXPECT_EQ(model_settings_problem(defaults), nullptr);
}

TEST(ModelSettings, ProblemsAreNamed)
{
    struct Bad {
        const char *what;
        ModelSettings settings;
    };
    // Each row starts from valid settings and changes one field, so a reported problem can only
    // come from that field.
    ModelSettings base = defaults;
    Bad bad[] = {{"line of 48 bytes", base},
                 {"page below a line", base},
                 {"192 L1D sets", base},
                 {"no L2 ways", base},
                 {"no data TLB entries", base},
                 {"L1I not whole lines", base},
                 {"no L2 TLB entries", base},
                 {"no L2 TLB ways", base},
                 {"L2 TLB entries not whole sets", base},
                 {"L2 TLB of 192 sets", base}};
    bad[0].settings.line_bytes = 48;
    bad[1].settings.page_bytes = 32;
    // 24 KB / (2 * 64) = 192 sets, a whole number but no power of two.
    bad[2].settings.l1d_bytes = 24 * 1024;
    bad[3].settings.l2_ways = 0;
    bad[4].settings.l1d_tlb_entries = 0;
    // 49216 bytes are 769 lines, which three ways cannot share equally.
    bad[5].settings.l1i_bytes = 48 * 1024 + 64;
    bad[6].settings.l2_tlb_entries = 0;
    bad[7].settings.l2_tlb_ways = 0;
    // 1026 / 4 leaves a remainder, whereas the 768 below divides evenly into 192 sets and fails
    // for not being a power of two.
    bad[8].settings.l2_tlb_entries = 1026;
    bad[9].settings.l2_tlb_entries = 768;
    for (const Bad &row : bad) EXPECT_NE(model_settings_problem(row.settings), nullptr) << row.what;
    ModelSettings other_l2 = defaults;
    // With 16 ways these give 512, 2048 and 4096 sets.
    for (unsigned l2 : {512u * 1024, 2048u * 1024, 4096u * 1024}) {
        other_l2.l2_bytes = l2;
        EXPECT_EQ(model_settings_problem(other_l2), nullptr) << l2;
    }
    // A fully associative L2 TLB is one set of all its entries.
    ModelSettings one_set = defaults;
    one_set.l2_tlb_ways = one_set.l2_tlb_entries;
    EXPECT_EQ(model_settings_problem(one_set), nullptr);
}

TEST(ModelCounterNames, AreDistinctLowerCaseWords)
{
    std::set<std::string> names;
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++) {
        const char *name = model_counter_name(ModelCounter(counter));
        // ASSERT rather than EXPECT, since the lines below dereference the pointer.
        ASSERT_NE(name, nullptr) << counter;
        ASSERT_NE(*name, '\0') << counter;
        for (const char *c = name; *c != '\0'; c++) EXPECT_TRUE(islower(*c) || isdigit(*c) || *c == '_') << name;
        names.insert(name);
    }
    // A repeated name would be stored once and leave the set smaller than the number of counters.
    EXPECT_EQ(names.size(), size_t(MODEL_COUNTER_COUNT));
    EXPECT_STREQ(model_counter_name(MODEL_L1D_REFILL), "l1d_refill");
    EXPECT_STREQ(model_counter_name(MODEL_BRANCH_MISPREDICTS), "branch_mispredicts");
    // One past the last counter has no name, and null says so.
    EXPECT_EQ(model_counter_name(MODEL_COUNTER_COUNT), nullptr);
}

}  // namespace
