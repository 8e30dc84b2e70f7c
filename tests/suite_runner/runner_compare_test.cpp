// Tests of suite_runner compare: the table of two fixture folders, line by
// line; bad usage; folders whose results cannot be read; and --plot, which
// needs a sweep of one program in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runner_compare.h"
#include "runner_sweep_plot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Runs compare_main with the given arguments in a child.
ChildRun run_compare(const std::vector<std::string> &arguments)
{
    // The lambda ends in exit, not a return, so the status handed back is the one
    // runner_compare_main gives and what it left buffered on standard output is flushed before the
    // child goes. Capturing arguments by reference is enough, since run_compare holds them until
    // the child's result is back.
    return run_in_child([&arguments] {
        std::vector<std::string> words = {"compare"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        // The argument vector needs writable char pointers, which point straight into the strings
        // of words. They are taken after the insert because growing words could move the strings
        // and leave the pointers dangling; words must not change from here on.
        for (std::string &word : words) argv.push_back(&word[0]);
        // The closing null follows the convention of main's argv. It is not part of the count: for
        // {a, b} the count is 3, while argv has 4 entries.
        argv.push_back(nullptr);
        exit(runner_compare_main(static_cast<int>(words.size()), argv.data()));
    });
}

// A new folder holding results.json with the given text.
std::string folder_with(const std::string &results_json)
{
    // mkdir fails on a path that already exists, so a leftover folder is reported, not silently
    // reused. The checks here are EXPECT because ASSERT returns without a value and cannot stand
    // in a function that returns a string.
    std::string dir = temp_path("compare");
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    FILE *file = fopen((dir + "/results.json").c_str(), "w");
    EXPECT_NE(file, nullptr) << dir;
    // EXPECT_NE lets the function go on after a failure, so the null stream has to be kept away
    // from fputs and fclose.
    if (file) {
        fputs(results_json.c_str(), file);
        fclose(file);
    }
    return dir;
}

// A summary entry with figures. The range from min to max matters as much as the median: the table
// marks a row with * when the ranges of A and B lie apart. The figures are doubles, so a median of
// 100 reaches the file as 100.0 and the table must still show 100.
ordered_json counted(const char *program, const char *arguments, const char *section, const char *label, double median,
                     double min, double max)
{
    return {{"program", program},
            {"arguments", arguments},
            {"section", section},
            {"label", label},
            {"unit", "count"},
            {"repeats", 3},
            {"median", median},
            {"min", min},
            {"max", max},
            {"counted", true}};
}

// The counterpart of counted for an event without a figure: the three numbers are null and counted
// is false. The table says "not counted" for it, unlike the "-" of a row the folder lacks
// altogether.
ordered_json not_counted(const char *program, const char *arguments, const char *section, const char *label)
{
    return {{"program", program},
            {"arguments", arguments},
            {"section", section},
            {"label", label},
            {"unit", "count"},
            {"repeats", 3},
            {"median", nullptr},
            {"min", nullptr},
            {"max", nullptr},
            {"counted", false}};
}

// Wraps a summary in a whole results document. The other lists stay empty, and a caller can add
// further keys before dumping it, as folder_with_sweep does.
ordered_json results_with(const ordered_json &summary)
{
    return {{"metadata", {{"date", "2026-12-22T09:30:00Z"}, {"host", "test"}, {"where", "stand-in"}}},
            {"runs", ordered_json::array()},
            {"figures", ordered_json::array()},
            {"summary", summary}};
}

const char tlb[] = "Matrix Mult: TLB events";

// A's figures, and B's in another order: one in each only, one counted in
// A only and one in B only, ranges apart and ranges overlapping, a median
// of 0 in A, and a label wider in bytes than on the screen.
ordered_json summary_a()
{
    // Rows are matched by program, arguments, section and label together, so the two
    // "Instructions" entries here are different rows. In the last label the two bytes \xc2\xb5 are
    // one character on the screen; padding by bytes would shift that row's figures one column to
    // the left.
    return {counted("link_hop", "32", "", "Instructions", 100, 90, 110),
            counted("link_hop", "32", "", "Cycles", 400, 380, 420),
            counted("link_hop", "32", "", "L1 D-cache miss ratio", 0.0004, 0.0003, 0.0005),
            counted("grid_memory", "", tlb, "L1 DTLB refill", 0, 0, 0),
            not_counted("grid_memory", "", tlb, "Instructions"),
            counted("grid_memory", "", tlb, "DTLB misses per access", 0.0612, 0.06, 0.07),
            counted("busy_sum", "", "", "Spin time (\xc2\xb5s)", 2.5, 2.4, 2.6)};
}

ordered_json summary_b()
{
    // Cycles runs from 395 to 430 here and from 380 to 420 in A: the ranges overlap, so the row
    // gets no mark although the ratio is 1.025. Instructions of link_hop 32 runs from 190 to 210
    // against 90 to 110 and is marked.
    return {counted("link_hop", "32", "", "Cycles", 410, 395, 430),
            counted("link_hop", "32", "", "Instructions", 200, 190, 210),
            counted("grid_memory", "", tlb, "DTLB misses per access", 0.0306, 0.03, 0.035),
            counted("stride_scan", "4096 64", "", "Instructions", 12345, 12345, 12345),
            counted("grid_memory", "", tlb, "L1 DTLB refill", 5, 4, 6),
            not_counted("link_hop", "32", "", "L1 D-cache miss ratio"),
            counted("grid_memory", "", tlb, "Instructions", 7e9, 6.9e9, 7.1e9),
            counted("link_hop", "64", "", "Instructions", 250, 240, 260)};
}

TEST(Compare, PrintsBothFoldersSideBySide)
{
    // Indented JSON here, while other tests dump it on one line, so both layouts are read.
    std::string a = folder_with(results_with(summary_a()).dump(2));
    std::string b = folder_with(results_with(summary_b()).dump(2));
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A's rows come first in A's order, then those only in B in B's order. Ratios use the medians
    // as stored, not as shown: 0.0306 / 0.0612 is 0.500, whereas 0.031 / 0.061 would give 0.508. A
    // median of 0 in A leaves no ratio, yet the row is still marked, since 0 to 0 and 4 to 6 lie
    // apart. Three decimals would turn 0.0004 into 0.000, so it keeps its fourth.
    std::string expected =
        "A is " + a + ", B is " + b + "\n" +
        "program              section                  label                             A            B    B/A\n"
        "link_hop 32                                   Instructions                    100          200  2.000  *\n"
        "link_hop 32                                   Cycles                          400          410  1.025\n"
        "link_hop 32                                   L1 D-cache miss ratio        0.0004  not counted      -\n"
        "grid_memory          Matrix Mult: TLB events  L1 DTLB refill                    0            5      -  *\n"
        "grid_memory          Matrix Mult: TLB events  Instructions            not counted   7000000000      -\n"
        "grid_memory          Matrix Mult: TLB events  DTLB misses per access        0.061        0.031  0.500  *\n"
        "busy_sum                                      Spin time (\xc2\xb5s)                2.500            -      -  "
        "only in A\n"
        "stride_scan 4096 64                           Instructions                      -        12345      -  "
        "only in B\n"
        "link_hop 64                                   Instructions                      -          250      -  "
        "only in B\n";
    EXPECT_EQ(run.out, expected);
    fs::remove_all(a);
    fs::remove_all(b);
}

// A folder compared with itself: every ratio 1, no mark, nothing on one
// side only.
TEST(Compare, AFolderMatchesItself)
{
    std::string a = folder_with(results_with(summary_b()).dump());
    // The second operand has a trailing slash, so the same folder is also found under that
    // spelling.
    ChildRun run = run_compare({a, a + "/"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Ranges that merely touch count as overlapping: stride_scan's runs from 12345 to 12345 and
    // must not be marked against itself.
    EXPECT_EQ(run.out.find("*"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("only in"), std::string::npos) << run.out;
    size_t ones = 0;
    // The leading space keeps out a longer number that happens to end in 1.000. No median in
    // summary_b prints as 1.000, so each hit is a ratio: 8 entries less one make 7.
    for (size_t at = run.out.find(" 1.000"); at != std::string::npos; at = run.out.find(" 1.000", at + 1)) ones++;
    EXPECT_EQ(ones, summary_b().size() - 1) << run.out;  // less the one not counted
    fs::remove_all(a);
}

// A whole number beyond a double's 53 bits, as the runner writes one:
// shown exactly, not rounded through a double.
TEST(Compare, ShowsAWholeMedianExactly)
{
    // counted takes doubles and would already round the value, so the entry is built with zeros
    // and the integers are put in afterwards. The value is 2^53 + 1; through a double it would
    // come out as 9007199254740992.
    ordered_json entry = counted("busy_sum", "", "", "Sigma", 0, 0, 0);
    entry["median"] = 9007199254740993LL;
    entry["min"] = 9007199254740993LL;
    entry["max"] = 9007199254740993LL;
    // The explicit array call makes a list of one entry; plain braces around a single JSON value
    // may be taken as a copy of that value.
    std::string a = folder_with(results_with(ordered_json::array({entry})).dump());
    ChildRun run = run_compare({a, a});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  9007199254740993  9007199254740993  1.000"), std::string::npos) << run.out;
    fs::remove_all(a);
}

// One command line to be refused; arguments holds the words after "compare".
struct Usage {
    const char *name;
    std::vector<std::string> arguments;
};

class CompareUsage : public testing::TestWithParam<Usage> {};

TEST_P(CompareUsage, ExitsWithTheUsageLine)
{
    ChildRun run = run_compare(GetParam().arguments);
    // Status 2 is for bad usage, while unreadable folders and a refused plot give 1. The operands
    // a and b need not exist, because the usage is checked before a folder is read.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: suite_runner compare [--plot FILE.png] DIR_A DIR_B\n");
    EXPECT_EQ(run.out, "");
}

// PlotWithoutValue puts the option after both operands, so it fails for its missing value and not
// for a lack of folders. PlotEmpty has a value, but an empty file name is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareUsage,
    testing::Values(Usage{"NoOperands", {}}, Usage{"OneOperand", {"a"}}, Usage{"ThreeOperands", {"a", "b", "c"}},
                    Usage{"UnknownOption", {"--bogus", "a", "b"}}, Usage{"ShortOption", {"-p", "x.png", "a", "b"}},
                    Usage{"PlotWithoutValue", {"a", "b", "--plot"}}, Usage{"PlotOnly", {"--plot", "x.png"}},
                    Usage{"PlotEmpty", {"--plot", "", "a", "b"}},
                    Usage{"PlotTwice", {"--plot", "x.png", "--plot", "y.png", "a", "b"}}),
    row_name<Usage>);

// A folder whose results cannot be read, as A or as B, beside a good one.
struct Unreadable {
    const char *name;
    bool as_b;
    const char *results_json;  // nullptr for a folder that does not exist
    const char *message;       // after "suite_runner compare: " and the file's path
};

class CompareUnreadable : public testing::TestWithParam<Unreadable> {};

TEST_P(CompareUnreadable, ExitsNamingTheFile)
{
    const Unreadable &bad = GetParam();
    std::string good = folder_with(results_with(summary_a()).dump());
    // A null text leaves the path without a folder behind it.
    std::string dir = bad.results_json ? folder_with(bad.results_json) : temp_path("compare-missing");
    ChildRun run = bad.as_b ? run_compare({good, dir}) : run_compare({dir, good});
    EXPECT_EQ(run.status, 1);
    std::string file = dir + "/results.json";
    std::string expected(bad.message);
    // FILE marks the spot in the message where the path goes. Each message must contain it:
    // without a match find returns npos, and replace throws.
    expected.replace(expected.find("FILE"), 4, file);
    EXPECT_EQ(run.err, "suite_runner compare: " + expected + "\n");
    // Nothing is printed even when A is good and only B fails, so both folders have to be read
    // before the first line of the table goes out.
    EXPECT_EQ(run.out, "");
    fs::remove_all(good);
    // For the missing folder this does nothing: remove_all does not treat an absent path as an
    // error.
    fs::remove_all(dir);
}

// Entries are numbered from 1 in the messages. In CountedWithoutMax the first entry lacks all
// three numbers but is accepted because it is not counted, so the complaint is about entry 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareUnreadable,
    testing::Values(
        Unreadable{"MissingFolder", false, nullptr, "cannot read FILE: No such file or directory"},
        Unreadable{"NotJson", true, R"({"summary": [)", "FILE is not valid JSON"},
        Unreadable{"NoSummary", true, R"({"metadata": {}, "runs": []})", "FILE has no \"summary\" list"},
        Unreadable{"SummaryNotAList", false, R"({"summary": {}})", "FILE has no \"summary\" list"},
        Unreadable{"EntryWithoutLabel",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "counted": false}]})",
                   "FILE: summary entry 1 has no text \"label\""},
        Unreadable{"CountedWithoutMax",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "counted": false},
                                   {"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "counted": true, "median": 1, "min": 1, "max": null}]})",
                   "FILE: summary entry 2 counted but has no number \"max\""}),
    row_name<Unreadable>);

