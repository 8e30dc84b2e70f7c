// Tests of suite_runner compare: the header and the table of two fixture
// folders, line by line; the mark, the ratio's digits and the rows without
// a ratio, case by case; bad usage; folders whose results cannot be read;
// and --plot, which needs a sweep of one program in both and plots what
// both can show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runner_compare.h"
#include "runner_plot_support.h"
#include "runner_sweep_plot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Runs compare_main with the given arguments in a child, with PATH set to
// path unless it is empty.
ChildRun run_compare(const std::vector<std::string> &arguments, const std::string &path = "")
{
    return run_in_child([&arguments, &path] {
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        std::vector<std::string> words = {"compare"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        exit(runner_compare_main(static_cast<int>(words.size()), argv.data()));
    });
}

// A new folder holding results.json with the given text.
std::string folder_with(const std::string &results_json)
{
    std::string dir = temp_path("compare");
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    FILE *file = fopen((dir + "/results.json").c_str(), "w");
    EXPECT_NE(file, nullptr) << dir;
    if (file) {
        fputs(results_json.c_str(), file);
        fclose(file);
    }
    return dir;
}

// A summary entry as the runner writes it: a measurement counted whole,
// with its median and range over its repeats, all of the runs unless
// fewer are given.
ordered_json measured(const char *program, const char *arguments, const char *section, const char *label,
                      const char *unit, double median, double min, double max, int repeats = 3, int runs = 3)
{
    return {{"program", program},
            {"arguments", arguments},
            {"section", section},
            {"label", label},
            {"unit", unit},
            {"provenance", "whole"},
            {"share", 1.0},
            {"repeats", repeats},
            {"runs", runs},
            {"repeats_by_provenance", {{"whole", repeats}}},
            {"median", median},
            {"min", min},
            {"max", max},
            {"reason", nullptr}};
}

ordered_json shared(ordered_json entry, double share)
{
    entry["provenance"] = "shared";
    entry["share"] = share;
    entry["repeats_by_provenance"] = {{"shared", entry["repeats"]}};
    return entry;
}

// An entry that is no measurement in any of its runs.
ordered_json no_measurement(const char *program, const char *arguments, const char *section, const char *label,
                            const char *unit, const char *provenance, int runs = 3)
{
    return {{"program", program},
            {"arguments", arguments},
            {"section", section},
            {"label", label},
            {"unit", unit},
            {"provenance", provenance},
            {"share", nullptr},
            {"repeats", 0},
            {"runs", runs},
            {"repeats_by_provenance", {{provenance, runs}}},
            {"median", nullptr},
            {"min", nullptr},
            {"max", nullptr},
            {"reason", "why"}};
}

const char stand_in_text[] = "the stand-in for the kernel's counters: scripted counts, real clock times";

ordered_json stand_in_metadata()
{
    return {{"date", "2026-12-22T09:30:00Z"},
            {"host", "test"},
            {"where", "stand-in"},
            {"where_text", stand_in_text},
            {"processor", "AMD EPYC"},
            {"repeats", 3},
            {"commit", "1a2b3c4"}};
}

// The board's, without a commit or processor recorded.
ordered_json board_metadata()
{
    return {{"date", "2026-12-22T09:44:23Z"},
            {"host", "test"},
            {"where", "board"},
            {"where_text", "the emulated board"},
            {"processor", nullptr},
            {"repeats", 1}};
}

ordered_json results_with(const ordered_json &summary, const ordered_json &metadata = stand_in_metadata())
{
    return {{"metadata", metadata},
            {"runs", ordered_json::array()},
            {"figures", ordered_json::array()},
            {"summary", summary}};
}

const char tlb[] = "Matrix Mult: TLB events";

// A's figures, and B's in another order: one in each only, ranges apart and
// ranges overlapping, a ratio a hair above 1, a side with too few repeats,
// sides that are no measurement, a median of 0 in A, a shared figure, and
// a label wider in bytes than on the screen.
ordered_json summary_a()
{
    return {measured("link_hop", "32", "", "Instructions", "count", 100, 90, 110),
            measured("link_hop", "32", "", "Cycles", "count", 400, 380, 420),
            measured("link_hop", "32", "", "Clock() time", "s", 0.25, 0.249, 0.251),
            measured("link_hop", "32", "", "Number of list elements", "records", 32, 32, 32, 2, 3),
            measured("link_hop", "32", "", "L1 D-cache miss ratio", "ratio", 0.0004, 0.0003, 0.0005),
            measured("grid_memory", "", tlb, "L1 DTLB refill", "count", 0, 0, 0),
            no_measurement("grid_memory", "", tlb, "Instructions", "count", "not_counted"),
            measured("grid_memory", "", tlb, "DTLB misses per access", "ratio", 0.0612, 0.06, 0.07),
            measured("busy_sum", "", "", "Spin time (\xc2\xb5s)", "s", 2.5, 2.4, 2.6)};
}

ordered_json summary_b()
{
    return {measured("link_hop", "32", "", "Cycles", "count", 410, 395, 430),
            shared(measured("link_hop", "32", "", "Instructions", "count", 200, 190, 210), 0.625),
            measured("grid_memory", "", tlb, "DTLB misses per access", "ratio", 0.0306, 0.03, 0.035),
            measured("stride_scan", "4096 64", "", "Instructions", "count", 12345, 12345, 12345),
            measured("grid_memory", "", tlb, "L1 DTLB refill", "count", 5, 4, 6),
            no_measurement("link_hop", "32", "", "L1 D-cache miss ratio", "ratio", "not_implemented"),
            measured("link_hop", "32", "", "Number of list elements", "records", 32, 32, 32),
            measured("grid_memory", "", tlb, "Instructions", "count", 7e9, 6.9e9, 7.1e9),
            measured("link_hop", "32", "", "Clock() time", "s", 0.2501, 0.249, 0.252),
            measured("link_hop", "64", "", "Instructions", "count", 250, 240, 260)};
}

const char legend[] =
    "*: the ranges [min, max] of A's and B's repeats do not overlap, given where both have 3 or more repeats of "
    "measurements; for two runs of one distribution that happens by chance 2 / C(nA + nB, nA) of the time: 1 in 10 "
    "with 3 repeats each, 1 in 35 with 4, 1 in 126 with 5\n";

// The table of summary_a() against summary_b(), line by line.
const char expected_table[] =
    "program              section                  label                    unit          A  A provenance   A repeats  "
    "         B  B provenance                   B repeats     B/A\n"
    "link_hop 32                                   Instructions             count       100  counted whole          3  "
    "       200  counted while shared (62.50%)          3   2.000  *; A counted whole, B counted while shared "
    "(62.50%): "
    "raw medians\n"
    "link_hop 32                                   Cycles                   count       400  counted whole          3  "
    "       410  counted whole                          3   1.025\n"
    "link_hop 32                                   Clock() time             s          0.25  its clock              3  "
    "    0.2501  its clock                              3  1.0004\n"
    "link_hop 32                                   Number of list elements  records      32  as printed        2 of 3  "
    "        32  as printed                             3   1.000  too few repeats to tell\n"
    "link_hop 32                                   L1 D-cache miss ratio    ratio    0.0004  counted whole          3  "
    "         -  not implemented here              0 of 3       -  no ratio: B not implemented here\n"
    "grid_memory          Matrix Mult: TLB events  L1 DTLB refill           count         0  counted whole          3  "
    "         5  counted whole                          3       -  *; no ratio: A is 0\n"
    "grid_memory          Matrix Mult: TLB events  Instructions             count         -  not counted       0 of 3  "
    "7000000000  counted whole                          3       -  no ratio: A not counted\n"
    "grid_memory          Matrix Mult: TLB events  DTLB misses per access   ratio    0.0612  counted whole          3  "
    "    0.0306  counted whole                          3  0.5000  *\n"
    "busy_sum                                      Spin time (\xc2\xb5s)           s           2.5  its clock          "
    "    3           -  -                                      -       -  only in A\n"
    "stride_scan 4096 64                           Instructions             count         -  -                      -  "
    "     12345  counted whole                          3       -  only in B\n"
    "link_hop 64                                   Instructions             count         -  -                      -  "
    "       250  counted whole                          3       -  only in B\n";

TEST(Compare, PrintsBothFoldersSideBySide)
{
    std::string a = folder_with(results_with(summary_a()).dump(2));
    std::string b = folder_with(results_with(summary_b(), board_metadata()).dump(2));
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string expected = "A: " + a + "\n   on " + stand_in_text +
                           "\n   commit 1a2b3c4, processor AMD EPYC, date 2026-12-22T09:30:00Z, 3 repeats\n"
                           "B: " +
                           b +
                           "\n   on the emulated board\n"
                           "   commit unknown, processor unknown, date 2026-12-22T09:44:23Z, 1 repeat\n" +
                           expected_table + legend;
    EXPECT_EQ(run.out, expected);
    fs::remove_all(a);
    fs::remove_all(b);
}

const std::string a15_board = "the Cortex-A15 board (Debian's linux-image-6.1.0-61-armmp 6.1.197-1)",
                  a72_board = "the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1)";

// A run's entry as the runner writes it, with the place it ran.
ordered_json run_on(const char *program, const std::string &place)
{
    return {{"program", program}, {"arguments", ""}, {"repeat", 1}, {"place", place}, {"status", 0}};
}

// Each side's header names where its figures came from: each place its
// runs name, once, in their order; a folder whose runs name none, its
// metadata's words.
TEST(Compare, TheHeaderNamesTheBoardsItsRunsRanOn)
{
    ordered_json a = results_with(ordered_json::array(), board_metadata()), b = a, c = a;
    a["runs"] = {run_on("grid_generic", a15_board), run_on("link_hop", a72_board), run_on("busy_sum", a72_board)};
    b["runs"] = {run_on("link_hop", a72_board)};
    c["runs"] = {{{"program", "link_hop"}, {"arguments", ""}, {"repeat", 1}, {"status", 0}}};
    std::string dir_a = folder_with(a.dump()), dir_b = folder_with(b.dump()), dir_c = folder_with(c.dump());
    ChildRun run = run_compare({dir_a, dir_b});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("A: " + dir_a + "\n   on " + a15_board + "; " + a72_board + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("B: " + dir_b + "\n   on " + a72_board + "\n"), std::string::npos) << run.out;
    run = run_compare({dir_c, dir_b});
    EXPECT_NE(run.out.find("A: " + dir_c + "\n   on the emulated board\n"), std::string::npos) << run.out;
    for (const std::string &dir : {dir_a, dir_b, dir_c}) fs::remove_all(dir);
}

// The model's figure of a label, as the runner writes it: modelled
// medians over its repeats, or what the model could not give.
ordered_json modelled(const char *label, const char *unit, double median, double min, double max)
{
    ordered_json entry = measured("link_hop", "32", "", label, unit, median, min, max);
    entry["provenance"] = "modelled";
    entry["share"] = nullptr;
    entry["repeats_by_provenance"] = {{"modelled", 3}};
    return entry;
}

// The line of the table that begins with the program and holds the label
// followed by two blanks; "" for none.
std::string compare_line(const std::string &out, const std::string &label)
{
    size_t at = out.find("  " + label + "  ");
    if (at == std::string::npos) return "";
    size_t start = out.rfind('\n', at) + 1;
    return out.substr(start, out.find('\n', at) - start);
}

// Modelled meets modelled and counted meets counted: the board's counted
// misses, not implemented, have no ratio, while the model's of the same
// label have theirs; a modelled figure never stands in for a counted one
// missing on the other side, nor a counted one for a modelled one.
TEST(Compare, ModelledFiguresMeetOnlyModelledOnes)
{
    ordered_json a = {no_measurement("link_hop", "32", "", "L1 D-cache misses", "count", "not_implemented"),
                      modelled("L1 D-cache misses", "count", 100, 90, 110),
                      modelled("L2 cache read misses", "count", 40, 40, 40),
                      measured("link_hop", "32", "", "Instructions", "count", 500, 500, 500)};
    ordered_json b = {modelled("L1 D-cache misses", "count", 300, 290, 310),
                      no_measurement("link_hop", "32", "", "L1 D-cache misses", "count", "not_implemented"),
                      measured("link_hop", "32", "", "L2 cache read misses", "count", 80, 80, 80),
                      modelled("Instructions", "count", 505, 505, 505)};
    std::string dir_a = folder_with(results_with(a, board_metadata()).dump());
    std::string dir_b = folder_with(results_with(b, board_metadata()).dump());
    ChildRun run = run_compare({dir_a, dir_b});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string model = compare_line(run.out, "L1 D-cache misses (modelled)");
    EXPECT_NE(model.find("100  modelled"), std::string::npos) << run.out;
    EXPECT_NE(model.find("300  modelled"), std::string::npos) << run.out;
    EXPECT_NE(model.find("3.000  *"), std::string::npos) << run.out;
    std::string counted = compare_line(run.out, "L1 D-cache misses");
    EXPECT_NE(counted.find("no ratio: A not implemented here; B not implemented here"), std::string::npos) << run.out;
    // Present on each side as the other kind only: a row on one side each.
    EXPECT_NE(compare_line(run.out, "L2 cache read misses (modelled)").find("only in A"), std::string::npos) << run.out;
    EXPECT_NE(compare_line(run.out, "L2 cache read misses").find("only in B"), std::string::npos) << run.out;
    EXPECT_NE(compare_line(run.out, "Instructions").find("only in A"), std::string::npos) << run.out;
    EXPECT_NE(compare_line(run.out, "Instructions (modelled)").find("only in B"), std::string::npos) << run.out;
    fs::remove_all(dir_a);
    fs::remove_all(dir_b);
}

// A folder compared with itself: every measurement's ratio 1, no mark,
// nothing on one side only.
TEST(Compare, AFolderMatchesItself)
{
    std::string a = folder_with(results_with(summary_b()).dump());
    ChildRun run = run_compare({a, a + "/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("  *"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("only in"), std::string::npos) << run.out;
    size_t ones = 0;
    for (size_t at = run.out.find(" 1.000"); at != std::string::npos; at = run.out.find(" 1.000", at + 1)) ones++;
    EXPECT_EQ(ones, summary_b().size() - 1) << run.out;  // less the one not implemented
    fs::remove_all(a);
}

// A whole number beyond a double's 53 bits, as the runner writes one:
// shown exactly, not rounded through a double.
TEST(Compare, ShowsAWholeMedianExactly)
{
    ordered_json entry = measured("busy_sum", "", "", "Sigma", "count", 0, 0, 0);
    entry["median"] = 9007199254740993LL;
    entry["min"] = 9007199254740993LL;
    entry["max"] = 9007199254740993LL;
    std::string a = folder_with(results_with(ordered_json::array({entry})).dump());
    ChildRun run = run_compare({a, a});
    EXPECT_EQ(run.status, 0) << run.err;
    size_t first = run.out.find("  9007199254740993  counted whole ");
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  9007199254740993  counted whole ", first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  3  1.000\n"), std::string::npos) << run.out;
    fs::remove_all(a);
}

// The end of a figure's row, its B/A and its mark, from the two sides: the
// mark only with 3 or more repeats of measurements each, and only where
// the ranges lie apart; no ratio where either side is no measurement.
struct RowCase {
    const char *name;
    ordered_json a, b;
    const char *end;  // the row's last columns, after the B side's repeats
};

ordered_json cycles(double median, double min, double max, int repeats = 3, int runs = 3)
{
    return measured("link_hop", "32", "", "CPU cycles", "count", median, min, max, repeats, runs);
}

ordered_json cycles_that_are(const char *provenance, int runs = 3)
{
    return no_measurement("link_hop", "32", "", "CPU cycles", "count", provenance, runs);
}

class CompareRow : public testing::TestWithParam<RowCase> {};

TEST_P(CompareRow, EndsWithItsRatioAndMark)
{
    const RowCase &row = GetParam();
    std::string a = folder_with(results_with(ordered_json::array({row.a})).dump());
    std::string b = folder_with(results_with(ordered_json::array({row.b})).dump());
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string line;
    for (size_t at = 0, end; at < run.out.size(); at = end + 1) {
        end = run.out.find('\n', at);
        if (run.out.compare(at, 12, "link_hop 32 ") == 0) line = run.out.substr(at, end - at);
    }
    std::string tail = row.end;
    ASSERT_GE(line.size(), tail.size()) << run.out;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    fs::remove_all(a);
    fs::remove_all(b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareRow,
    testing::Values(
        RowCase{"BAboveA", cycles(100, 99, 101), cycles(200, 199, 201), "  3  2.000  *"},
        RowCase{"BBelowA", cycles(200, 199, 201), cycles(100, 99, 101), "  3  0.5000  *"},
        RowCase{"Overlapping", cycles(100, 90, 110), cycles(105, 100, 120), "  3  1.050"},
        RowCase{"Touching", cycles(100, 90, 110), cycles(120, 110, 130), "  3  1.200"},
        RowCase{"FourEachApart", cycles(100, 99, 101, 4, 4), cycles(200, 199, 201, 4, 4), "  4  2.000  *"},
        RowCase{"TwoInA", cycles(100, 99, 101, 2, 2), cycles(200, 199, 201), "  2.000  too few repeats to tell"},
        RowCase{"OneInB", cycles(100, 99, 101), cycles(200, 200, 200, 1, 1), "  2.000  too few repeats to tell"},
        // Three runs, of which two gave measurements.
        RowCase{"TwoOfThreeInB",
                cycles(100, 99, 101),
                cycles(200, 199, 201, 2, 3),
                "  2 of 3  2.000  too few repeats to tell"},
        RowCase{"SharedSides",
                shared(cycles(100, 99, 101), 0.5),
                shared(cycles(200, 199, 201), 0.875),
                "  counted while shared (87.50%)          3  2.000  *"},
        RowCase{"ANotCounted", cycles_that_are("not_counted"), cycles(200, 199, 201), "  -  no ratio: A not counted"},
        RowCase{"BNotImplemented",
                cycles(100, 99, 101),
                cycles_that_are("not_implemented", 1),
                "-  not implemented here     0 of 1    -  no ratio: B not implemented here"},
        RowCase{"NeitherMeasured",
                cycles_that_are("read_failed"),
                cycles_that_are("times_unknown"),
                "  -  no ratio: A read failed; B times not recorded"},
        RowCase{"ANoValue", cycles_that_are("no_value"), cycles(0.5, 0.5, 0.5), "  -  no ratio: A no value"},
        RowCase{"AIsZero", cycles(0, 0, 0), cycles(5, 4, 6), "  -  *; no ratio: A is 0"},
        RowCase{"AIsZeroWithTooFew",
                cycles(0, 0, 0, 1, 1),
                cycles(5, 4, 6),
                "  -  too few repeats to tell; no ratio: A is 0"},
        // Medians so far apart that B/A is beyond a double, or below its
        // smallest normal number, where it would read inf or 0.
        RowCase{"RatioAboveADouble",
                cycles(1e-300, 1e-300, 1e-300),
                cycles(1e300, 1e300, 1e300),
                "  -  *; no ratio: B/A is out of a double's range"},
        RowCase{"RatioBelowADouble",
                cycles(1e300, 1e300, 1e300),
                cycles(1e-300, 1e-300, 1e-300),
                "  -  *; no ratio: B/A is out of a double's range"}),
    row_name<RowCase>);

// A figure with its repeats' values and spread: the line under its row
// gives each side's sd, CV and a shared count's scaled estimate, and the U
// test's p-value where both sides have 3 or more values; a row whose sides
// differ in provenance says so, with the estimates' ratio.
ordered_json with_values(ordered_json entry, const std::vector<double> &values, double stddev, double cv)
{
    entry["repeats"] = entry["runs"] = values.size();
    entry["values"] = values;
    entry["stddev"] = stddev;
    entry["cv"] = cv;
    return entry;
}

struct StatisticsCase {
    const char *name;
    ordered_json a, b;
    const char *row_end;  // the row's last columns, after the B side's repeats
    const char *line;     // the line under the row
};

class CompareStatistics : public testing::TestWithParam<StatisticsCase> {};

TEST_P(CompareStatistics, StandUnderTheRow)
{
    const StatisticsCase &c = GetParam();
    std::string a = folder_with(results_with(ordered_json::array({c.a})).dump());
    std::string b = folder_with(results_with(ordered_json::array({c.b})).dump());
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = std::string(c.row_end) + "\n    " + c.line + "\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nsd: the repeats' sample standard deviation"), std::string::npos) << run.out;
    fs::remove_all(a);
    fs::remove_all(b);
}

