/*
 * pe_cortex_a72: the native recipes. Each is a table of six Armv8 PMU event
 * numbers, the leader first, with what is reported when that add fails; one
 * opening function drives them all. The reports are written line by line so
 * that each printed line stands in the source as it prints.
 */
#include "pe_cortex_a72.h"

#include "pe_assist.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

/* Raw events: the config is the processor's own event number. */
#define A72_RAW_TYPE 4u
#define A72_EVENTS 6

/* One event of a recipe. A failed add is reported through a72Error with the
 * label, unless the event has a fixed message of its own. */
struct a72Event {
    unsigned int config;
    const char *label;
    const char *message;
};

struct a72Recipe {
    const char *function;
    const char *groupMessage;
    a72Event events[A72_EVENTS];
};

static const a72Recipe a72InstructionRecipe = {
    "a72MeasureInstructionEvents",
    "Couldn't make event group (a72MeasureInstructionEvents)\n",
    {
        {0x08, "instructions retired", nullptr},
        {0x11, "CPU cycles", nullptr},
        {0x76, nullptr, "Couldn't add event to the group (PC write spec)\n"},
        {0x10, nullptr, "Couldn't add event to the group (branch mispredict)\n"},
        {0x12, nullptr, "Couldn't add event to the group (branch predict)\n"},
        {0x1B, nullptr, "Couldn't add event to the group (Instructions spec'd)\n"},
    },
};

static const a72Recipe a72DataAccessRecipe = {
    "a72MeasureDataAccessEvents",
    "Couldn't make group (a72MeasureDataAccessEvents)\n",
    {
        {0x08, "instructions", nullptr},
        {0x11, "CPU cycles", nullptr},
        {0x04, "L1 D-cache access", nullptr},
        {0x03, "L1 D-cache miss", nullptr},
        {0x50, "L2 cache read", nullptr},
        {0x52, "L2 cache read miss", nullptr},
    },
};

static const a72Recipe a72TlbRecipe = {
    "a72MeasureTlbEvents",
    "Couldn't make group (a72MeasureTlbEvents)\n",
    {
        {0x08, "instructions", nullptr},
        {0x04, "L1 D-cache access", nullptr},
        {0x05, "L1 DTLB refill", nullptr},
        {0x4C, "L1 DTLB refill LD", nullptr},
        {0x4D, "L1 DTLB refill ST", nullptr},
        {0x02, "L1 ITLB refill", nullptr},
    },
};

static const a72Recipe a72DataCacheRecipe = {
    "a72MeasureDataCacheEvents",
    "Couldn't make group (a72MeasureDataCacheEvents)\n",
    {
        {0x08, "instructions", nullptr},
        {0x11, "CPU cycles", nullptr},
        {0x04, "L1 D-cache access", nullptr},
        {0x03, "L1 D-cache miss", nullptr},
        {0x47, "L1 D-cache write-back clean", nullptr},
        {0x48, "L1 D-cache invalidate", nullptr},
    },
};

/* The failed add of the event labelled label in the Measure function named
 * function. The caller ends the process after it. */
static void a72Error(const char *function, const char *label)
{
    fprintf(stderr, "Couldn't add event %s (%s)\n", label, function);
}

static void a72AddFailed(const a72Recipe *recipe, int index)
{
    const a72Event *event = &recipe->events[index];
    if (event->message)
        fputs(event->message, stderr);
    else
        a72Error(recipe->function, event->label);
    exit(1);
}

/* Open the recipe's group of six for this process on any CPU. Each result
 * is tested as it comes back; the first failure is reported and ends the
 * process, so no later event is added. */
static int a72MeasureRecipe(const a72Recipe *recipe)
{
    peInitialize();
    if (!peMakeGroup(A72_EVENTS, 0, -1, 0)) {
        fputs(recipe->groupMessage, stderr);
        exit(1);
    }
    if (!peAddLeader(A72_RAW_TYPE, recipe->events[0].config)) a72AddFailed(recipe, 0);
    for (int i = 1; i < A72_EVENTS; i++) {
        if (!peAddEvent(A72_RAW_TYPE, recipe->events[i].config)) a72AddFailed(recipe, i);
    }
    return 1;
}

/* Read all six counts before anything is written, so the report shows one
 * reading of the stopped group. */
static void a72ReadSix(long long count[A72_EVENTS])
{
    for (int i = 0; i < A72_EVENTS; i++) count[i] = peReadCount(i);
}

int a72MeasureInstructionEvents(void)
{
    return a72MeasureRecipe(&a72InstructionRecipe);
}

