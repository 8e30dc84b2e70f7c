/*
 * pe_assist: the process's one perf_event group, the derived metrics, the
 * generic recipes and the processor-time clock. Its pePerfEventOpen is the
 * suite's one call of the kernel's perf_event_open; the requests and reads
 * on the descriptors it gives are made here for the programs' group and by
 * the pre-flight check for its own groups.
 */
#include "pe_assist.h"
#include "pe_recipes.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A group holds the leader and at most five members, as many as a recipe has. */
#define PE_MAX_EVENTS 6
static_assert(PE_MAX_EVENTS == PE_RECIPE_EVENTS, "a recipe fills a group");

/* The attribute record in the 112-byte layout the kernel has accepted since
 * its fifth revision; the fields the suite writes all lie inside it. */
static_assert(PERF_ATTR_SIZE_VER5 == 112, "attribute record of 112 bytes");
static_assert(sizeof(perf_event_attr) >= PERF_ATTR_SIZE_VER5, "record holds 112 bytes");

static int peNumberOfGroups = 0;
static int peNumberOfEvents = 0;
static int peLeaderDefined = 0;
static pid_t pePID = 0;
static int peCPU = -1;
static unsigned int peFlags = 0;
static int peGroupFD = 0;
static int peEventFD[PE_MAX_EVENTS] = {0, 0, 0, 0, 0, 0};
static struct perf_event_attr peAttr;
static int peEventIndex = 0;

static double starting_clock_time = 0.0;

int pePerfEventOpen(struct perf_event_attr *attr, pid_t pid, int cpu, int groupFd, unsigned long flags)
{
    return (int)syscall(SYS_perf_event_open, attr, pid, cpu, groupFd, flags);
}

/* Clear the record and fill the fields the suite sets. Only the leader is
 * opened disabled: members follow it, so enabling the leader alone starts
 * the whole group. Kernel and hypervisor are excluded: user mode only. */
static void peFillAttr(unsigned int type, unsigned int config, int leader)
{
    memset(&peAttr, 0, sizeof peAttr);
    peAttr.type = type;
    peAttr.size = PERF_ATTR_SIZE_VER5;
    peAttr.config = config;
    peAttr.disabled = leader ? 1 : 0;
    peAttr.exclude_kernel = 1;
    peAttr.exclude_hv = 1;
}

/* A refused request: the system's error line, then the operation's text. */
static int peReportFailure(const char *operation, const char *text)
{
    perror(operation);
    fputs(text, stderr);
    return 0;
}

/* Report a request that cannot be made because no counter is open where it
 * would go: descriptor 0 in an empty slot is standard input, not a counter. */
static int peRefuseNoCounter(const char *operation, const char *text)
{
    errno = EBADF;
    return peReportFailure(operation, text);
}

/* One control request, reported as the operation's failure if refused. */
static int peRequest(int fd, unsigned long request, const char *operation, const char *text)
{
    if (ioctl(fd, request, 0) < 0) return peReportFailure(operation, text);
    return 1;
}

int peInitialize(void)
{
    peNumberOfGroups = 0;
    peNumberOfEvents = 0;
    peLeaderDefined = 0;
    pePID = 0;
    peCPU = -1;
    peFlags = 0;
    peGroupFD = 0;
    for (int i = 0; i < PE_MAX_EVENTS; i++) peEventFD[i] = 0;
    peEventIndex = 0;
    return 1;
}

int peMakeGroup(int numberOfEvents, int pid, int cpu, unsigned int flags)
{
    if (peNumberOfGroups > 0) {
        fputs("Too many groups\n", stderr);
        return 0;
    }
    if (numberOfEvents > PE_MAX_EVENTS) {
        fputs("Too many events requested for group", stderr);
        return 0;
    }
    peNumberOfGroups++;
    peNumberOfEvents = numberOfEvents;
    peEventIndex = 0;
    peLeaderDefined = 0;
    pePID = pid;
    peCPU = cpu;
    peFlags = flags;
    return 1;
}

