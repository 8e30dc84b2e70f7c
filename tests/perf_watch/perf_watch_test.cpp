// Tests of the watch's entry points as a program meets them: errno as the
// program would see it without the watch, the opens passed on unwatched,
// and the numbers that close, dup2 and dup3 take from a watched counter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "watch_scenario.h"

namespace {

// errno is the program's on every path it sees: untouched by a granted
// open, a whole read of a counter, a read of another file and a close, and
// the request's own error for a refused one.
TEST(WatchErrno, IsWhatTheProgramWouldSeeWithoutTheWatch)
{
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [] {
        setenv("PERF_STAND_IN_REFUSE", "4:99=EACCES", 1);
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], "x", 1) != 1) return;
        char byte;
        long long count;
        errno = 4242;
        int leader = open_counter(4, 8, -1);
        printf("open %d\n", errno);
        errno = 4242;
        run_window(leader);
        printf("window %d\n", errno);
        errno = 4242;
        ssize_t got = read(leader, &count, sizeof count);
        printf("read %zd %d\n", got, errno);
        errno = 4242;
        got = read(fds[0], &byte, 1);
        printf("another file %zd %d\n", got, errno);
        errno = 4242;
        got = read(leader, &count, 4);
        printf("short buffer %s\n", outcome(got).c_str());
        errno = 4242;
        printf("refused open %s\n", outcome(open_counter(4, 99, leader)).c_str());
        errno = 4242;
        int closed = close(leader);
        printf("close %d %d\n", closed, errno);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "open 4242\n"
              "window 4242\n"
              "read 8 4242\n"
              "another file 1 4242\n"
              "short buffer ENOSPC\n"
              "refused open EACCES\n"
              "close 0 4242\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(take_record(record).size(), 2u) << "the window and the short buffer";
}

// Opens the watch does not watch reach the stand-in untouched, and their
// reads too: a record asking for a read format of its own, a member of a
// leader the watch does not know, a member opened into a member, and the
// opens the stand-in refuses. The log shows the read format each open
// asked for; nothing is recorded.
struct PassCase {
    const char *name;
    std::function<void()> scenario;
    const char *out;
    std::vector<unsigned long long> formats;  // each open's read_format in the log
};

const PassCase kPassCases[] = {
    {"OwnReadFormat",
     [] {
         int leader = open_counter(4, 8, -1, PERF_FORMAT_ID);
         run_window(leader);
         printf("%s\n", read_of(leader).c_str());
     },
     "16 7 1 - -\n",
     {PERF_FORMAT_ID}},
    {"MemberOfAnUnwatchedLeader",
     [] {
         int leader = open_counter(4, 8, -1, PERF_FORMAT_ID);
         int member = open_counter(4, 17, leader);
         run_window(leader);
         printf("%s\n", read_of(member).c_str());
     },
     "8 9 - - -\n",
     {PERF_FORMAT_ID, 0}},
    {"MemberOfAMember",
     [] {
         int leader = open_counter(4, 8, -1);
         int member = open_counter(4, 17, leader);
         printf("%s\n", outcome(open_counter(4, 3, member)).c_str());
     },
     "EBADF\n",
     {PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING,
      PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING,
      0}},
    {"RefusedFormat",
     [] { printf("%s\n", outcome(open_counter(4, 8, -1, PERF_FORMAT_GROUP)).c_str()); },
     "EINVAL\n",
     {PERF_FORMAT_GROUP}},
};

void PrintTo(const PassCase &c, std::ostream *out)
{
    *out << c.name;
}

class WatchPassThrough : public testing::TestWithParam<PassCase> {};

TEST_P(WatchPassThrough, ReachesTheStandInUntouched)
{
    const PassCase &c = GetParam();
    std::string record = temp_path("watch-record");
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched(record, [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=7,4:17=9", 1);
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        c.scenario();
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    std::vector<Request> opens = of_kind(take_log(log), "open");
    std::vector<unsigned long long> formats;
    for (const Request &open : opens) {
        std::vector<unsigned> bytes = attr_bytes(open);
        unsigned long long high = attr_u32(bytes, 36);
        formats.push_back(attr_u32(bytes, 32) | high << 32);
    }
    EXPECT_EQ(formats, c.formats);
    EXPECT_EQ(take_record(record), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchPassThrough, testing::ValuesIn(kPassCases), row_name<PassCase>);

// ---- numbers given up ----

// A counter's number closed, or overwritten by dup2 or dup3, is no longer
// watched: the pipe that gets it reads whole, as the C library answers. A
// dup2 or dup3 that closes nothing leaves the counter watched.
class WatchRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(WatchRelease, ANumberGivenUpIsNoLongerWatched)
{
    const ReleaseCase &c = GetParam();
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        int leader = open_counter(4, 8, -1);
        run_window(leader);
        int fds[2];
        const unsigned long long values[3] = {1, 2, 3};
        if (pipe(fds) != 0 || write(fds[1], values, sizeof values) != static_cast<ssize_t>(sizeof values)) return;
        int number = c.release(leader, fds[0]);
        printf("same number %d\n", number == leader);
        printf("%s\n", read_of(number).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("same number 1\n") + (c.kept ? "8 3 - - -\n" : "24 1 2 3 -\n"));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchRelease, testing::ValuesIn(kReleaseCases), row_name<ReleaseCase>);

}  // namespace
