// The launcher run as people run it: a program counted whole under the
// stand-in's scripted counts (whose read refuses PERF_FORMAT_GROUP, so the
// counters are read each alone), and on this machine's kernel with its
// software events, read as a group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tool_files.h"
#include "tool_process.h"

namespace {

struct LaunchRun {
    int status;
    std::string out, err;
};

LaunchRun launch(const std::vector<std::string> &words, const std::vector<std::pair<std::string, std::string>> &env,
                 bool stand_in)
{
    ToolCommand command;
    command.argv = {WHOLE_COUNT};
    command.argv.insert(command.argv.end(), words.begin(), words.end());
    command.environment = env;
    if (stand_in) {
        command.environment.push_back({"LD_LIBRARY_PATH", STAND_IN_FOLDER});
        command.environment.push_back({"LD_PRELOAD", "libperf_stand_in.so"});
    }
    std::string out = temp_path("whole_count_out");
    command.stdout_path = out;
    ToolFedRun run = tool_run_fed(command, "");
    EXPECT_EQ(run.failed_to, nullptr);
    return {run.end.status, tool_read_text_file(out), run.messages};
}

// The line of an event, from its selector to its end; "" when none.
std::string event_line(const std::string &err, const std::string &selector)
{
    std::string start = "whole_count: event " + selector;
    size_t at = err.find(start);
    if (at == std::string::npos) return "";
    return err.substr(at + start.size(), err.find('\n', at) - at - start.size());
}

struct StandInCase {
    const char *name;
    const char *setting, *value;        // a stand-in setting beside the counts
    const char *instructions, *cycles;  // each line after the selector, up to " enabled" or whole
};

// The stand-in counts 5000 instructions and 9000 cycles a window; the
// launcher's window is the child's run.
const StandInCase stand_in_cases[] = {
    {"Whole", "PERF_STAND_IN_SCHEDULE", "", " instructions: count 5000", " cpu cycles: count 9000"},
    {"CyclesShared", "PERF_STAND_IN_SCHEDULE", "0:0=50", " instructions: count 5000", " cpu cycles: count 4500"},
    {"CyclesRefused",
     "PERF_STAND_IN_REFUSE",
     "0:0=EACCES",
     " instructions: count 5000",
     " cpu cycles: not counted: the kernel refused its open: Permission denied"},
    // The leader refused, the next event leads the group.
    {"LeaderRefused",
     "PERF_STAND_IN_REFUSE",
     "0:1=ENOENT",
     " instructions: not counted: the kernel refused its open: No such file or directory",
     " cpu cycles: count 9000"},
};

class WholeCountStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(WholeCountStandIn, CountsTheChildsRun)
{
    const StandInCase &c = GetParam();
    LaunchRun run = launch({"--events", "0:1,0:0", "sh", "-c", "echo ran"},
                           {{"PERF_STAND_IN_COUNTS", "0:1=5000,0:0=9000"}, {c.setting, c.value}},
                           true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ran\n");
    EXPECT_EQ(run.err.rfind("whole_count: counts of sh from its exec to its exit", 0), 0u) << run.err;
    for (auto [selector, expected] : {std::pair{"0:0x1", c.instructions}, std::pair{"0:0x0", c.cycles}}) {
        std::string line = event_line(run.err, selector);
        EXPECT_EQ(line.substr(0, line.find(" enabled")), expected) << run.err;
    }
    // A shared counter ran for part of the enabled time, a whole one all of it.
    unsigned long long count, enabled, running;
    std::string cycles = event_line(run.err, "0:0x0 cpu cycles: ");
    if (sscanf(cycles.c_str(), "count %llu enabled %llu running %llu", &count, &enabled, &running) == 3) {
        EXPECT_GT(enabled, 0u);
        if (std::string(c.value) == "0:0=50")
            EXPECT_EQ(running, enabled / 2);
        else
            EXPECT_EQ(running, enabled);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeCountStandIn, testing::ValuesIn(stand_in_cases), row_name<StandInCase>);

struct EndCase {
    const char *name;
    std::vector<std::string> words;
    int status;
    const char *said;  // on standard error
};

const EndCase end_cases[] = {
    {"ExitStatusIsTheProgramsOwn", {"sh", "-c", "exit 3"}, 3, "whole_count: counts of sh"},
    {"SignalIs128PlusIt", {"sh", "-c", "kill -TERM $$"}, 128 + 15, "whole_count: counts of sh"},
    {"ProgramMissing", {"/nonexistent/program"}, 127, "whole_count: cannot run /nonexistent/program: No such file"},
    {"EventUnknown", {"--events", "0:1,no_such_event", "true"}, 2, "\"no_such_event\" is neither"},
    {"NoProgram", {"--events", "0:1"}, 2, "whole_count: no program to run"},
};

class WholeCountEnd : public testing::TestWithParam<EndCase> {};

TEST_P(WholeCountEnd, TellsHowTheProgramEnded)
{
    const EndCase &c = GetParam();
    LaunchRun run = launch(c.words, {{"PERF_STAND_IN_COUNTS", "0:1=1"}}, true);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeCountEnd, testing::ValuesIn(end_cases), row_name<EndCase>);

// The kernel's page faults of a child that touches 16384 pages against one
// that touches one: the group is the child's, enabled for all its life.
TEST(WholeCountKernel, CountsTheChildsOwnSoftwareEvents)
{
    unsigned long long faults[2] = {0, 0};
    const char *pages[2] = {"1", "16384"};
    for (int n = 0; n < 2; n++) {
        LaunchRun run = launch({"--events", "1:2,1:1", WHOLE_COUNT_TOUCH, pages[n]}, {}, false);
        ASSERT_EQ(run.status, 0) << run.err;
        unsigned long long enabled, running;
        std::string line = event_line(run.err, "1:0x2 page faults: ");
        if (line.find("not counted: the kernel refused") == 0) GTEST_SKIP() << "no software events here: " << line;
        ASSERT_EQ(sscanf(line.c_str(), "count %llu enabled %llu running %llu", &faults[n], &enabled, &running), 3)
            << run.err;
        EXPECT_GT(enabled, 0u);
        EXPECT_EQ(running, enabled);
        // The task clock counts nanoseconds of the child's running: about
        // its enabled time, and never a count of faults.
        unsigned long long clock;
        ASSERT_EQ(sscanf(event_line(run.err, "1:0x1: ").c_str(), "count %llu", &clock), 1) << run.err;
        EXPECT_LE(clock, enabled);
        EXPECT_GT(clock, enabled / 2);
    }
    EXPECT_GT(faults[0], 0u);
    EXPECT_GT(faults[1], faults[0] + 16000) << "each of the 16384 pages is a fault";
}

}  // namespace
