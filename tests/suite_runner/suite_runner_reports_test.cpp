// The report parser: every line format of the table, every line of every
// recipe's report as the libraries print it, the errors that name an
// unknown line, a figure printed twice, a count below 0 or a ratio its
// counts do not give, and the marking of a measurement whose instructions
// read 0.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "pe_recipes.h"
#include "runner_reports.h"
#include "stand_in_support.h"
#include "test_support.h"
#include "whole_group.h"

namespace {

using namespace std::string_literals;

// One line as a program prints it and what the parser must make of it.
struct LineCase {
    const char *name;
    // Held without its newline, which the test adds before parsing.
    const char *line;
    const char *label;
    const char *unit;
    FigureKind kind;
    // The value exactly as printed, with no unit or other trailing text: "256B" gives "256", and
    // "7.286 sec (0.000001 resolution)" gives "7.286".
    const char *text;
    // True for a whole number, sizes with a unit suffix included; false where the format prints
    // decimals, as in the clock's time and the ratios.
    bool integer;
};

// GoogleTest finds this overload by the argument's namespace, so it has to stand beside LineCase.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

// The four storage rows share one label and differ in unit: the suffix picks the unit and the
// number is not scaled, so 2KB is "2" in KiB, not 2048. Several labels begin alike ("L1 DTLB
// miss", "L1 DTLB miss LD", "L1 DTLB miss ratio"), so a parser that stops at the first matching
// prefix fails here. The punctuation varies too: "Branch speculated :" has a blank before its
// colon and "Branch predicted" has no colon.
const LineCase line_cases[] = {
    {"ListElements", "Number of list elements: 32", "Number of list elements", "records", FIGURE_SETTING, "32", true},
    {"Iterations",
     "Number of iterations:    8388608",
     "Number of iterations",
     "passes",
     FIGURE_SETTING,
     "8388608",
     true},
    {"CacheLine", "Size of CacheLine:  64", "Size of CacheLine", "bytes", FIGURE_SETTING, "64", true},
    {"StorageBytes", "Storage array size: 256B", "Storage array size", "bytes", FIGURE_SETTING, "256", true},
    {"StorageKiB", "Storage array size: 2KB", "Storage array size", "KiB", FIGURE_SETTING, "2", true},
    {"StorageMiB", "Storage array size: 64MB", "Storage array size", "MiB", FIGURE_SETTING, "64", true},
    {"StorageGiB", "Storage array size: 1GB", "Storage array size", "GiB", FIGURE_SETTING, "1", true},
    {"ArrayElements",
     "Number of array elements: 1073741824",
     "Number of array elements",
     "elements",
     FIGURE_SETTING,
     "1073741824",
     true},
    {"Stride", "Stride:                   128", "Stride", "elements", FIGURE_SETTING, "128", true},
    {"Steps", "Number of steps:          8388608", "Number of steps", "steps", FIGURE_SETTING, "8388608", true},
    {"ExampleElements", "Elements: 1000", "Elements", "elements", FIGURE_SETTING, "1000", true},
    {"Clock", "Clock() time:     7.286 sec (0.000001 resolution)", "Clock() time", "s", FIGURE_TIME, "7.286", false},
    {"Sum", "Sum: 0", "Sum", "value", FIGURE_RESULT, "0", true},
    {"Sigma", "Sigma: 2000000001000000000", "Sigma", "value", FIGURE_RESULT, "2000000001000000000", true},
    // The ends of the programs' long long.
    {"LargestCount",
     "Instructions:  9223372036854775807",
     "Instructions",
     "count",
     FIGURE_COUNT,
     "9223372036854775807",
     true},
    {"SmallestSum", "Sum: -9223372036854775808", "Sum", "value", FIGURE_RESULT, "-9223372036854775808", true},
    {"Instructions", "Instructions:         5000", "Instructions", "count", FIGURE_COUNT, "5000", true},
    {"Retired", "Instructions ret'd:  5000", "Instructions ret'd", "count", FIGURE_COUNT, "5000", true},
    {"Speculated", "Instructions spec'd: 0", "Instructions spec'd", "count", FIGURE_COUNT, "0", true},
    {"Cycles", "CPU cycles:     4000", "CPU cycles", "count", FIGURE_COUNT, "4000", true},
    {"PageFaults", "Page faults:       0", "Page faults", "count", FIGURE_COUNT, "0", true},
    {"L1Reads", "L1 D-cache reads:  17", "L1 D-cache reads", "count", FIGURE_COUNT, "17", true},
    {"L1Misses", "L1 D-cache misses: 3", "L1 D-cache misses", "count", FIGURE_COUNT, "3", true},
    {"L2Reads", "L2 cache reads:    9", "L2 cache reads", "count", FIGURE_COUNT, "9", true},
    {"L2Misses", "L2 cache misses:   1", "L2 cache misses", "count", FIGURE_COUNT, "1", true},
    {"L2ReadMisses", "L2 cache read misses: 12500000", "L2 cache read misses", "count", FIGURE_COUNT, "12500000", true},
    {"Branches", "Branches:       7", "Branches", "count", FIGURE_COUNT, "7", true},
    {"BranchMisses", "Branch misses:  2", "Branch misses", "count", FIGURE_COUNT, "2", true},
    {"ICacheReads", "I-cache reads:  11", "I-cache reads", "count", FIGURE_COUNT, "11", true},
    {"ICacheMisses", "I-cache misses: 5", "I-cache misses", "count", FIGURE_COUNT, "5", true},
    {"DtlbMiss", "L1 DTLB miss:      6", "L1 DTLB miss", "count", FIGURE_COUNT, "6", true},
    {"DtlbMissLoad", "L1 DTLB miss LD:   4", "L1 DTLB miss LD", "count", FIGURE_COUNT, "4", true},
    {"DtlbMissStore", "L1 DTLB miss ST:   2", "L1 DTLB miss ST", "count", FIGURE_COUNT, "2", true},
    {"ItlbMiss", "L1 ITLB miss:      8", "L1 ITLB miss", "count", FIGURE_COUNT, "8", true},
    {"BranchSpeculated", "Branch speculated :  10", "Branch speculated", "count", FIGURE_COUNT, "10", true},
    {"BranchMispredicted", "Branch mispredicted: 3", "Branch mispredicted", "count", FIGURE_COUNT, "3", true},
    {"BranchPredicted", "Branch predicted     7", "Branch predicted", "count", FIGURE_COUNT, "7", true},
    {"Ipc", "Instructions per cycle:  1.250", "Instructions per cycle", "ratio", FIGURE_RATIO, "1.250", false},
    {"RetiredSpeculated",
     "Retired/spec'd ratio:    -1.000",
     "Retired/spec'd ratio",
     "ratio",
     FIGURE_RATIO,
     "-1.000",
     false},
    {"PageFaultsPti",
     "Page faults (PTI):       0.000",
     "Page faults (PTI)",
     "per 1000 instructions",
     FIGURE_RATIO,
     "0.000",
     false},
    {"L1ReadsPti",
     "L1 D-cache reads (PTI):  214.748",
     "L1 D-cache reads (PTI)",
     "per 1000 instructions",
     FIGURE_RATIO,
     "214.748",
     false},
    {"L2ReadsPti",
     "L2 cache reads (PTI):    50.000",
     "L2 cache reads (PTI)",
     "per 1000 instructions",
     FIGURE_RATIO,
     "50.000",
     false},
    {"BranchesPti",
     "Branches per 1000 (PTI): 0.000",
     "Branches per 1000 (PTI)",
     "per 1000 instructions",
     FIGURE_RATIO,
     "0.000",
     false},
    {"ICacheReadsPti",
     "L1 I-cache reads (PTI):  3.500",
     "L1 I-cache reads (PTI)",
     "per 1000 instructions",
     FIGURE_RATIO,
     "3.500",
     false},
    {"L1MissRatio", "L1 D-cache miss ratio:   0.250", "L1 D-cache miss ratio", "ratio", FIGURE_RATIO, "0.250", false},
    {"L2MissRatio", "L2 cache miss ratio:     0.050", "L2 cache miss ratio", "ratio", FIGURE_RATIO, "0.050", false},
    {"BranchMispredictRatio",
     "Branch mispredict ratio: 0.300",
     "Branch mispredict ratio",
     "ratio",
     FIGURE_RATIO,
     "0.300",
     false},
    {"ICacheMissRatio",
     "L1 I-cache miss ratio:   0.010",
     "L1 I-cache miss ratio",
     "ratio",
     FIGURE_RATIO,
     "0.010",
     false},
    {"DtlbMissRatio", "L1 DTLB miss ratio:      -1.000", "L1 DTLB miss ratio", "ratio", FIGURE_RATIO, "-1.000", false},
};

// Empty on purpose: it gives the test its parameter type and a suite name of its own, to which the
// table of rows is bound below.
class ReportLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReportLine, IsReadByItsFormat)
{
    const LineCase &c = GetParam();
    // The newline is needed: a last line without one is an error of its own, as the NoFinalNewline
    // row shows.
    ParsedReport report = parse_report(std::string(c.line) + "\n");
    // Both checks are ASSERTs because figures[0] is read next; a line that was refused would leave
    // nothing to index.
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.figures.size(), 1u);
    const Figure &figure = report.figures[0];
    // No banner comes before the line, so the figure belongs to no section.
    EXPECT_EQ(figure.section, "");
    EXPECT_EQ(figure.label, c.label);
    EXPECT_EQ(figure.unit, c.unit);
    EXPECT_EQ(figure.kind, c.kind);
    EXPECT_EQ(figure.text, c.text);
    EXPECT_EQ(figure.integer, c.integer);
    // A line alone is no recipe's whole report.
    EXPECT_EQ(figure.recipe, nullptr);
    // -1 stands for no report. Reports count from 0, the value a whole recipe's report gets in
    // RecipeReportLines.
    EXPECT_EQ(figure.report, -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReportLine, testing::ValuesIn(line_cases), row_name<LineCase>);

