// Tests of the watch's table of counters: the reads it answers for a
// watched counter, its capacity, and the snapshots that find each window.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "watch_scenario.h"

namespace {

unsigned long long monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec);
}

// A counting window that the scenario brackets on the stand-in's clock:
// inner from after the enable to before the disable, outer from before the
// enable to after the disable, with at least the given nanoseconds between
// the two requests. The window's length lies between the two, printed as
// "label inner outer".
void bracketed_window(const char *label, int leader, unsigned long long least)
{
    unsigned long long before = monotonic_ns();
    ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
    unsigned long long opened = monotonic_ns();
    unsigned long long closing;
    while ((closing = monotonic_ns()) - opened < least) {}
    ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
    unsigned long long after = monotonic_ns();
    printf("%s %llu %llu\n", label, closing - opened, after - before);
}

// The two spans of a bracket printed under a label.
struct Span {
    unsigned long long inner, outer;
};

Span span_of(const std::string &out, const std::string &label)
{
    Span span = {0, 0};
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(label + " ", 0) == 0 &&
            sscanf(line.c_str() + label.size(), "%llu %llu", &span.inner, &span.outer) == 2)
            return span;
    ADD_FAILURE() << "no bracket " << label;
    return span;
}

void expect_within(unsigned long long length, const Span &span)
{
    EXPECT_GE(length, span.inner) << "shorter than the time between the enable and the disable";
    EXPECT_LE(length, span.outer) << "longer than the bracket around the window";
}

// ---- reads ----

// A record of read_format 0 reads as the kernel answers it: the 8-byte
// count into a buffer of 8 bytes or more, nothing past it, and ENOSPC for a
// shorter buffer (which the record tells).
struct LengthCase {
    const char *name;
    size_t length;
    const char *result;
    const char *record;  // the record's line, or null for none
};

const LengthCase kLengthCases[] = {
    {"Empty", 0, "ENOSPC - - - -", "read-failed 1 counter 0 errno ENOSPC"},
    {"OneByte", 1, "ENOSPC - - - -", "read-failed 1 counter 0 errno ENOSPC"},
    {"SevenBytes", 7, "ENOSPC - - - -", "read-failed 1 counter 0 errno ENOSPC"},
    {"TheCount", 8, "8 1234 - - -", nullptr},
    {"RoomForTheTimes", 24, "8 1234 - - -", nullptr},
    {"RoomForMore", 32, "8 1234 - - -", nullptr},
};

void PrintTo(const LengthCase &c, std::ostream *out)
{
    *out << c.name;
}

class WatchReadLength : public testing::TestWithParam<LengthCase> {};

TEST_P(WatchReadLength, GivesWhatTheKernelGivesForTheProgramsFormat)
{
    const LengthCase &c = GetParam();
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=1234", 1);
        int leader = open_counter(4, 8, -1);
        run_window(leader);
        printf("%s\n", read_of(leader, c.length).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.result) + "\n");
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = take_record(record);
    // A whole read records the window; a refused one only its failure.
    if (c.record) {
        EXPECT_EQ(lines, std::vector<std::string>{c.record});
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("window 1.1 counter 0 type 4 config 0x8 enabled ", 0), 0u) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchReadLength, testing::ValuesIn(kLengthCases), row_name<LengthCase>);

// Beyond 64 counters the watch passes opens on untouched: the 65th reads
// as the stand-in answers it, every one before it as the program asked.
TEST(WatchOpen, BeyondItsTableCountersAreNotWatched)
{
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        for (int i = 0; i < 65; i++) open_counter(4, 8, -1);
    });
    EXPECT_EQ(run.status, 0);
    std::vector<Request> opens = of_kind(take_log(log), "open");
    ASSERT_EQ(opens.size(), 65u);
    for (size_t i = 0; i < opens.size(); i++)
        EXPECT_EQ(attr_u32(attr_bytes(opens[i]), 32), i < 64 ? 3u : 0u) << "open " << i + 1;
}

// ---- windows ----

