// A program run in a child: its streams, its environment, its end, each
// step that can fail before it runs told apart, and waiting for whichever
// child ends first.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "tool_process.h"

namespace {

ToolCommand shell(const std::string &script)
{
    ToolCommand command;
    command.argv = {"/bin/sh", "-c", script};
    return command;
}

TEST(ToolProcess, StreamsEnvironmentAndStatus)
{
    std::string base = temp_path("tool_process");
    ToolCommand command = shell("read line; echo \"$line $TOOL_WORD\"; echo err >&2; exit 3");
    command.environment = {{"TOOL_WORD", "and its word"}};
    command.stdout_path = base + ".out";
    command.stderr_path = base + ".err";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "a line\n", 7), 7);
    close(input[1]);
    command.stdin_fd = input[0];
    ToolEnd end = tool_run(command);
    close(input[0]);
    EXPECT_TRUE(end.seen) << end.error;
    EXPECT_EQ(end.failed, TOOL_STEP_NONE);
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, 3);
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(read_file(base + ".out"), "a line and its word\n");
    EXPECT_EQ(read_file(base + ".err"), "err\n");
    EXPECT_EQ(getenv("TOOL_WORD"), nullptr) << "the child's environment leaked into the tool's";
}

// A child fed its input through a pipe: all of it, more than a pipe
// holds, reaches it; its messages come back; one that stops reading early
// is its own failure, not the tool's end by SIGPIPE.
TEST(ToolProcess, AFedChildTakesItsWholeInput)
{
    std::string out = temp_path("tool_fed.out");
    const std::string input = std::string(300000, 'x') + "\nlast line\n";
    ToolCommand command = shell("cat; echo said >&2; exit 4");
    command.stdout_path = out;
    ToolFedRun run = tool_run_fed(command, input);
    EXPECT_EQ(run.failed_to, nullptr);
    EXPECT_TRUE(run.end.seen) << run.end.error;
    EXPECT_EQ(run.end.code, 4);
    EXPECT_EQ(run.write_errno, 0);
    EXPECT_EQ(run.messages, "said\n");
    EXPECT_EQ(read_file(out), input);

    ToolFedRun early = tool_run_fed(shell("exec 0<&-; echo gone >&2"), input);
    EXPECT_EQ(early.failed_to, nullptr);
    EXPECT_EQ(early.end.code, 0);
    EXPECT_EQ(early.write_errno, EPIPE);
    EXPECT_EQ(early.messages, "gone\n");

    ToolCommand missing;
    missing.argv = {"/no/such/program"};
    ToolFedRun unrun = tool_run_fed(missing, "input");
    EXPECT_EQ(unrun.failed_to, nullptr);
    EXPECT_EQ(unrun.end.failed, TOOL_STEP_EXEC);
    EXPECT_EQ(unrun.end.failed_errno, ENOENT);
}

TEST(ToolProcess, ASignalEndsItAsAShellTells)
{
    ToolEnd end = tool_run(shell("kill -TERM $$"));
    EXPECT_TRUE(end.seen);
    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.code, SIGTERM);
    EXPECT_EQ(end.status, 128 + SIGTERM);
}

// Each step before the program runs fails on its own, with its errno, and
// is never taken for the program's own exit status.
struct FailedStep {
    const char *name;
    ToolCommand command;
    ToolStep step;
    int error;
};