// Lines close to a known format but not in it, each an error that names
// the line by its number and text.
struct BadCase {
    const char *name;
    // A std::string and not a char pointer, because some rows hold NUL bytes. Those rows are
    // written with the s suffix, which keeps the literal's full length where a conversion from a
    // pointer would stop at the first NUL.
    std::string report;
    // The whole message, compared exactly, so a change of wording in the parser has to be made
    // here as well.
    std::string error;
};

void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.name;
}

const BadCase bad_cases[] = {
    {"UnknownLabel", "Instructions: 5\nBogus count: 3\n", "line 2 is in no known format: \"Bogus count: 3\""},
    {"ThousandsSeparators", "Instructions:   5,000\n", "line 1 is in no known format: \"Instructions:   5,000\""},
    {"DecimalComma",
     "Instructions per cycle:  1,250\n",
     "line 1 is in no known format: \"Instructions per cycle:  1,250\""},
    {"DecimalWhereWhole", "Instructions:  5.0\n", "line 1 is in no known format: \"Instructions:  5.0\""},
    {"WholeWhereDecimal", "L2 cache miss ratio: 1\n", "line 1 is in no known format: \"L2 cache miss ratio: 1\""},
    {"NoBlank", "Instructions:5\n", "line 1 is in no known format: \"Instructions:5\""},
    {"TrailingText", "CPU cycles:  40 cycles\n", "line 1 is in no known format: \"CPU cycles:  40 cycles\""},
    {"ClockWithoutResolution",
     "Clock() time:     0.840 sec\n",
     "line 1 is in no known format: \"Clock() time:     0.840 sec\""},
    {"SizeWithoutUnit", "Storage array size: 2\n", "line 1 is in no known format: \"Storage array size: 2\""},
    {"EmptyLine", "Sum: 1\n\n", "line 2 is in no known format: \"\""},
    {"NoFinalNewline", "Sum: 1\nSum: 2", "line 2 has no end: \"Sum: 2\""},
    {"BannerWithoutTitle",
     "*************************************\n*************************************\n",
     "line 2: a banner without a title"},
    {"UnclosedBanner",
     "*************************************\nMatrix Mult: Instruction events\n",
     "the report ends inside a banner"},
    // Bytes after a value, a NUL among them, end no value: the line is
    // quoted with every byte that does not print escaped.
    {"NulInsideAValue", "Instructions:  12\0003456\n"s, "line 1 is in no known format: \"Instructions:  12\\0003456\""},
    {"NulAfterAValue", "Sum: 7\0\n"s, "line 1 is in no known format: \"Sum: 7\\000\""},
    {"NulAfterAClock",
     "Clock() time:     0.840 sec (0.000001 resolution)\0\n"s,
     "line 1 is in no known format: \"Clock() time:     0.840 sec (0.000001 resolution)\\000\""},
    {"NulAfterASize", "Storage array size: 2KB\0\n"s, "line 1 is in no known format: \"Storage array size: 2KB\\000\""},
    {"ControlBytesAndQuotes",
     "Bogus\tcount \"x\" \\ \x01\x7f: 3\n",
     "line 1 is in no known format: \"Bogus\\011count \\\"x\\\" \\\\ \\001\\177: 3\""},
    // A byte that is not UTF-8 is escaped too; UTF-8 stays as it is.
    {"NotUtf8", "Hops (\xc2\xb5s): \xff\xc3\n", "line 1 is in no known format: \"Hops (\xc2\xb5s): \\377\\303\""},
    {"LineWithoutEnd", "Sum: 1\nSum\t2", "line 2 has no end: \"Sum\\0112\""},
    // A value beyond the programs' long long, or a double, is no count.
    {"BeyondLongLong",
     "Instructions:  18446744073709551615\n",
     "line 1's value is out of range (a whole number beyond a signed 64-bit): \"Instructions:  18446744073709551615\""},
    {"JustBeyondLongLong",
     "Sigma: 9223372036854775808\n",
     "line 1's value is out of range (a whole number beyond a signed 64-bit): \"Sigma: 9223372036854775808\""},
    {"JustBelowLongLong",
     "Sum: -9223372036854775809\n",
     "line 1's value is out of range (a whole number beyond a signed 64-bit): \"Sum: -9223372036854775809\""},
    {"ThreeHundredDigits",
     "Sum: 7\nCPU cycles:  " + std::string(300, '9') + "\n",
     "line 2's value is out of range (a whole number beyond a signed 64-bit): \"CPU cycles:  " + std::string(300, '9') +
         "\""},
    {"SizeBeyondLongLong",
     "Storage array size: 99999999999999999999KB\n",
     "line 1's value is out of range (a whole number beyond a signed 64-bit): \"Storage array size: "
     "99999999999999999999KB\""},
    {"DecimalBeyondADouble",
     "Instructions per cycle:  1" + std::string(400, '0') + ".000\n",
     "line 1's value is out of range (a number beyond a double): \"Instructions per cycle:  1" + std::string(400, '0') +
         ".000\""},
    // A figure's banner and label name it: printed again, it is a second
    // reading that must not pass as a repeat of the run.
    {"RepeatedCount",
     "Instructions:  838860890\nCPU cycles:  838860890\nInstructions:  100\n",
     "line 3 repeats the figure of line 1, \"Instructions\": \"Instructions:  100\""},
    {"RepeatedUnderABanner",
     "Sum: 1\n*************************************\nLink hop\nInstruction "
     "events\n*************************************\n"
     "CPU cycles:  40\nSum: 2\nCPU cycles:  40\n",
     "line 8 repeats the figure of line 6, \"CPU cycles\" under \"Link hop / Instruction events\": \"CPU cycles:  "
     "40\""},
    {"RepeatedSetting",
     "Number of iterations: 8\nNumber of iterations: 9\n",
     "line 2 repeats the figure of line 1, \"Number of iterations\": \"Number of iterations: 9\""},
    // No counter counts below 0.
    {"NegativeCount", "Instructions: -838860890\n", "line 1's count is below 0: \"Instructions: -838860890\""},
    {"NegativeCountAfterOthers",
     "Sum: -4\nL2 cache misses:   -1\n",
     "line 2's count is below 0: \"L2 cache misses:   -1\""},
};

