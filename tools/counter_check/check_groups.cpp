/*
 * check_groups: opens each recipe's group with enabled and running times,
 * through the counter library's pePerfEventOpen as the programs' groups are
 * opened, counts the check's loop in one window, and tells what every
 * counter did.
 */
#include "check_groups.h"
#include "pe_assist.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

/*
 * The loop walks a buffer of CHECK_LINES lines, CHECK_STRIDE bytes apart: a page
 * and a cache line, so that every load lands on a page and a cache set of
 * its own. 8 MiB is more than a Cortex-A72's L2 and its 2016 pages more than
 * its main TLB holds, so the loads miss every cache and TLB on every pass.
 * Each line's word is loaded and a neighbour stored (dirty lines, for the
 * write-back events), and a branch on the word's low bit, random, is
 * mispredicted about half the time. After the walk the pass jumps through
 * CHECK_CODE_PAGES pages of code, more than the L1 instruction TLB's 48
 * entries, for the instruction TLB and cache events. The first
 * CHECK_FRESH_LINES lines lie on pages nobody has touched, so the first pass
 * takes page faults.
 *
 * CHECK_PASSES makes the window long against the kernel's rotation of groups
 * that share the counters (every 4 ms by default, perf_event_mux_interval_ms):
 * only a window of many rotations shows the share a group gets, where a
 * shorter one runs whole or not at all by chance. 4096 passes are about 62
 * million instructions: 62 ms where an instruction takes a nanosecond.
 */
#define CHECK_BUFFER_BYTES (8u << 20)
#define CHECK_STRIDE 4160u
#define CHECK_LINES (CHECK_BUFFER_BYTES / CHECK_STRIDE)
#define CHECK_PASSES 4096
#define CHECK_CODE_PAGES 64
#define CHECK_FRESH_LINES 16

/*
 * Instructions the loop retires: one to set the pass count; per pass two to
 * start the walk, per line seven (load, store, step, test, branch, count
 * down, loop), one more for a line whose word is even (the branch falls
 * through to an add), a jump per code page, and two to close the pass.
 * Both architectures' loops below have exactly this shape.
 */
#define CHECK_SETUP_INSTRUCTIONS 1
#define CHECK_PASS_INSTRUCTIONS (2 + 2 + CHECK_CODE_PAGES)
#define CHECK_LINE_INSTRUCTIONS 7

static_assert(CHECK_LINES == 2016, "the walk's size as documented");

/* The record of the recipes' own opens, plus the two times. */
static void check_fill_attr(struct perf_event_attr *attr, const struct peRecipeEvent *event, int leader)
{
    memset(attr, 0, sizeof *attr);
    attr->type = event->type;
    attr->size = PERF_ATTR_SIZE_VER5;
    attr->config = event->config;
    attr->read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    attr->disabled = leader ? 1 : 0;
    attr->exclude_kernel = 1;
    attr->exclude_hv = 1;
}

/* The fixed pseudo-random word of a line that is not fresh: the same every run. */
static uint32_t check_next_word(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 16;
}

/* Fills the words the loop loads; the fresh lines stay untouched and read 0. */
static void check_fill_buffer(unsigned char *buffer)
{
    uint32_t state = 12345;
    for (unsigned line = CHECK_FRESH_LINES; line < CHECK_LINES; line++) {
        uint32_t word = check_next_word(&state);
        memcpy(buffer + line * CHECK_STRIDE, &word, sizeof word);
    }
}

long long check_loop_instructions(void)
{
    uint32_t state = 12345;
    long long even = CHECK_FRESH_LINES;
    for (unsigned line = CHECK_FRESH_LINES; line < CHECK_LINES; line++)
        if ((check_next_word(&state) & 1) == 0) even++;
    return CHECK_SETUP_INSTRUCTIONS +
           (long long)CHECK_PASSES *
               (CHECK_PASS_INSTRUCTIONS + (long long)CHECK_LINES * CHECK_LINE_INSTRUCTIONS + even);
}

