// The reports of the two generic recipes and pePrintCount, whole and byte
// for byte, under the POSIX locale and two locales that group thousands.
// Counts are scripted through the stand-in: each counter gains its
// selector's count once per counting window.
#include "pe_assist.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

namespace {

// Instructions 10,000,000, cycles 20,000,000 (0.5 per cycle), 123,456
// branches (12.3456 per thousand), 1,234 misses, 1,234,567 cache reads and
// 5,000 cache misses.
const char kInstructionCounts[] = "0:1=10000000,0:0=20000000,0:4=123456,0:5=1234,3:1=1234567,3:65537=5000";
// No instructions, no branches and no cache reads, so every derived line
// but the first divides by 0; the cycles give 0 instructions per cycle.
const char kInstructionZeroCounts[] = "0:0=1000,0:5=7,3:65537=5";
// Instructions 3,000,000 with 1,500 page faults (0.5 per thousand),
// 987,654 L1 reads with 12,345 misses, 54,321 L2 reads with 4,321 misses.
const char kDataAccessCounts[] = "0:1=3000000,1:2=1500,0:2=987654,0:3=12345,3:2=54321,3:65538=4321";

// A report as en_US.UTF-8 prints it; each case runs under every locale of
// kTestLocales, whose texts are derived from this one.
struct ReportCase {
    const char *name;
    int (*measure)();
    int (*print)(FILE *);
    const char *counts;
    const char *report;
};

const ReportCase kReports[] = {
    {"Instruction",
     peMeasureInstructionEvents,
     pePrintInstructionEvents,
     kInstructionCounts,
     "Instructions:   10,000,000\n"
     "CPU cycles:     20,000,000\n"
     "Branches:       123,456\n"
     "Branch misses:  1,234\n"
     "I-cache reads:  1,234,567\n"
     "I-cache misses: 5,000\n"
     "Instructions per cycle:  0.500\n"
     "Branches per 1000 (PTI): 12.346\n"
     "Branch mispredict ratio: 0.010\n"
     "L1 I-cache reads (PTI):  123.457\n"
     "L1 I-cache miss ratio:   0.004\n"},
    {"InstructionDivisorsOfZero",
     peMeasureInstructionEvents,
     pePrintInstructionEvents,
     kInstructionZeroCounts,
     "Instructions:   0\n"
     "CPU cycles:     1,000\n"
     "Branches:       0\n"
     "Branch misses:  7\n"
     "I-cache reads:  0\n"
     "I-cache misses: 5\n"
     "Instructions per cycle:  0.000\n"
     "Branches per 1000 (PTI): -1.000\n"
     "Branch mispredict ratio: -1.000\n"
     "L1 I-cache reads (PTI):  -1.000\n"
     "L1 I-cache miss ratio:   -1.000\n"},
    {"InstructionNothingCounted",
     peMeasureInstructionEvents,
     pePrintInstructionEvents,
     "",
     "Instructions:   0\n"
     "CPU cycles:     0\n"
     "Branches:       0\n"
     "Branch misses:  0\n"
     "I-cache reads:  0\n"
     "I-cache misses: 0\n"
     "Instructions per cycle:  -1.000\n"
     "Branches per 1000 (PTI): -1.000\n"
     "Branch mispredict ratio: -1.000\n"
     "L1 I-cache reads (PTI):  -1.000\n"
     "L1 I-cache miss ratio:   -1.000\n"},
    {"DataAccess",
     peMeasureDataAccessEvents,
     pePrintDataAccessEvents,
     kDataAccessCounts,
     "Instructions:      3,000,000\n"
     "Page faults:       1,500\n"
     "L1 D-cache reads:  987,654\n"
     "L1 D-cache misses: 12,345\n"
     "L2 cache reads:    54,321\n"
     "L2 cache misses:   4,321\n"
     "Page faults (PTI):       0.500\n"
     "L1 D-cache reads (PTI):  329.218\n"
     "L1 D-cache miss ratio:   0.012\n"
     "L2 cache reads (PTI):    18.107\n"
     "L2 cache miss ratio:     0.080\n"},
    {"DataAccessNoInstructions",
     peMeasureDataAccessEvents,
     pePrintDataAccessEvents,
     "1:2=1500,0:2=10,0:3=5,3:2=0,3:65538=2",
     "Instructions:      0\n"
     "Page faults:       1,500\n"
     "L1 D-cache reads:  10\n"
     "L1 D-cache misses: 5\n"
     "L2 cache reads:    0\n"
     "L2 cache misses:   2\n"
     "Page faults (PTI):       -1.000\n"
     "L1 D-cache reads (PTI):  -1.000\n"
     "L1 D-cache miss ratio:   0.500\n"
     "L2 cache reads (PTI):    -1.000\n"
     "L2 cache miss ratio:     -1.000\n"},
};

class PeAssistReport : public testing::TestWithParam<InLocale<ReportCase>> {};

TEST_P(PeAssistReport, WholeAndByteForByte)
{
    const ReportCase &c = std::get<0>(GetParam());
    const char *locale = std::get<1>(GetParam()).locale;
    ChildRun run = run_with_stand_in({c.counts}, locale, [&] { measure_and_print(c.measure, c.print); });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, in_locale(c.report, locale));
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistReport,
                         testing::Combine(testing::ValuesIn(kReports), testing::ValuesIn(kTestLocales)),
                         row_name_in_locale<ReportCase>);