// Two groups, the first counted twice: a record line per counter and
// window, the window's length from the leader's enabled time and each
// counter's running time over it, as the schedule shares it out. The
// counts reach the program as the stand-in scripted them. A read after
// the window was recorded, and reads before any window, record nothing.
TEST(WatchWindows, RecordEachCountersShareOfEachWindow)
{
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=1000,4:0x11=2000,4:0xabc=3000,1:2=7", 1);
        setenv("PERF_STAND_IN_SCHEDULE", "4:0x11=50,4:0xabc=never", 1);
        int leader = open_counter(4, 8, -1);
        int half = open_counter(4, 0x11, leader);
        int never = open_counter(4, 0xabc, leader);
        printf("read before %s\n", read_of(half).c_str());
        bracketed_window("first", leader, 2000000);
        // A member first: the group's snapshot comes at the first read.
        printf("read first %s | %s | %s\n", read_of(half).c_str(), read_of(leader).c_str(), read_of(never).c_str());
        bracketed_window("second", leader, 3000000);
        printf("read second %s\n", read_of(leader).c_str());
        int other = open_counter(1, 2, -1);
        bracketed_window("other", other, 1000000);
        printf("read other %s | %s\n", read_of(other).c_str(), read_of(never).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::istringstream out(run.out);
    std::string line;
    std::vector<std::string> reads;
    while (std::getline(out, line))
        if (line.rfind("read ", 0) == 0) reads.push_back(line);
    EXPECT_EQ(reads,
              (std::vector<std::string>{"read before 8 0 - - -",
                                        "read first 8 1000 - - - | 8 1000 - - - | 8 0 - - -",
                                        "read second 8 2000 - - -",
                                        "read other 8 7 - - - | 8 0 - - -"}));

    std::vector<std::string> lines = take_record(record);
    ASSERT_EQ(lines.size(), 7u);
    std::vector<WindowLine> w;
    for (const std::string &l : lines) w.push_back(window_line(l));
    // group.window, counter, type, config in order.
    const struct {
        int group, window, counter;
        unsigned type;
        unsigned long long config;
    } where[] = {{1, 1, 0, 4, 8},
                 {1, 1, 1, 4, 0x11},
                 {1, 1, 2, 4, 0xabc},
                 {1, 2, 0, 4, 8},
                 {1, 2, 1, 4, 0x11},
                 {1, 2, 2, 4, 0xabc},
                 {2, 1, 0, 1, 2}};
    for (size_t i = 0; i < w.size(); i++) {
        EXPECT_EQ(w[i].group, where[i].group) << lines[i];
        EXPECT_EQ(w[i].window, where[i].window) << lines[i];
        EXPECT_EQ(w[i].counter, where[i].counter) << lines[i];
        EXPECT_EQ(w[i].type, where[i].type) << lines[i];
        EXPECT_EQ(w[i].config, where[i].config) << lines[i];
    }
    // Each window's own length, not the sum so far, on every line of it.
    const char *windows[] = {"first", "first", "first", "second", "second", "second", "other"};
    for (size_t i = 0; i < w.size(); i++) expect_within(w[i].enabled, span_of(run.out, windows[i]));
    for (int first : {0, 3}) {
        EXPECT_EQ(w[first].running, w[first].enabled) << "the leader ran the whole window";
        EXPECT_EQ(w[first + 1].running, w[first + 1].enabled / 2) << "half the window";
        EXPECT_EQ(w[first + 2].running, 0u) << "never on the counters";
    }
    EXPECT_EQ(w[6].running, w[6].enabled);
}

// A group whose leader is closed takes no more snapshots, since nothing
// tells its windows any more; its member still reads as the program asked.
// A member closed before a window leaves its line out of it.
TEST(WatchWindows, ClosedCountersLeaveTheirLinesOut)
{
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=1,4:17=2,4:3=3", 1);
        int leader = open_counter(4, 8, -1);
        int first = open_counter(4, 17, leader);
        int second = open_counter(4, 3, leader);
        close(first);
        run_window(leader);
        printf("%s\n", read_of(second).c_str());
        close(leader);
        ioctl(second, PERF_EVENT_IOC_ENABLE, 0);
        ioctl(second, PERF_EVENT_IOC_DISABLE, 0);
        printf("%s\n", read_of(second).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "8 3 - - -\n8 6 - - -\n");
    std::vector<std::string> lines = take_record(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(window_line(lines[0]).counter, 0);
    EXPECT_EQ(window_line(lines[1]).counter, 2);
}

}  // namespace
