// What the watch's tests share (see watch_scenario.h).
#include "watch_scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Scenarios open counters, run windows and print what they read inside the child; the test then
// turns the record file into lines and numbers. Failed calls are told apart by errno alone, so
// outcome has to follow the call directly.
ChildRun run_watched(const std::string &record, const std::function<void()> &body)
{
    return run_with_stand_in({}, nullptr, [&] {
        // Set in the child, so the test's own environment stays as it was; unsetenv drops an
        // inherited value.
        if (record.empty())
            unsetenv("PERF_WATCH_FILE");
        else
            setenv("PERF_WATCH_FILE", record.c_str(), 1);
        body();
    });
}

std::vector<std::string> take_record(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    unlink(path.c_str());
    return lines;
}

WindowLine window_line(const std::string &line)
{
    WindowLine w = {-1, -1, -1, 0, 0, 0, 0};
    const char *format = "window %d.%d counter %d type %u config 0x%llx enabled %llu running %llu pid %d";
    int pid = -1;
    int fields =
        sscanf(line.c_str(), format, &w.group, &w.window, &w.counter, &w.type, &w.config, &w.enabled, &w.running, &pid);
    // sscanf forgives extra spaces, leading zeros and trailing text: "counter 03" scans as 3 but
    // prints back as "counter 3", so the comparison fails.
    char again[256];
    snprintf(again, sizeof again, format, w.group, w.window, w.counter, w.type, w.config, w.enabled, w.running, pid);
    EXPECT_EQ(fields, 8) << line;
    EXPECT_EQ(again, line) << "not a window line as the watch writes them";
    return w;
}

long open_record(const perf_event_attr *attr, int group)
{
    return syscall(SYS_perf_event_open, attr, 0, -1, group, 0UL);
}

int open_counter(unsigned type, unsigned long long config, int group, unsigned long long format)
{
    perf_event_attr attr = make_record(type, config, group == -1);
    attr.read_format = format;
    return static_cast<int>(open_record(&attr, group));
}

std::string outcome(long result)
{
    if (result >= 0) return "ok";
    // Null for a number without a name, so 4242 comes out as "4242".
    const char *name = strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

std::string read_of(int fd, size_t length)
{
    // length must not exceed these 32 bytes. An 8-byte read of the count 3 gives "8 3 - - -".
    unsigned long long values[4] = {kMark, kMark, kMark, kMark};
    ssize_t got = read(fd, values, length);
    std::string text = got < 0 ? outcome(got) : std::to_string(got);
    for (unsigned long long v : values) text += v == kMark ? " -" : " " + std::to_string(v);
    return text;
}

void run_window(int leader)
{
    // Argument 0, not PERF_IOC_FLAG_GROUP, switches the leader alone; its members count only while
    // it is enabled.
    ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
    ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
}
