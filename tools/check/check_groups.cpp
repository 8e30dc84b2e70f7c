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
 * The loop walks a buffer of CHK_LINES lines, CHK_STRIDE bytes apart: a page
 * and a cache line, so that every load lands on a page and a cache set of
 * its own. 8 MiB is more than a Cortex-A72's L2 and its 2016 pages more than
 * its main TLB holds, so the loads miss every cache and TLB on every pass.
 * Each line's word is loaded and a neighbour stored (dirty lines, for the
 * write-back events), and a branch on the word's low bit, random, is
 * mispredicted about half the time. After the walk the pass jumps through
 * CHK_CODE_PAGES pages of code, more than the L1 instruction TLB's 48
 * entries, for the instruction TLB and cache events. The first
 * CHK_FRESH_LINES lines lie on pages nobody has touched, so the first pass
 * takes page faults.
 *
 * CHK_PASSES makes the window long against the kernel's rotation of groups
 * that share the counters (every 4 ms by default, perf_event_mux_interval_ms):
 * only a window of many rotations shows the share a group gets, where a
 * shorter one runs whole or not at all by chance. 4096 passes are about 62
 * million instructions: 62 ms where an instruction takes a nanosecond.
 */
#define CHK_BUFFER_BYTES (8u << 20)
#define CHK_STRIDE 4160u
#define CHK_LINES (CHK_BUFFER_BYTES / CHK_STRIDE)
#define CHK_PASSES 4096
#define CHK_CODE_PAGES 64
#define CHK_FRESH_LINES 16

/*
 * Instructions the loop retires: one to set the pass count; per pass two to
 * start the walk, per line seven (load, store, step, test, branch, count
 * down, loop), one more for a line whose word is even (the branch falls
 * through to an add), a jump per code page, and two to close the pass.
 * Both architectures' loops below have exactly this shape.
 */
#define CHK_SETUP_INSTRUCTIONS 1
#define CHK_PASS_INSTRUCTIONS (2 + 2 + CHK_CODE_PAGES)
#define CHK_LINE_INSTRUCTIONS 7

static_assert(CHK_LINES == 2016, "the walk's size as documented");

/* The record of the recipes' own opens, plus the two times. */
static void chkFillAttr(struct perf_event_attr *attr, const struct peRecipeEvent *event, int leader)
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
static uint32_t chkNextWord(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 16;
}

/* Fills the words the loop loads; the fresh lines stay untouched and read 0. */
static void chkFillBuffer(unsigned char *buffer)
{
    uint32_t state = 12345;
    for (unsigned line = CHK_FRESH_LINES; line < CHK_LINES; line++) {
        uint32_t word = chkNextWord(&state);
        memcpy(buffer + line * CHK_STRIDE, &word, sizeof word);
    }
}

long long chkLoopInstructions(void)
{
    uint32_t state = 12345;
    long long even = CHK_FRESH_LINES;
    for (unsigned line = CHK_FRESH_LINES; line < CHK_LINES; line++)
        if ((chkNextWord(&state) & 1) == 0) even++;
    return CHK_SETUP_INSTRUCTIONS +
           (long long)CHK_PASSES * (CHK_PASS_INSTRUCTIONS + (long long)CHK_LINES * CHK_LINE_INSTRUCTIONS + even);
}