ordered_json shared_with_estimate()
{
    ordered_json entry = with_values(shared(cycles(402650540, 402650538, 402650542), 0.5),
                                     {402650540, 402650538, 402650542, 402650539, 402650541},
                                     1.581,
                                     3.9e-9);
    entry["estimate_median"] = 805301080;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareStatistics,
    testing::Values(
        // One side wholly below: 2 of the C(10, 5) = 252 orders.
        StatisticsCase{"FiveEachApart",
                       with_values(cycles(100, 98, 102), {100, 98, 102, 99, 101}, 1.581, 0.01581),
                       with_values(cycles(200, 198, 202), {200, 198, 202, 199, 201}, 1.581, 0.007905),
                       "  5  2.000  *",
                       "A sd 1.581, CV 1.58%; B sd 1.581, CV 0.79%; U test p = 0.007937 (5 and 5 repeats)"},
        StatisticsCase{"TooFewInA",
                       with_values(cycles(100, 98, 102), {98, 102}, 2.828, 0.02828),
                       with_values(cycles(200, 198, 202), {200, 198, 202}, 2, 0.01),
                       "  3  2.000  too few repeats to tell",
                       "A sd 2.828, CV 2.83%; B sd 2, CV 1.00%"},
        StatisticsCase{"SharedAgainstWhole",
                       shared_with_estimate(),
                       with_values(cycles(806355034, 806355030, 806355038),
                                   {806355034, 806355030, 806355038, 806355032, 806355036}, 3.162, 3.9e-9),
                       "  5  2.003  *; A counted while shared (50.00%), B counted whole: raw medians; scaled "
                       "estimates' B/A 1.001",
                       "A sd 1.581, CV 0.00%, scaled estimate 805301080; B sd 3.162, CV 0.00%; U test p = 0.007937 "
                       "(5 and 5 repeats)"}),
    row_name<StatisticsCase>);

