// The tools' one way to run a program: fork, set up, exec, wait.
#include "tool_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_files.h"

namespace {

// The signals passed on to the children, and what the tool knows of them
// for its handler: whether it forwards, the signal that came, and the
// children it has not yet waited for, each the leader of its group. The
// list changes only while those signals are blocked.
const int forwarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
bool forwarding = false;
volatile sig_atomic_t received = 0;
const int most_children = 256;
volatile pid_t children_waited_for[most_children];

void process_pass_on(int signal)
{
    received = signal;
    for (int i = 0; i < most_children; i++)
        if (children_waited_for[i] > 0) kill(-children_waited_for[i], signal);
}

// Blocks the forwarded signals, or sets back the mask that was.
void process_block_forwarded(sigset_t &old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : forwarded_signals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &old);
}

// Keeps or forgets a child that signals go to; false when there is no room.
bool process_keep_child(pid_t pid)
{
    for (int i = 0; i < most_children; i++)
        if (children_waited_for[i] <= 0) {
            children_waited_for[i] = pid;
            return true;
        }
    return false;
}

bool process_passes_on(int signal)
{
    struct sigaction now;
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == process_pass_on;
}

void process_forget_child(pid_t pid)
{
    sigset_t old;
    process_block_forwarded(old);
    for (int i = 0; i < most_children; i++)
        if (children_waited_for[i] == pid) children_waited_for[i] = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// What a child that failed before its program ran writes to its report
// pipe: the step and its errno.
struct Failure {
    int step;
    int error;
};

[[noreturn]] void process_child_fails(int report, ToolStep step)
{
    Failure failure = {step, errno};
    ssize_t ignored = write(report, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// Puts a stream in place: from the file if one is named, else from the
// descriptor, else left as it is. A descriptor already in place keeps
// close-on-exec off.
bool process_place_stream(int target, const std::string &path, int flags, int fd)
{
    if (!path.empty()) {
        int opened = open(path.c_str(), flags, 0644);
        if (opened < 0) return false;
        if (opened != target && (dup2(opened, target) < 0 || close(opened) != 0)) return false;
        return true;
    }
    if (fd < 0) return true;
    if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) >= 0;
}

// The child's side. Only async-signal-safe calls would be strictly right
// after fork in a threaded parent; the tools have no threads.
[[noreturn]] void process_start_program(const ToolCommand &command, int report, const sigset_t &mask)
{
    // A group of its own, which the tool's signals are passed on to; the
    // handlers and the mask as the tool had them before it forwarded.
    if (forwarding) {
        setpgid(0, 0);
        for (int signal : forwarded_signals)
            if (process_passes_on(signal)) ::signal(signal, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    const int written = O_WRONLY | O_CREAT | O_TRUNC;
    if (!process_place_stream(STDIN_FILENO, command.stdin_path, O_RDONLY, command.stdin_fd) ||
        !process_place_stream(STDOUT_FILENO, command.stdout_path, written, command.stdout_fd) ||
        !process_place_stream(STDERR_FILENO, command.stderr_path, written, command.stderr_fd))
        process_child_fails(report, TOOL_STEP_STREAMS);
    if (command.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(command.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) process_child_fails(report, TOOL_STEP_PIN);
    }
    for (const auto &variable : command.environment) setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<char *> args;
    for (const std::string &arg : command.argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    if (command.search_path)
        execvp(args[0], args.data());
    else
        execv(args[0], args.data());
    process_child_fails(report, TOOL_STEP_EXEC);
}

// The end of a child that waitpid reported, with what its report pipe
// holds: nothing when its program ran.
ToolEnd process_child_end(ToolChild &child, int wstatus)
{
    ToolEnd end = {true, TOOL_STEP_NONE, 0, false, 0, 0, ""};
    Failure failure;
    ssize_t got;
    do got = read(child.report, &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(child.report);
    process_forget_child(child.pid);
    // Once the tool is interrupted, nothing the child left behind in its
    // group (a background job that ignores SIGINT, say) outlives it.
    if (forwarding && received) kill(-child.pid, SIGKILL);
    child.report = -1;
    child.pid = -1;
    if (got == static_cast<ssize_t>(sizeof failure)) {
        end.failed = static_cast<ToolStep>(failure.step);
        end.failed_errno = failure.error;
    }
    end.signalled = WIFSIGNALED(wstatus);
    end.code = end.signalled ? WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
    end.status = end.signalled ? 128 + end.code : end.code;
    return end;
}

ToolEnd process_unseen(const std::string &error)
{
    return {false, TOOL_STEP_NONE, 0, false, 0, -1, error};
}

// Writes the whole input to fd with SIGPIPE ignored; the errno of a write
// that failed, or 0.
int process_feed(int fd, const std::string &input)
{
    struct sigaction ignore, previous;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    size_t done = 0;
    int failed = 0;
    while (done < input.size()) {
        ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return failed;
}

}  // namespace

bool tool_start(const ToolCommand &command, ToolChild &child, std::string &error)
{
    int report[2];
    if (command.argv.empty()) {
        error = "no program to run";
        errno = EINVAL;
        return false;
    }
    // The forwarded signals wait until the child is known to the handler,
    // so that none can come between its start and its keeping.
    sigset_t mask;
    process_block_forwarded(mask);
    if (received) {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        error = "interrupted by " + tool_signal_name(received);
        errno = EINTR;
        return false;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        int pipe_error = errno;
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        error = std::string("pipe: ") + strerror(pipe_error);
        errno = pipe_error;
        return false;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        process_start_program(command, report[1], mask);
    }
    int fork_error = errno;
    close(report[1]);
    if (pid > 0 && forwarding) {
        // Set here as well as in the child, so that the group exists
        // before any signal is passed on to it.
        setpgid(pid, pid);
        if (!process_keep_child(pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(report[0]);
            sigprocmask(SIG_SETMASK, &mask, nullptr);
            error = "too many children at once";
            errno = EAGAIN;
            return false;
        }
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (pid < 0) {
        close(report[0]);
        error = std::string("fork: ") + strerror(fork_error);
        errno = fork_error;
        return false;
    }
    child.pid = pid;
    child.report = report[0];
    return true;
}

void tool_forward_signals()
{
    forwarding = true;
    for (int signal : forwarded_signals) {
        struct sigaction now;
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = process_pass_on;
        sigemptyset(&action.sa_mask);
        for (int other : forwarded_signals) sigaddset(&action.sa_mask, other);
        // Restarted, so that a write or a wait the signal interrupts goes on.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int tool_signal_received()
{
    return received;
}

std::string tool_signal_name(int signal)
{
    static const struct {
        int signal;
        const char *name;
    } names[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto &known : names)
        if (known.signal == signal) return known.name;
    return "signal " + std::to_string(signal);
}

ToolEnd tool_wait(ToolChild &child)
{
    int wstatus;
    while (waitpid(child.pid, &wstatus, 0) < 0)
        if (errno != EINTR) {
            ToolEnd end = process_unseen(std::string("waitpid: ") + strerror(errno));
            process_forget_child(child.pid);
            close(child.report);
            child.report = -1;
            return end;
        }
    return process_child_end(child, wstatus);
}

bool tool_wait_any(std::vector<ToolChild> &children, size_t &which, ToolEnd &end)
{
    for (;;) {
        bool any = false;
        for (const ToolChild &child : children) any = any || child.pid > 0;
        if (!any) return false;
        int wstatus;
        pid_t pid = waitpid(-1, &wstatus, 0);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) return false;
        for (which = 0; which < children.size(); which++)
            if (children[which].pid == pid) {
                end = process_child_end(children[which], wstatus);
                return true;
            }
    }
}

bool tool_wait_any_for(std::vector<ToolChild> &children, double seconds, size_t &which, ToolEnd &end, bool &timed_out)
{
    // Asked every few hundredths of a second: a child's end is seen soon
    // enough for the tool's purpose, with no signal handling of its own.
    const long step_nanoseconds = 20000000;
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    timed_out = false;
    for (;;) {
        bool any = false;
        for (const ToolChild &child : children) any = any || child.pid > 0;
        if (!any) return false;
        int wstatus;
        pid_t pid = waitpid(-1, &wstatus, WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) return false;
        for (which = 0; pid > 0 && which < children.size(); which++)
            if (children[which].pid == pid) {
                end = process_child_end(children[which], wstatus);
                return true;
            }
        if (pid > 0) continue;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 >= seconds) {
            timed_out = true;
            return false;
        }
        timespec pause = {0, step_nanoseconds};
        nanosleep(&pause, nullptr);
    }
}

ToolEnd tool_run(const ToolCommand &command)
{
    ToolChild child;
    std::string error;
    if (!tool_start(command, child, error)) return process_unseen(error);
    return tool_wait(child);
}

ToolFedRun tool_run_fed(ToolCommand command, const std::string &input)
{
    ToolFedRun run;
    FILE *messages = tmpfile();
    int feed[2];
    if (!messages || pipe2(feed, O_CLOEXEC) != 0) {
        run.failed_to = "prepare to run";
        run.failed_errno = errno;
        if (messages) fclose(messages);
        return run;
    }
    command.stdin_path.clear();
    command.stdin_fd = feed[0];
    command.stderr_path.clear();
    command.stderr_fd = fileno(messages);
    ToolChild child;
    std::string ignored;
    bool started = tool_start(command, child, ignored);
    run.failed_errno = errno;
    close(feed[0]);
    if (!started) {
        run.failed_to = "start";
        close(feed[1]);
        fclose(messages);
        return run;
    }
    run.failed_errno = 0;
    run.write_errno = process_feed(feed[1], input);
    close(feed[1]);
    run.end = tool_wait(child);
    run.messages = tool_read_stream(messages);
    fclose(messages);
    return run;
}