class ReportError : public testing::TestWithParam<BadCase> {};

TEST_P(ReportError, NamesTheLine)
{
    // Only the message is compared; what figures a refused report leaves behind is not part of
    // this test.
    EXPECT_EQ(parse_report(GetParam().report).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReportError, testing::ValuesIn(bad_cases), row_name<BadCase>);

// One label under two banners is two figures, each with its own key.
TEST(ReportFigures, OneLabelUnderTwoBannersIsTwoFigures)
{
    const char banner[] = "*************************************\n";
    // The s suffix on "First\n" makes the first sum a std::string. Two plain character arrays
    // cannot be added, and the rest of the chain builds on that first result from left to right.
    std::string output =
        banner + "First\n"s + banner + "CPU cycles:  40\n" + banner + "Second\n" + banner + "CPU cycles:  41\n";
    ParsedReport report = parse_report(output);
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.figures.size(), 2u);
    // The section is what keeps the two "CPU cycles" apart: without the banners the second would
    // be refused as a repeat, like the RepeatedCount row.
    EXPECT_EQ(report.figures[0].section, "First");
    EXPECT_EQ(report.figures[1].section, "Second");
}

// The generic instruction report as its library prints it, from the counts
// of its six events, with its five ratios written in as given.
std::string instruction_report(const long long (&counts)[6], const char *const (&ratios)[5])
{
    const char *const count_labels[] = {"Instructions:   ",
                                        "CPU cycles:     ",
                                        "Branches:       ",
                                        "Branch misses:  ",
                                        "I-cache reads:  ",
                                        "I-cache misses: "};
    const char *const ratio_labels[] = {"Instructions per cycle:  ",
                                        "Branches per 1000 (PTI): ",
                                        "Branch mispredict ratio: ",
                                        "L1 I-cache reads (PTI):  ",
                                        "L1 I-cache miss ratio:   "};
    std::string report;
    for (int n = 0; n < 6; n++) report += count_labels[n] + std::to_string(counts[n]) + "\n";
    // The ratio is turned into a std::string first, because the label and the ratio are both char
    // pointers and cannot be added.
    for (int n = 0; n < 5; n++) report += ratio_labels[n] + std::string(ratios[n]) + "\n";
    return report;
}