/* The speculated instructions (count 5) print beside the retired ones. */
int a72PrintInstructionEvents(FILE *stream)
{
    long long c[A72_EVENTS];
    a72ReadSix(c);
    setlocale(LC_NUMERIC, "");
    fprintf(stream, "Instructions ret'd:  %'lld\n", c[0]);
    fprintf(stream, "Instructions spec'd: %'lld\n", c[5]);
    fprintf(stream, "CPU cycles:          %'lld\n", c[1]);
    fprintf(stream, "Branch speculated :  %'lld\n", c[2]);
    fprintf(stream, "Branch mispredicted: %'lld\n", c[3]);
    fprintf(stream, "Branch predicted     %'lld\n", c[4]);
    fprintf(stream, "Instructions per cycle:  %4.3f\n", peEventRatio(c[0], c[1]));
    fprintf(stream, "Retired/spec'd ratio:    %4.3f\n", peEventRatio(c[0], c[5]));
    fprintf(stream, "Branches per 1000 (PTI): %5.3f\n", peEventPTI(c[2], c[0]));
    fprintf(stream, "Branch mispredict ratio: %4.3f\n", peEventRatio(c[3], c[2]));
    return 1;
}

int a72MeasureDataAccessEvents(void)
{
    return a72MeasureRecipe(&a72DataAccessRecipe);
}

int a72PrintDataAccessEvents(FILE *stream)
{
    long long c[A72_EVENTS];
    a72ReadSix(c);
    setlocale(LC_NUMERIC, "");
    fprintf(stream, "Instructions:         %'lld\n", c[0]);
    fprintf(stream, "CPU cycles:           %'lld\n", c[1]);
    fprintf(stream, "L1 D-cache reads:     %'lld\n", c[2]);
    fprintf(stream, "L1 D-cache misses:    %'lld\n", c[3]);
    fprintf(stream, "L2 cache reads:       %'lld\n", c[4]);
    fprintf(stream, "L2 cache read misses: %'lld\n", c[5]);
    fprintf(stream, "Instructions per cycle:  %4.3f\n", peEventRatio(c[0], c[1]));
    fprintf(stream, "L1 D-cache reads (PTI):  %5.3f\n", peEventPTI(c[2], c[0]));
    fprintf(stream, "L1 D-cache miss ratio:   %4.3f\n", peEventRatio(c[3], c[2]));
    fprintf(stream, "L2 cache reads (PTI):    %5.3f\n", peEventPTI(c[4], c[0]));
    fprintf(stream, "L2 cache miss ratio:     %4.3f\n", peEventRatio(c[5], c[4]));
    return 1;
}

int a72MeasureTlbEvents(void)
{
    return a72MeasureRecipe(&a72TlbRecipe);
}

/* The miss ratio is data TLB refills per L1 data-cache access. */
int a72PrintTlbEvents(FILE *stream)
{
    long long c[A72_EVENTS];
    a72ReadSix(c);
    setlocale(LC_NUMERIC, "");
    fprintf(stream, "Instructions:      %'lld\n", c[0]);
    fprintf(stream, "L1 D-cache reads:  %'lld\n", c[1]);
    fprintf(stream, "L1 DTLB miss:      %'lld\n", c[2]);
    fprintf(stream, "L1 DTLB miss LD:   %'lld\n", c[3]);
    fprintf(stream, "L1 DTLB miss ST:   %'lld\n", c[4]);
    fprintf(stream, "L1 ITLB miss:      %'lld\n", c[5]);
    fprintf(stream, "L1 D-cache reads (PTI):  %5.3f\n", peEventPTI(c[1], c[0]));
    fprintf(stream, "L1 DTLB miss ratio:      %4.3f\n", peEventRatio(c[2], c[1]));
    return 1;
}

int a72MeasureDataCacheEvents(void)
{
    return a72MeasureRecipe(&a72DataCacheRecipe);
}

int a72PrintDataCacheEvents(FILE *stream)
{
    long long c[A72_EVENTS];
    a72ReadSix(c);
    setlocale(LC_NUMERIC, "");
    fprintf(stream, "Instructions:          %'lld\n", c[0]);
    fprintf(stream, "CPU cycles:            %'lld\n", c[1]);
    fprintf(stream, "L1 D-cache reads:      %'lld\n", c[2]);
    fprintf(stream, "L1 D-cache misses:     %'lld\n", c[3]);
    fprintf(stream, "L1 D-cache WB clean:   %'lld\n", c[4]);
    fprintf(stream, "L1 D-cache invalidate: %'lld\n", c[5]);
    fprintf(stream, "Instructions per cycle:  %4.3f\n", peEventRatio(c[0], c[1]));
    fprintf(stream, "L1 D-cache reads (PTI):  %5.3f\n", peEventPTI(c[2], c[0]));
    fprintf(stream, "L1 D-cache miss ratio:   %4.3f\n", peEventRatio(c[3], c[2]));
    return 1;
}
