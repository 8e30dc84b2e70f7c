/*
 * check_groups: the pre-flight check of the counters. It opens a recipe's group
 * exactly as the recipe does (the same selectors in the same order, this
 * process on any CPU, user mode only, the leader disabled and the members
 * enabled), but asks for each counter's enabled and running times, counts
 * one run of the check's own loop, whose instruction count is known, and
 * gives every event a verdict. It never touches the counter library's group.
 */
#ifndef CHECK_GROUPS_H
#define CHECK_GROUPS_H

#include "pe_recipes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum CheckVerdict {
    CHECK_COUNTS,          /* ran the whole time and counted */
    CHECK_COUNTED_NOTHING, /* ran the whole time and read 0 */
    CHECK_NEVER_SCHEDULED, /* enabled, but never on the counters */
    CHECK_SHARED,          /* on the counters only part of the time */
    CHECK_REFUSED,         /* the kernel refused to open it */
    CHECK_NOT_OPENED,      /* after a refused event: a program stops there */
    CHECK_NOT_READ         /* opened, but the window or the read failed */
};

/* The bytes a read of a counter gives: its count and its two times. */
#define CHECK_READ_BYTES 24

struct CheckEvent {
    enum CheckVerdict verdict;
    int error;           /* the errno of a refused open or a failed read */
    int shortRead;       /* the read gave fewer than CHECK_READ_BYTES bytes... */
    long long readBytes; /* ...this many */
    long long count;
    unsigned long long enabled; /* nanoseconds */
    unsigned long long running;
};

struct CheckGroup {
    const struct peRecipe *recipe;
    int eventCount;            /* the recipe's first this many events: all six, or fewer of one's own */
    int refusedAt;             /* the index of the refused event, or -1 */
    const char *failedRequest; /* "reset", "enable" or "disable", or 0 */
    int requestError;
    long long loopInstructions; /* what the loop's instructions make */
    struct CheckEvent events[PE_RECIPE_EVENTS];
};

/* Opens the recipe's group, counts the loop, reads and closes every
 * counter, and fills in group. Returns 1 when every event counts. */
int check_measure_group(const struct peRecipe *recipe, struct CheckGroup *group);

/* The same for the recipe's first count events alone (1 to
 * PE_RECIPE_EVENTS), a group of one's own as --events and --list try. */
int check_measure_events(const struct peRecipe *recipe, int count, struct CheckGroup *group);

/* The types, besides PERF_TYPE_RAW, whose configs are the Arm
 * architecture's event numbers: an Arm PMU device's own type
 * (armv8_cortex_a72's, say), which counts the raw numbers on its own cores.
 * An instructions event and the loop's events are told by those numbers
 * under any of them. At most CHECK_RAW_TYPES; the rest are left out. */
#define CHECK_RAW_TYPES 8
void check_set_raw_types(const unsigned int *types, int count);

/* The instructions the check's loop retires, the same every run. */
long long check_loop_instructions(void);

/* Whether an event counts instructions retired, which the loop fixes. */
int check_is_instructions(const struct peRecipeEvent *event);

/* A selector of the recipes that the check's loop cannot run without
 * producing, and what in the loop produces it ("which branches"). */
struct CheckLoopEvent {
    unsigned int type;
    unsigned int config;
    const char *because;
};
extern const struct CheckLoopEvent check_loop_events[];
extern const int check_loop_event_count;

/* The row of the event if the loop must produce it, else 0: a PMU that
 * implements it counts it in every window of the loop, so a whole window's
 * 0 means it does not. */
const struct CheckLoopEvent *check_loop_produces(const struct peRecipeEvent *event);

/* Whether a count of instructions lies within the tolerance of what the
 * loop's instructions make: CHECK_TOLERANCE_PERCENT of it either way. */
#define CHECK_TOLERANCE_PERCENT 1
int check_within_tolerance(long long counted, long long expected);

/* The fraction of its group's window (the leader's enabled time) that an
 * event of the group ran; 0 when the window never opened. */
double check_running_fraction(const struct CheckGroup *group, int index);

#ifdef __cplusplus
}
#endif

#endif
