// The group opened for the child, read after it ended.
#include "whole_group.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

const char whole_counts_heading[] = "whole_count: counts of ";
const int whole_model_group = 63;

namespace {

// A group read: the number of counters, the leader's enabled and running
// times (the group is scheduled as one, so they are every member's), then
// each counter's value in open order.
struct GroupValues {
    unsigned long long nr, enabled, running;
    unsigned long long values[64];
};

// A counter read alone: its value and its own times.
struct SingleValues {
    unsigned long long value, enabled, running;
};

int group_open(const WholeEvent &event, pid_t pid, int leader, bool grouped)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = event.type;
    attr.config = event.config;
    attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    if (grouped) attr.read_format |= PERF_FORMAT_GROUP;
    // Only the leader is disabled: the members count whenever it does.
    attr.disabled = leader < 0;
    attr.enable_on_exec = leader < 0;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Not inherited: the process's own thread is counted, not the threads
    // or children it starts, so that the count is that of one program and
    // the group's read is its whole.
    attr.inherit = 0;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, leader, 0));
}

// Opens every event, read at once or each alone; false when the read
// format was refused at the leader, so that the other way is tried.
bool group_open_all(pid_t pid, const std::vector<WholeEvent> &events, bool grouped, WholeGroup &group)
{
    group.fds.assign(events.size(), -1);
    group.refused.assign(events.size(), "");
    group.grouped = grouped;
    int leader = -1;
    for (size_t n = 0; n < events.size(); n++) {
        int fd = group_open(events[n], pid, leader, grouped);
        if (fd < 0) {
            int error = errno;
            if (leader < 0 && grouped && error == EINVAL) {
                whole_close_group(group);
                return false;
            }
            group.refused[n] = std::string("the kernel refused its open: ") + strerror(error);
            continue;
        }
        group.fds[n] = fd;
        if (leader < 0) leader = fd;
    }
    return true;
}

int group_leader(const WholeGroup &group)
{
    for (int fd : group.fds)
        if (fd >= 0) return fd;
    return -1;
}

}  // namespace

void whole_open_group(pid_t pid, const std::vector<WholeEvent> &events, WholeGroup &group)
{
    if (!group_open_all(pid, events, true, group)) group_open_all(pid, events, false, group);
}

void whole_enable_group(const WholeGroup &group)
{
    int leader = group_leader(group);
    if (leader >= 0) ioctl(leader, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
}

void whole_disable_group(const WholeGroup &group)
{
    int leader = group_leader(group);
    if (leader >= 0) ioctl(leader, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
}

std::vector<WholeCount> whole_read_group(const WholeGroup &group)
{
    std::vector<WholeCount> counts(group.fds.size(), WholeCount{0, 0, 0, ""});
    for (size_t n = 0; n < counts.size(); n++)
        if (group.fds[n] < 0) counts[n].failed = group.refused[n];
    int leader = group_leader(group);
    if (leader < 0) return counts;
    if (group.grouped) {
        GroupValues read_values;
        ssize_t got = read(leader, &read_values, sizeof read_values);
        size_t open = 0;
        for (int fd : group.fds) open += fd >= 0;
        std::string failed;
        if (got < 0)
            failed = std::string("its read failed: ") + strerror(errno);
        else if (static_cast<size_t>(got) < 3 * sizeof(unsigned long long) || read_values.nr != open)
            failed = "its read was short: " + std::to_string(got) + " bytes";
        size_t member = 0;
        for (size_t n = 0; n < counts.size(); n++) {
            if (group.fds[n] < 0) continue;
            if (failed.empty())
                counts[n] = {read_values.values[member], read_values.enabled, read_values.running, ""};
            else
                counts[n].failed = failed;
            member++;
        }
        return counts;
    }
    for (size_t n = 0; n < counts.size(); n++) {
        if (group.fds[n] < 0) continue;
        SingleValues single;
        ssize_t got = read(group.fds[n], &single, sizeof single);
        if (got == static_cast<ssize_t>(sizeof single))
            counts[n] = {single.value, single.enabled, single.running, ""};
        else
            counts[n].failed = got < 0 ? std::string("its read failed: ") + strerror(errno)
                                       : "its read was short: " + std::to_string(got) + " bytes";
    }
    return counts;
}

void whole_close_group(WholeGroup &group)
{
    for (int &fd : group.fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

std::string whole_format_counts(const std::string &program, const std::vector<WholeEvent> &events,
                                const std::vector<WholeCount> &counts)
{
    std::string text = std::string(whole_counts_heading) + program +
                       " from its exec to its exit, user mode, its own thread (not its children's)\n";
    for (size_t n = 0; n < events.size(); n++) {
        char selector[48];
        snprintf(selector, sizeof selector, "%u:0x%llx", events[n].type, events[n].config);
        std::string line = "whole_count: event " + std::string(selector) +
                           (events[n].label.empty() ? "" : " " + events[n].label) + ": ";
        const WholeCount &count = counts[n];
        if (!count.failed.empty())
            line += "not counted: " + count.failed;
        else
            line += "count " + std::to_string(count.count) + " enabled " + std::to_string(count.enabled) + " running " +
                    std::to_string(count.running);
        text += line + "\n";
    }
    return text;
}