// A median of the largest size a double holds is shown whole, every digit
// of it.
TEST(Compare, NumbersOfAnySizeAreShownWhole)
{
    std::vector<char> text(400);
    snprintf(text.data(), text.size(), "%.0f", 1.7976931348623157e308);
    const std::string largest = text.data();
    ordered_json entry = shared(cycles(1.7976931348623157e308, 1e308, 1.7976931348623157e308), 0.5);
    std::string a = folder_with(results_with(ordered_json::array({entry})).dump());
    ChildRun run = run_compare({a, a});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  " + largest + "  counted while shared (50.00%)  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  3  1.000\n"), std::string::npos) << run.out;
    fs::remove_all(a);
}

// B/A keeps 4 significant digits, and more where they would show a ratio
// that is not 1 as 1.
struct RatioCase {
    const char *name;
    double a, b;
    const char *ratio;
};

class CompareRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(CompareRatio, ShowsItsDifference)
{
    const RatioCase &ratio = GetParam();
    // Ranges that overlap and hold both medians, so that the ratio ends the row.
    std::string a = folder_with(results_with(ordered_json::array({cycles(ratio.a, -1e12, 1e12)})).dump());
    std::string b = folder_with(results_with(ordered_json::array({cycles(ratio.b, -1e12, 1e12)})).dump());
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("  3  ") + ratio.ratio + "\n"), std::string::npos) << run.out;
    fs::remove_all(a);
    fs::remove_all(b);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareRatio,
                         testing::Values(RatioCase{"Equal", 2500, 2500, "1.000"},
                                         RatioCase{"AHairAbove", 2500, 2501, "1.0004"},
                                         RatioCase{"AHairBelow", 100000, 99999, "0.99999"},
                                         RatioCase{"FarCloser", 100000000, 100000001, "1.00000001"},
                                         RatioCase{"Third", 3, 1, "0.3333"}, RatioCase{"Large", 1, 12345, "12345"},
                                         RatioCase{"Small", 1000000, 1, "0.000001000"},
                                         RatioCase{"BIsZero", 5, 0, "0.000"}, RatioCase{"Negative", 4, -1, "-0.2500"}),
                         row_name<RatioCase>);