/* One run of the loop over the buffer: the instructions of the shape above. */
static void chkRunLoop(unsigned char *buffer)
{
    unsigned long lines = CHK_LINES;
    unsigned long stride = CHK_STRIDE;
    unsigned long passes = CHK_PASSES;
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
static_assert(CHK_CODE_PAGES == 64, "the loops' .rept count");

static unsigned int chkRawTypeList[CHK_RAW_TYPES];
static int chkRawTypeCount;

void chkSetRawTypes(const unsigned int *types, int count)
{
    chkRawTypeCount = 0;
    for (int i = 0; i < count && chkRawTypeCount < CHK_RAW_TYPES; i++) chkRawTypeList[chkRawTypeCount++] = types[i];
}

/* Whether an event's config is an Arm architecture event number. */
static int chkRawNumbered(unsigned int type)
{
    if (type == PERF_TYPE_RAW) return 1;
    for (int i = 0; i < chkRawTypeCount; i++)
        if (chkRawTypeList[i] == type) return 1;
    return 0;
}

/* Whether an event is the loop table's selector: the same, or the same raw
 * number under an Arm PMU's own type. */
static int chkSameEvent(const struct peRecipeEvent *event, unsigned int type, unsigned int config)
{
    if (event->config != config) return 0;
    return event->type == type || (type == PERF_TYPE_RAW && chkRawNumbered(event->type));
}

int chkIsInstructions(const struct peRecipeEvent *event)
{
    return chkSameEvent(event, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS) ||
           chkSameEvent(event, PERF_TYPE_RAW, 0x08);
}

/*
 * The recipes' selectors that the loop above produces on any core that
 * implements them: every pass retires instructions and takes cycles, in
 * user mode; branches (the walk's loop branch and the jumps through the code
 * pages are taken, and all are immediate branches, which a predictor
 * predicts); fetches its instructions; and loads and stores a word per line.
 * Left out are the events a loop may truly not cause: refills and misses of
 * caches and TLBs, mispredictions, write-backs, invalidations, the page
 * faults (the first pass's are the kernel's to count), and the generic
 * cache references, which x86-64 counts at its last-level cache, where the
 * walk's 2016 lines may never reach.
 */
const struct chkLoopEvent chkLoopEvents[] = {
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
};
const int chkLoopEventCount = (int)(sizeof chkLoopEvents / sizeof chkLoopEvents[0]);

const struct chkLoopEvent *chkLoopProduces(const struct peRecipeEvent *event)
{
    for (int i = 0; i < chkLoopEventCount; i++)
        if (chkSameEvent(event, chkLoopEvents[i].type, chkLoopEvents[i].config)) return &chkLoopEvents[i];
    return nullptr;
}

/*
 * Within the tolerance when the difference, taken in unsigned arithmetic,
 * where it cannot overflow, is at most expected * CHK_TOLERANCE_PERCENT / 100
 * rounded down: a whole difference times 100 is at most the product exactly
 * then. The product is taken by hundreds and the rest, so that it cannot
 * overflow either.
 */
int chkInstructionsSane(long long counted, long long expected)
{
    if (expected < 0) return 0;
    unsigned long long difference = counted > expected ? (unsigned long long)counted - (unsigned long long)expected
                                                       : (unsigned long long)expected - (unsigned long long)counted;
    unsigned long long whole = (unsigned long long)expected;
    unsigned long long allowed = whole / 100 * CHK_TOLERANCE_PERCENT + whole % 100 * CHK_TOLERANCE_PERCENT / 100;
    return difference <= allowed;
}

/*
 * How long an event of the group was on the counters. A group goes on as a
 * whole, so no member ran longer than its leader; a member's own running
 * time can say more, from the kernel's attempts to schedule a group that
 * does not fit (each member's clock starts before the attempt is undone).
 */
static unsigned long long chkGroupRunning(const struct chkGroup *group, int index)
{
    unsigned long long running = group->events[index].running;
    unsigned long long leader = group->events[0].running;
    return running < leader ? running : leader;
}

double chkRunningFraction(const struct chkGroup *group, int index)
{
    unsigned long long window = group->events[0].enabled;
    if (window == 0) return 0.0;
    return (double)chkGroupRunning(group, index) / (double)window;
}

/*
 * What a read count and its times say. The window is the leader's enabled
 * time: the leader is enabled for the window alone, while a member, enabled
 * from its open, is enabled longer than its group ever runs. A group goes
 * onto the counters as a whole, so every member that ran the whole window
 * ran as long as the leader was enabled.
 */
static enum chkVerdict chkVerdictOf(const struct chkGroup *group, int index)
{
    unsigned long long running = chkGroupRunning(group, index);
    if (running == 0) return CHK_NEVER_SCHEDULED;
    if (running < group->events[0].enabled) return CHK_SHARED;
    return group->events[index].count != 0 ? CHK_COUNTS : CHK_COUNTED_NOTHING;
}

/* One request to the leader, as the counter library sends it. */
static int chkRequest(struct chkGroup *group, int fd, unsigned long request, const char *name)
{
    if (ioctl(fd, request, 0) == 0) return 1;
    group->failedRequest = name;
    group->requestError = errno;
    return 0;
}

/* Reads one counter: its count and its two times. A short read is told as
 * one, with its bytes: it sets no errno. */
static void chkRead(int fd, struct chkEvent *event)
{
    uint64_t values[3];
    static_assert(sizeof values == CHK_READ_BYTES, "a count and its two times");
    ssize_t got = read(fd, values, sizeof values);
    if (got != (ssize_t)sizeof values) {
        event->verdict = CHK_NOT_READ;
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

int chkMeasureGroup(const struct peRecipe *recipe, struct chkGroup *group)
{
    return chkMeasureEvents(recipe, PE_RECIPE_EVENTS, group);
}

int chkMeasureEvents(const struct peRecipe *recipe, int count, struct chkGroup *group)
{
    memset(group, 0, sizeof *group);
    group->recipe = recipe;
    group->eventCount = count < 1 ? 1 : count > PE_RECIPE_EVENTS ? PE_RECIPE_EVENTS : count;
    group->refusedAt = -1;
    group->loopInstructions = chkLoopInstructions();
    int fds[PE_RECIPE_EVENTS];
    int opened = 0;
    for (int i = 0; i < group->eventCount; i++) {
        struct chkEvent *event = &group->events[i];
        if (group->refusedAt >= 0) {
            event->verdict = CHK_NOT_OPENED;
            continue;
        }
        struct perf_event_attr attr;
        chkFillAttr(&attr, &recipe->events[i], i == 0);
        int fd = pePerfEventOpen(&attr, 0, -1, i == 0 ? -1 : fds[0], 0);
        if (fd < 0) {
            event->verdict = CHK_REFUSED;
            event->error = errno;
            group->refusedAt = i;
            continue;
        }
        fds[opened++] = fd;
    }

    if (opened > 0) {
        /* A fresh buffer each time, so that the first pass faults again. */
        void *mapping = mmap(nullptr, CHK_BUFFER_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        int window = 0;
        if (mapping != MAP_FAILED) {
            unsigned char *buffer = static_cast<unsigned char *>(mapping);
            chkFillBuffer(buffer);
            if (chkRequest(group, fds[0], PERF_EVENT_IOC_RESET, "reset") &&
                chkRequest(group, fds[0], PERF_EVENT_IOC_ENABLE, "enable")) {
                chkRunLoop(buffer);
                window = chkRequest(group, fds[0], PERF_EVENT_IOC_DISABLE, "disable");
            }
            munmap(mapping, CHK_BUFFER_BYTES);
        } else {
            group->failedRequest = "mmap";
            group->requestError = errno;
        }
        for (int i = 0; i < opened; i++) {
            struct chkEvent *event = &group->events[i];
            if (window)
                chkRead(fds[i], event);
            else {
                event->verdict = CHK_NOT_READ;
                event->error = group->requestError;
            }
            close(fds[i]);
        }
        /* Verdicts once the leader's window is known; an unread leader leaves none. */
        for (int i = 0; i < opened; i++) {
            struct chkEvent *event = &group->events[i];
            if (group->events[0].verdict == CHK_NOT_READ && event->verdict != CHK_NOT_READ) {
                event->verdict = CHK_NOT_READ;
                event->error = group->events[0].error;
                event->shortRead = group->events[0].shortRead;
                event->readBytes = group->events[0].readBytes;
            } else if (event->verdict != CHK_NOT_READ)
                event->verdict = chkVerdictOf(group, i);
        }
    }

    for (int i = 0; i < group->eventCount; i++)
        if (group->events[i].verdict != CHK_COUNTS) return 0;
    return 1;
}