/* One run of the loop over the buffer: the instructions of the shape above. */
static void check_run_loop(unsigned char *buffer)
{
    unsigned long lines = CHECK_LINES;
    unsigned long stride = CHECK_STRIDE;
    unsigned long passes = CHECK_PASSES;
#if defined(__arm__)
    __asm__ volatile("    mov r5, %[passes]\n"
                     "1:  mov r1, %[base]\n"
                     "    mov r0, %[lines]\n"
                     "2:  ldr r3, [r1]\n"
                     "    str r3, [r1, #4]\n"
                     "    add r1, r1, %[stride]\n"
                     "    tst r3, #1\n"
                     "    bne 3f\n"
                     "    add r4, r4, #1\n"
                     "3:  subs r0, r0, #1\n"
                     "    bne 2b\n"
                     "    .rept 64\n"
                     "    b 4f\n"
                     "    .balign 4096\n"
                     "4:\n"
                     "    .endr\n"
                     "    subs r5, r5, #1\n"
                     "    bne 1b\n"
                     :
                     : [passes] "r"(passes), [base] "r"(buffer), [lines] "r"(lines), [stride] "r"(stride)
                     : "r0", "r1", "r3", "r4", "r5", "cc", "memory");
#elif defined(__x86_64__)
    __asm__ volatile("    mov %[passes], %%r8\n"
                     "1:  mov %[base], %%rsi\n"
                     "    mov %[lines], %%rdi\n"
                     "2:  mov (%%rsi), %%eax\n"
                     "    mov %%eax, 4(%%rsi)\n"
                     "    add %[stride], %%rsi\n"
                     "    test $1, %%eax\n"
                     "    jne 3f\n"
                     "    inc %%ecx\n"
                     "3:  dec %%rdi\n"
                     "    jne 2b\n"
                     "    .rept 64\n"
                     "    jmp 4f\n"
                     "    .balign 4096\n"
                     "4:\n"
                     "    .endr\n"
                     "    dec %%r8\n"
                     "    jne 1b\n"
                     :
                     : [passes] "r"(passes), [base] "r"(buffer), [lines] "r"(lines), [stride] "r"(stride)
                     : "rax", "rcx", "rsi", "rdi", "r8", "cc", "memory");
#else
#error "the check's loop is written for 32-bit Arm and x86-64"
#endif
}
static_assert(CHECK_CODE_PAGES == 64, "the loops' .rept count");

static unsigned int check_raw_type_list[CHECK_RAW_TYPES];
static int check_raw_type_count;

void check_set_raw_types(const unsigned int *types, int count)
{
    check_raw_type_count = 0;
    for (int i = 0; i < count && check_raw_type_count < CHECK_RAW_TYPES; i++)
        check_raw_type_list[check_raw_type_count++] = types[i];
}

/* Whether an event's config is an Arm architecture event number. */
static int check_raw_numbered(unsigned int type)
{
    if (type == PERF_TYPE_RAW) return 1;
    for (int i = 0; i < check_raw_type_count; i++)
        if (check_raw_type_list[i] == type) return 1;
    return 0;
}

/* Whether an event is the loop table's selector: the same, or the same raw
 * number under an Arm PMU's own type. */
static int check_same_event(const struct peRecipeEvent *event, unsigned int type, unsigned int config)
{
    if (event->config != config) return 0;
    return event->type == type || (type == PERF_TYPE_RAW && check_raw_numbered(event->type));
}

int check_is_instructions(const struct peRecipeEvent *event)
{
    return check_same_event(event, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS) ||
           check_same_event(event, PERF_TYPE_RAW, 0x08);
}

/*
 * The selectors, the recipes' and the common events a PMU lists by name,
 * that the loop above produces on any core that implements them: every pass
 * retires instructions and takes cycles, in user mode; branches (the walk's
 * loop branch and the jumps through the code pages are taken, writing the
 * program counter, and all are immediate branches, which a predictor
 * predicts); fetches its instructions; and loads and stores a word per line.
 * Left out are the events a loop may truly not cause: refills and misses of
 * caches and TLBs, mispredictions, write-backs, invalidations, the page
 * faults (the first pass's are the kernel's to count), and the generic
 * cache references, which x86-64 counts at its last-level cache, where the
 * walk's 2016 lines may never reach.
 */
