// The processor a run takes when --cpu names none, chosen from two samples
// of /proc/stat: the loads between them, and the choice of one that is
// idle, not processor 0 when another is as idle, and the last of equals.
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

struct ChoiceCase {
    const char *name;
    std::vector<std::pair<unsigned, unsigned>> before, after;  // per processor: busy and idle ticks
    std::vector<int> allowed;
    int cpu;
    double busy;
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

const ChoiceCase choice_cases[] = {
    // Over 20 ticks each: processor 3 (the old default, the last) is busy.
    {"TheLastIsBusy", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{2, 18}, {1, 19}, {2, 18}, {20, 0}}, {0, 1, 2, 3}, 2, 0.1},
    // Within a tick or so of the least, the later is taken.
    {"TheLaterOfTwoAsIdle", {{0, 0}, {0, 0}, {0, 0}}, {{0, 20}, {0, 20}, {1, 19}}, {0, 1, 2}, 2, 0.05},
    {"NotZeroWhenAnotherIsAsIdle", {{0, 0}, {0, 0}, {0, 0}}, {{0, 20}, {1, 19}, {20, 0}}, {0, 1, 2}, 1, 0.05},
    // Processor 0 when it alone is idle.
    {"ZeroWhenItAloneIsIdle", {{0, 0}, {0, 0}, {0, 0}}, {{0, 20}, {10, 10}, {20, 0}}, {0, 1, 2}, 0, 0},
    // Only the processors the runner may use.
    {"OnlyTheAllowed", {{0, 0}, {0, 0}, {0, 0}}, {{0, 20}, {0, 20}, {15, 5}}, {2}, 2, 0.75},
    {"AllBusy", {{0, 0}, {0, 0}, {0, 0}}, {{20, 0}, {18, 2}, {20, 0}}, {0, 1, 2}, 1, 0.9},
    // The times count up from wherever they were.
    {"FromAnyStart", {{500, 100}, {700, 50}}, {{510, 110}, {701, 69}}, {0, 1}, 1, 0.05},
};

class ProcessorChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProcessorChoice, TakesAnIdleOne)
{
    const ChoiceCase &c = GetParam();
    ProcessorLoad chosen = runner_choose_processor(stat_of(c.before), stat_of(c.after), c.allowed);
    EXPECT_EQ(chosen.cpu, c.cpu);
    EXPECT_DOUBLE_EQ(chosen.busy, c.busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorChoice, testing::ValuesIn(choice_cases), row_name<ChoiceCase>);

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

TEST(ProcessorChoice, WithoutSamplesTakesTheLastAllowed)
{
    ProcessorLoad chosen = runner_choose_processor("", "", {1, 5, 7});
    EXPECT_EQ(chosen.cpu, 7);
    EXPECT_EQ(chosen.busy, -1);
    EXPECT_EQ(runner_choose_processor(stat_of({{0, 0}}), stat_of({{0, 20}}), {}).cpu, -1);
}

}  // namespace
