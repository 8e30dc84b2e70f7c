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
 *                             model's figures per step, on a stack of its
 *                             own placed clear of the kernel's code in the
 *                             L1D; prints the window's instructions and the
 *                             physical frames of the matrices, the kernel's
 *                             frame and its code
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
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

/* The L1D's 256 sets: 32 KiB of 64-byte lines in 2 ways, indexed by
 * physical address, the page offset's 64 lines above the frame's two
 * lowest bits (its colour). */
constexpr unsigned grid_sets = 256;

/* grid_frame_of returns the physical frame number of the page holding
 * address, from /proc/self/pagemap (map), or 0 where the page is not
 * present or the process may not see frames (without CAP_SYS_ADMIN). */
uint64_t grid_frame_of(int map, uintptr_t address)
{
    uint64_t entry = 0;
    if (pread(map, &entry, sizeof entry, static_cast<off_t>(address / 4096) * 8) != sizeof entry) return 0;
    return entry >> 63 ? entry & ((uint64_t{1} << 55) - 1) : 0;
}

unsigned grid_set(int map, uintptr_t address)
{
    return static_cast<unsigned>(grid_frame_of(map, address) % (grid_sets / 64) * 64 + address / 64 % 64);
}

/* grid_frames prints "frames WHEN NAME ADDRESS BYTES FRAME..." for bytes
 * from start: its address, its length and the physical frame number of
 * each of its pages (0 where none is seen). The model's caches are indexed by physical
 * address, so the tests derive their allowances from where the kernel put
 * the matrices, the kernel's code and its stack frame. */
void grid_frames(int map, const char *when, const char *name, const void *start, size_t bytes)
{
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    printf("frames %s %s %#lx %zu", when, name, static_cast<unsigned long>(first), bytes);
    for (uintptr_t page = first / 4096; page <= (first + bytes - 1) / 4096; page++)
        printf(" %llx", static_cast<unsigned long long>(grid_frame_of(map, page * 4096)));
    putchar('\n');
}

void grid_matrices_frames(const char *when)
{
    int map = open("/proc/self/pagemap", O_RDONLY);
    grid_frames(map, when, "a", matrix_a, sizeof matrix_a);
    grid_frames(map, when, "b", matrix_b, sizeof matrix_b);
    grid_frames(map, when, "r", matrix_r, sizeof matrix_r);
    close(map);
}

/* The kernel's own stack. Every inner step reads the kernel's frame (its
 * -O0 locals, under 64 bytes) and its code's literal pool (the matrices'
 * addresses); were their lines in one set of the 2-way L1D, every line of
 * A, B or R passing through that set would evict one of them, and the
 * misses per step would no longer be the loops' own (0.015 more in the
 * naive product, 0.044 in the interchanged one, where the random offset of
 * the process's stack put them so: 1 placement in 256). The kernel runs
 * on this stack with its frame in a line that shares no set with the
 * first grid_code_bytes of its code, which hold all of either kernel. */
constexpr size_t grid_stack_bytes = 65536, grid_code_bytes = 512;
alignas(64) char grid_stack[grid_stack_bytes];
ucontext_t grid_caller, grid_callee;

/* grid_stack_top returns the highest line-aligned top of grid_stack whose
 * line below shares no L1D set with the code from run, after printing
 * the frames of that line and of the code; null if no top in its upper
 * half does. */
char *grid_stack_top(void (*run)(void))
{
    memset(grid_stack, 1, sizeof grid_stack); /* its pages, present */
    int map = open("/proc/self/pagemap", O_RDONLY);
    uintptr_t code = reinterpret_cast<uintptr_t>(run) / 64 * 64;
    bool code_set[grid_sets] = {};
    for (uintptr_t line = code; line < code + grid_code_bytes; line += 64) code_set[grid_set(map, line)] = true;
    char *top = grid_stack + grid_stack_bytes;
    while (top > grid_stack + grid_stack_bytes / 2 && code_set[grid_set(map, reinterpret_cast<uintptr_t>(top) - 64)])
        top -= 64;
    grid_frames(map, "start", "frame", top - 64, 64);
    grid_frames(map, "start", "code", reinterpret_cast<const void *>(code), grid_code_bytes);
    close(map);
    return top > grid_stack + grid_stack_bytes / 2 ? top : nullptr;
}

/* The end of grid's window: the kernel runs only loads, stores and
 * arithmetic, no library call, so the handler may use the library. */
void grid_stop(int)
{
    peStopCounting();
    printf("grid %lld\n", peReadCount(0));
    grid_matrices_frames("end");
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
    grid_matrices_frames("start");
    char *top = grid_stack_top(run);
    if (top == nullptr) {
        fputs("board_probe: no line of its stack clear of the kernel's code\n", stderr);
        return 1;
    }
    getcontext(&grid_callee);
    grid_callee.uc_stack.ss_sp = grid_stack;
    grid_callee.uc_stack.ss_size = static_cast<size_t>(top - grid_stack);
    grid_callee.uc_link = &grid_caller;
    makecontext(&grid_callee, run, 0);
    a72MeasureDataAccessEvents();
    signal(SIGALRM, grid_stop);
    alarm(static_cast<unsigned>(seconds));
    peStartCounting();
    swapcontext(&grid_caller, &grid_callee);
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
