/*
 * Internal interface of the perf_event stand-in: the counter table that plays
 * the kernel's part, the settings read from the environment, and the request
 * log. The entry points in perf_stand_in.cpp tie them together.
 *
 * Functions that answer a request return the kernel's result and pass the
 * error number back through their own result or an out argument; only the
 * entry points set errno, so logging and parsing cannot disturb it.
 */
#ifndef STAND_IN_H
#define STAND_IN_H

#include <stddef.h>
#include <sys/types.h>

struct perf_event_attr;

/* Longer than any attribute record a kernel knows, short enough for a log line. */
enum { SI_RECORD_MAX = 512 };

/*
 * Attribute records (record_probe.cpp): 0 if the stand-in can read the
 * record, otherwise the error its open gets (EFAULT); the bytes of a record
 * the log shows, as many as its size field says, at most SI_RECORD_MAX.
 */
int siProbeRecord(const struct perf_event_attr *attr);
size_t siRecordLength(const struct perf_event_attr *attr);

/*
 * Counter table (counter_table.cpp). An open whose record failed the probe
 * passes its error as recordError: the open is refused with it, unread, but
 * still counts toward the ordinals.
 */
int siOpenCounter(const struct perf_event_attr *attr, int recordError, int groupFd, int *error);
int siIsCounter(int fd);
void siForgetCounter(int fd);
int siControlCounter(int fd, unsigned long request, unsigned long argument);
ssize_t siReadCounter(int fd, void *buffer, size_t length, int *error);

/*
 * Settings (settings.cpp); each call reads the environment afresh. The
 * running share is the percentage, 0 to 100, of its enabled time that a
 * selector's counter runs.
 */
long long siScriptedGain(unsigned int type, unsigned long long config);
int siRunningShare(unsigned int type, unsigned long long config);
int siOpenRefusal(unsigned int type, unsigned long long config, long ordinal);
int siRequestFailure(const char *request);
int siShortReads(void);
const char *siErrnoName(int error, char *spare, size_t spareSize);

/* Request log (request_log.cpp). */
void siLogOpen(const struct perf_event_attr *attr, int pid, int cpu, int groupFd, unsigned long flags, int result,
               int error);
void siLogIoctl(int fd, unsigned long request, unsigned long argument, int result, int error);
void siLogRead(int fd, size_t length, ssize_t result, int error);

#endif