struct Usage {
    const char *name;
    std::vector<std::string> arguments;
};

class CompareUsage : public testing::TestWithParam<Usage> {};

TEST_P(CompareUsage, ExitsWithTheUsageLine)
{
    ChildRun run = run_compare(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: suite_runner compare [--plot FILE.png] DIR_A DIR_B\n");
    EXPECT_EQ(run.out, "");
}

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
    std::string dir = bad.results_json ? folder_with(bad.results_json) : temp_path("compare-missing");
    ChildRun run = bad.as_b ? run_compare({good, dir}) : run_compare({dir, good});
    EXPECT_EQ(run.status, 1);
    std::string file = dir + "/results.json";
    std::string expected(bad.message);
    expected.replace(expected.find("FILE"), 4, file);
    EXPECT_EQ(run.err, "suite_runner compare: " + expected + "\n");
    EXPECT_EQ(run.out, "");
    fs::remove_all(good);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareUnreadable,
    testing::Values(
        Unreadable{"MissingFolder", false, nullptr, "cannot read FILE: No such file or directory"},
        Unreadable{"NotJson", true, R"({"summary": [)", "FILE is not valid JSON"},
        Unreadable{"NoSummary", true, R"({"metadata": {}, "runs": []})", "FILE has no \"summary\" list"},
        Unreadable{"SummaryNotAList", false, R"({"summary": {}})", "FILE has no \"summary\" list"},
        Unreadable{"EntryWithoutLabel",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "unit": "count",
                                    "provenance": "whole"}]})",
                   "FILE: summary entry 1 has no text \"label\""},
        Unreadable{"EntryWithoutUnit",
                   false,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "provenance": "whole"}]})",
                   "FILE: summary entry 1 has no text \"unit\""},
        // A results.json of a runner from before the provenances.
        Unreadable{"EntryWithoutProvenance",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "32", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "not_counted", "repeats": 0},
                                   {"program": "link_hop", "arguments": "32", "section": "", "label": "Cycles",
                                    "unit": "count", "repeats": 3, "median": 1, "min": 1, "max": 1,
                                    "counted": true}]})",
                   "FILE: summary entry 2 (link_hop 32, \"Cycles\") has no \"provenance\": it was written by a "
                   "runner from before figures carried one"},
        Unreadable{"UnknownProvenance",
                   false,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "counted", "repeats": 1}]})",
                   "FILE: summary entry 1 has an unknown \"provenance\": \"counted\""},
        Unreadable{"NoRepeats",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "whole", "repeats": -1}]})",
                   "FILE: summary entry 1 has no count \"repeats\""},
        Unreadable{"MeasurementWithoutMax",
                   true,
                   R"({"summary": [{"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "not_counted", "repeats": 0},
                                   {"program": "link_hop", "arguments": "", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "shared", "share": 0.5, "repeats": 3,
                                    "median": 1, "min": 1, "max": null}]})",
                   "FILE: summary entry 2 is a measurement but has no number \"max\""},
        // Folders that contradict themselves, which the runner never writes.
        Unreadable{"MetadataRepeatsBeyondACount",
                   false,
                   R"({"metadata": {"repeats": 4294967299}, "summary": []})",
                   "FILE: metadata has a \"repeats\" that is no count: 4294967299"},
        Unreadable{"RunsNotAList", true, R"({"runs": {}, "summary": []})", "FILE: has a \"runs\" that is not a list"},
        Unreadable{"RunWithoutProgram",
                   false,
                   R"({"runs": [{"arguments": "32", "status": 0}], "summary": []})",
                   "FILE: runs entry 1 has no text \"program\" and \"arguments\""},
        Unreadable{"MoreRunsThanListed",
                   false,
                   R"({"runs": [{"program": "link_hop", "arguments": "32", "status": 0}],
                       "summary": [{"program": "link_hop", "arguments": "32", "section": "", "label": "Cycles",
                                    "unit": "count", "provenance": "not_counted", "repeats": 0, "runs": 2}]})",
                   "FILE: summary entry 1 has \"runs\" 2, more than the 1 of link_hop 32 in \"runs\""},
        Unreadable{"RunStatusBeyondAnExitStatus",
                   true,
                   R"({"runs": [{"program": "link_hop", "arguments": "32", "status": 4294967296}], "summary": []})",
                   "FILE: runs entry 1 has no exit \"status\" (-1 to 255)"}),
    row_name<Unreadable>);