// Ratios that are what the counts give, -1.000 for a divisor of 0 among
// them, are read; one that is not is refused, naming its line and the
// lines of its counts.
struct RatioCase {
    const char *name;
    // In the order of instruction_report's labels: instructions, cycles, branches, branch misses,
    // I-cache reads, I-cache misses.
    long long counts[6];
    // Given as text and not computed from the counts, so that a row can print a ratio its counts
    // do not give.
    const char *ratios[5];
    // Empty when the report must be read without an error.
    std::string error;
};

void PrintTo(const RatioCase &c, std::ostream *os)
{
    *os << c.name;
}

const RatioCase ratio_cases[] = {
    {"Agreeing", {5000, 4000, 100, 3, 7, 1}, {"1.250", "20.000", "0.030", "1.400", "0.143"}, ""},
    {"DivisorZero", {0, 0, 0, 0, 0, 0}, {"-1.000", "-1.000", "-1.000", "-1.000", "-1.000"}, ""},
    {"NegativeIpcBesideRealCycles",
     {838860890, 838860890, 100, 3, 0, 0},
     {"-1.000", "0.000", "0.030", "0.000", "-1.000"},
     "line 7's ratio disagrees with its counts, which give 1.000 (lines 1 and 2): \"Instructions per cycle:  -1.000\""},
    {"RatioOfOtherCounts",
     {5000, 4000, 100, 3, 0, 0},
     {"1.250", "20.000", "0.300", "0.000", "-1.000"},
     "line 9's ratio disagrees with its counts, which give 0.030 (lines 4 and 3): \"Branch mispredict ratio: 0.300\""},
    {"PerThousandOffByOneDigit",
     {5000, 4000, 100, 3, 0, 0},
     {"1.250", "20.001", "0.030", "0.000", "-1.000"},
     "line 8's ratio disagrees with its counts, which give 20.000 (lines 3 and 1): \"Branches per 1000 (PTI): "
     "20.001\""},
    {"RatioWhereTheDivisorIsZero",
     {5000, 0, 100, 3, 0, 0},
     {"0.000", "20.000", "0.030", "0.000", "-1.000"},
     "line 7's ratio disagrees with its counts, which give -1.000 (lines 1 and 2): \"Instructions per cycle:  0.000\""},
    {"LastRatio",
     {5000, 4000, 100, 3, 7, 1},
     {"1.250", "20.000", "0.030", "1.400", "0.142"},
     "line 11's ratio disagrees with its counts, which give 0.143 (lines 6 and 5): \"L1 I-cache miss ratio:   "
     "0.142\""},
};

class ReportRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(ReportRatio, AgreesWithItsCounts)
{
    const RatioCase &c = GetParam();
    ParsedReport report = parse_report(instruction_report(c.counts, c.ratios));
    EXPECT_EQ(report.error, c.error);
    // Figures are looked at only for a report that is read. There are 6 counts and 5 ratios, so
    // index 6 is the first ratio, and its recipe shows that the parser recognised the whole report
    // from its lines.
    if (c.error.empty()) {
        ASSERT_EQ(report.figures.size(), 11u);
        EXPECT_EQ(report.figures[6].recipe, &peInstructionRecipe);
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, ReportRatio, testing::ValuesIn(ratio_cases), row_name<RatioCase>);

// A ratio's value is computed from its report's counts at full precision,
// its text kept as printed: a per-thousand rate of 1.46e-7 that prints
// 0.000 is not 0. A ratio with nothing to divide by, and a count, are
// their text.
TEST(ReportFigures, RatiosAreComputedFromTheirCounts)
{
    // The instruction count is large enough to push a per-thousand rate below the three printed
    // decimals, and it does not fit in 32 bits.
    const long long counts[6] = {6849315068, 4000, 1, 0, 7, 1};
    ParsedReport report = parse_report(instruction_report(counts, {"1712328.767", "0.000", "0.000", "0.000", "0.143"}));
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.figures.size(), 11u);
    // The decimal points matter: 1 / 7 between integers would be 0. The third value is a true 0,
    // no branch misses over 1 branch, and not a ratio without a divisor.
    const double expected[5] = {6849315068.0 / 4000, 1.0 / 6849315068 * 1000, 0, 7.0 / 6849315068 * 1000, 1.0 / 7};
    for (int n = 0; n < 5; n++) {
        // The ratios follow the six counts, so ratio n is figure 6 + n.
        const Figure &ratio = report.figures[static_cast<size_t>(6 + n)];
        EXPECT_DOUBLE_EQ(ratio.computed, expected[n]) << ratio.label;
        // figure_value has to prefer the computed value: the text "0.000" of the second ratio
        // would give 0 in place of about 1.46e-7.
        EXPECT_DOUBLE_EQ(figure_value(ratio), expected[n]) << ratio.label;
    }
    EXPECT_EQ(report.figures[7].text, "0.000");
    // NaN marks a figure with nothing computed. A count is such a figure, and figure_value then
    // reads its text, as the next check shows.
    EXPECT_TRUE(std::isnan(report.figures[0].computed));
    EXPECT_EQ(figure_value(report.figures[0]), 6849315068.0);
    const long long zero[6] = {};
    ParsedReport none = parse_report(instruction_report(zero, {"-1.000", "-1.000", "-1.000", "-1.000", "-1.000"}));
    ASSERT_EQ(none.figures.size(), 11u);
    // With every count 0 there is no quotient, so computed stays NaN and figure_value gives the
    // printed -1.
    EXPECT_TRUE(std::isnan(none.figures[6].computed));
    EXPECT_EQ(figure_value(none.figures[6]), -1);
}

