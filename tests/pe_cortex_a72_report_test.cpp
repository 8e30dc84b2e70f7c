// The reports of the four native recipes, whole and byte for byte, under
// the POSIX locale and two locales that group thousands. Counts are scripted
// through the stand-in: each counter gains its selector's count once per
// counting window, and every selector here is raw (type 4).
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Every count distinct, the largest above 32 bits, so that a count in the
// wrong place, a wrong divisor or a narrowed count shows.
const char kInstructionCounts[] =
    "4:0x08=6442450944,4:0x11=4294967296,4:0x76=805306368,4:0x10=16106127,4:0x12=987,4:0x1B=8589934592";
// The ratios follow from these counts: 5368709120 / 2147483648 gives 2.500 instructions per cycle,
// 1879048192 * 1000 / 5368709120 gives 350.000, 93952410 / 1879048192 gives 0.050 and 8053064 /
// 40265318 gives 0.200. Dividing the L2 misses by the L1 misses would print 0.086 instead. The
// cycle count is 2^31, one more than a signed 32-bit integer holds. A changed count needs the
// three full data access reports and the TLB report that borrows this string changed with it.
const char kDataAccessCounts[] =
    "4:0x08=5368709120,4:0x11=2147483648,4:0x04=1879048192,4:0x03=93952410,4:0x50=40265318,4:0x52=8053064";
// This group has no cycle counter, so 0x04 sits at event index 1 and the report has just two
// ratios: 1610612736 * 1000 / 4563402752 = 352.941 and 32212255 / 1610612736 = 0.020. The 0x4C and
// 0x4D counts add up to 3221225, not to the 32212255 of 0x05, so a total worked out from the two
// would not match the report. Cut to 32 bits, the instruction count would print as 268435456.
const char kTlbCounts[] =
    "4:0x08=4563402752,4:0x04=1610612736,4:0x05=32212255,4:0x4C=2147483,4:0x4D=1073742,4:0x02=5432";
// Three counts here exceed the signed 32-bit range, and the first exceeds the unsigned one too:
// 3758096384 would print as -536870912 if narrowed to a signed int. The last count, 42, is too
// short for a thousands separator, so its line is the same in every locale. The ratios are
// 7516192768 / 3758096384 = 2.000, 2684354560 * 1000 / 7516192768 = 357.143 and 134217728 /
// 2684354560 = 0.050.
const char kDataCacheCounts[] =
    "4:0x08=7516192768,4:0x11=3758096384,4:0x04=2684354560,4:0x03=134217728,4:0x47=67108864,4:0x48=42";

// One row of the table: what to count, which functions to run on it, and the exact text expected.
// Measure and Print are separate fields so that a row can pair the Print of one recipe with the
// Measure of another.
struct ReportCase {
    const char *name;
    int (*measure)();
    int (*print)(FILE *);
    // Null in the rows that expect plain digits and a decimal point.
    const char *locale;
    // Comma-separated entries of the form type:config=count. A selector left out is expected to be
    // reported as 0, which is how the rows with a zero divisor are made.
    const char *counts;
    // The six counts plus one line for each ratio: 6 + 4 for instruction, 6 + 5 for data access, 6
    // + 2 for TLB and 6 + 3 for data cache. It is written by hand, so a line added to a report has
    // to be counted here as well.
    int lines;
    const char *report;
};