// A summary entry that contradicts itself: a measurement of link_hop's
// cycles, 3 repeats of 3 runs, with the fields given in place of its own.
struct Contradiction {
    const char *name;
    const char *fields;   // JSON object merged into the entry
    const char *message;  // after "suite_runner compare: FILE: summary entry 1 "
};

class CompareContradiction : public testing::TestWithParam<Contradiction> {};

TEST_P(CompareContradiction, IsRefusedNamingTheField)
{
    const Contradiction &bad = GetParam();
    ordered_json entry = cycles(1, 1, 1);
    entry.update(ordered_json::parse(R"({"median": 1, "min": 1, "max": 1})"));
    entry.update(ordered_json::parse(bad.fields));
    std::string good = folder_with(results_with(summary_a()).dump());
    std::string dir = folder_with(results_with(ordered_json::array({entry})).dump());
    for (const std::vector<std::string> &operands : {std::vector<std::string>{good, dir}, {dir, good}}) {
        ChildRun run = run_compare(operands);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "suite_runner compare: " + dir + "/results.json: summary entry 1 " + bad.message + "\n");
        EXPECT_EQ(run.out, "");
    }
    fs::remove_all(good);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareContradiction,
    testing::Values(
        Contradiction{"MinAboveMax", R"({"min": 3000000000})", "has \"min\" 3000000000 above \"max\" 1"},
        Contradiction{"MedianAboveMax", R"({"median": 9})", "has \"median\" 9 outside \"min\" 1 to \"max\" 1"},
        Contradiction{"MedianBelowMin", R"({"median": 0.5})", "has \"median\" 0.5 outside \"min\" 1 to \"max\" 1"},
        Contradiction{
            "ShareAboveOne", R"({"provenance": "shared", "share": 7.5})", "has a \"share\" outside 0 to 1: 7.5"},
        Contradiction{
            "ShareBelowZero", R"({"provenance": "shared", "share": -0.25})", "has a \"share\" outside 0 to 1: -0.25"},
        Contradiction{"ShareNotANumber",
                      R"({"provenance": "not_counted", "share": "half", "repeats": 0})",
                      "has a \"share\" outside 0 to 1: \"half\""},
        // 4294967299 is 3 once cut to 32 bits.
        Contradiction{"RepeatsBeyondACount",
                      R"({"repeats": 4294967299})",
                      "has a \"repeats\" too large to be a count: 4294967299"},
        Contradiction{"RunsBeyondACount",
                      R"({"runs": 18446744073709551615})",
                      "has a \"runs\" too large to be a count: 18446744073709551615"},
        Contradiction{"RunsNotACount", R"({"runs": "3"})", "has no count \"runs\""},
        Contradiction{"MoreRepeatsThanRuns",
                      R"({"runs": 1})",
                      "has \"repeats\" 3 above \"runs\" 1: more repeats than the runs that gave them"},
        Contradiction{
            "MeasurementOfNoRepeats", R"({"repeats": 0})", "has a value but \"repeats\" 0: no repeat gave it"}),
    row_name<Contradiction>);