// Every recipe of the libraries' list, measured under the stand-in with a
// distinct count for each of its events and printed as a program prints
// it, under the POSIX locale the runner sets: the runner knows every line
// of the report, as a count or a ratio of the report table's kind, with
// the value the line shows, and a count with the count of its event.
struct RecipeReport {
    // The name of the recipe's table, made from the macro argument by RECIPE_REPORT.
    const char *name;
    const peRecipe *recipe;
    int (*measure)();
    int (*print)(FILE *);
};

// PE_RECIPES applies the macro it is given to each recipe of the list, so this turns every entry
// into one row. A recipe added to that list is tested here without a change to this file, as long
// as its entry keeps the three arguments.
#define RECIPE_REPORT(table, measure, print) {#table, &table, measure, print},
const RecipeReport recipe_reports[] = {PE_RECIPES(RECIPE_REPORT)};
#undef RECIPE_REPORT

class RecipeReportLines : public testing::TestWithParam<RecipeReport> {};

TEST_P(RecipeReportLines, AreAllKnownWithTheirFigures)
{
    const RecipeReport &r = GetParam();
    // Each event's count is its index's: 7,000,000 down to 2,000, all
    // different, so that a count under another's label shows.
    const long long counts[PE_RECIPE_EVENTS] = {7000000, 3500000, 900000, 45000, 12000, 2000};
    // The script is one "type:0xconfig=count," entry per event, the last one ending in a comma
    // too. An event of type 0 and config 1 in first place gives "0:0x1=7000000,".
    std::string script;
    for (int i = 0; i < PE_RECIPE_EVENTS; i++) {
        const peRecipeEvent &event = r.recipe->events[i];
        // 64 bytes are enough: 10 digits of type, 8 of config, up to 20 characters of count, the
        // punctuation and the closing NUL come to 44.
        char selector[64];
        snprintf(selector, sizeof selector, "%u:0x%x=%lld,", event.type, event.config, counts[i]);
        script += selector;
    }
    ChildRun run = run_with_stand_in({script.c_str()}, nullptr, [&] { measure_and_print(r.measure, r.print); });
    ASSERT_EQ(run.status, 0) << run.err;

    ParsedReport report = parse_report(run.out);
    ASSERT_EQ(report.error, "") << run.out;
    // An ASSERT, as the loop below indexes figures by the recipe's line number; it also shows that
    // each printed line became exactly one figure.
    ASSERT_EQ(report.figures.size(), static_cast<size_t>(r.recipe->reportLines)) << run.out;
    // Read in step with the loop, so that printed line n, table row n and figure n are compared
    // with each other.
    std::istringstream lines(run.out);
    for (int n = 0; n < r.recipe->reportLines; n++) {
        const peReportLine &line = r.recipe->report[n];
        const Figure &figure = report.figures[n];
        std::string printed;
        std::getline(lines, printed);
        // Adds the printed line to every failure reported in this pass of the loop.
        SCOPED_TRACE(printed);
        EXPECT_EQ(figure.section, "");
        // rfind with a start of 0 can match at position 0 only, which makes this a test that the
        // line begins with the label.
        EXPECT_EQ(printed.rfind(figure.label, 0), 0u) << figure.label;
        // The value is what follows the last blank: "CPU cycles:     4000" gives "4000".
        EXPECT_EQ(printed.substr(printed.rfind(' ') + 1), figure.text);
        // The report is told as the recipe's, each line with its events.
        EXPECT_EQ(figure.recipe, r.recipe);
        EXPECT_EQ(figure.report, 0);
        EXPECT_EQ(figure.first_event, line.first);
        // A count has one event, so its second is -1 whatever the table's row holds there; a ratio
        // names both its dividend and its divisor.
        EXPECT_EQ(figure.second_event, line.kind == PE_COUNT ? -1 : line.second);
        if (line.kind == PE_COUNT) {
            EXPECT_EQ(figure.kind, FIGURE_COUNT);
            EXPECT_EQ(figure.unit, "count");
            // Ties the label to the right event: had two counts changed places, the differing
            // values would not match.
            EXPECT_EQ(figure.text, std::to_string(counts[line.first]));
        } else {
            EXPECT_EQ(figure.kind, FIGURE_RATIO);
            EXPECT_EQ(figure.unit, line.kind == PE_RATIO ? "ratio" : "per 1000 instructions");
            EXPECT_FALSE(figure.integer);
        }
    }
    // Each ratio made another number (a 1 before its digits) is refused
    // by its line: every ratio of every recipe is held to its counts.
    std::vector<std::string> printed;
    // A second stream, because the loop above has already read the first one to its last line.
    std::istringstream again(run.out);
    for (std::string line; std::getline(again, line);) printed.push_back(line);
    for (int n = 0; n < r.recipe->reportLines; n++) {
        // Only ratios are altered, one at a time, with every count left as printed, so the message
        // must name the altered line.
        if (r.recipe->report[n].kind == PE_COUNT) continue;
        std::string output;
        for (int m = 0; m < static_cast<int>(printed.size()); m++) {
            std::string line = printed[static_cast<size_t>(m)];
            // Puts a 1 in front of the value, so 1.250 becomes 11.250, still in a known format but
            // no longer what the counts give. None of the event counts is 0, so no ratio prints as
            // -1.000, which a leading 1 would turn into "1-1.000".
            if (m == n) line.insert(line.rfind(' ') + 1, "1");
            output += line + "\n";
        }
        SCOPED_TRACE(output);
        // Compares just the start of the message; the rest depends on each recipe's counts. n
        // counts from 0 and the parser's lines from 1.
        EXPECT_EQ(parse_report(output).error.rfind("line " + std::to_string(n + 1) + "'s ratio disagrees", 0), 0u)
            << parse_report(output).error;
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecipeReportLines, testing::ValuesIn(recipe_reports), row_name<RecipeReport>);

}  // namespace