// Besides the full reports, the rows cover each zero divisor, which must print -1.000, while a
// zero numerator over a nonzero divisor prints 0.000. With 2000 retired, 2500 speculated, no
// cycles and no branches, the ratios are -1.000, 0.800, 0.000 and -1.000. The last one also pins
// the divisor: mispredictions are divided by the 0x76 count, not by 0x12, which is 40 in that row
// and would give 0.750. The instruction report doesn't follow index order: 0x1B is added last but
// printed second.
const ReportCase kReports[] = {
    // ---- instruction and branch ----
    {"instruction, POSIX", a72MeasureInstructionEvents, a72PrintInstructionEvents, nullptr, kInstructionCounts, 10,
     "Instructions ret'd:  6442450944\n"
     "Instructions spec'd: 8589934592\n"
     "CPU cycles:          4294967296\n"
     "Branch speculated :  805306368\n"
     "Branch mispredicted: 16106127\n"
     "Branch predicted     987\n"
     "Instructions per cycle:  1.500\n"
     "Retired/spec'd ratio:    0.750\n"
     "Branches per 1000 (PTI): 125.000\n"
     "Branch mispredict ratio: 0.020\n"},
    {"instruction, de_DE", a72MeasureInstructionEvents, a72PrintInstructionEvents, "de_DE.UTF-8", kInstructionCounts, 10,
     "Instructions ret'd:  6.442.450.944\n"
     "Instructions spec'd: 8.589.934.592\n"
     "CPU cycles:          4.294.967.296\n"
     "Branch speculated :  805.306.368\n"
     "Branch mispredicted: 16.106.127\n"
     "Branch predicted     987\n"
     "Instructions per cycle:  1,500\n"
     "Retired/spec'd ratio:    0,750\n"
     "Branches per 1000 (PTI): 125,000\n"
     "Branch mispredict ratio: 0,020\n"},
    {"instruction, en_US", a72MeasureInstructionEvents, a72PrintInstructionEvents, "en_US.UTF-8", kInstructionCounts, 10,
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
    {"instruction, no cycles and no branches", a72MeasureInstructionEvents, a72PrintInstructionEvents, nullptr,
     "4:0x08=2000,4:0x10=30,4:0x12=40,4:0x1B=2500", 10,
     "Instructions ret'd:  2000\n"
     "Instructions spec'd: 2500\n"
     "CPU cycles:          0\n"
     "Branch speculated :  0\n"
     "Branch mispredicted: 30\n"
     "Branch predicted     40\n"
     "Instructions per cycle:  -1.000\n"
     "Retired/spec'd ratio:    0.800\n"
     "Branches per 1000 (PTI): 0.000\n"
     "Branch mispredict ratio: -1.000\n"},
    {"instruction, nothing retired or speculated", a72MeasureInstructionEvents, a72PrintInstructionEvents, nullptr,
     "4:0x11=500,4:0x76=300,4:0x10=15,4:0x12=285", 10,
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
    {"data access, POSIX", a72MeasureDataAccessEvents, a72PrintDataAccessEvents, nullptr, kDataAccessCounts, 11,
     "Instructions:         5368709120\n"
     "CPU cycles:           2147483648\n"
     "L1 D-cache reads:     1879048192\n"
     "L1 D-cache misses:    93952410\n"
     "L2 cache reads:       40265318\n"
     "L2 cache read misses: 8053064\n"
     "Instructions per cycle:  2.500\n"
     "L1 D-cache reads (PTI):  350.000\n"
     "L1 D-cache miss ratio:   0.050\n"
     "L2 cache reads (PTI):    7.500\n"
     "L2 cache miss ratio:     0.200\n"},
    {"data access, de_DE", a72MeasureDataAccessEvents, a72PrintDataAccessEvents, "de_DE.UTF-8", kDataAccessCounts, 11,
     "Instructions:         5.368.709.120\n"
     "CPU cycles:           2.147.483.648\n"
     "L1 D-cache reads:     1.879.048.192\n"
     "L1 D-cache misses:    93.952.410\n"
     "L2 cache reads:       40.265.318\n"
     "L2 cache read misses: 8.053.064\n"
     "Instructions per cycle:  2,500\n"
     "L1 D-cache reads (PTI):  350,000\n"
     "L1 D-cache miss ratio:   0,050\n"
     "L2 cache reads (PTI):    7,500\n"
     "L2 cache miss ratio:     0,200\n"},
    {"data access, en_US", a72MeasureDataAccessEvents, a72PrintDataAccessEvents, "en_US.UTF-8", kDataAccessCounts, 11,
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
    {"data access, no instructions and no L2 reads", a72MeasureDataAccessEvents, a72PrintDataAccessEvents, nullptr,
     "4:0x11=800,4:0x04=400,4:0x03=100,4:0x52=9", 11,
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
    {"data access, no cycles and no L1 reads", a72MeasureDataAccessEvents, a72PrintDataAccessEvents, nullptr,
     "4:0x08=4000,4:0x03=7,4:0x50=60,4:0x52=15", 11,
     "Instructions:         4000\n"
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
    {"TLB, POSIX", a72MeasureTlbEvents, a72PrintTlbEvents, nullptr, kTlbCounts, 8,
     "Instructions:      4563402752\n"
     "L1 D-cache reads:  1610612736\n"
     "L1 DTLB miss:      32212255\n"
     "L1 DTLB miss LD:   2147483\n"
     "L1 DTLB miss ST:   1073742\n"
     "L1 ITLB miss:      5432\n"
     "L1 D-cache reads (PTI):  352.941\n"
     "L1 DTLB miss ratio:      0.020\n"},
    {"TLB, de_DE", a72MeasureTlbEvents, a72PrintTlbEvents, "de_DE.UTF-8", kTlbCounts, 8,
     "Instructions:      4.563.402.752\n"
     "L1 D-cache reads:  1.610.612.736\n"
     "L1 DTLB miss:      32.212.255\n"
     "L1 DTLB miss LD:   2.147.483\n"
     "L1 DTLB miss ST:   1.073.742\n"
     "L1 ITLB miss:      5.432\n"
     "L1 D-cache reads (PTI):  352,941\n"
     "L1 DTLB miss ratio:      0,020\n"},
    {"TLB, en_US", a72MeasureTlbEvents, a72PrintTlbEvents, "en_US.UTF-8", kTlbCounts, 8,
     "Instructions:      4,563,402,752\n"
     "L1 D-cache reads:  1,610,612,736\n"
     "L1 DTLB miss:      32,212,255\n"
     "L1 DTLB miss LD:   2,147,483\n"
     "L1 DTLB miss ST:   1,073,742\n"
     "L1 ITLB miss:      5,432\n"
     "L1 D-cache reads (PTI):  352.941\n"
     "L1 DTLB miss ratio:      0.020\n"},
    {"TLB, no instructions", a72MeasureTlbEvents, a72PrintTlbEvents, nullptr,
     "4:0x04=1000,4:0x05=20,4:0x4C=12,4:0x4D=8,4:0x02=3", 8,
     "Instructions:      0\n"
     "L1 D-cache reads:  1000\n"
     "L1 DTLB miss:      20\n"
     "L1 DTLB miss LD:   12\n"
     "L1 DTLB miss ST:   8\n"
     "L1 ITLB miss:      3\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 DTLB miss ratio:      0.020\n"},
    {"TLB, no L1 reads", a72MeasureTlbEvents, a72PrintTlbEvents, nullptr,
     "4:0x08=5000,4:0x05=20,4:0x4C=12,4:0x4D=8,4:0x02=3", 8,
     "Instructions:      5000\n"
     "L1 D-cache reads:  0\n"
     "L1 DTLB miss:      20\n"
     "L1 DTLB miss LD:   12\n"
     "L1 DTLB miss ST:   8\n"
     "L1 ITLB miss:      3\n"
     "L1 D-cache reads (PTI):  0.000\n"
     "L1 DTLB miss ratio:      -1.000\n"},
    {"TLB, nothing counted, de_DE", a72MeasureTlbEvents, a72PrintTlbEvents, "de_DE.UTF-8", "", 8,
     "Instructions:      0\n"
     "L1 D-cache reads:  0\n"
     "L1 DTLB miss:      0\n"
     "L1 DTLB miss LD:   0\n"
     "L1 DTLB miss ST:   0\n"
     "L1 ITLB miss:      0\n"
     "L1 D-cache reads (PTI):  -1,000\n"
     "L1 DTLB miss ratio:      -1,000\n"},
    // The TLB report of the data-access group: its counts in index order
    // under the TLB labels, the cycles as "L1 D-cache reads".
    {"TLB report after the data-access Measure", a72MeasureDataAccessEvents, a72PrintTlbEvents, "en_US.UTF-8",
     kDataAccessCounts, 8,
     "Instructions:      5,368,709,120\n"
     "L1 D-cache reads:  2,147,483,648\n"
     "L1 DTLB miss:      1,879,048,192\n"
     "L1 DTLB miss LD:   93,952,410\n"
     "L1 DTLB miss ST:   40,265,318\n"
     "L1 ITLB miss:      8,053,064\n"
     "L1 D-cache reads (PTI):  400.000\n"
     "L1 DTLB miss ratio:      0.875\n"},

    // ---- data cache ----
    {"data cache, POSIX", a72MeasureDataCacheEvents, a72PrintDataCacheEvents, nullptr, kDataCacheCounts, 9,
     "Instructions:          7516192768\n"
     "CPU cycles:            3758096384\n"
     "L1 D-cache reads:      2684354560\n"
     "L1 D-cache misses:     134217728\n"
     "L1 D-cache WB clean:   67108864\n"
     "L1 D-cache invalidate: 42\n"
     "Instructions per cycle:  2.000\n"
     "L1 D-cache reads (PTI):  357.143\n"
     "L1 D-cache miss ratio:   0.050\n"},
    {"data cache, de_DE", a72MeasureDataCacheEvents, a72PrintDataCacheEvents, "de_DE.UTF-8", kDataCacheCounts, 9,
     "Instructions:          7.516.192.768\n"
     "CPU cycles:            3.758.096.384\n"
     "L1 D-cache reads:      2.684.354.560\n"
     "L1 D-cache misses:     134.217.728\n"
     "L1 D-cache WB clean:   67.108.864\n"
     "L1 D-cache invalidate: 42\n"
     "Instructions per cycle:  2,000\n"
     "L1 D-cache reads (PTI):  357,143\n"
     "L1 D-cache miss ratio:   0,050\n"},
    {"data cache, en_US", a72MeasureDataCacheEvents, a72PrintDataCacheEvents, "en_US.UTF-8", kDataCacheCounts, 9,
     "Instructions:          7,516,192,768\n"
     "CPU cycles:            3,758,096,384\n"
     "L1 D-cache reads:      2,684,354,560\n"
     "L1 D-cache misses:     134,217,728\n"
     "L1 D-cache WB clean:   67,108,864\n"
     "L1 D-cache invalidate: 42\n"
     "Instructions per cycle:  2.000\n"
     "L1 D-cache reads (PTI):  357.143\n"
     "L1 D-cache miss ratio:   0.050\n"},
    {"data cache, no instructions", a72MeasureDataCacheEvents, a72PrintDataCacheEvents, nullptr,
     "4:0x11=900,4:0x04=300,4:0x03=30,4:0x47=5,4:0x48=6", 9,
     "Instructions:          0\n"
     "CPU cycles:            900\n"
     "L1 D-cache reads:      300\n"
     "L1 D-cache misses:     30\n"
     "L1 D-cache WB clean:   5\n"
     "L1 D-cache invalidate: 6\n"
     "Instructions per cycle:  0.000\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 D-cache miss ratio:   0.100\n"},
    {"data cache, no cycles and no L1 reads", a72MeasureDataCacheEvents, a72PrintDataCacheEvents, nullptr,
     "4:0x08=1200,4:0x03=4,4:0x47=2,4:0x48=1", 9,
     "Instructions:          1200\n"
     "CPU cycles:            0\n"
     "L1 D-cache reads:      0\n"
     "L1 D-cache misses:     4\n"
     "L1 D-cache WB clean:   2\n"
     "L1 D-cache invalidate: 1\n"
     "Instructions per cycle:  -1.000\n"
     "L1 D-cache reads (PTI):  0.000\n"
     "L1 D-cache miss ratio:   -1.000\n"},
};

TEST(A72Reports, ReportsWholeAndByteForByte) {
    for (const ReportCase &c : kReports) {
        SCOPED_TRACE(c.name);
        // Each row needs its own process because a report changes the process-wide locale and
        // leaves it changed: after a de_DE row, a POSIX row in the same process could print
        // grouped digits.
        ChildRun run = run_with_counts(c.counts, c.locale, [&] { measure_and_print(c.measure, c.print); });
        // A failed ASSERT leaves the whole test, so the rows after it don't run, whereas the
        // EXPECT checks below let the loop go on. The child's standard error is added because a
        // failing recipe gives its reason there.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // A missing or extra line shows up here as a plain number, before the comparison of the
        // whole text. A report without its final newline comes out one short.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines);
        // Label padding, line order, separators and rounding to three decimals all count.
        EXPECT_EQ(run.out, c.report);
    }
}

// The locale a report takes stays in force for everything the process
// writes after it.
TEST(A72Reports, ReportLeavesTheEnvironmentsLocaleInForce) {
    // The list is kept by hand: a new Print function is covered only once it is added here. Its
    // position is the number that the trace message shows.
    int (*const prints[])(FILE *) = {a72PrintInstructionEvents, a72PrintDataAccessEvents, a72PrintTlbEvents,
                                     a72PrintDataCacheEvents};
    for (size_t i = 0; i < sizeof prints / sizeof prints[0]; i++) {
        SCOPED_TRACE("print function " + std::to_string(i));
        int (*print)(FILE *) = prints[i];
        // German conventions differ from the POSIX locale in both the decimal sign and the
        // grouping, so either one left unchanged would show in the output.
        ChildRun run = run_with_counts("", "de_DE.UTF-8", [&] {
            // One Measure serves all four Print functions, since each group has six events and a
            // Print reads them by index, whatever they count. The result needs no check here: a
            // Measure that fails ends the process with status 1, which the status assertion
            // catches.
            a72MeasureTlbEvents();
            // The report is thrown away so that the child's standard output holds nothing but the
            // line printed below.
            FILE *sink = fopen("/dev/null", "w");
            // A status of its own tells a sink that couldn't be opened from a recipe that failed.
            if (!sink) exit(6);
            print(sink);
            fclose(sink);
            // Nothing in this body sets a locale, so the format of this line shows what the Print
            // function left behind. The apostrophe flag asks for the locale's thousands grouping,
            // and %.1f uses its decimal sign.
            printf("%.1f %'d\n", 0.5, 1234567);
        });
        ASSERT_EQ(run.status, 0) << run.err;
        // Had the Print function put the POSIX locale back, the line would read "0.5 1234567".
        EXPECT_EQ(run.out, "0,5 1.234.567\n");
    }
}

}  // namespace