// A results.json that opens but cannot be read is named with the reason.
TEST(CompareUnreadable, AResultsFileThatCannotBeReadIsNamed)
{
    std::string good = folder_with(results_with(summary_a()).dump());
    std::string dir = temp_path("compare-unreadable");
    fs::create_directories(dir + "/results.json");
    ChildRun run = run_compare({dir, good});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "suite_runner compare: cannot read " + dir + "/results.json: Is a directory\n");
    fs::remove_all(good);
    fs::remove_all(dir);
}

// ---- --plot ----

// A sweep of three points, its times scaled by speed; its cycles per load
// (four times its time) measured if counted, else never counted; its miss
// ratios not implemented.
ordered_json sweep_of(const char *program, double speed, bool counted)
{
    ordered_json points = ordered_json::array();
    for (long long nodes = 32; nodes <= 65536; nodes *= 8) {
        double time = nodes / 1000.0 / speed + 0.6;
        points.push_back({{"argument", nodes},
                          {"size_bytes", nodes * 64},
                          {"time_per_load_ns", time},
                          {"time_per_load_ns_provenance", "whole"},
                          {"cycles_per_load", counted ? ordered_json(time * 4) : ordered_json()},
                          {"cycles_per_load_provenance", counted ? "whole" : "not_counted"},
                          {"l1_miss_ratio", nullptr},
                          {"l1_miss_ratio_provenance", "not_implemented"},
                          {"l2_miss_ratio", nullptr},
                          {"l2_miss_ratio_provenance", "not_implemented"},
                          {"share", counted ? ordered_json(1.0) : ordered_json()}});
    }
    return {{"program", program}, {"points", points}};
}