// ---- --plot ----

ordered_json sweep_of(const char *program, double speed)
{
    ordered_json points = ordered_json::array();
    // Four points: 32, 256, 2048 and 16384 nodes, as the next step, 131072, is past the limit. A
    // higher speed flattens the curve towards 0.6 ns: at 16384 nodes speed 1 gives 16.984 and
    // speed 2 gives 8.792.
    for (long long nodes = 32; nodes <= 65536; nodes *= 8)
        points.push_back({{"argument", nodes},
                          {"size_bytes", nodes * 64},
                          {"time_per_load_ns", nodes / 1000.0 / speed + 0.6},
                          {"counted", false},
                          {"cycles_per_load", nullptr},
                          {"l1_miss_ratio", nullptr},
                          {"l2_miss_ratio", nullptr}});
    return {{"program", program}, {"points", points}};
}

std::string folder_with_sweep(const char *program, double speed)
{
    ordered_json results = results_with(summary_a());
    // With a null program the "sweep" key is left out entirely and speed has no effect.
    if (program) results["sweep"] = sweep_of(program, speed);
    return folder_with(results.dump());
}

TEST(ComparePlot, DrawsBothSweepsIntoAPngOfTheStatedSize)
{
#ifndef SUITE_RUNS_GNUPLOT
    GTEST_SKIP() << "gnuplot is a program of the building machine: only a native build runs it";
#else
    std::string a = folder_with_sweep("link_hop", 1), b = folder_with_sweep("link_hop", 2);
    std::string png = temp_path("compare-plot") + ".png";
    ChildRun run = run_compare({"--plot", png, a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the first line is compared, enough to show that the table is still printed along with
    // the plot.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "A is " + a + ", B is " + b);
    expect_png_of_size(png, runner_plot_width, runner_plot_height);
    fs::remove(png);
    fs::remove_all(a);
    fs::remove_all(b);
#endif
}

// --plot refuses before printing anything, and makes no PNG, unless both
// folders hold a sweep of one program.
struct PlotRefusal {
    const char *name;
    const char *program_a, *program_b;  // nullptr for no sweep
    const char *message;                // FILE_A or FILE_B stand for the folders' results.json
};

class ComparePlotRefusal : public testing::TestWithParam<PlotRefusal> {};

TEST_P(ComparePlotRefusal, ExitsWithoutAPng)
{
    const PlotRefusal &refusal = GetParam();
    std::string a = folder_with_sweep(refusal.program_a, 1), b = folder_with_sweep(refusal.program_b, 1);
    std::string png = temp_path("compare-plot") + ".png";
    // The option stands between the two operands here, so it has to be recognised in any position.
    ChildRun run = run_compare({a, "--plot", png, b});
    std::string expected = refusal.message;
    // A message may name one file or neither, as in OtherPrograms, hence the search before each
    // replacement; 6 is the length of either placeholder.
    for (const auto &[stand_in, dir] : {std::make_pair("FILE_A", a), std::make_pair("FILE_B", b)})
        if (expected.find(stand_in) != std::string::npos)
            expected.replace(expected.find(stand_in), 6, dir + "/results.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "suite_runner compare: " + expected + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(png));
    fs::remove_all(a);
    fs::remove_all(b);
}

// A is looked at first: when neither folder holds a sweep, the message names A's file alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComparePlotRefusal,
    testing::Values(
        PlotRefusal{"NeitherSwept", nullptr, nullptr, "--plot needs a sweep in both folders, and FILE_A holds none"},
        PlotRefusal{"OnlyASwept", "link_hop", nullptr, "--plot needs a sweep in both folders, and FILE_B holds none"},
        PlotRefusal{"OnlyBSwept", nullptr, "link_hop", "--plot needs a sweep in both folders, and FILE_A holds none"},
        PlotRefusal{"OtherPrograms",
                    "link_hop",
                    "stride_scan",
                    "--plot needs sweeps of one program, and A swept link_hop, B stride_scan"}),
    row_name<PlotRefusal>);

}  // namespace