const struct CheckLoopEvent check_loop_events[] = {
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, "which retires instructions"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES, "which takes cycles"},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_INSTRUCTIONS, "which branches"},
    {PERF_TYPE_HW_CACHE,
     PERF_COUNT_HW_CACHE_L1I | PERF_COUNT_HW_CACHE_OP_READ << 8 | PERF_COUNT_HW_CACHE_RESULT_ACCESS << 16,
     "which fetches instructions"},
    {PERF_TYPE_RAW, 0x08, "which retires instructions"},               /* INST_RETIRED */
    {PERF_TYPE_RAW, 0x11, "which takes cycles"},                       /* CPU_CYCLES */
    {PERF_TYPE_RAW, 0x1B, "which executes instructions"},              /* INST_SPEC */
    {PERF_TYPE_RAW, 0x76, "whose branches write the program counter"}, /* PC_WRITE_SPEC */
    {PERF_TYPE_RAW, 0x12, "which executes immediate branches"},        /* BR_PRED */
    {PERF_TYPE_RAW, 0x04, "which loads and stores"},                   /* L1D_CACHE */
    {PERF_TYPE_RAW, 0x06, "which loads"},                              /* LD_RETIRED */
    {PERF_TYPE_RAW, 0x07, "which stores"},                             /* ST_RETIRED */
    {PERF_TYPE_RAW, 0x0C, "whose branches write the program counter"}, /* PC_WRITE_RETIRED */
    {PERF_TYPE_RAW, 0x0D, "which retires immediate branches"},         /* BR_IMMED_RETIRED */
    {PERF_TYPE_RAW, 0x13, "which loads and stores"},                   /* MEM_ACCESS */
    {PERF_TYPE_RAW, 0x14, "which fetches instructions"},               /* L1I_CACHE */
};
const int check_loop_event_count = (int)(sizeof check_loop_events / sizeof check_loop_events[0]);

const struct CheckLoopEvent *check_loop_produces(const struct peRecipeEvent *event)
{
    for (int i = 0; i < check_loop_event_count; i++)
        if (check_same_event(event, check_loop_events[i].type, check_loop_events[i].config))
            return &check_loop_events[i];
    return nullptr;
}

/*
 * Within the tolerance when the difference, taken in unsigned arithmetic,
 * where it cannot overflow, is at most expected * CHECK_TOLERANCE_PERCENT / 100
 * rounded down: a whole difference times 100 is at most the product exactly
 * then. The product is taken by hundreds and the rest, so that it cannot
 * overflow either.
 */
int check_within_tolerance(long long counted, long long expected)
{
    if (expected < 0) return 0;
    unsigned long long difference = counted > expected ? (unsigned long long)counted - (unsigned long long)expected
                                                       : (unsigned long long)expected - (unsigned long long)counted;
    unsigned long long whole = (unsigned long long)expected;
    unsigned long long allowed = whole / 100 * CHECK_TOLERANCE_PERCENT + whole % 100 * CHECK_TOLERANCE_PERCENT / 100;
    return difference <= allowed;
}

/*
 * How long an event of the group was on the counters. A group goes on as a
 * whole, so no member ran longer than its leader; a member's own running
 * time can say more, from the kernel's attempts to schedule a group that
 * does not fit (each member's clock starts before the attempt is undone).
 */
static unsigned long long check_group_running(const struct CheckGroup *group, int index)
{
    unsigned long long running = group->events[index].running;
    unsigned long long leader = group->events[0].running;
    return running < leader ? running : leader;
}

double check_running_fraction(const struct CheckGroup *group, int index)
{
    unsigned long long window = group->events[0].enabled;
    if (window == 0) return 0.0;
    return (double)check_group_running(group, index) / (double)window;
}

/*
 * What a read count and its times say. The window is the leader's enabled
 * time: the leader is enabled for the window alone, while a member, enabled
 * from its open, is enabled longer than its group ever runs. A group goes
 * onto the counters as a whole, so every member that ran the whole window
 * ran as long as the leader was enabled.
 */
static enum CheckVerdict check_verdict_of(const struct CheckGroup *group, int index)
{
    unsigned long long running = check_group_running(group, index);
    if (running == 0) return CHECK_NEVER_SCHEDULED;
    if (running < group->events[0].enabled) return CHECK_SHARED;
    return group->events[index].count != 0 ? CHECK_COUNTS : CHECK_COUNTED_NOTHING;
}

