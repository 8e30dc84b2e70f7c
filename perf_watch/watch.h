/*
 * Internal interface of the watch: the next definitions of the entry
 * points, the copy of a caller's attribute record, the table of watched
 * counters and the record file. The entry points in perf_watch.cpp tie them
 * together.
 *
 * Functions that make a request pass its error number back through an out
 * argument; only the entry points set errno, so that the program sees
 * exactly the errno it would see without the watch.
 */
#ifndef WATCH_H
#define WATCH_H

#include <linux/perf_event.h>
#include <stddef.h>
#include <sys/types.h>

/*
 * The read of the definition after the watch (the stand-in's or the C
 * library's): the result, and the error in *error when it is -1.
 */
ssize_t pwNextRead(int fd, void *buffer, size_t count, int *error);

/*
 * Attribute records (watch_attr.cpp). Longer than any record a kernel
 * knows; a longer one is passed on untouched.
 */
enum { PW_RECORD_MAX = 512 };

union PwRecord {
    struct perf_event_attr attr;
    unsigned char bytes[PW_RECORD_MAX];
};

/*
 * Copies the caller's record into copy as far as its size field says
 * (0: the first published record, of 64 bytes). False when it cannot be
 * read, or when its size is below that or beyond PW_RECORD_MAX: the open
 * is then passed on untouched, so that the kernel answers it as it would
 * (EFAULT, or E2BIG with the size it knows written back into the caller's
 * record, which a copy would not get).
 */
bool pwCopyRecord(const struct perf_event_attr *attr, PwRecord *copy);

/*
 * The watched counters (watch_table.cpp). An open is planned first: false
 * when the new counter cannot be watched (the table is full, or its group's
 * leader is not a watched one), and then it is passed on untouched.
 */
struct PwOpenPlan {
    int leader;  // the slot of the group's leader, or -1 for a new group
    int group;   // the group's number, for a member
    int index;   // the member's place in the group
};

bool pwPlanOpen(int groupFd, unsigned long flags, PwOpenPlan *plan);
void pwAddCounter(int fd, const PwOpenPlan *plan, unsigned int type, unsigned long long config);
bool pwIsWatched(int fd);
/* The group of a watched leader's number; 0 for any other number. */
int pwLeaderGroup(int fd);
void pwForgetCounter(int fd);

/*
 * A read of a watched counter as the program would get it from a record of
 * read_format 0: the count's 8 bytes (fewer if the read delivers fewer), or
 * -1 with the error. A whole read may take the group's snapshot.
 */
ssize_t pwReadCounter(int fd, void *buffer, size_t count, int *error);

/* The record file (watch_record.cpp): one line each. */
void pwRecordWindow(int group, int window, int index, unsigned int type, unsigned long long config,
                    unsigned long long enabled, unsigned long long running);
void pwRecordReadFailure(int group, int index, int error);

/*
 * The model's mark of a window the watch records (watch_marks.cpp, in the
 * watch the board's model runs with; the plain watch's does nothing).
 */
void pwMarkWindow(int group);

#endif
