// The reports of the four native recipes, whole and byte for byte, under
// the POSIX locale and two locales that group thousands. Counts are scripted
// through the stand-in: each counter gains its selector's count once per
// counting window, and every selector here is raw (type 4).
#include "a72_recipes.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

namespace {

// A counting window's count for each of a recipe's events, in event-index
// order.
using Counts = std::array<long long, 6>;

// Every count distinct, the largest above 32 bits, so that a count in the
// wrong place, a wrong divisor or a narrowed count shows.
const Counts kInstructionCounts = {6442450944, 4294967296, 805306368, 16106127, 987, 8589934592};
// Instructions pass 32 bits, and the cycles are exactly 2^31, one more than a signed 32-bit
// integer holds. The ratios still come out short: 5,368,709,120 / 2,147,483,648 prints as 2.500,
// and 40,265,318 * 1000 / 5,368,709,120 as 7.500.
const Counts kDataAccessCounts = {5368709120, 2147483648, 1879048192, 93952410, 40265318, 8053064};
// Only the instructions exceed 32 bits here. Cut to their low 32 bits they would be 268,435,456,
// and the reads per 1000 instructions would print as 6000.000 instead of 352.941.
const Counts kTlbCounts = {4563402752, 1610612736, 32212255, 2147483, 1073742, 5432};
// The cycles and the L1 reads lie between 2^31 and 2^32, so they fit an unsigned 32-bit integer
// but would turn negative in a signed one; the instructions fit neither.
const Counts kDataCacheCounts = {7516192768, 3758096384, 2684354560, 134217728, 67108864, 42};

// A report as en_US.UTF-8 prints it after one window of Measure's group
// with the given counts; each case runs under every locale of
// kTestLocales, whose texts are derived from this one.
struct ReportCase {
    // Google Test takes only letters, digits and underscores in the name of a parameterised test
    // and wants each name once per suite, so a new row needs a plain name of its own.
    const char *name;
    // Must be a Measure listed in kA72Recipes, because counts_script looks up the event numbers
    // through it.
    int (*measure)();
    // Need not belong to the same recipe as measure: the reports take the counters by index, which
    // TlbReportOfTheDataAccessGroup relies on.
    int (*print)(FILE *);
    // In the event order of measure's recipe, not in the order of the printed lines: the
    // instruction report prints index 5, the speculated instructions, on its second line.
    Counts counts;
    // The six counts plus the report's ratios: 10 for instructions, 11 for data access, 8 for the
    // TLB and 9 for the data cache.
    int lines;
    const char *report;
};

// Besides one row of large counts, each report has rows with zeros that reach the zero divisors of
// its ratios. A ratio with a zero divisor prints as -1.000, while a zero numerator over a real
// divisor prints as 0.000. With {2000, 0, 0, 30, 40, 2500}, 2000 instructions over 0 cycles give
// -1.000, 0 branches per 2000 instructions give 0.000, and 2000 / 2500 gives 0.800.
const ReportCase kReports[] = {
    // ---- instruction and branch ----
    {"Instruction",
     a72MeasureInstructionEvents,
     a72PrintInstructionEvents,
     kInstructionCounts,
     10,
     "Instructions ret'd:  6,442,450,944\n"
     "Instructions spec'd: 8,589,934,592\n"
     "CPU cycles:          4,294,967,296\n"
     "Branch speculated :  805,306,368\n"
     "Branch mispredicted: 16,106,127\n"
     "Branch predicted     987\n"
     "Instructions per cycle:  1.500\n"
     "Retired/spec'd ratio:    0.750\n"
     "Branches per 1000 (PTI): 125.000\n"
     "Branch mispredict ratio: 0.020\n"},
    {"InstructionNoCyclesNoBranches",
     a72MeasureInstructionEvents,
     a72PrintInstructionEvents,
     {2000, 0, 0, 30, 40, 2500},
     10,
     "Instructions ret'd:  2,000\n"
     "Instructions spec'd: 2,500\n"
     "CPU cycles:          0\n"
     "Branch speculated :  0\n"
     "Branch mispredicted: 30\n"
     "Branch predicted     40\n"
     "Instructions per cycle:  -1.000\n"
     "Retired/spec'd ratio:    0.800\n"
     "Branches per 1000 (PTI): 0.000\n"
     "Branch mispredict ratio: -1.000\n"},
    {"InstructionNothingRetiredOrSpeculated",
     a72MeasureInstructionEvents,
     a72PrintInstructionEvents,
     {0, 500, 300, 15, 285, 0},
     10,
     "Instructions ret'd:  0\n"
     "Instructions spec'd: 0\n"
     "CPU cycles:          500\n"
     "Branch speculated :  300\n"
     "Branch mispredicted: 15\n"
     "Branch predicted     285\n"
     "Instructions per cycle:  0.000\n"
     "Retired/spec'd ratio:    -1.000\n"
     "Branches per 1000 (PTI): -1.000\n"
     "Branch mispredict ratio: 0.050\n"},

    // ---- data access ----
    {"DataAccess",
     a72MeasureDataAccessEvents,
     a72PrintDataAccessEvents,
     kDataAccessCounts,
     11,
     "Instructions:         5,368,709,120\n"
     "CPU cycles:           2,147,483,648\n"
     "L1 D-cache reads:     1,879,048,192\n"
     "L1 D-cache misses:    93,952,410\n"
     "L2 cache reads:       40,265,318\n"
     "L2 cache read misses: 8,053,064\n"
     "Instructions per cycle:  2.500\n"
     "L1 D-cache reads (PTI):  350.000\n"
     "L1 D-cache miss ratio:   0.050\n"
     "L2 cache reads (PTI):    7.500\n"
     "L2 cache miss ratio:     0.200\n"},
    {"DataAccessNoInstructionsNoL2Reads",
     a72MeasureDataAccessEvents,
     a72PrintDataAccessEvents,
     {0, 800, 400, 100, 0, 9},
     11,
     "Instructions:         0\n"
     "CPU cycles:           800\n"
     "L1 D-cache reads:     400\n"
     "L1 D-cache misses:    100\n"
     "L2 cache reads:       0\n"
     "L2 cache read misses: 9\n"
     "Instructions per cycle:  0.000\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 D-cache miss ratio:   0.250\n"
     "L2 cache reads (PTI):    -1.000\n"
     "L2 cache miss ratio:     -1.000\n"},
    {"DataAccessNoCyclesNoL1Reads",
     a72MeasureDataAccessEvents,
     a72PrintDataAccessEvents,
     {4000, 0, 0, 7, 60, 15},
     11,
     "Instructions:         4,000\n"
     "CPU cycles:           0\n"
     "L1 D-cache reads:     0\n"
     "L1 D-cache misses:    7\n"
     "L2 cache reads:       60\n"
     "L2 cache read misses: 15\n"
     "Instructions per cycle:  -1.000\n"
     "L1 D-cache reads (PTI):  0.000\n"
     "L1 D-cache miss ratio:   -1.000\n"
     "L2 cache reads (PTI):    15.000\n"
     "L2 cache miss ratio:     0.250\n"},

    // ---- TLB ----
    {"Tlb",
     a72MeasureTlbEvents,
     a72PrintTlbEvents,
     kTlbCounts,
     8,
     "Instructions:      4,563,402,752\n"
     "L1 D-cache reads:  1,610,612,736\n"
     "L1 DTLB miss:      32,212,255\n"
     "L1 DTLB miss LD:   2,147,483\n"
     "L1 DTLB miss ST:   1,073,742\n"
     "L1 ITLB miss:      5,432\n"
     "L1 D-cache reads (PTI):  352.941\n"
     "L1 DTLB miss ratio:      0.020\n"},
    {"TlbNoInstructions",
     a72MeasureTlbEvents,
     a72PrintTlbEvents,
     {0, 1000, 20, 12, 8, 3},
     8,
     "Instructions:      0\n"
     "L1 D-cache reads:  1,000\n"
     "L1 DTLB miss:      20\n"
     "L1 DTLB miss LD:   12\n"
     "L1 DTLB miss ST:   8\n"
     "L1 ITLB miss:      3\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 DTLB miss ratio:      0.020\n"},
    {"TlbNoL1Reads",
     a72MeasureTlbEvents,
     a72PrintTlbEvents,
     {5000, 0, 20, 12, 8, 3},
     8,
     "Instructions:      5,000\n"
     "L1 D-cache reads:  0\n"
     "L1 DTLB miss:      20\n"
     "L1 DTLB miss LD:   12\n"
     "L1 DTLB miss ST:   8\n"
     "L1 ITLB miss:      3\n"
     "L1 D-cache reads (PTI):  0.000\n"
     "L1 DTLB miss ratio:      -1.000\n"},
    {"TlbNothingCounted",
     a72MeasureTlbEvents,
     a72PrintTlbEvents,
     {0, 0, 0, 0, 0, 0},
     8,
     "Instructions:      0\n"
     "L1 D-cache reads:  0\n"
     "L1 DTLB miss:      0\n"
     "L1 DTLB miss LD:   0\n"
     "L1 DTLB miss ST:   0\n"
     "L1 ITLB miss:      0\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 DTLB miss ratio:      -1.000\n"},
    // The TLB report of the data-access group: its counts in index order
    // under the TLB labels, the cycles as "L1 D-cache reads".
    {"TlbReportOfTheDataAccessGroup",
     a72MeasureDataAccessEvents,
     a72PrintTlbEvents,
     kDataAccessCounts,
     8,
     "Instructions:      5,368,709,120\n"
     "L1 D-cache reads:  2,147,483,648\n"
     "L1 DTLB miss:      1,879,048,192\n"
     "L1 DTLB miss LD:   93,952,410\n"
     "L1 DTLB miss ST:   40,265,318\n"
     "L1 ITLB miss:      8,053,064\n"
     "L1 D-cache reads (PTI):  400.000\n"
     "L1 DTLB miss ratio:      0.875\n"},

    // ---- data cache ----
    {"DataCache",
     a72MeasureDataCacheEvents,
     a72PrintDataCacheEvents,
     kDataCacheCounts,
     9,
     "Instructions:          7,516,192,768\n"
     "CPU cycles:            3,758,096,384\n"
     "L1 D-cache reads:      2,684,354,560\n"
     "L1 D-cache misses:     134,217,728\n"
     "L1 D-cache WB clean:   67,108,864\n"
     "L1 D-cache invalidate: 42\n"
     "Instructions per cycle:  2.000\n"
     "L1 D-cache reads (PTI):  357.143\n"
     "L1 D-cache miss ratio:   0.050\n"},
    {"DataCacheNoInstructions",
     a72MeasureDataCacheEvents,
     a72PrintDataCacheEvents,
     {0, 900, 300, 30, 5, 6},
     9,
     "Instructions:          0\n"
     "CPU cycles:            900\n"
     "L1 D-cache reads:      300\n"
     "L1 D-cache misses:     30\n"
     "L1 D-cache WB clean:   5\n"
     "L1 D-cache invalidate: 6\n"
     "Instructions per cycle:  0.000\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 D-cache miss ratio:   0.100\n"},
    {"DataCacheNoCyclesNoL1Reads",
     a72MeasureDataCacheEvents,
     a72PrintDataCacheEvents,
     {1200, 0, 0, 4, 2, 1},
     9,
     "Instructions:          1,200\n"
     "CPU cycles:            0\n"
     "L1 D-cache reads:      0\n"
     "L1 D-cache misses:     4\n"
     "L1 D-cache WB clean:   2\n"
     "L1 D-cache invalidate: 1\n"
     "Instructions per cycle:  -1.000\n"
     "L1 D-cache reads (PTI):  0.000\n"
     "L1 D-cache miss ratio:   -1.000\n"},
};

// The stand-in's script of a case: each event of Measure's recipe that
// counts anything, as type 4 and its config, with its count.
std::string counts_script(const ReportCase &c)
{
    // The lookup goes by Measure and not by Print, since the group that Measure opens decides
    // which events can count.
    const A72Recipe &recipe = a72_recipe(c.measure);
    std::string script;
    for (int i = 0; i < 6; i++) {
        // An event left out of the script counts nothing, so a zero needs no entry.
        // TlbNothingCounted skips all six and gives an empty script.
        if (c.counts[i] == 0) continue;
        // The comma depends on what has been written and not on i, so a skipped first event leaves
        // no leading comma. The event number is written in decimal: TlbNoInstructions, {0, 1000,
        // 20, 12, 8, 3}, becomes 4:4=1000,4:5=20,4:76=12,4:77=8,4:2=3, where 76 and 77 are 0x4C
        // and 0x4D.
        script +=
            (script.empty() ? "4:" : ",4:") + std::to_string(a72_config(recipe, i)) + "=" + std::to_string(c.counts[i]);
    }
    return script;
}

class A72Report : public testing::TestWithParam<InLocale<ReportCase>> {};

TEST_P(A72Report, WholeAndByteForByte)
{
    // The tuple's order is that of the generators given to Combine below: the case first, then the
    // locale.
    const ReportCase &c = std::get<0>(GetParam());
    const char *locale = std::get<1>(GetParam()).locale;
    std::string counts = counts_script(c);
    ChildRun run = run_with_stand_in({counts.c_str()}, locale, [&] { measure_and_print(c.measure, c.print); });
    // Stops here on a failed child, whose output would be no complete report, and shows its
    // standard error instead.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Checked against a number kept apart from the text, so a line lost from both the report and
    // its expected text still fails.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines);
    // Only the en_US.UTF-8 text is written out in the table; in_locale derives the one for this
    // run's locale. Equality also covers the padding after the labels and rules out further output
    // on stdout.
    EXPECT_EQ(run.out, in_locale(c.report, locale));
}

// Every case runs under every test locale, so a new row in kReports or a new locale is covered
// without further code.
INSTANTIATE_TEST_SUITE_P(Cases, A72Report,
                         testing::Combine(testing::ValuesIn(kReports), testing::ValuesIn(kTestLocales)),
                         row_name_in_locale<ReportCase>);

// The locale a report takes stays in force for everything the process
// writes after it.
class A72ReportLocale : public testing::TestWithParam<A72Recipe> {};

TEST_P(A72ReportLocale, ReportLeavesTheEnvironmentsLocaleInForce)
{
    int (*print)(FILE *) = GetParam().print;
    ChildRun run = run_with_stand_in({""}, "de_DE.UTF-8", [&] {
        // The same group serves all four recipes, as only the Print under test varies and its
        // numbers are thrown away.
        a72MeasureTlbEvents();
        // The report goes to a sink so that the child's stdout holds nothing but the line printed
        // afterwards.
        FILE *sink = fopen("/dev/null", "w");
        // A status of its own tells a sink that could not be opened from a recipe's failure, which
        // exits with 1.
        if (!sink) exit(6);
        print(sink);
        fclose(sink);
        // Shows both parts of the numeric locale: %.1f its decimal point and the ' flag its
        // grouping of thousands. A process starts in the "C" locale, where this line would read
        // 0.5 1234567, so the German form appears only if the locale was set and not put back.
        printf("%.1f %'d\n", 0.5, 1234567);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0,5 1.234.567\n");
}

// Each Print gets a test and a child process of its own, so a locale set by one report cannot make
// the next one pass.
INSTANTIATE_TEST_SUITE_P(Recipes, A72ReportLocale, testing::ValuesIn(kA72Recipes), row_name<A72Recipe>);

}  // namespace
