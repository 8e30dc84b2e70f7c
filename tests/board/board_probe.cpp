/*
 * board_probe: the figures that the board tests' predictions of the
 * programs' instruction counts rest on, measured on the board itself with
 * the suite's own libraries.
 *
 *   board_probe window        instructions retired in an empty counting
 *                             window: what entering and leaving one costs
 *   board_probe init          instructions retired by initialize_matrices,
 *                             counted twice in one process: the first call
 *                             touches the matrices' pages for the first
 *                             time, the second continues rand's sequence,
 *                             as the later runs of a matrix program do
 *   board_probe ones LENGTH   the '1' bytes that flip_branch's fill writes
 *                             into LENGTH bytes from rand's first state
 *   board_probe flip LENGTH REPEATS
 *                             flip_branch's scan (run_the_test) of that
 *                             fill, REPEATS times, in one counting window:
 *                             the program's own loop, shorter, for the
 *                             model's figures of it; prints the '1' bytes
 *                             and the window's instructions
 *   board_probe grid naive|interchange SECONDS
 *                             the matrix programs' kernel (multiply_matrices
 *                             or interchange) on filled matrices in the
 *                             data-access group's window, stopped after
 *                             SECONDS of the clock: the kernel's first rows,
 *                             a part of its minutes long whole, for the
 *                             model's figures per step; prints the window's
 *                             instructions
 *   board_probe hold pinned|flexible
 *                             takes every counter of the processor and keeps
 *                             it until killed, as another user of the PMU
 *                             would: one group for the whole of processor
 *                             0, pinned or flexible, with as many events as
 *                             the kernel lets it hold; it prints "holding N
 *                             counters" once they count
 *   board_probe share PROGRAM [ARG...]
 *                             runs PROGRAM with a flexible group of every
 *                             counter on its process, as a second user
 *                             counting it would, so that the program's own
 *                             groups share the counters with it
 *
 * Each count comes from the native instruction group, opened and read as
 * the programs do. The holder opens its events itself, since the counter
 * library counts its own process only; it needs root (or
 * perf_event_paranoid 0 or below).
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flip_branch.h"
#include "matrix.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"

namespace {

/* The instructions retired while work runs, in a group of its own. */
long long count_instructions(void (*work)(void))
{
    a72MeasureInstructionEvents();
    peStartCounting();
    if (work != nullptr) work();
    peStopCounting();
    return peReadCount(0);
}

/* More events than any PMU the board has counters for: the group stops
 * growing at the first member the kernel refuses, long before this. */
const int hold_limit = 32;

/* The kernel's open call, which libc does not wrap. */
int open_event(perf_event_attr *attr, pid_t pid, int cpu, int group)
{
    return static_cast<int>(syscall(SYS_perf_event_open, attr, pid, cpu, group, 0UL));
}

/* One group of hardware events for pid on cpu, as open_event takes them: a
 * cycles leader, opened disabled, and instruction members added until the
 * kernel refuses one (its group validation answers EINVAL when the PMU has
 * no counter left for it). Enabling the leader then starts them all; the
 * descriptors stay open until the process ends. Returns how many events
 * the group holds, or 0 after saying why it failed. */
int open_full_group(pid_t pid, int cpu, bool pinned)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.disabled = 1;
    attr.pinned = pinned ? 1 : 0;
    int leader = open_event(&attr, pid, cpu, -1);
    if (leader == -1) {
        perror("board_probe: the group's leader");
        return 0;
    }
    int held = 1;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 0;
    attr.pinned = 0;
    while (held < hold_limit && open_event(&attr, pid, cpu, leader) != -1) held++;
    if (ioctl(leader, PERF_EVENT_IOC_ENABLE, 0) == -1) {
        perror("board_probe: enabling the group");
        return 0;
    }
    return held;
}

/* hold: a group for everything processor 0 runs, kept until killed. */
int hold_counters(bool pinned)
{
    int held = open_full_group(-1, 0, pinned);
    if (held == 0) return 1;
    printf("holding %d counters\n", held);
    fflush(stdout);
    for (;;) pause();
}

/* share: runs the program with a flexible group of every counter attached
 * to its process from before its first instruction, as a second user
 * counting the same process does (perf stat -p). The program's own groups
 * then take turns with it on the counters. The program keeps this
 * process's standard output; the holder speaks on standard error only, and
 * ends with the program's status. */