int peAddLeader(unsigned int type, unsigned int config)
{
    if (peNumberOfGroups == 0) {
        fputs("No group defined (peAddLeader)\n", stderr);
        return 0;
    }
    if (peLeaderDefined != 0) {
        fputs("Group event leader already defined", stderr);
        return 0;
    }
    if (peEventIndex >= peNumberOfEvents) {
        fputs("Too many events (peAddLeader)\n", stderr);
        return 0;
    }
    peFillAttr(type, config, 1);
    peGroupFD = pePerfEventOpen(&peAttr, pePID, peCPU, -1, peFlags);
    if (peGroupFD == -1) {
        perror("peAddLeader");
        fprintf(stderr, "Error opening leader %llx\n", (unsigned long long)peAttr.config);
        exit(1);
    }
    peEventFD[peEventIndex] = peGroupFD;
    peEventIndex++;
    peLeaderDefined = 1;
    return 1;
}

int peAddEvent(unsigned int type, unsigned int config)
{
    if (peNumberOfGroups == 0) {
        fputs("No group defined (peAddEvent)\n", stderr);
        return 0;
    }
    if (peLeaderDefined == 0) {
        fputs("Event leader not defined for event group", stderr);
        return 0;
    }
    if (peEventIndex >= peNumberOfEvents) {
        fputs("Too many events (peAddEvent)\n", stderr);
        return 0;
    }
    peFillAttr(type, config, 0);
    int fd = pePerfEventOpen(&peAttr, pePID, peCPU, peGroupFD, peFlags);
    if (fd == -1) {
        perror("peAddEvent");
        fprintf(stderr, "Error opening event %llx\n", (unsigned long long)peAttr.config);
        exit(1);
    }
    peEventFD[peEventIndex] = fd;
    peEventIndex++;
    return 1;
}

/* Reset, then enable, the leader: the whole group starts from the same
 * moment. The reset names the leader alone and clears only its count. */
int peStartCounting(void)
{
    if (!peLeaderDefined) return peRefuseNoCounter("peStartCounting", "Error when resetting event counters\n");
    if (!peRequest(peGroupFD, PERF_EVENT_IOC_RESET, "peStartCounting", "Error when resetting event counters\n"))
        return 0;
    return peRequest(peGroupFD, PERF_EVENT_IOC_ENABLE, "peStartCounting", "Error when starting event counters\n");
}

int peStartEvent(int eventIndex)
{
    if (eventIndex < 0 || eventIndex >= peEventIndex) {
        fprintf(stderr, "Invalid event index %d (peStartEvent)\n", eventIndex);
        return 0;
    }
    int fd = peEventFD[eventIndex];
    if (!peRequest(fd, PERF_EVENT_IOC_RESET, "peStartEvent", "Error when resetting event counter\n")) return 0;
    return peRequest(fd, PERF_EVENT_IOC_ENABLE, "peStartEvent", "Error when starting event counter\n");
}

int peStopCounting(void)
{
    if (!peLeaderDefined) return peRefuseNoCounter("peStopCounting", "Error when stopping event counters\n");
    return peRequest(peGroupFD, PERF_EVENT_IOC_DISABLE, "peStopCounting", "Error when stopping event counters\n");
}

int peResetCounters(void)
{
    if (!peLeaderDefined) return peRefuseNoCounter("peResetCounters", "Error when resetting event counters\n");
    return peRequest(peGroupFD, PERF_EVENT_IOC_RESET, "peResetCounters", "Error when resetting event counters\n");
}

long long peReadCount(int eventIndex)
{
    if (eventIndex < 0 || eventIndex >= peNumberOfEvents) {
        fprintf(stderr, "Invalid event index %d (pePrintCount)\n", eventIndex);
        return 0;
    }
    /* An index below the capacity whose counter was never opened names no
     * descriptor; reading its slot would read standard input. With
     * read_format 0 the kernel delivers exactly the 8-byte count, so a
     * shorter read carries no count and fails like a refused one. */
    int64_t count;
    ssize_t got;
    if (eventIndex >= peEventIndex) {
        got = -1;
        errno = EBADF;
    } else {
        got = read(peEventFD[eventIndex], &count, sizeof count);
        if (got >= 0 && got < (ssize_t)sizeof count) errno = EIO;
    }
    if (got < (ssize_t)sizeof count) {
        perror("peReadCount");
        fprintf(stderr, "Error when reading event count %d\n", eventIndex);
        return 0;
    }
    return (long long)count;
}

void pePrintCount(FILE *stream, int eventIndex, const char *label)
{
    setlocale(LC_NUMERIC, "");
    long long count = peReadCount(eventIndex);
    fprintf(stream, "%s%'lld\n", label, count);
}

