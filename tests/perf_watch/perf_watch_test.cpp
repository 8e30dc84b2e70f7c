// Tests of the watch as a program meets it: raw perf_event_open system
// calls and reads, with the watch linked ahead of the stand-in as they are
// preloaded. Each scenario runs in a child process, so it starts with empty
// tables and no settings, prints what it saw, and leaves its record in a
// file of the test's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/perf_event.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "stand_in_support.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order of the expected data");

namespace {

// A scenario in a child with no stand-in setting, in the POSIX locale, its
// record going to the file record names (none when it is empty).
ChildRun run_watched(const std::string &record, const std::function<void()> &body)
{
    return run_with_stand_in({}, nullptr, [&] {
        if (record.empty())
            unsetenv("PERF_WATCH_FILE");
        else
            setenv("PERF_WATCH_FILE", record.c_str(), 1);
        body();
    });
}

// The lines of a record file, which is removed after reading.
std::vector<std::string> take_record(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    unlink(path.c_str());
    return lines;
}

// A window line read back into its numbers; a line that does not print
// back exactly as it was fails the test.
struct WindowLine {
    int group, window, counter;
    unsigned type;
    unsigned long long config, enabled, running;
};

WindowLine window_line(const std::string &line)
{
    WindowLine w = {-1, -1, -1, 0, 0, 0, 0};
    const char *format = "window %d.%d counter %d type %u config 0x%llx enabled %llu running %llu";
    int fields =
        sscanf(line.c_str(), format, &w.group, &w.window, &w.counter, &w.type, &w.config, &w.enabled, &w.running);
    char again[256];
    snprintf(again, sizeof again, format, w.group, w.window, w.counter, w.type, w.config, w.enabled, w.running);
    EXPECT_EQ(fields, 7) << line;
    EXPECT_EQ(again, line) << "not a window line as the watch writes them";
    return w;
}

long open_record(const perf_event_attr *attr, int group)
{
    return syscall(SYS_perf_event_open, attr, 0, -1, group, 0UL);
}

int open_counter(unsigned type, unsigned long long config, int group, unsigned long long format = 0)
{
    perf_event_attr attr = make_record(type, config, group == -1);
    attr.read_format = format;
    return static_cast<int>(open_record(&attr, group));
}

// "ok" for a success, otherwise the name of the error it left.
std::string outcome(long result)
{
    if (result >= 0) return "ok";
    const char *name = strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

// A read into room for four values, each filled with a mark first: the
// result, then every value as the unsigned number it holds.
const unsigned long long kMark = 0xeeeeeeeeeeeeeeeeULL;

std::string read_of(int fd, size_t length = 4 * sizeof(unsigned long long))
{
    unsigned long long values[4] = {kMark, kMark, kMark, kMark};
    ssize_t got = read(fd, values, length);
    std::string text = got < 0 ? outcome(got) : std::to_string(got);
    for (unsigned long long v : values) text += v == kMark ? " -" : " " + std::to_string(v);
    return text;
}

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

void run_window(int leader)
{
    ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
    ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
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

// The stand-in's failed and short reads reach the program as they came: a
// failure with its errno (recorded by name, or by number where the C
// library knows none), a short read with as many bytes as it delivered
// (the first 4 of the count), which tell no times and record nothing.
struct FailureCase {
    const char *name;
    const char *fail;
    const char *result;
    std::vector<std::string> record;
};

const FailureCase kFailureCases[] = {
    {"Eio", "read=EIO", "EIO - - - -", {"read-failed 1 counter 1 errno EIO"}},
    {"Ebadf", "read=EBADF", "EBADF - - - -", {"read-failed 1 counter 1 errno EBADF"}},
    {"UnnamedErrno", "read=4000", "4000 - - - -", {"read-failed 1 counter 1 errno 4000"}},
    {"Short", "read=short", "4 17216961131739943185 - - -", {}},
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class WatchReadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WatchReadFailure, ReachesTheProgramAsItCame)
{
    const FailureCase &c = GetParam();
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [&] {
        // 0x1111111111111111 leaves the mark's upper half in a short read.
        setenv("PERF_STAND_IN_COUNTS", "4:8=5,4:17=0x1111111111111111", 1);
        int leader = open_counter(4, 8, -1);
        int member = open_counter(4, 17, leader);
        run_window(leader);
        setenv("PERF_STAND_IN_FAIL", c.fail, 1);
        errno = 0;
        printf("%s\n", read_of(member).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.result) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(take_record(record), c.record);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchReadFailure, testing::ValuesIn(kFailureCases), row_name<FailureCase>);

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

// ---- opens ----

// The watch opens with a copy that asks for both times; the caller's record
// is left as it was, and every other byte reaches the stand-in unchanged.
TEST(WatchOpen, AsksForTheTimesWithACopyOfTheCallersRecord)
{
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        perf_event_attr attr = make_record(4, 0x11, true);
        perf_event_attr before = attr;
        printf("open %s\n", outcome(open_record(&attr, -1)).c_str());
        printf("record unchanged %d\n", memcmp(&attr, &before, sizeof attr) == 0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "open ok\nrecord unchanged 1\n");
    std::vector<Request> opens = of_kind(take_log(log), "open");
    ASSERT_EQ(opens.size(), 1u);
    std::vector<unsigned> bytes = attr_bytes(opens[0]);
    perf_event_attr expected = make_record(4, 0x11, true);
    expected.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    ASSERT_EQ(bytes.size(), 112u);
    for (size_t b = 0; b < bytes.size(); b++)
        EXPECT_EQ(bytes[b], reinterpret_cast<const unsigned char *>(&expected)[b]) << "byte " << b;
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

// Records the kernel cannot read, or whose size it refuses, are passed on
// as they came, so that the answer is the stand-in's own, EFAULT: nothing
// of ours may touch the bytes first.
TEST(WatchOpen, UnreadableRecordsGetTheStandInsAnswer)
{
    std::string log = temp_path("watch-log");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        long page = sysconf(_SC_PAGESIZE);
        unsigned char *pages = static_cast<unsigned char *>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (pages == MAP_FAILED || mprotect(pages + page, page, PROT_NONE) != 0) return;
        printf("null %s\n", outcome(open_record(nullptr, -1)).c_str());
        printf("unmapped %s\n", outcome(open_record(reinterpret_cast<perf_event_attr *>(pages + page), -1)).c_str());
        // Type and size readable, the rest across the edge.
        perf_event_attr attr = make_record(4, 8, true);
        unsigned char *edge = pages + page - 8;
        memcpy(edge, &attr, 8);
        printf("across the edge %s\n", outcome(open_record(reinterpret_cast<perf_event_attr *>(edge), -1)).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "null EFAULT\nunmapped EFAULT\nacross the edge EFAULT\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(of_kind(take_log(log), "open").size(), 3u);
}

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

// Without a record file the watch records nothing but goes on watching:
// reads stay as the program asked, and a file named later gets the next
// window, numbered on from the ones it did not record.
TEST(WatchWindows, WithoutARecordFileTheyAreCountedButNotRecorded)
{
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched("", [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=10", 1);
        int leader = open_counter(4, 8, -1);
        run_window(leader);
        printf("%s\n", read_of(leader).c_str());
        setenv("PERF_WATCH_FILE", "", 1);
        run_window(leader);
        printf("%s\n", read_of(leader).c_str());
        setenv("PERF_WATCH_FILE", record.c_str(), 1);
        run_window(leader);
        printf("%s\n", read_of(leader).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "8 10 - - -\n8 20 - - -\n8 30 - - -\n");
    std::vector<std::string> lines = take_record(record);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(window_line(lines[0]).window, 3);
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