namespace {

// The launcher's counts, as whole_count formats them after the program's
// own standard error, read back into figures judged by their times.
struct WholeCase {
    const char *name;
    WholeEvent event;
    // The count, the enabled time, the running time, and the reason for a failure, empty if there
    // was none.
    WholeCount count;
    // The label is the event's name, or its selector where the name is empty, as in NeverRan.
    const char *label, *text;
    Provenance provenance;
    // The running time over the enabled time.
    double share;  // -1 for none
};

// Running 800 of 800 is a whole count with share 1; 200 of 800 is shared, at 0.25, and its text
// stays 40 and is not scaled up to 160. With a running time of 0 the text is still "0", so the
// provenance alone tells an event that was not counted from one that counted nothing.
const WholeCase whole_cases[] = {
    {"Whole", {0, 1, "instructions"}, {5000, 800, 800, ""}, "instructions", "5000", PROVENANCE_WHOLE, 1},
    {"Shared",
     {4, 0x11, "armv8_pmuv3/cpu_cycles"},
     {40, 800, 200, ""},
     "armv8_pmuv3/cpu_cycles",
     "40",
     PROVENANCE_SHARED,
     0.25},
    {"NeverRan", {4, 0x3, ""}, {0, 800, 0, ""}, "4:0x3", "0", PROVENANCE_NOT_COUNTED, -1},
    {"Refused",
     {0, 0, "cpu cycles"},
     {0, 0, 0, "the kernel refused its open: No such file or directory"},
     "cpu cycles",
     "0",
     PROVENANCE_NOT_COUNTED,
     -1},
};

class WholeCounts : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeCounts, AreReadFromTheLaunchersLines)
{
    const WholeCase &c = GetParam();
    // The program's own lines come first, one of them like the launcher's.
    std::string errors =
        "warning: whole_count: counts of nothing\n" + whole_format_counts("./prog", {c.event}, {c.count});
    std::vector<Figure> figures;
    std::string error;
    ASSERT_TRUE(runner_read_whole_counts(errors, figures, error)) << error;
    // Exactly one figure: the warning contains "whole_count: counts of", but not at the start of
    // its line, so it must not be taken for the launcher's heading.
    ASSERT_EQ(figures.size(), 1u);
    const Figure &figure = figures[0];
    EXPECT_EQ(figure.section, whole_section);
    EXPECT_EQ(figure.label, c.label);
    EXPECT_EQ(figure.text, c.text);
    EXPECT_EQ(figure.kind, FIGURE_COUNT);
    EXPECT_TRUE(figure.whole);
    EXPECT_EQ(figure.whole_type, c.event.type);
    EXPECT_EQ(figure.whole_config, c.event.config);
    char selector[48];
    snprintf(selector, sizeof selector, "%u:0x%llx", c.event.type, c.event.config);
    // The selector is given even for an event with a name: armv8_pmuv3/cpu_cycles yields 4:0x11.
    EXPECT_EQ(runner_figure_event(figure), selector);
    EXPECT_EQ(figure.provenance, c.provenance);
    EXPECT_DOUBLE_EQ(figure.share, c.share);
    if (!c.count.failed.empty()) {
        EXPECT_EQ(figure.reason, c.count.failed);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeCounts, testing::ValuesIn(whole_cases), row_name<WholeCase>);

struct WholeBadCase {
    const char *name;
    const char *errors;
    const char *error;  // "" for no error and no figures
};

const WholeBadCase whole_bad_cases[] = {
    {"NoLauncher", "the program's own complaint\n", ""},
    {"RunningAboveEnabled",
     "whole_count: counts of p\nwhole_count: event 0:0x1: count 5 enabled 10 running 11\n",
     "line 1 of the launcher's counts: its running time is above its enabled time"},
    {"CutReading",
     "whole_count: counts of p\nwhole_count: event 0:0x1: count 5 enabled 10\n",
     "line 1 of the launcher's counts: its reading is in no known format"},
    {"BadSelector",
     "whole_count: counts of p\nwhole_count: event 0:1: count 5 enabled 10 running 10\n",
     "line 1 of the launcher's counts: its selector is not TYPE:0xCONFIG"},
    {"StrayLine",
     "whole_count: counts of p\nwhole_count: event 0:0x1: count 5 enabled 10 running 10\nlate output\n",
     "line 2 of the launcher's counts: it is in no known format"},
};

class WholeCountsBad : public testing::TestWithParam<WholeBadCase> {};

TEST_P(WholeCountsBad, NameTheLine)
{
    const WholeBadCase &c = GetParam();
    std::vector<Figure> figures;
    std::string error;
    // An empty expected error means success: standard error without the launcher's heading is no
    // failure and gives no figures.
    EXPECT_EQ(runner_read_whole_counts(c.errors, figures, error), !*c.error);
    // Only the beginning is compared, so a row may leave out whatever the message adds after it.
    EXPECT_EQ(error.substr(0, strlen(c.error)), c.error);
    // Holds for StrayLine too: its valid first line must not leave a figure behind once the second
    // is refused.
    EXPECT_TRUE(figures.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeCountsBad, testing::ValuesIn(whole_bad_cases), row_name<WholeBadCase>);

}  // namespace
