// Programs run by the tools in children of their own: started with their
// arguments, an environment of the tools' own on top of the tool's, their
// standard streams from files or descriptors or inherited, and waited for.
// A child that could not reach its program (a stream that would not open,
// a processor it could not be pinned to, an exec that failed) says which
// step failed and why, apart from any exit status of the program.
#ifndef TOOL_PROCESS_H
#define TOOL_PROCESS_H

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct ToolCommand {
    std::vector<std::string> argv;  // argv[0]: the file to run
    bool search_path = false;       // argv[0] is a name looked up in PATH
    // Set in the child, over what the tool's own environment holds.
    std::vector<std::pair<std::string, std::string>> environment;
    // Each stream from a file the child opens (standard output and error
    // made anew), else from a descriptor, else the tool's own.
    std::string stdin_path, stdout_path, stderr_path;
    int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;
    int cpu = -1;  // the one processor the child may run on; -1: not pinned
};

// The step at which a child failed before its program ran.
enum ToolStep { TOOL_STEP_NONE, TOOL_STEP_STREAMS, TOOL_STEP_PIN, TOOL_STEP_EXEC };

struct ToolChild {
    pid_t pid = -1;
    int report = -1;  // the read end of the pipe the child's failure comes back through
};

struct ToolEnd {
    bool seen;        // false: the child was not made, or its end not seen (error says why)
    ToolStep failed;  // the step the child failed at, or TOOL_STEP_NONE when the program ran
    int failed_errno;
    bool signalled;
    int code;    // the exit status, or the signal that ended it
    int status;  // as a shell tells it: the exit status, or 128 + the signal
    std::string error;
};

// Starts the command in a child; false with error ("fork: ...") and errno
// set when no child could be made, or ("interrupted by SIGINT") with EINTR
// once a signal tool_forward_signals passes on has come. Pending output of
// the tool is flushed first, so that the child does not write it again.
bool tool_start(const ToolCommand &command, ToolChild &child, std::string &error);

// From now on, SIGINT, SIGTERM and SIGHUP no longer end the tool at once:
// each is passed on to every child it started and has not waited for, and
// to what that child started (each child leads a process group of its
// own, which the signal goes to), and remembered, so that the tool can
// wait for its children, write down what it has and end as the signal
// asked. Once a child it passed the signal to has ended, whatever is left
// of its group is killed. No child starts after one came. A signal the tool was started
// with ignored stays ignored, as a shell's background job expects.
void tool_forward_signals();

// The signal that came since tool_forward_signals, or 0.
int tool_signal_received();

// A signal's name: "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string tool_signal_name(int signal);

// Waits for the child to end, through interruptions by signals.
ToolEnd tool_wait(ToolChild &child);

// Waits for whichever of the children ends first and sets which to its
// index; false if none is left to wait for.
bool tool_wait_any(std::vector<ToolChild> &children, size_t &which, ToolEnd &end);

// As tool_wait_any, but for at most seconds: false with timed_out set when
// none ended by then, so that a tool can say how far it is meanwhile.
bool tool_wait_any_for(std::vector<ToolChild> &children, double seconds, size_t &which, ToolEnd &end, bool &timed_out);

// Starts the command and waits for it; a child that was never made ends
// unseen, with error "fork: ...".
ToolEnd tool_run(const ToolCommand &command);

// A command run with its input written to its standard input.
struct ToolFedRun {
    // The step that failed before the child ran, for "cannot STEP
    // PROGRAM": "prepare to run" (the pipe and the file of its messages) or
    // "start" (the child), with its errno; null when the child was started
    // and waited for.
    const char *failed_to = nullptr;
    int failed_errno = 0;
    ToolEnd end{};
    int write_errno = 0;   // why the child did not take all of input; 0 when it did
    std::string messages;  // what it wrote on its standard error
};

// Runs the command with input written whole into a pipe to its standard
// input, and waits for it. Its standard error goes to a temporary file,
// which cannot fill and stall it as a pipe could, and comes back as
// messages. SIGPIPE is ignored while writing, so that a child that ends
// before reading it all shows as its own failure rather than ending the
// tool. The command's own stdin settings are replaced.
ToolFedRun tool_run_fed(ToolCommand command, const std::string &input);

#endif