int share_counters(char *program[])
{
    int start[2];
    if (pipe(start) == -1) {
        perror("board_probe: pipe");
        return 1;
    }
    pid_t child = fork();
    if (child == -1) {
        perror("board_probe: fork");
        return 1;
    }
    if (child == 0) {
        /* Waits until the group is on the process, then becomes the program. */
        char go;
        close(start[1]);
        if (read(start[0], &go, 1) != 1) _exit(126);
        close(start[0]);
        execv(program[0], program);
        perror("board_probe: exec");
        _exit(127);
    }
    close(start[0]);
    int held = open_full_group(child, -1, false);
    if (held == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }
    fprintf(stderr, "sharing %d counters with %s\n", held, program[0]);
    if (write(start[1], "g", 1) != 1) {
        perror("board_probe: starting the program");
        kill(child, SIGKILL);
    }
    close(start[1]);
    int status;
    if (waitpid(child, &status, 0) == -1) {
        perror("board_probe: waitpid");
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int usage()
{
    fputs("usage: board_probe window | init | ones LENGTH | flip LENGTH REPEATS | grid naive|interchange SECONDS | "
          "hold pinned | hold flexible | share PROGRAM [ARG...]\n",
          stderr);
    return 2;
}

/* A number of 1 to 1,000,000,000 from text, or 0. */
long probe_number(const char *text)
{
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= 1000000000 ? value : 0;
}

/* The end of grid's window: the kernel runs only loads, stores and
 * arithmetic, no library call, so the handler may use the library. */
void grid_stop(int)
{
    peStopCounting();
    printf("grid %lld\n", peReadCount(0));
    exit(0);
}

/* grid: the kernel from its first row until the alarm ends the window. */
int grid_kernel(const char *kernel, long seconds)
{
    void (*run)(void) = strcmp(kernel, "naive") == 0         ? multiply_matrices
                        : strcmp(kernel, "interchange") == 0 ? interchange
                                                             : nullptr;
    if (run == nullptr || seconds == 0) return usage();
    initialize_matrices();
    a72MeasureDataAccessEvents();
    signal(SIGALRM, grid_stop);
    alarm(static_cast<unsigned>(seconds));
    peStartCounting();
    run();
    peStopCounting();
    fputs("board_probe: the kernel ended before the alarm\n", stderr);
    return 1;
}

/* flip_branch's fill of length bytes and its '1' bytes, or null after
 * saying why. */
char *flip_fill(long length, long *ones)
{
    char *array = static_cast<char *>(malloc(length));
    if (array == nullptr) {
        fprintf(stderr, "board_probe: cannot allocate %ld bytes\n", length);
        return nullptr;
    }
    initialize_test_array(static_cast<int>(length), array, 0, 0);
    *ones = 0;
    for (long i = 0; i < length; i++) *ones += array[i] == '1';
    return array;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && strcmp(argv[1], "window") == 0) {
        printf("window %lld\n", count_instructions(nullptr));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "init") == 0) {
        long long first = count_instructions(initialize_matrices);
        long long second = count_instructions(initialize_matrices);
        printf("init %lld %lld\n", first, second);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "ones") == 0) {
        long length = probe_number(argv[2]), ones;
        if (length == 0) return usage();
        if (flip_fill(length, &ones) == nullptr) return 1;
        printf("ones %ld\n", ones);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "flip") == 0) {
        long length = probe_number(argv[2]), repeats = probe_number(argv[3]), ones;
        if (length == 0 || repeats == 0) return usage();
        char *array = flip_fill(length, &ones);
        if (array == nullptr) return 1;
        a72MeasureInstructionEvents();
        peStartCounting();
        run_the_test(static_cast<int>(repeats), static_cast<int>(length), array);
        peStopCounting();
        printf("flip %ld %lld\n", ones, peReadCount(0));
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "grid") == 0) return grid_kernel(argv[2], probe_number(argv[3]));
    if (argc == 3 && strcmp(argv[1], "hold") == 0) {
        if (strcmp(argv[2], "pinned") == 0) return hold_counters(true);
        if (strcmp(argv[2], "flexible") == 0) return hold_counters(false);
    }
    if (argc >= 3 && strcmp(argv[1], "share") == 0) return share_counters(argv + 2);
    return usage();
}