double peEventRatio(long long numerator, long long denominator)
{
    if (denominator == 0) return -1.0;
    return (double)numerator / (double)denominator;
}

/* The quotient is rounded to a double before it is scaled, so 161 events in
 * 5 instructions give 32200.000000000004, not 32200. */
double peEventPTI(long long eventCount, long long instructionCount)
{
    if (instructionCount == 0) return -1.0;
    double quotient = (double)eventCount / (double)instructionCount;
    return quotient * 1000.0;
}

/*
 * Generic recipes. Each is a table of six events, the leader first, with the
 * message written when that add fails, and the table of its report's lines;
 * peMeasureRecipe opens the events in order, pePrintReport writes the lines.
 */

/* A hardware-cache config: cache id + operation * 256 + result * 65536. */
static constexpr unsigned int peCacheRead(unsigned int cache, unsigned int result)
{
    return cache + PERF_COUNT_HW_CACHE_OP_READ * 256u + result * 65536u;
}

/* The number of lines of a report table. */
#define PE_LINES(report) ((int)(sizeof(report) / sizeof((report)[0])))

static const struct peReportLine peInstructionReport[] = {
    {"Instructions:   %'lld\n", PE_COUNT, 0, 0},
    {"CPU cycles:     %'lld\n", PE_COUNT, 1, 0},
    {"Branches:       %'lld\n", PE_COUNT, 2, 0},
    {"Branch misses:  %'lld\n", PE_COUNT, 3, 0},
    {"I-cache reads:  %'lld\n", PE_COUNT, 4, 0},
    {"I-cache misses: %'lld\n", PE_COUNT, 5, 0},
    {"Instructions per cycle:  %4.3f\n", PE_RATIO, 0, 1},
    {"Branches per 1000 (PTI): %5.3f\n", PE_PTI, 2, 0},
    {"Branch mispredict ratio: %4.3f\n", PE_RATIO, 3, 2},
    {"L1 I-cache reads (PTI):  %5.3f\n", PE_PTI, 4, 0},
    {"L1 I-cache miss ratio:   %4.3f\n", PE_RATIO, 5, 4},
};

static const struct peReportLine peDataAccessReport[] = {
    {"Instructions:      %'lld\n", PE_COUNT, 0, 0},
    {"Page faults:       %'lld\n", PE_COUNT, 1, 0},
    {"L1 D-cache reads:  %'lld\n", PE_COUNT, 2, 0},
    {"L1 D-cache misses: %'lld\n", PE_COUNT, 3, 0},
    {"L2 cache reads:    %'lld\n", PE_COUNT, 4, 0},
    {"L2 cache misses:   %'lld\n", PE_COUNT, 5, 0},
    {"Page faults (PTI):       %5.3f\n", PE_PTI, 1, 0},
    {"L1 D-cache reads (PTI):  %5.3f\n", PE_PTI, 2, 0},
    {"L1 D-cache miss ratio:   %4.3f\n", PE_RATIO, 3, 2},
    {"L2 cache reads (PTI):    %5.3f\n", PE_PTI, 4, 0},
    {"L2 cache miss ratio:     %4.3f\n", PE_RATIO, 5, 4},
};

extern "C" const struct peRecipe peInstructionRecipe = {
    "generic instruction",
    "peMeasureInstructionEvents",
    "Couldn't make event group (main)\n",
    {
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_INSTRUCTIONS,
         "instructions",
         "Couldn't add event group leader (instructions)\n"},
        {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES, "cpu cycles", "Couldn't add event to the group (cpu cycles)\n"},
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_BRANCH_INSTRUCTIONS,
         "branches",
         "Couldn't add event to the group (branches)\n"},
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_BRANCH_MISSES,
         "branch misses",
         "Couldn't add event to the group (branch misses)\n"},
        {PERF_TYPE_HW_CACHE,
         peCacheRead(PERF_COUNT_HW_CACHE_L1I, PERF_COUNT_HW_CACHE_RESULT_ACCESS),
         "i-cache reads",
         "Couldn't add event to the group (i-cache reads)\n"},
        {PERF_TYPE_HW_CACHE,
         peCacheRead(PERF_COUNT_HW_CACHE_L1I, PERF_COUNT_HW_CACHE_RESULT_MISS),
         "i-cache misses",
         "Couldn't add event to the group (i-cache misses)\n"},
    },
    peInstructionReport,
    PE_LINES(peInstructionReport),
};

