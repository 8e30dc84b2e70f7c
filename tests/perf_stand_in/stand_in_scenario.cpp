// What the stand-in's tests share (see stand_in_scenario.h).
#include "stand_in_scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Opens counters through the raw system call, drives them with ioctl and turns their answers into
// text that a test can compare. A leader opens disabled and its members enabled, so switching the
// leader alone starts and stops the whole group. Failures travel through errno, so outcome must
// run before another call can change it.
ChildRun run_scenario(const std::function<void()> &body)
{
    return run_with_stand_in({}, nullptr, body);
}

int open_counter(unsigned type, unsigned long long config, int group, bool disabled, unsigned long long format)
{
    perf_event_attr attr = make_record(type, config, disabled);
    attr.read_format = format;
    // Pid 0 with cpu -1 counts the calling process on any CPU; the flags are 0UL because variadic
    // arguments are not converted to unsigned long.
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, group, 0UL));
}

int open_leader(unsigned type, unsigned long long config)
{
    return open_counter(type, config, -1, true);
}

int open_member(int leader, unsigned type, unsigned long long config)
{
    return open_counter(type, config, leader, false);
}

std::string outcome(long result)
{
    if (result >= 0) return "ok";
    // An errno without a name gives null here and is printed as its number, 4000 as "4000".
    const char *name = strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

std::string count_of(int fd)
{
    // Eight bytes hold the answer only for read_format 0.
    long long count = 0;
    ssize_t got = read(fd, &count, sizeof count);
    if (got != static_cast<ssize_t>(sizeof count)) return got < 0 ? outcome(got) : "short";
    return std::to_string(count);
}

void print_counts(const char *label, std::initializer_list<int> fds)
{
    std::string line = label;
    for (int fd : fds) line += " " + count_of(fd);
    printf("%s\n", line.c_str());
}

void run_window(int leader)
{
    ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
    ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
}

std::string hex_of(const void *data, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; i++) {
        // Without the unsigned cast, 0x80 could sign-extend to ffffff80 and be cut to "ff".
        snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char *>(data)[i]);
        text += pair;
    }
    return text;
}
