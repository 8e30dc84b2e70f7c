// whole_count: runs a program and counts it whole, as perf stat counts a
// command: a group of the events asked for is opened for the child before
// its exec, enabled by the kernel at the exec, and read after the child
// has ended. The program's output and standard error are its own; the
// counts' lines follow on standard error, and the exit status is the
// program's (128 + N after signal N).
//
// It marks the same window for the board's model (perf_watch/model_marks.h),
// in the region it greets the model with before the fork: the child marks
// the start as the last thing before its exec, the parent the stop and the
// window as the first things after the wait, greeting again first, since
// the program may have greeted with a region of its own (the model's
// watch, preloaded into it). So the model counts the program's user-mode
// run and, besides, the few instructions from the child's mark to the
// exec, the parent's between the exec and its wait, and its own from the
// wait to the mark. The child's environment loses PERF_WATCH_JOB: the
// launcher's process began the board's job, and a watch in the program
// that marked it again would reset the model's windows, the launcher's
// among them. Elsewhere the marks are loads of zeros that no kernel
// counts: they lie outside the group's window.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "check_events.h"
#include "model_marks.h"
#include "watch_mark_loads.h"
#include "whole_group.h"

namespace {

const char usage[] = "usage: whole_count [--events LIST] [--] PROGRAM [ARG...]";

// Instructions and cycles, as the kernel's generic events name them on
// any processor.
const char default_events[] = "0:1,0:0";

// Exit statuses of its own, as a shell gives them: 126 when it could not
// start the child, 127 when the exec failed.
const int status_usage = 2, status_no_child = 126, status_not_run = 127;

// The events of the list, resolved against this machine's PMU devices;
// false with why.
bool count_events(const std::string &list, std::vector<WholeEvent> &events, std::string &why)
{
    std::vector<CheckUserEvent> resolved;
    if (!check_resolve_events(list, check_read_pmu_devices(check_pmu_devices_folder), resolved, why)) return false;
    for (const CheckUserEvent &event : resolved) events.push_back({event.type, event.config, event.label});
    return true;
}

// The child: waits for the group to be opened (the parent closes its end
// of go), then becomes the program. A failed exec writes its errno into
// the pipe that exec would have closed.
[[noreturn]] void count_child(char *argv[], int go, int failed)
{
    char byte;
    while (read(go, &byte, 1) < 0 && errno == EINTR) {}
    close(go);
    unsetenv("PERF_WATCH_JOB");
    pwMarksMake(MODEL_MARK_START, whole_model_group);
    execvp(argv[0], argv);
    int error = errno;
    ssize_t written = write(failed, &error, sizeof error);
    (void)written;
    _exit(status_not_run);
}

}  // namespace

int main(int argc, char *argv[])
{
    std::string list = default_events;
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        if (strcmp(argv[next], "--") == 0) {
            next++;
            break;
        }
        if (strcmp(argv[next], "--help") == 0) {
            printf("%s\nRuns PROGRAM and prints, after its own standard error, its counts of the events\n"
                   "(default %s: instructions and cycles), in the check's event syntax.\n",
                   usage,
                   default_events);
            return 0;
        }
        if (strcmp(argv[next], "--events") == 0 && next + 1 < argc) {
            list = argv[next + 1];
            next += 2;
            continue;
        }
        fprintf(stderr, "whole_count: %s: not an option here\n%s\n", argv[next], usage);
        return status_usage;
    }
    if (next >= argc) {
        fprintf(stderr, "whole_count: no program to run\n%s\n", usage);
        return status_usage;
    }
    std::vector<WholeEvent> events;
    std::string why;
    if (!count_events(list, events, why)) {
        fprintf(stderr, "whole_count: --events: %s\n", why.c_str());
        return status_usage;
    }
    int go[2], failed[2];
    if (pipe(go) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
        fprintf(stderr, "whole_count: cannot make a pipe: %s\n", strerror(errno));
        return status_no_child;
    }
    pwMarksMap();
    pwMarksMake(MODEL_MARK_RESET, whole_model_group);
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "whole_count: cannot start %s: %s\n", argv[next], strerror(errno));
        return status_no_child;
    }
    if (child == 0) {
        close(go[1]);
        close(failed[0]);
        count_child(argv + next, go[0], failed[1]);
    }
    close(go[0]);
    close(failed[1]);
    WholeGroup group;
    whole_open_group(child, events, group);
    // A request on no descriptor, which changes nothing: it only makes a
    // watch preloaded into the launcher find the next ioctl now, not inside
    // the model's window at the enable.
    ioctl(-1, PERF_EVENT_IOC_RESET, 0);
    close(go[1]);
    // The exec closed the pipe, or its failure came through it.
    int error = 0;
    ssize_t got;
    while ((got = read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    if (got <= 0) whole_enable_group(group);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    pwMarksGreet();
    pwMarksMake(MODEL_MARK_STOP, whole_model_group);
    if (got <= 0) pwMarksMake(MODEL_MARK_WINDOW, whole_model_group);
    // Closed after the window, which it would only lengthen.
    close(failed[0]);
    whole_disable_group(group);
    if (got > 0) {
        fprintf(stderr, "whole_count: cannot run %s: %s\n", argv[next], strerror(error));
        return status_not_run;
    }
    std::vector<WholeCount> counts = whole_read_group(group);
    whole_close_group(group);
    fprintf(stderr, "%s", whole_format_counts(argv[next], events, counts).c_str());
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
