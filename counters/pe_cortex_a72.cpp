/*
 * pe_cortex_a72: the native recipes. Each is a table of six Armv8 PMU event
 * numbers, the leader first, with what is reported when that add fails (in
 * the form pe_recipes.h shares with the pre-flight check), and the table of
 * its report's lines, each format as it prints; one opening function and the
 * counter library's report writer drive them all.
 */
#include "pe_cortex_a72.h"

#include "pe_assist.h"
#include "pe_recipes.h"

#include <cstdio>
#include <cstdlib>

/* Raw events: the config is the processor's own event number. */
#define A72_RAW_TYPE 4u
#define A72_EVENTS PE_RECIPE_EVENTS

/* The number of lines of a report table. */
#define A72_LINES(report) ((int)(sizeof(report) / sizeof((report)[0])))

/* The speculated instructions (count 5) print beside the retired ones. */
static const peReportLine a72InstructionReport[] = {
    {"Instructions ret'd:  %'lld\n", PE_COUNT, 0, 0},
    {"Instructions spec'd: %'lld\n", PE_COUNT, 5, 0},
    {"CPU cycles:          %'lld\n", PE_COUNT, 1, 0},
    {"Branch speculated :  %'lld\n", PE_COUNT, 2, 0},
    {"Branch mispredicted: %'lld\n", PE_COUNT, 3, 0},
    {"Branch predicted     %'lld\n", PE_COUNT, 4, 0},
    {"Instructions per cycle:  %4.3f\n", PE_RATIO, 0, 1},
    {"Retired/spec'd ratio:    %4.3f\n", PE_RATIO, 0, 5},
    {"Branches per 1000 (PTI): %5.3f\n", PE_PTI, 2, 0},
    {"Branch mispredict ratio: %4.3f\n", PE_RATIO, 3, 2},
};

static const peReportLine a72DataAccessReport[] = {
    {"Instructions:         %'lld\n", PE_COUNT, 0, 0},
    {"CPU cycles:           %'lld\n", PE_COUNT, 1, 0},
    {"L1 D-cache reads:     %'lld\n", PE_COUNT, 2, 0},
    {"L1 D-cache misses:    %'lld\n", PE_COUNT, 3, 0},
    {"L2 cache reads:       %'lld\n", PE_COUNT, 4, 0},
    {"L2 cache read misses: %'lld\n", PE_COUNT, 5, 0},
    {"Instructions per cycle:  %4.3f\n", PE_RATIO, 0, 1},
    {"L1 D-cache reads (PTI):  %5.3f\n", PE_PTI, 2, 0},
    {"L1 D-cache miss ratio:   %4.3f\n", PE_RATIO, 3, 2},
    {"L2 cache reads (PTI):    %5.3f\n", PE_PTI, 4, 0},
    {"L2 cache miss ratio:     %4.3f\n", PE_RATIO, 5, 4},
};

/* The miss ratio is data TLB refills per L1 data-cache access. */
static const peReportLine a72TlbReport[] = {
    {"Instructions:      %'lld\n", PE_COUNT, 0, 0},
    {"L1 D-cache reads:  %'lld\n", PE_COUNT, 1, 0},
    {"L1 DTLB miss:      %'lld\n", PE_COUNT, 2, 0},
    {"L1 DTLB miss LD:   %'lld\n", PE_COUNT, 3, 0},
    {"L1 DTLB miss ST:   %'lld\n", PE_COUNT, 4, 0},
    {"L1 ITLB miss:      %'lld\n", PE_COUNT, 5, 0},
    {"L1 D-cache reads (PTI):  %5.3f\n", PE_PTI, 1, 0},
    {"L1 DTLB miss ratio:      %4.3f\n", PE_RATIO, 2, 1},
};

static const peReportLine a72DataCacheReport[] = {
    {"Instructions:          %'lld\n", PE_COUNT, 0, 0},
    {"CPU cycles:            %'lld\n", PE_COUNT, 1, 0},
    {"L1 D-cache reads:      %'lld\n", PE_COUNT, 2, 0},
    {"L1 D-cache misses:     %'lld\n", PE_COUNT, 3, 0},
    {"L1 D-cache WB clean:   %'lld\n", PE_COUNT, 4, 0},
    {"L1 D-cache invalidate: %'lld\n", PE_COUNT, 5, 0},
    {"Instructions per cycle:  %4.3f\n", PE_RATIO, 0, 1},
    {"L1 D-cache reads (PTI):  %5.3f\n", PE_PTI, 2, 0},
    {"L1 D-cache miss ratio:   %4.3f\n", PE_RATIO, 3, 2},
};

extern "C" const struct peRecipe a72InstructionRecipe = {
    "native instruction and branch",
    "a72MeasureInstructionEvents",
    "Couldn't make event group (a72MeasureInstructionEvents)\n",
    {
        {A72_RAW_TYPE, 0x08, "instructions retired", nullptr},
        {A72_RAW_TYPE, 0x11, "CPU cycles", nullptr},
        {A72_RAW_TYPE, 0x76, "branch speculated", "Couldn't add event to the group (PC write spec)\n"},
        {A72_RAW_TYPE, 0x10, "branch mispredicted", "Couldn't add event to the group (branch mispredict)\n"},
        {A72_RAW_TYPE, 0x12, "branch predicted", "Couldn't add event to the group (branch predict)\n"},
        {A72_RAW_TYPE, 0x1B, "instructions speculated", "Couldn't add event to the group (Instructions spec'd)\n"},
    },
    a72InstructionReport,
    A72_LINES(a72InstructionReport),
};