extern "C" const struct peRecipe peDataAccessRecipe = {
    "generic data access",
    "peMeasureDataAccessEvents",
    "Couldn't make event group (main)\n",
    {
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_INSTRUCTIONS,
         "instructions",
         "Couldn't add event group leader (instructions)\n"},
        {PERF_TYPE_SOFTWARE,
         PERF_COUNT_SW_PAGE_FAULTS,
         "page faults",
         "Couldn't add event to the group (page faults)\n"},
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_CACHE_REFERENCES,
         "L1 D-cache refs",
         "Couldn't add event to the group (L1 D-cache refs)\n"},
        {PERF_TYPE_HARDWARE,
         PERF_COUNT_HW_CACHE_MISSES,
         "L1 D-cache misses",
         "Couldn't add event to the group (L1 D-cache misses)\n"},
        {PERF_TYPE_HW_CACHE,
         peCacheRead(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_RESULT_ACCESS),
         "L2 cache read",
         "Couldn't add event to the group (L2 cache read)\n"},
        {PERF_TYPE_HW_CACHE,
         peCacheRead(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_RESULT_MISS),
         "L2 cache miss",
         "Couldn't add event to the group (L2 cache miss)\n"},
    },
    peDataAccessReport,
    PE_LINES(peDataAccessReport),
};

/* Open a recipe's group of six for this process on any CPU; any failure
 * ends the process after the failing call's message. */
static int peMeasureRecipe(const struct peRecipe *recipe)
{
    const struct peRecipeEvent *events = recipe->events;
    peInitialize();
    if (!peMakeGroup(PE_MAX_EVENTS, 0, -1, 0)) {
        fputs(recipe->groupMessage, stderr);
        exit(1);
    }
    if (!peAddLeader(events[0].type, events[0].config)) {
        fputs(events[0].message, stderr);
        exit(1);
    }
    for (int i = 1; i < PE_MAX_EVENTS; i++) {
        if (!peAddEvent(events[i].type, events[i].config)) {
            fputs(events[i].message, stderr);
            exit(1);
        }
    }
    return 1;
}

/* All six counts are read before anything is written, so the report shows
 * one consistent reading of the stopped group. */
int pePrintReport(FILE *stream, const struct peReportLine *lines, int numberOfLines)
{
    long long c[PE_MAX_EVENTS];
    for (int i = 0; i < PE_MAX_EVENTS; i++) c[i] = peReadCount(i);
    setlocale(LC_NUMERIC, "");
    for (int n = 0; n < numberOfLines; n++) {
        const struct peReportLine *line = &lines[n];
        if (line->kind == PE_COUNT)
            fprintf(stream, line->format, c[line->first]);
        else if (line->kind == PE_RATIO)
            fprintf(stream, line->format, peEventRatio(c[line->first], c[line->second]));
        else
            fprintf(stream, line->format, peEventPTI(c[line->first], c[line->second]));
    }
    return 1;
}

int peMeasureInstructionEvents(void)
{
    return peMeasureRecipe(&peInstructionRecipe);
}

int pePrintInstructionEvents(FILE *stream)
{
    return pePrintReport(stream, peInstructionRecipe.report, peInstructionRecipe.reportLines);
}

int peMeasureDataAccessEvents(void)
{
    return peMeasureRecipe(&peDataAccessRecipe);
}

int pePrintDataAccessEvents(FILE *stream)
{
    return pePrintReport(stream, peDataAccessRecipe.report, peDataAccessRecipe.reportLines);
}

/*
 * Processor-time clock. The tick is taken as one microsecond, the unit that
 * POSIX fixes for clock(); the divisor and the printed resolution are
 * constants rather than queried.
 */
static double peClockSeconds(void)
{
    return (double)clock() / 1000000.0;
}

void start_clock(void)
{
    starting_clock_time = peClockSeconds();
}

double get_clock_time(void)
{
    return peClockSeconds() - starting_clock_time;
}

void print_clock_time(FILE *stream, double seconds)
{
    fprintf(stream, "Clock() time: %9.3f sec (%8.6f resolution)\n", seconds, 0.000001);
}