void PrintTo(const FailedStep &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<FailedStep> failed_steps()
{
    std::vector<FailedStep> steps;
    ToolCommand missing;
    missing.argv = {"/nonexistent/program"};
    steps.push_back({"NoSuchFile", missing, TOOL_STEP_EXEC, ENOENT});
    ToolCommand bare;
    bare.argv = {"tool-common-test-no-such-command"};
    bare.search_path = true;
    steps.push_back({"NotInPath", bare, TOOL_STEP_EXEC, ENOENT});
    // Without search_path a bare name is a file of the working folder.
    ToolCommand unsearched;
    unsearched.argv = {"sh", "-c", "exit 0"};
    steps.push_back({"BareNameNotSearched", unsearched, TOOL_STEP_EXEC, ENOENT});
    ToolCommand folder;
    folder.argv = {"/"};
    steps.push_back({"AFolder", folder, TOOL_STEP_EXEC, EACCES});
    ToolCommand stream = shell("exit 0");
    stream.stdout_path = "/nonexistent/folder/out";
    steps.push_back({"OutputCannotOpen", stream, TOOL_STEP_STREAMS, ENOENT});
    ToolCommand input = shell("exit 0");
    input.stdin_path = "/nonexistent/in";
    steps.push_back({"InputCannotOpen", input, TOOL_STEP_STREAMS, ENOENT});
    ToolCommand pinned = shell("exit 0");
    pinned.cpu = CPU_SETSIZE - 1;
    steps.push_back({"NoSuchProcessor", pinned, TOOL_STEP_PIN, EINVAL});
    return steps;
}

class ToolProcessFails : public testing::TestWithParam<FailedStep> {};

TEST_P(ToolProcessFails, SaysWhichStepAndWhy)
{
    ToolEnd end = tool_run(GetParam().command);
    EXPECT_TRUE(end.seen) << end.error;
    EXPECT_EQ(end.failed, GetParam().step);
    EXPECT_EQ(end.failed_errno, GetParam().error) << strerror(end.failed_errno);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolProcessFails, testing::ValuesIn(failed_steps()), row_name<FailedStep>);

TEST(ToolProcess, SearchesThePathWhenAsked)
{
    ToolCommand command;
    command.argv = {"sh", "-c", "exit 4"};
    command.search_path = true;
    ToolEnd end = tool_run(command);
    EXPECT_EQ(end.failed, TOOL_STEP_NONE);
    EXPECT_EQ(end.status, 4);
}

// The child that ends first is the one waited for, whatever order they
// started in: the first blocks on a pipe until the second has been seen.
TEST(ToolProcess, WaitAnyGivesTheChildThatEnded)
{
    int hold[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ToolCommand held = shell("read word; exit 5");
    held.stdin_fd = hold[0];
    std::vector<ToolChild> children(2);
    std::string error;
    ASSERT_TRUE(tool_start(held, children[0], error)) << error;
    ASSERT_TRUE(tool_start(shell("exit 6"), children[1], error)) << error;
    close(hold[0]);
    size_t which = 9;
    ToolEnd end;
    ASSERT_TRUE(tool_wait_any(children, which, end));
    EXPECT_EQ(which, 1u);
    EXPECT_EQ(end.status, 6);
    close(hold[1]);
    ASSERT_TRUE(tool_wait_any(children, which, end));
    EXPECT_EQ(which, 0u);
    EXPECT_EQ(end.status, 5);
    EXPECT_FALSE(tool_wait_any(children, which, end)) << "no child is left";
}

// A wait with a bound gives up while the child is held, then sees it end.
TEST(ToolProcess, WaitAnyForGivesUpWhileNoneEnds)
{
    int hold[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ToolCommand held = shell("read word; exit 5");
    held.stdin_fd = hold[0];
    std::vector<ToolChild> children(1);
    std::string error;
    ASSERT_TRUE(tool_start(held, children[0], error)) << error;
    close(hold[0]);
    size_t which = 9;
    ToolEnd end;
    bool timed_out = false;
    EXPECT_FALSE(tool_wait_any_for(children, 0.05, which, end, timed_out));
    EXPECT_TRUE(timed_out);
    close(hold[1]);
    ASSERT_TRUE(tool_wait_any_for(children, 60, which, end, timed_out));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(which, 0u);
    EXPECT_EQ(end.status, 5);
    EXPECT_FALSE(tool_wait_any_for(children, 60, which, end, timed_out)) << "no child is left";
    EXPECT_FALSE(timed_out);
}

// Once the tool forwards signals, one sent to the tool alone reaches its
// child and what the child started, each child leading a group of its own;
// the tool goes on, knows which signal came, and starts no child after it.
TEST(ToolProcess, ASignalToTheToolIsPassedOnToItsChildren)
{
    std::string pids = temp_path("tool_process_pids");
    ChildRun run = run_in_child([&] {
        tool_forward_signals();
        ToolChild child;
        std::string error;
        ToolCommand command = shell("sh -c 'echo $$ >" + pids + ".new; exec sleep 60'; echo survived");
        if (!tool_start(command, child, error)) {
            printf("not started: %s\n", error.c_str());
            return;
        }
        for (int tries = 0; tries < 3000 && read_file(pids + ".new").empty(); tries++) usleep(10 * 1000);
        pid_t grandchild = atoi(read_file(pids + ".new").c_str());
        printf("own group: %d\n", getpgid(child.pid) == child.pid && getpgid(grandchild) == child.pid);
        kill(getpid(), SIGTERM);
        ToolEnd end = tool_wait(child);
        printf("received: %s; child's end: %d\n", tool_signal_name(tool_signal_received()).c_str(), end.status);
        ToolChild late;
        bool started = tool_start(shell("exit 0"), late, error);
        printf("started after: %d (%s, %s)\n", started, error.c_str(), strerror(errno));
    });
    unlink((pids + ".new").c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "own group: 1\nreceived: SIGTERM; child's end: 143\nstarted after: 0 (interrupted by SIGTERM, "
              "Interrupted system call)\n");
}

// A signal the tool was started with ignored stays ignored, in the tool
// and in its children.
TEST(ToolProcess, ASignalIgnoredStaysIgnored)
{
    ChildRun run = run_in_child([] {
        signal(SIGINT, SIG_IGN);
        tool_forward_signals();
        raise(SIGINT);
        printf("received: %d\n", tool_signal_received());
        ToolEnd end = tool_run(shell("kill -INT $$; exit 4"));
        printf("child: %d\n", end.status);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "received: 0\nchild: 4\n");
}

// The children of a tool that forwards no signals stay in its group, and
// end with it on a terminal's interrupt, as before.
TEST(ToolProcess, WithoutForwardingAChildStaysInTheToolsGroup)
{
    ChildRun run = run_in_child([] {
        ToolChild child;
        std::string error;
        if (!tool_start(shell("exit 0"), child, error)) return;
        printf("%d\n", getpgid(child.pid) == getpgrp());
        tool_wait(child);
    });
    EXPECT_EQ(run.out, "1\n");
}

}  // namespace
