// The processor a run takes when --cpu names none: the loads between two
// samples of /proc/stat, and the choice, from a table of loads, of one that
// is idle, not processor 0 when another is as idle, and the last of equals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner_processor.h"
#include "test_support.h"

namespace {

// A /proc/stat with one line for the whole machine and one per processor,
// each given as its busy and idle ticks (user and idle; iowait, and the
// others, zero).
std::string stat_of(const std::vector<std::pair<unsigned, unsigned>> &ticks)
{
    std::string text = "cpu  1 0 0 1 0 0 0 0 0 0\n";
    for (size_t cpu = 0; cpu < ticks.size(); cpu++)
        text += "cpu" + std::to_string(cpu) + " " + std::to_string(ticks[cpu].first) + " 0 0 " +
                std::to_string(ticks[cpu].second) + " 0 0 0 0 0 0\n";
    return text + "intr 12345\nctxt 678\n";
}

// The choice, from a table of loads as runner_processor_loads gives it.
struct ChoiceCase {
    const char *name;
    std::vector<ProcessorLoad> loads;
    std::vector<int> allowed;
    int cpu;
    double busy;
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

const ChoiceCase choice_cases[] = {
    // Processor 3 (the old default, the last) is busy.
    {"TheLastIsBusy", {{0, 0.1}, {1, 0.05}, {2, 0.1}, {3, 1}}, {0, 1, 2, 3}, 2, 0.1},
    // Within a tick or so of the least, the later is taken.
    {"TheLaterOfTwoAsIdle", {{0, 0}, {1, 0}, {2, 0.05}}, {0, 1, 2}, 2, 0.05},
    {"NotZeroWhenAnotherIsAsIdle", {{0, 0}, {1, 0.05}, {2, 1}}, {0, 1, 2}, 1, 0.05},
    {"NotZeroWhereverTheTableHoldsIt", {{1, 0.05}, {2, 1}, {0, 0}}, {0, 1, 2}, 1, 0.05},
    // Past a tick of the least, never.
    {"NotOneATickAndMoreBusier", {{0, 0.5}, {1, 0.3}, {2, 0.37}}, {0, 1, 2}, 1, 0.3},
    // Processor 0 when it alone is idle.
    {"ZeroWhenItAloneIsIdle", {{0, 0}, {1, 0.5}, {2, 1}}, {0, 1, 2}, 0, 0},
    // Only the processors the runner may use.
    {"OnlyTheAllowed", {{0, 0}, {1, 0}, {2, 0.75}}, {2}, 2, 0.75},
    {"AllBusy", {{0, 1}, {1, 0.9}, {2, 1}}, {0, 1, 2}, 1, 0.9},
    // A processor whose load is not known is not taken while one is.
    {"OnlyOnesOfKnownLoad", {{1, 0.8}}, {0, 1, 2}, 1, 0.8},
    // Without any allowed one's load, the last allowed.
    {"TheLastAllowedWhenNoLoadIsKnown", {}, {1, 5, 7}, 7, -1},
    {"TheLastAllowedWhenOnlyOthersAreKnown", {{0, 0}, {2, 0}}, {1, 5}, 5, -1},
    {"NoneWhenNoneIsAllowed", {{0, 0}}, {}, -1, -1},
};

class ProcessorChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProcessorChoice, TakesAnIdleOne)
{
    const ChoiceCase &c = GetParam();
    ProcessorLoad chosen = runner_choose_processor(c.loads, c.allowed);
    EXPECT_EQ(chosen.cpu, c.cpu);
    EXPECT_DOUBLE_EQ(chosen.busy, c.busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorChoice, testing::ValuesIn(choice_cases), row_name<ChoiceCase>);

// The loads of two samples: the times count up from wherever they were.
TEST(ProcessorLoads, AreTheShareOfEachSampleNotIdle)
{
    std::vector<ProcessorLoad> loads =
        runner_processor_loads(stat_of({{500, 100}, {700, 50}}), stat_of({{510, 110}, {701, 69}}), {0, 1});
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].cpu, 0);
    EXPECT_DOUBLE_EQ(loads[0].busy, 0.5);
    EXPECT_EQ(loads[1].cpu, 1);
    EXPECT_DOUBLE_EQ(loads[1].busy, 0.05);
    EXPECT_TRUE(runner_processor_loads("", "", {0, 1}).empty());
}

TEST(ProcessorLoads, CountIowaitAsIdleAndLeaveOutWhatTheyCannotTell)
{
    // cpu0: 10 user, 10 system, 20 idle, 10 iowait over the sample; cpu1
    // offline in the second; cpu2 gave no time; cpu3 not allowed; the
    // whole machine's "cpu" line never a processor.
    std::string before = "cpu  9 9 9 9 9 9 9 9 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\ncpu1 1 1 1 1 1 1 1 1 0 0\n"
                         "cpu2 5 0 0 5 0 0 0 0 0 0\ncpu3 0 0 0 0 0 0 0 0 0 0\n";
    std::string after = "cpu  99 9 9 9 9 9 9 9 0 0\ncpu0 10 0 10 20 10 0 0 0 7 0\n"
                        "cpu2 5 0 0 5 0 0 0 0 0 0\ncpu3 50 0 0 0 0 0 0 0 0 0\n";
    std::vector<ProcessorLoad> loads = runner_processor_loads(before, after, {0, 1, 2});
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].cpu, 0);
    EXPECT_DOUBLE_EQ(loads[0].busy, 0.4);
}

}  // namespace