std::string folder_with_sweep(const char *program, double speed, const ordered_json &metadata = stand_in_metadata(),
                              bool counted = false)
{
    ordered_json results = results_with(summary_a(), metadata);
    if (program) results["sweep"] = sweep_of(program, speed, counted);
    return folder_with(results.dump());
}

// The plots' own helpers, for a build that runs gnuplot.
#ifdef SUITE_RUNS_GNUPLOT
std::string base_name(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

// compare --plot with a gnuplot that keeps its script, first on PATH.
struct RecordedPlot {
    ChildRun run;
    std::string script;
};

RecordedPlot plot_recorded(const std::string &png, const std::string &a, const std::string &b)
{
    std::string bin = temp_path("compare-bin"), script = bin + "/script.gp", why;
    EXPECT_EQ(mkdir(bin.c_str(), 0755), 0) << bin;
    EXPECT_TRUE(make_recording_gnuplot(bin, script, why)) << why;
    std::string path = bin + ":" + getenv("PATH");
    RecordedPlot plot;
    plot.run = run_compare({"--plot", png, a, b}, path);
    plot.script = read_file(script);
    fs::remove_all(bin);
    return plot;
}

bool holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}
#endif

// Two sweeps of this machine's stand-in: their times per load, each curve
// named by its side, where it ran, its commit and its folder.
TEST(ComparePlot, DrawsBothSweepsNamedByWhereTheyRan)
{
#ifndef SUITE_RUNS_GNUPLOT
    GTEST_SKIP() << "gnuplot is a program of the building machine: only a native build runs it";
#else
    ordered_json later = stand_in_metadata();
    later["commit"] = "5d6e7f8-dirty";
    std::string a = folder_with_sweep("link_hop", 1), b = folder_with_sweep("link_hop", 2, later);
    std::string png = temp_path("compare-plot") + ".png";
    RecordedPlot plot = plot_recorded(png, a, b);
    EXPECT_EQ(plot.run.status, 0) << plot.run.err;
    EXPECT_EQ(plot.run.out.substr(0, plot.run.out.find('\n')), "A: " + a);
    EXPECT_FALSE(holds(plot.run.out, "plot: ")) << plot.run.out;
    expect_png_of_size(png, runner_plot_width, runner_plot_height);
    EXPECT_TRUE(holds(plot.script, "set ylabel 'Time per load (ns)'\n")) << plot.script;
    EXPECT_TRUE(holds(plot.script, "set title 'link_hop: time per load'\n")) << plot.script;
    EXPECT_TRUE(holds(plot.script, "title 'A: stand-in, 1a2b3c4 (" + base_name(a) + ")'")) << plot.script;
    EXPECT_TRUE(holds(plot.script, "title 'B: stand-in, 5d6e7f8-dirty (" + base_name(b) + ")'")) << plot.script;
    fs::remove(png);
    fs::remove_all(a);
    fs::remove_all(b);
#endif
}

// Each curve's name gives the board its sweep ran on, processor and
// kernel, as its runs name it.
TEST(ComparePlot, EachCurveNamesItsBoard)
{
#ifndef SUITE_RUNS_GNUPLOT
    GTEST_SKIP() << "gnuplot is a program of the building machine: only a native build runs it";
#else
    std::string dirs[2];
    for (int n = 0; n < 2; n++) {
        ordered_json results = results_with(ordered_json::array(), board_metadata());
        results["sweep"] = sweep_of("link_hop", n + 1, true);
        results["runs"] = {run_on("link_hop", n == 0 ? a15_board : a72_board)};
        dirs[n] = folder_with(results.dump());
    }
    std::string png = temp_path("compare-plot") + ".png";
    RecordedPlot plot = plot_recorded(png, dirs[0], dirs[1]);
    EXPECT_EQ(plot.run.status, 0) << plot.run.err;
    // In gnuplot's single quotes an apostrophe is doubled.
    auto plot_quoted = [](std::string text) {
        for (size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 2) text.insert(at, 1, '\'');
        return text;
    };
    EXPECT_TRUE(
        holds(plot.script, "title 'A: " + plot_quoted(a15_board) + ", commit unknown (" + base_name(dirs[0]) + ")'"))
        << plot.script;
    EXPECT_TRUE(
        holds(plot.script, "title 'B: " + plot_quoted(a72_board) + ", commit unknown (" + base_name(dirs[1]) + ")'"))
        << plot.script;
    fs::remove(png);
    for (const std::string &dir : dirs) fs::remove_all(dir);
#endif
}

// A board on one side: both drawn as cycles per load, which the board
// counts, never as its emulator's time; the side that counted none is
// left out, and the output says so.
TEST(ComparePlot, ABoardSideDrawsCyclesPerLoad)
{
#ifndef SUITE_RUNS_GNUPLOT
    GTEST_SKIP() << "gnuplot is a program of the building machine: only a native build runs it";
#else
    std::string a = folder_with_sweep("link_hop", 1, board_metadata(), true), b = folder_with_sweep("link_hop", 2);
    std::string png = temp_path("compare-plot") + ".png";
    RecordedPlot plot = plot_recorded(png, a, b);
    EXPECT_EQ(plot.run.status, 0) << plot.run.err;
    EXPECT_TRUE(holds(plot.run.out,
                      std::string(legend) + "plot: B is left out: no point has a measured cycles per load (not "
                                            "counted)\n"))
        << plot.run.out;
    expect_png_of_size(png, runner_plot_width, runner_plot_height);
    EXPECT_TRUE(holds(plot.script, "set ylabel 'Cycles per load'\n")) << plot.script;
    EXPECT_TRUE(holds(plot.script,
                      "set title 'link_hop: cycles per load' . \"\\n\" . 'emulated board: one cycle per "
                      "instruction, not a Cortex-A72''s timing'\n"))
        << plot.script;
    EXPECT_TRUE(holds(plot.script, "title 'A: emulated board, commit unknown (" + base_name(a) + ")'")) << plot.script;
    EXPECT_FALSE(holds(plot.script, "'B: ")) << plot.script;
    // The first point's cycles per load, four times its time of 0.632 ns
    // (the second column is for ratios of few reads, which it is not).
    EXPECT_TRUE(holds(plot.script, "\n2048 2.528 NaN\n")) << plot.script;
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
    bool boards;                        // both on the board, neither counting
    const char *message;                // FILE_A or FILE_B stand for the folders' results.json
};

