// The tools' common modules: a program run in a child (its streams, its
// environment, its end, and each step that can fail before it runs told
// apart), waiting for whichever child ends first, and options read by a
// table.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "tool_options.h"
#include "tool_process.h"

namespace {

// The shell is named by its full path, so these commands run without search_path.
ToolCommand shell(const std::string &script)
{
    ToolCommand command;
    command.argv = {"/bin/sh", "-c", script};
    return command;
}

TEST(ToolProcess, StreamsEnvironmentAndStatus)
{
    // temp_path leaves no file behind, so the base serves as a stem for the two output files.
    std::string base = temp_path("tool_process");
    // One script exercises all the channels: the line from standard input and the variable are
    // joined on standard output, "err" goes to standard error, and 3 is the exit status.
    ToolCommand command = shell("read line; echo \"$line $TOOL_WORD\"; echo err >&2; exit 3");
    command.environment = {{"TOOL_WORD", "and its word"}};
    command.stdout_path = base + ".out";
    command.stderr_path = base + ".err";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // The pipe's buffer holds these 7 bytes, so the write finishes although no child is reading
    // yet.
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

TEST(ToolProcess, ASignalEndsItAsAShellTells)
{
    // In the shell, $$ is its own process number, so the shell kills itself.
    ToolEnd end = tool_run(shell("kill -TERM $$"));
    EXPECT_TRUE(end.seen);
    EXPECT_TRUE(end.signalled);
    // For a signal, code holds the bare number and status the shell's form: SIGTERM is 15, so 15
    // and 143.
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

// The rows cover the exec, streams and pin steps, each with the errno expected from the system
// call that fails.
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
    // A folder exists but cannot be executed, so exec reports EACCES rather than ENOENT.
    folder.argv = {"/"};
    steps.push_back({"AFolder", folder, TOOL_STEP_EXEC, EACCES});
    // The script itself would succeed with status 0, so the failure can come from nothing but the
    // stream that cannot be opened.
    ToolCommand stream = shell("exit 0");
    stream.stdout_path = "/nonexistent/folder/out";
    steps.push_back({"OutputCannotOpen", stream, TOOL_STEP_STREAMS, ENOENT});
    ToolCommand input = shell("exit 0");
    input.stdin_path = "/nonexistent/in";
    steps.push_back({"InputCannotOpen", input, TOOL_STEP_STREAMS, ENOENT});
    ToolCommand pinned = shell("exit 0");
    // The highest number a cpu_set_t can hold. The row relies on the machine having no such
    // processor, for which setting the affinity gives EINVAL.
    pinned.cpu = CPU_SETSIZE - 1;
    steps.push_back({"NoSuchProcessor", pinned, TOOL_STEP_PIN, EINVAL});
    return steps;
}

class ToolProcessFails : public testing::TestWithParam<FailedStep> {};

TEST_P(ToolProcessFails, SaysWhichStepAndWhy)
{
    ToolEnd end = tool_run(GetParam().command);
    // A step that failed still counts as an end that was seen, even though the program never ran.
    EXPECT_TRUE(end.seen) << end.error;
    EXPECT_EQ(end.failed, GetParam().step);
    EXPECT_EQ(end.failed_errno, GetParam().error) << strerror(end.failed_errno);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolProcessFails, testing::ValuesIn(failed_steps()), row_name<FailedStep>);

// The counterpart of the BareNameNotSearched row: the same bare "sh" is found once search_path is
// set.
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
    // Close-on-exec keeps the shells from holding stray copies of the write end. With such a copy
    // open, closing hold[1] below would not give the first child its end of file.
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ToolCommand held = shell("read word; exit 5");
    held.stdin_fd = hold[0];
    std::vector<ToolChild> children(2);
    std::string error;
    ASSERT_TRUE(tool_start(held, children[0], error)) << error;
    ASSERT_TRUE(tool_start(shell("exit 6"), children[1], error)) << error;
    close(hold[0]);
    // 9 is no index of the two children, so the check for 1 shows that the call itself set it.
    size_t which = 9;
    ToolEnd end;
    ASSERT_TRUE(tool_wait_any(children, which, end));
    EXPECT_EQ(which, 1u);
    EXPECT_EQ(end.status, 6);
    // This closes the last write end, so the held shell's read meets end of file. The semicolon
    // lets the script go on to exit 5 although read failed.
    close(hold[1]);
    ASSERT_TRUE(tool_wait_any(children, which, end));
    EXPECT_EQ(which, 0u);
    EXPECT_EQ(end.status, 5);
    // Both children have been reported by now, so the call must return false rather than report
    // one of them again.
    EXPECT_FALSE(tool_wait_any(children, which, end)) << "no child is left";
}

// Options by a table: what each command line gives.
struct OptionsCase {
    const char *name;
    std::vector<const char *> words;
    bool interspersed;
    ToolOptionsOutcome outcome;
    const char *seen;  // the options applied, as NAME=VALUE;...
    int next;          // where reading stopped
    const char *operands;
    const char *message;
};

void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

// The words have no program name in front, so next counts from 0. In the first row "prog" is word
// 3, where reading stops; after "--" next is the word behind it. An unknown option or one lacking
// its value leaves next on that option, a refused value leaves it on the value, and help on
// "--help". Options read before a stop or an error stay applied.
const OptionsCase options_cases[] = {
    {"StopsAtTheFirstOperand",
     {"--out", "x", "--flag", "prog", "--out", "y"},
     false,
     TOOL_OPTIONS_READ,
     "--out=x;--flag;",
     3,
     "",
     ""},
    {"DashesEndTheOptions", {"--flag", "--", "--out", "y"}, false, TOOL_OPTIONS_READ, "--flag;", 2, "", ""},
    {"Help", {"--out", "x", "--help", "--bogus"}, false, TOOL_OPTIONS_HELP, "--out=x;", 2, "", ""},
    {"ValueThatLooksLikeAnOption", {"--out", "--help"}, false, TOOL_OPTIONS_READ, "--out=--help;", 2, "", ""},
    {"Unknown", {"--flag", "--bogus", "x"}, false, TOOL_OPTIONS_BAD, "--flag;", 1, "", "unknown option --bogus"},
    {"ShortUnknown", {"-o", "x"}, false, TOOL_OPTIONS_BAD, "", 0, "", "unknown option -o"},
    {"NeedsAValue", {"--flag", "--out"}, false, TOOL_OPTIONS_BAD, "--flag;", 1, "", "--out needs a value"},
    {"ValueRefused", {"--out", "bad"}, false, TOOL_OPTIONS_BAD, "--out=bad;", 1, "", "not a good value: bad"},
    {"Interspersed", {"a", "--out", "x", "b", "--", "--c"}, true, TOOL_OPTIONS_READ, "--out=x;", 6, "a;b;--c;", ""},
};

class ToolOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(ToolOptions, ReadByTheTable)
{
    const OptionsCase &c = GetParam();
    std::string seen;
    // The handlers write into seen as they are called, so the string records both which options
    // were applied and their order.
    const std::vector<ToolOption> table = {
        {"--out",
         true,
         [&](const char *value, std::string &message) {
             // Recorded before the value is judged, which is why the ValueRefused row expects
             // "--out=bad;" in seen.
             seen += std::string("--out=") + value + ";";
             if (std::string(value) != "bad") return true;
             message = std::string("not a good value: ") + value;
             return false;
         }},
        {"--flag",
         false,
         [&](const char *value, std::string &) {
             // An option without a value should be handed null; anything else would show as
             // "--flag=?;" and fail the comparison.
             seen += std::string("--flag") + (value ? "=?" : "") + ";";
             return true;
         }},
    };
    std::vector<char *> argv;
    // The reader takes argv as main does, as char pointers. The words are string literals, so they
    // must not be written to.
    for (const char *word : c.words) argv.push_back(const_cast<char *>(word));
    // A null ends the array as it does main's argv, and the count passed below leaves it out.
    argv.push_back(nullptr);
    int next = 0;
    std::vector<std::string> operands;
    std::string message;
    ToolOptionsOutcome outcome = tool_read_options(
        static_cast<int>(c.words.size()), argv.data(), next, table, c.interspersed, operands, message);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(next, c.next);
    std::string listed;
    // Ending each operand with ';' keeps the boundaries visible: a, b and --c become "a;b;--c;".
    for (const std::string &operand : operands) listed += operand + ";";
    EXPECT_EQ(listed, c.operands);
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOptions, testing::ValuesIn(options_cases), row_name<OptionsCase>);

}  // namespace
