/*
 * pe_assist: the counter library. It owns the process's one perf_event
 * group (a leader and up to five members), opens, starts, stops, resets and
 * reads its counters, derives ratios from the counts, offers the two generic
 * measurement recipes, and times runs in processor seconds.
 *
 * Operations return 1 on success and 0 on failure; a failure has already
 * been reported on standard error. A kernel refusal to open a counter ends
 * the process with exit status 1.
 */
#ifndef PE_ASSIST_H
#define PE_ASSIST_H

#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's perf_event_open call, which the C library does not wrap:
 * every counter of the suite, the pre-flight check's included, is opened
 * through it. It returns the new descriptor, or -1 with errno set. */
struct perf_event_attr;
int pePerfEventOpen(struct perf_event_attr *attr, pid_t pid, int cpu, int groupFd, unsigned long flags);

/* Event group and counters. */
int peInitialize(void);
int peMakeGroup(int numberOfEvents, int pid, int cpu, unsigned int flags);
int peAddLeader(unsigned int type, unsigned int config);
int peAddEvent(unsigned int type, unsigned int config);
int peStartCounting(void);
int peStartEvent(int eventIndex);
int peStopCounting(void);
int peResetCounters(void);
long long peReadCount(int eventIndex);
void pePrintCount(FILE *stream, int eventIndex, const char *label);

/* Derived metrics: both give -1.0 when the divisor is 0. */
double peEventRatio(long long numerator, long long denominator);
double peEventPTI(long long eventCount, long long instructionCount);

/* A recipe's report: a table of lines, each the format of one count of the
 * group (by event index) or of a metric of two of its counts. Written by
 * pePrintReport after one reading of all six counts, in the environment's
 * numeric locale, which stays in force afterwards. */
enum peReportKind { PE_COUNT, PE_RATIO, PE_PTI };
struct peReportLine {
    const char *format;
    enum peReportKind kind;
    int first;  /* the count, or the metric's numerator */
    int second; /* the metric's divisor (PE_RATIO, PE_PTI) */
};
int pePrintReport(FILE *stream, const struct peReportLine *lines, int numberOfLines);

/* Generic recipes, built from the kernel's named events. */
int peMeasureInstructionEvents(void);
int pePrintInstructionEvents(FILE *stream);
int peMeasureDataAccessEvents(void);
int pePrintDataAccessEvents(FILE *stream);

/* Processor-time clock. */
void start_clock(void);
double get_clock_time(void);
void print_clock_time(FILE *stream, double seconds);

#ifdef __cplusplus
}
#endif

#endif