class ComparePlotRefusal : public testing::TestWithParam<PlotRefusal> {};

TEST_P(ComparePlotRefusal, ExitsWithoutAPng)
{
    const PlotRefusal &refusal = GetParam();
    ordered_json where = refusal.boards ? board_metadata() : stand_in_metadata();
    std::string a = folder_with_sweep(refusal.program_a, 1, where), b = folder_with_sweep(refusal.program_b, 1, where);
    std::string png = temp_path("compare-plot") + ".png";
    ChildRun run = run_compare({a, "--plot", png, b});
    std::string expected = refusal.message;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, ComparePlotRefusal,
    testing::Values(
        PlotRefusal{
            "NeitherSwept", nullptr, nullptr, false, "--plot needs a sweep in both folders, and FILE_A holds none"},
        PlotRefusal{
            "OnlyASwept", "link_hop", nullptr, false, "--plot needs a sweep in both folders, and FILE_B holds none"},
        PlotRefusal{
            "OnlyBSwept", nullptr, "link_hop", false, "--plot needs a sweep in both folders, and FILE_A holds none"},
        PlotRefusal{"OtherPrograms",
                    "link_hop",
                    "stride_scan",
                    false,
                    "--plot needs sweeps of one program, and A swept link_hop, B stride_scan"},
        PlotRefusal{"NothingToDraw",
                    "link_hop",
                    "link_hop",
                    true,
                    "--plot: neither sweep can be drawn: no point has a measured cycles per load (not counted)"}),
    row_name<PlotRefusal>);

// A folder without results.json is a run that did not complete: killed,
// or still running.
TEST(Compare, AFolderWithoutResultsIsARunThatDidNotComplete)
{
    std::string good = folder_with(results_with(summary_a()).dump());
    std::string dir = temp_path("compare-unfinished");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ChildRun run = run_compare({good, dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "suite_runner compare: " + dir + " has no results.json: the run did not complete\n");
    EXPECT_EQ(run.out, "");
    fs::remove_all(good);
    fs::remove_all(dir);
}

// A folder the runner marked incomplete is compared as far as it ran, and
// its header says so and why.
TEST(Compare, AnIncompleteFolderIsComparedAndNamedSo)
{
    ordered_json metadata = stand_in_metadata();
    metadata["complete"] = false;
    metadata["incomplete_because"] = "interrupted by SIGTERM";
    std::string a = folder_with(results_with(summary_a(), metadata).dump());
    std::string b = folder_with(results_with(summary_b()).dump());
    ChildRun run = run_compare({a, b});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string head = "A: " + a + "\n   incomplete: interrupted by SIGTERM; compared as far as it ran\n   on ";
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    EXPECT_EQ(run.out.find("incomplete", head.size()), std::string::npos) << "B is complete: " << run.out;
    EXPECT_NE(run.out.find(expected_table), std::string::npos) << run.out;
    fs::remove_all(a);
    fs::remove_all(b);
}

// A run of the "runs" list, with only what compare reads of it.
ordered_json run_of(const char *program, const char *arguments, int status)
{
    return {{"program", program}, {"arguments", arguments}, {"repeat", 1}, {"status", status}};
}

// A program that completed in one folder only is listed with how it ended
// in the other, failed or never run; one that completed in both, even
// after a failed repeat, is not.
TEST(Compare, ListsTheProgramsThatCompletedInOneFolderOnly)
{
    ordered_json a = results_with(summary_a());
    ordered_json b = results_with(summary_b());
    // Three repeats of each, as many as the summaries' figures say.
    for (int repeat = 0; repeat < 3; repeat++) {
        for (const char *program : {"busy_sum", "grid_memory"}) a["runs"].push_back(run_of(program, "", 0));
        a["runs"].push_back(run_of("link_hop", "32", 0));
        b["runs"].push_back(run_of("link_hop", "32", repeat == 0 ? 1 : 0));
        b["runs"].push_back(run_of("busy_sum", "", 134));
        b["runs"].push_back(run_of("stride_scan", "4096 64", 0));
        b["runs"].push_back(run_of("grid_memory", "", -1));
        b["runs"].push_back(run_of("link_hop", "64", 2));
    }
    std::string dir_a = folder_with(a.dump()), dir_b = folder_with(b.dump());
    ChildRun run = run_compare({dir_a, dir_b});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = std::string(legend) + "completed in one folder only:\n"
                                                 "   busy_sum completed in A only; in B it ended with exit status 134\n"
                                                 "   grid_memory completed in A only; in B it did not run\n"
                                                 "   stride_scan 4096 64 completed in B only; in A it did not run\n";
    ASSERT_GE(run.out.size(), expected.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - expected.size()), expected) << run.out;
    // Both folders complete in both: no such list.
    ChildRun same = run_compare({dir_a, dir_a});
    EXPECT_EQ(same.out.find("completed in one folder only"), std::string::npos) << same.out;
    fs::remove_all(dir_a);
    fs::remove_all(dir_b);
}

}  // namespace
