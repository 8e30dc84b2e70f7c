// A group of counters opened for another process, as perf stat counts a
// command: disabled at open and enabled by the kernel when the process
// calls exec, user mode only, read once after the process has ended.
#ifndef WHOLE_GROUP_H
#define WHOLE_GROUP_H

#include <string>
#include <sys/types.h>
#include <vector>

// An event of the group: its selector and how the counts' lines name it.
struct WholeEvent {
    unsigned type;
    unsigned long long config;
    std::string label;
};

// One event's reading: its count and the enabled and running times of its
// counter over the process's life, in nanoseconds; or why it has none
// (the kernel refused its open, or its read failed).
struct WholeCount {
    unsigned long long count, enabled, running;
    std::string failed;  // "" for a reading
};

// The group's descriptors, one per event in the events' order, -1 for an
// event whose open the kernel refused (its reason in refused). The first
// one opened leads; grouped tells whether they are read at once
// (PERF_FORMAT_GROUP) or, where that read format is refused, each alone.
struct WholeGroup {
    std::vector<int> fds;
    std::vector<std::string> refused;
    bool grouped;
};

// Opens the events for pid, disabled and enabled on its exec. An event the
// kernel refuses is left out and said in refused; the rest are opened.
void whole_open_group(pid_t pid, const std::vector<WholeEvent> &events, WholeGroup &group);

// Enables and disables the whole group by its leader. After the process's
// exec the group is already enabled, and after its exit it counts no more,
// so neither changes a kernel's counts; a stand-in for the kernel, which
// sees no exec, counts the window between them.
void whole_enable_group(const WholeGroup &group);
void whole_disable_group(const WholeGroup &group);

// Reads every event's count, in the events' order.
std::vector<WholeCount> whole_read_group(const WholeGroup &group);

void whole_close_group(WholeGroup &group);

// The counts' lines, as the runner reads them back: a heading that names
// the program, then a line per event,
//   whole_count: event TYPE:0xCONFIG LABEL: count N enabled E running R
//   whole_count: event TYPE:0xCONFIG LABEL: not counted: REASON
// (without " LABEL" for an event with no name; a label has no ": ").
std::string whole_format_counts(const std::string &program, const std::vector<WholeEvent> &events,
                                const std::vector<WholeCount> &counts);

// The group by whose number the launcher marks its window for the board's
// model (perf_watch/model_marks.h): the highest the model keeps, which no
// watched process's own groups, numbered from 1, come near. The model's
// window whole_model_group.1 of a job is the launcher's.
extern const int whole_model_group;

// The heading's start, by which the runner finds the lines after a
// program's own standard error.
extern const char whole_counts_heading[];

#endif