extern "C" const struct peRecipe a72DataAccessRecipe = {
    "native data access",
    "a72MeasureDataAccessEvents",
    "Couldn't make group (a72MeasureDataAccessEvents)\n",
    {
        {A72_RAW_TYPE, 0x08, "instructions", nullptr},
        {A72_RAW_TYPE, 0x11, "CPU cycles", nullptr},
        {A72_RAW_TYPE, 0x04, "L1 D-cache access", nullptr},
        {A72_RAW_TYPE, 0x03, "L1 D-cache miss", nullptr},
        {A72_RAW_TYPE, 0x50, "L2 cache read", nullptr},
        {A72_RAW_TYPE, 0x52, "L2 cache read miss", nullptr},
    },
    a72DataAccessReport,
    A72_LINES(a72DataAccessReport),
};

extern "C" const struct peRecipe a72TlbRecipe = {
    "native TLB",
    "a72MeasureTlbEvents",
    "Couldn't make group (a72MeasureTlbEvents)\n",
    {
        {A72_RAW_TYPE, 0x08, "instructions", nullptr},
        {A72_RAW_TYPE, 0x04, "L1 D-cache access", nullptr},
        {A72_RAW_TYPE, 0x05, "L1 DTLB refill", nullptr},
        {A72_RAW_TYPE, 0x4C, "L1 DTLB refill LD", nullptr},
        {A72_RAW_TYPE, 0x4D, "L1 DTLB refill ST", nullptr},
        {A72_RAW_TYPE, 0x02, "L1 ITLB refill", nullptr},
    },
    a72TlbReport,
    A72_LINES(a72TlbReport),
};

extern "C" const struct peRecipe a72DataCacheRecipe = {
    "native data cache",
    "a72MeasureDataCacheEvents",
    "Couldn't make group (a72MeasureDataCacheEvents)\n",
    {
        {A72_RAW_TYPE, 0x08, "instructions", nullptr},
        {A72_RAW_TYPE, 0x11, "CPU cycles", nullptr},
        {A72_RAW_TYPE, 0x04, "L1 D-cache access", nullptr},
        {A72_RAW_TYPE, 0x03, "L1 D-cache miss", nullptr},
        {A72_RAW_TYPE, 0x47, "L1 D-cache write-back clean", nullptr},
        {A72_RAW_TYPE, 0x48, "L1 D-cache invalidate", nullptr},
    },
    a72DataCacheReport,
    A72_LINES(a72DataCacheReport),
};

/* The failed add of the event labelled label in the Measure function named
 * function. The caller ends the process after it. */
static void a72Error(const char *function, const char *label)
{
    fprintf(stderr, "Couldn't add event %s (%s)\n", label, function);
}

static void a72AddFailed(const struct peRecipe *recipe, int index)
{
    const struct peRecipeEvent *event = &recipe->events[index];
    if (event->message)
        fputs(event->message, stderr);
    else
        a72Error(recipe->function, event->name);
    exit(1);
}

/* Open the recipe's group of six for this process on any CPU. Each result
 * is tested as it comes back; the first failure is reported and ends the
 * process, so no later event is added. */
static int a72MeasureRecipe(const struct peRecipe *recipe)
{
    peInitialize();
    if (!peMakeGroup(A72_EVENTS, 0, -1, 0)) {
        fputs(recipe->groupMessage, stderr);
        exit(1);
    }
    if (!peAddLeader(recipe->events[0].type, recipe->events[0].config)) a72AddFailed(recipe, 0);
    for (int i = 1; i < A72_EVENTS; i++) {
        if (!peAddEvent(recipe->events[i].type, recipe->events[i].config)) a72AddFailed(recipe, i);
    }
    return 1;
}

int a72MeasureInstructionEvents(void)
{
    return a72MeasureRecipe(&a72InstructionRecipe);
}

int a72PrintInstructionEvents(FILE *stream)
{
    return pePrintReport(stream, a72InstructionRecipe.report, a72InstructionRecipe.reportLines);
}

int a72MeasureDataAccessEvents(void)
{
    return a72MeasureRecipe(&a72DataAccessRecipe);
}

int a72PrintDataAccessEvents(FILE *stream)
{
    return pePrintReport(stream, a72DataAccessRecipe.report, a72DataAccessRecipe.reportLines);
}

int a72MeasureTlbEvents(void)
{
    return a72MeasureRecipe(&a72TlbRecipe);
}

int a72PrintTlbEvents(FILE *stream)
{
    return pePrintReport(stream, a72TlbRecipe.report, a72TlbRecipe.reportLines);
}

int a72MeasureDataCacheEvents(void)
{
    return a72MeasureRecipe(&a72DataCacheRecipe);
}

int a72PrintDataCacheEvents(FILE *stream)
{
    return pePrintReport(stream, a72DataCacheRecipe.report, a72DataCacheRecipe.reportLines);
}