/* One request to the leader, as the counter library sends it. */
static int check_request(struct CheckGroup *group, int fd, unsigned long request, const char *name)
{
    if (ioctl(fd, request, 0) == 0) return 1;
    group->failedRequest = name;
    group->requestError = errno;
    return 0;
}

/* Reads one counter: its count and its two times. A short read is told as
 * one, with its bytes: it sets no errno. */
static void check_read_counter(int fd, struct CheckEvent *event)
{
    uint64_t values[3];
    static_assert(sizeof values == CHECK_READ_BYTES, "a count and its two times");
    ssize_t got = read(fd, values, sizeof values);
    if (got != (ssize_t)sizeof values) {
        event->verdict = CHECK_NOT_READ;
        if (got < 0)
            event->error = errno;
        else {
            event->shortRead = 1;
            event->readBytes = got;
        }
        return;
    }
    event->count = (long long)values[0];
    event->enabled = values[1];
    event->running = values[2];
}

int check_measure_group(const struct peRecipe *recipe, struct CheckGroup *group)
{
    return check_measure_events(recipe, PE_RECIPE_EVENTS, group);
}

int check_measure_events(const struct peRecipe *recipe, int count, struct CheckGroup *group)
{
    memset(group, 0, sizeof *group);
    group->recipe = recipe;
    group->eventCount = count < 1 ? 1 : count > PE_RECIPE_EVENTS ? PE_RECIPE_EVENTS : count;
    group->refusedAt = -1;
    group->loopInstructions = check_loop_instructions();
    int fds[PE_RECIPE_EVENTS];
    int opened = 0;
    for (int i = 0; i < group->eventCount; i++) {
        struct CheckEvent *event = &group->events[i];
        if (group->refusedAt >= 0) {
            event->verdict = CHECK_NOT_OPENED;
            continue;
        }
        struct perf_event_attr attr;
        check_fill_attr(&attr, &recipe->events[i], i == 0);
        int fd = pePerfEventOpen(&attr, 0, -1, i == 0 ? -1 : fds[0], 0);
        if (fd < 0) {
            event->verdict = CHECK_REFUSED;
            event->error = errno;
            group->refusedAt = i;
            continue;
        }
        fds[opened++] = fd;
    }

    if (opened > 0) {
        /* A fresh buffer each time, so that the first pass faults again. */
        void *mapping = mmap(nullptr, CHECK_BUFFER_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        int window = 0;
        if (mapping != MAP_FAILED) {
            unsigned char *buffer = static_cast<unsigned char *>(mapping);
            check_fill_buffer(buffer);
            if (check_request(group, fds[0], PERF_EVENT_IOC_RESET, "reset") &&
                check_request(group, fds[0], PERF_EVENT_IOC_ENABLE, "enable")) {
                check_run_loop(buffer);
                window = check_request(group, fds[0], PERF_EVENT_IOC_DISABLE, "disable");
            }
            munmap(mapping, CHECK_BUFFER_BYTES);
        } else {
            group->failedRequest = "mmap";
            group->requestError = errno;
        }
        for (int i = 0; i < opened; i++) {
            struct CheckEvent *event = &group->events[i];
            if (window)
                check_read_counter(fds[i], event);
            else {
                event->verdict = CHECK_NOT_READ;
                event->error = group->requestError;
            }
            close(fds[i]);
        }
        /* Verdicts once the leader's window is known; an unread leader leaves none. */
        for (int i = 0; i < opened; i++) {
            struct CheckEvent *event = &group->events[i];
            if (group->events[0].verdict == CHECK_NOT_READ && event->verdict != CHECK_NOT_READ) {
                event->verdict = CHECK_NOT_READ;
                event->error = group->events[0].error;
                event->shortRead = group->events[0].shortRead;
                event->readBytes = group->events[0].readBytes;
            } else if (event->verdict != CHECK_NOT_READ)
                event->verdict = check_verdict_of(group, i);
        }
    }

    for (int i = 0; i < group->eventCount; i++)
        if (group->events[i].verdict != CHECK_COUNTS) return 0;
    return 1;
}