// Two measurements in one process, data access first: each report shows
// its own group, and the second window's counts do not add to the first's.
TEST(PeAssistReports, TwoRecipesInOneProcessReportTheirOwnGroups)
{
    ChildRun run = run_with_stand_in({"0:1=2000,1:2=3,0:0=4000"}, "en_US.UTF-8", [] {
        measure_and_print(peMeasureDataAccessEvents, pePrintDataAccessEvents);
        measure_and_print(peMeasureInstructionEvents, pePrintInstructionEvents);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Instructions:      2,000\n"
              "Page faults:       3\n"
              "L1 D-cache reads:  0\n"
              "L1 D-cache misses: 0\n"
              "L2 cache reads:    0\n"
              "L2 cache misses:   0\n"
              "Page faults (PTI):       1.500\n"
              "L1 D-cache reads (PTI):  0.000\n"
              "L1 D-cache miss ratio:   -1.000\n"
              "L2 cache reads (PTI):    0.000\n"
              "L2 cache miss ratio:     -1.000\n"
              "Instructions:   2,000\n"
              "CPU cycles:     4,000\n"
              "Branches:       0\n"
              "Branch misses:  0\n"
              "I-cache reads:  0\n"
              "I-cache misses: 0\n"
              "Instructions per cycle:  0.500\n"
              "Branches per 1000 (PTI): 0.000\n"
              "Branch mispredict ratio: -1.000\n"
              "L1 I-cache reads (PTI):  0.000\n"
              "L1 I-cache miss ratio:   -1.000\n");
}

// pePrintCount: the label, then the count grouped by the environment's
// locale, which it takes itself and leaves in force for later output.
class PeAssistPrintCount : public testing::TestWithParam<TestLocale> {};

TEST_P(PeAssistPrintCount, GroupsTheCountAfterTheLabel)
{
    const char *locale = GetParam().locale;
    ChildRun run = run_with_stand_in({"1:2=1234567,1:1=-42"}, locale, [] {
        peInitialize();
        peMakeGroup(2, 0, -1, 0);
        peAddLeader(1, 2);
        peAddEvent(1, 1);
        peStartCounting();
        peStopCounting();
        pePrintCount(stdout, 0, "Leader: ");
        pePrintCount(stdout, 1, "Member=");
        printf("%.1f\n", 0.5);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, in_locale("Leader: 1,234,567\nMember=-42\n0.5\n", locale));
}

INSTANTIATE_TEST_SUITE_P(Locales, PeAssistPrintCount, testing::ValuesIn(kTestLocales), row_name<TestLocale>);

// A count that cannot be read prints as 0 after the read's own message.
TEST(PeAssistReports, PrintCountOfAnInvalidIndexPrintsZero)
{
    ChildRun run = run_with_stand_in({""}, nullptr, [] {
        peInitialize();
        peMakeGroup(1, 0, -1, 0);
        peAddLeader(1, 2);
        pePrintCount(stdout, 1, "Missing: ");
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Invalid event index 1 (pePrintCount)\n");
    EXPECT_EQ(run.out, "Missing: 0\n");
}

}  // namespace
