// Tests of the perf_event stand-in as a program meets it: raw perf_event_open
// system calls, control requests and reads, steered by the environment. Each
// scenario runs in a child process, so it starts with an empty counter table,
// open number 1 and no settings, and prints what it saw for the test to check.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <linux/perf_event.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "stand_in_support.h"

// The expected bytes of records and counts below are those of a
// little-endian machine, as both targets are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order of the expected data");

namespace {

// A scenario runs in a child that starts with no stand-in setting, in the
// POSIX locale; it sets what it needs itself.
ChildRun run_scenario(const std::function<void()> &body)
{
    return run_with_stand_in({}, nullptr, body);
}

// pid, cpu and group go in as int, as a C caller passes them. The read
// format is 0, as the counter library opens, unless one is asked for.
int open_counter(unsigned type, unsigned long long config, int group, bool disabled, unsigned long long format = 0)
{
    perf_event_attr attr = make_record(type, config, disabled);
    attr.read_format = format;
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

// "ok" for a success, otherwise the name of the error it left.
std::string outcome(long result)
{
    if (result >= 0) return "ok";
    const char *name = strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

// The count of a descriptor, or the error of its read.
std::string count_of(int fd)
{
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
        snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char *>(data)[i]);
        text += pair;
    }
    return text;
}

TEST(StandInWindows, CountsAreGainedWhenTheLeaderClosesAWindow)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:0x08=1000,4:17=2500", 1);
        int leader = open_leader(4, 8);
        int member = open_member(leader, 4, 17);
        int unlisted = open_member(leader, 4, 99);
        print_counts("opened", {leader, member, unlisted});
        ioctl(leader, PERF_EVENT_IOC_RESET, 0);
        ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
        print_counts("window open", {leader, member, unlisted});
        ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
        print_counts("closed", {leader, member, unlisted});
        print_counts("read again", {leader, member, unlisted});
        // The script is read at each call: the next window gains the new one.
        setenv("PERF_STAND_IN_COUNTS", "4:8=1,4:17=-3", 1);
        run_window(leader);
        print_counts("second window", {leader, member, unlisted});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "opened 0 0 0\n"
              "window open 0 0 0\n"
              "closed 1000 2500 0\n"
              "read again 1000 2500 0\n"
              "second window 1001 2497 0\n");
    EXPECT_EQ(run.err, "");
}

TEST(StandInWindows, MembersCountOnlyWhileTheirLeaderIsEnabled)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "1:1=10,1:2=20,1:3=30", 1);
        int leader = open_leader(1, 1);
        int first = open_member(leader, 1, 2);
        int second = open_counter(1, 3, leader, true);  // a member opened disabled
        int other = open_leader(1, 1);                  // another group, never enabled
        int otherMember = open_member(other, 1, 2);
        ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);  // no window was open
        ioctl(first, PERF_EVENT_IOC_DISABLE, 0);   // a member's flag alone
        ioctl(first, PERF_EVENT_IOC_ENABLE, 0);
        print_counts("never enabled", {leader, first, second, other, otherMember});
        run_window(leader);
        print_counts("window 1", {leader, first, second, other, otherMember});
        ioctl(second, PERF_EVENT_IOC_ENABLE, 0);
        print_counts("second enabled", {leader, first, second, other, otherMember});
        ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
        ioctl(first, PERF_EVENT_IOC_DISABLE, 0);
        ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
        print_counts("window 2", {leader, first, second, other, otherMember});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "never enabled 0 0 0 0 0\n"
              "window 1 10 20 0 0 0\n"
              "second enabled 10 20 0 0 0\n"
              "window 2 20 20 30 0 0\n");
}

TEST(StandInWindows, ResetClearsOnlyTheCounterItNames)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=5,4:9=7", 1);
        int leader = open_leader(4, 8);
        int member = open_member(leader, 4, 9);
        run_window(leader);
        ioctl(member, PERF_EVENT_IOC_RESET, 0);
        print_counts("member reset", {leader, member});
        run_window(leader);
        ioctl(leader, PERF_EVENT_IOC_RESET, 0);
        print_counts("leader reset", {leader, member});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "member reset 5 0\nleader reset 0 7\n");
}

TEST(StandInWindows, GroupFlagActsOnTheWholeGroup)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:1=1,4:2=2,4:3=3", 1);
        int leader = open_leader(4, 1);
        int first = open_counter(4, 2, leader, true);
        int second = open_counter(4, 3, leader, true);
        // Named by a member, the requests still reach the leader and all its members.
        ioctl(first, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
        ioctl(second, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
        print_counts("group window", {leader, first, second});
        // The group disable left the members disabled: only the leader gains.
        run_window(leader);
        print_counts("leader window", {leader, first, second});
        ioctl(second, PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
        print_counts("group reset", {leader, first, second});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "group window 1 2 3\nleader window 2 2 3\ngroup reset 0 0 0\n");
}

TEST(StandInOpen, DescriptorsAreRealAndGroupsNeedALeader)
{
    ChildRun run = run_scenario([] {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        int leader = open_leader(4, 8);
        int member = open_member(leader, 4, 9);
        errno = EDOM;  // a successful call leaves errno as it was
        int second = open_member(leader, 4, 10);
        ioctl(second, PERF_EVENT_IOC_RESET, 0);
        count_of(second);
        printf("errno kept %d\n", errno == EDOM);
        int after = open("/dev/null", O_RDONLY);
        printf("distinct %d\n",
               leader != member && leader != after && member != after && leader != pipeFds[0] && member != pipeFds[1]);
        printf("open descriptor %s\n", outcome(fcntl(member, F_GETFD)).c_str());
        printf("group of a pipe %s\n", outcome(open_member(pipeFds[0], 4, 9)).c_str());
        printf("group of a member %s\n", outcome(open_member(member, 4, 9)).c_str());
        printf("group of a closed descriptor %s\n", outcome(open_member(999, 4, 9)).c_str());
        printf("second member %s\n", outcome(second).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "errno kept 1\n"
              "distinct 1\n"
              "open descriptor ok\n"
              "group of a pipe EBADF\n"
              "group of a member EBADF\n"
              "group of a closed descriptor EBADF\n"
              "second member ok\n");
}

TEST(StandInOpen, TableFullIsRefusedWithEmfile)
{
    ChildRun run = run_scenario([] {
        int opened = 0;
        int fds[300];
        while (opened < 300 && (fds[opened] = open_leader(1, 0)) >= 0) opened++;
        printf("%d %s\n", opened, strerrorname_np(errno));
        // A closed counter's place in the table is free for the next open.
        close(fds[100]);
        printf("after a close %s", outcome(open_leader(1, 0)).c_str());
        printf(" %s\n", outcome(open_leader(1, 0)).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "256 EMFILE\nafter a close ok EMFILE\n");
}

// A leader that gained 3 gives up its descriptor number; the pipe's read end,
// which holds "hello", may then take that number. The scenario asks the number
// for FIONREAD and reads it: a pipe answers "ok 5" and its bytes, a counter
// ENOTTY and its 8 bytes.
class StandInRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(StandInRelease, ANumberGivenUpIsNoLongerACounter)
{
    const ReleaseCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        int leader = open_leader(4, 8);
        run_window(leader);
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], "hello", 5) != 5) return;
        int number = c.release(leader, fds[0]);
        printf("same number %d\n", number == leader);
        int waiting = -1;
        long asked = ioctl(number, FIONREAD, &waiting);
        printf("fionread %s", outcome(asked).c_str());
        printf(asked == 0 ? " %d\n" : "\n", waiting);
        unsigned char buffer[16];
        ssize_t got = read(number, buffer, sizeof buffer);
        printf("read %zd %s\n", got, hex_of(buffer, got > 0 ? static_cast<size_t>(got) : 0).c_str());
        printf("group of it %s\n", outcome(open_member(number, 4, 9)).c_str());
    });
    EXPECT_EQ(run.status, 0);
    if (c.kept)
        EXPECT_EQ(run.out, "same number 1\nfionread ENOTTY\nread 8 0300000000000000\ngroup of it ok\n");
    else
        EXPECT_EQ(run.out, "same number 1\nfionread ok 5\nread 5 68656c6c6f\ngroup of it EBADF\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInRelease, testing::ValuesIn(kReleaseCases), row_name<ReleaseCase>);

TEST(StandInClosedLeader, MembersBecomeGroupsOfTheirOwn)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3,4:9=5,4:10=7", 1);
        int leader = open_leader(4, 8);
        int first = open_member(leader, 4, 9);
        int second = open_counter(4, 10, leader, true);  // a member opened disabled
        run_window(leader);
        close(leader);
        print_counts("leader closed", {first, second});
        // A new leader takes the closed one's number but not its members.
        int next = open_leader(4, 8);
        printf("same number %d\n", next == leader);
        run_window(next);
        print_counts("new leader's window", {next, first, second});
        // The first member is enabled, so its own window is open already.
        ioctl(first, PERF_EVENT_IOC_DISABLE, 0);
        run_window(second);
        print_counts("own windows", {next, first, second});
        // A group request on a former member reaches it alone.
        ioctl(first, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
        ioctl(first, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
        print_counts("group window of the first", {next, first, second});
        printf("new member of the first %s\n", outcome(open_member(first, 4, 9)).c_str());
        // Closing a member leaves the rest of its group as it was.
        int member = open_member(next, 4, 10);
        close(member);
        run_window(next);
        print_counts("member closed", {next, first, second});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "leader closed 5 0\n"
              "same number 1\n"
              "new leader's window 3 5 0\n"
              "own windows 3 10 7\n"
              "group window of the first 3 15 7\n"
              "new member of the first ok\n"
              "member closed 6 15 7\n");
    EXPECT_EQ(run.err, "");
}

// Where an attribute record the stand-in cannot read lies, in or around two
// pages: the first readable and writable, the second unreadable.
struct UnreadableCase {
    const char *name;
    const void *(*place)(unsigned char *pages, size_t page);
};

// The first bytes of a 4:8 record whose size field says size, written at at.
const void *put_record(unsigned char *at, size_t copied, unsigned size)
{
    perf_event_attr attr = make_record(4, 8, true);
    attr.size = size;
    memcpy(at, &attr, copied);
    return at;
}

const UnreadableCase kUnreadableCases[] = {
    {"Null", [](unsigned char *, size_t) -> const void * { return nullptr; }},
    {"UnreadablePage", [](unsigned char *pages, size_t page) -> const void * { return pages + page; }},
    {"Unmapped",
     [](unsigned char *pages, size_t page) -> const void * {
         munmap(pages + page, page);
         return pages + page;
     }},
    // Its type and size can be read, the rest lies in the unreadable page.
    {"CrossesIntoTheUnreadablePage",
     [](unsigned char *pages, size_t page) { return put_record(pages + page - 8, 8, PERF_ATTR_SIZE_VER5); }},
    // The 112 bytes a counter library fills are readable, but the record's
    // size says it is longer.
    {"LongerThanItsReadableBytes",
     [](unsigned char *pages, size_t page) {
         return put_record(pages + page - PERF_ATTR_SIZE_VER5, PERF_ATTR_SIZE_VER5, PERF_ATTR_SIZE_VER5 + 8);
     }},
};

void PrintTo(const UnreadableCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInUnreadableRecord : public testing::TestWithParam<UnreadableCase> {};

// Each open counts toward the ordinals of PERF_STAND_IN_REFUSE, a refused
// one included: the second open here is the second of the process.
TEST_P(StandInUnreadableRecord, IsRefusedWithEfault)
{
    const UnreadableCase &c = GetParam();
    std::string log = temp_path("stand-in-log");
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        setenv("PERF_STAND_IN_REFUSE", "#2=ENOENT", 1);
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || mprotect(static_cast<char *>(mapped) + page, page, PROT_NONE) != 0) {
            printf("no pages: %s\n", strerror(errno));
            return;
        }
        const void *attr = c.place(static_cast<unsigned char *>(mapped), page);
        std::string line = outcome(syscall(SYS_perf_event_open, attr, 0, -1, -1, 0UL));
        line += " " + outcome(open_leader(4, 8));
        line += " " + outcome(open_leader(4, 8));
        printf("%s\n", line.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "EFAULT ENOENT ok\n");
    EXPECT_EQ(run.err, "");
    // The log shows the refused open without its record.
    std::string logged = read_file(log);
    EXPECT_EQ(logged.substr(0, logged.find('\n') + 1),
              "open attr= pid=0 cpu=-1 group=-1 flags=0x0 result=-1 errno=EFAULT\n");
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInUnreadableRecord, testing::ValuesIn(kUnreadableCases), row_name<UnreadableCase>);

// Four opens, as two runs of a leader and a member with the same selectors:
// each member names the leader just opened, or -1 (a new leader) if that
// leader was refused.
struct RefusalCase {
    const char *name;
    const char *refuse;
    const char *outcomes;
};

const RefusalCase kRefusalCases[] = {
    {"Nothing", "", "ok ok ok ok"},
    {"MemberSelector", "4:0x11=EACCES", "ok EACCES ok EACCES"},
    {"BothSelectors", "4:17=EOPNOTSUPP, 4:8=ENOENT", "ENOENT EOPNOTSUPP ENOENT EOPNOTSUPP"},
    {"SecondLeader", "#3=ENOENT", "ok ok ENOENT ok"},
    {"DecimalErrno", "#2=13", "ok EACCES ok ok"},
    {"TwoOrdinals", "#1=ENODEV,#4=EBUSY", "ENODEV ok ok EBUSY"},
    {"LaterEntryWins", "4:8=EPERM,#3=EIO", "EPERM ok EIO ok"},
};

void PrintTo(const RefusalCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(StandInRefusal, RefusesBySelectorAndByOrdinal)
{
    const RefusalCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_REFUSE", c.refuse, 1);
        std::string line;
        for (int runNumber = 0; runNumber < 2; runNumber++) {
            int leader = open_leader(4, 8);
            line += (runNumber ? " " : "") + outcome(leader);
            line += " " + outcome(open_member(leader, 4, 17));
        }
        printf("%s\n", line.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.outcomes) + "\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInRefusal, testing::ValuesIn(kRefusalCases), row_name<RefusalCase>);

// Reset, enable, disable and read on a leader that gains 3 per window, each
// with its result; the read shows its result and all 8 bytes of a buffer
// filled with 0xee beforehand.
struct FailureCase {
    const char *name;
    const char *fail;
    const char *results;
};

const FailureCase kFailureCases[] = {
    {"Nothing", "", "reset ok enable ok disable ok read 8 0300000000000000"},
    {"Reset", "reset=EIO", "reset EIO enable ok disable ok read 8 0300000000000000"},
    {"Enable", "enable=EPERM", "reset ok enable EPERM disable ok read 8 0000000000000000"},
    // A refused disable leaves the window open, so nothing is gained yet.
    {"Disable", "disable=EBUSY", "reset ok enable ok disable EBUSY read 8 0000000000000000"},
    {"Read", "read=ENODEV", "reset ok enable ok disable ok read ENODEV eeeeeeeeeeeeeeee"},
    {"ShortRead", "read=short", "reset ok enable ok disable ok read 4 03000000eeeeeeee"},
    {"TwoRequests", "reset=5,enable=EINVAL", "reset EIO enable EINVAL disable ok read 8 0000000000000000"},
    // Of two entries for one request the later wins, "short" or an errno.
    {"LaterResetWins", "reset=EIO,reset=EPERM", "reset EPERM enable ok disable ok read 8 0300000000000000"},
    {"LaterShortReadWins", "read=EIO,read=short", "reset ok enable ok disable ok read 4 03000000eeeeeeee"},
    {"LaterReadErrnoWins", "read=short,read=EIO", "reset ok enable ok disable ok read EIO eeeeeeeeeeeeeeee"},
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StandInFailure, InjectedFailuresFailTheirRequest)
{
    const FailureCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        setenv("PERF_STAND_IN_FAIL", c.fail, 1);
        int leader = open_leader(4, 8);
        std::string line = "reset " + outcome(ioctl(leader, PERF_EVENT_IOC_RESET, 0));
        line += " enable " + outcome(ioctl(leader, PERF_EVENT_IOC_ENABLE, 0));
        line += " disable " + outcome(ioctl(leader, PERF_EVENT_IOC_DISABLE, 0));
        unsigned char buffer[8];
        memset(buffer, 0xee, sizeof buffer);
        ssize_t got = read(leader, buffer, sizeof buffer);
        line += " read " + (got < 0 ? outcome(got) : std::to_string(got));
        printf("%s %s\n", line.c_str(), hex_of(buffer, sizeof buffer).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.results) + "\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInFailure, testing::ValuesIn(kFailureCases), row_name<FailureCase>);

TEST(StandInRequests, ShortBuffersAndUnknownRequestsAreRefused)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        int leader = open_leader(4, 8);
        run_window(leader);
        char small[7];
        printf("read 7 %s\n", outcome(read(leader, small, sizeof small)).c_str());
        long long wide[2] = {-1, -1};
        ssize_t got = read(leader, wide, sizeof wide);
        printf("read 16 %zd %lld %lld\n", got, wide[0], wide[1]);
        printf("refresh %s\n", outcome(ioctl(leader, PERF_EVENT_IOC_REFRESH, 1)).c_str());
        int waiting = 0;
        printf("fionread %s\n", outcome(ioctl(leader, FIONREAD, &waiting)).c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "read 7 ENOSPC\n"
              "read 16 8 3 -1\n"
              "refresh ENOTTY\n"
              "fionread ENOTTY\n");
}

// The read formats a pre-flight check opens with: both times, and the
// identifier beside them.
const unsigned long long kTimes = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
const unsigned long long kTimesAndId = kTimes | PERF_FORMAT_ID;

unsigned long long monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec);
}

// A counting window that the scenario brackets on the stand-in's clock:
// outer from before the enable to after the disable, inner from after the
// enable to before the disable. Between the two requests the clock is let
// run on for at least a microsecond, so the window is never empty, and the
// stand-in's length of it lies between inner and outer however busy the
// machine is. inside, if given, runs while the window is open. Printed as
// "label inner outer".
void bracketed_window(const char *label, int leader, const std::function<void()> &inside = nullptr)
{
    unsigned long long before = monotonic_ns();
    ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
    unsigned long long opened = monotonic_ns();
    if (inside) inside();
    unsigned long long closing;
    while ((closing = monotonic_ns()) - opened < 1000) {}
    ioctl(leader, PERF_EVENT_IOC_DISABLE, 0);
    unsigned long long after = monotonic_ns();
    printf("%s %llu %llu\n", label, closing - opened, after - before);
}

// A read into room for four values, each filled with a mark first. Printed
// as "label result v0 v1 v2 v3", the result the bytes read (a failed read
// shows as -1), every value as the unsigned 64-bit number it holds.
const unsigned long long kMark = 0xeeeeeeeeeeeeeeeeULL;

void print_read(const char *label, int fd)
{
    unsigned long long values[4] = {kMark, kMark, kMark, kMark};
    ssize_t got = read(fd, values, sizeof values);
    printf("%s %zd %llu %llu %llu %llu\n", label, got, values[0], values[1], values[2], values[3]);
}

// The lines printed above, by label: a failed read's -1 reads as 2^64 - 1.
std::map<std::string, std::vector<unsigned long long>> lines_by_label(const std::string &out)
{
    std::map<std::string, std::vector<unsigned long long>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string label, word;
        words >> label;
        while (words >> word) lines[label].push_back(strtoull(word.c_str(), nullptr, 10));
    }
    return lines;
}

// A read of print_read's line: its result, count, times and identifier as
// the read format places them.
struct Values {
    unsigned long long bytes, count, enabled, running, id;
};

Values values_at(const std::vector<unsigned long long> &line, unsigned long long format)
{
    Values v = {0, 0, 0, 0, 0};
    if (line.size() != 5) {
        ADD_FAILURE() << "a read's line has " << line.size() << " numbers";
        return v;
    }
    size_t at = 1;
    v.bytes = line[0];
    v.count = line[at++];
    if (format & PERF_FORMAT_TOTAL_TIME_ENABLED) v.enabled = line[at++];
    if (format & PERF_FORMAT_TOTAL_TIME_RUNNING) v.running = line[at++];
    if (format & PERF_FORMAT_ID) v.id = line[at++];
    EXPECT_EQ(v.bytes, 8 * (at - 1)) << "bytes read";
    for (; at < line.size(); at++) EXPECT_EQ(line[at], kMark) << "value " << at - 1 << " was written";
    return v;
}

// The stand-in's length of a window lies between the bracket's two spans.
void expect_within(unsigned long long length, const std::vector<unsigned long long> &span)
{
    ASSERT_EQ(span.size(), 2u);
    EXPECT_GE(length, span[0]) << "shorter than the time between the enable and the disable";
    EXPECT_LE(length, span[1]) << "longer than the bracket around the window";
}

// Where each value of a read lies, for every accepted read format. A
// leader of format 0, a reference member of the same selector that asks for
// everything and the row's member share one window; the selector runs half
// the time, so its two times differ, and its count is far beyond both. The
// row's member must deliver the reference's values in the kernel's order,
// an identifier of its own, and nothing past them.
enum LayoutField { COUNT, ENABLED, RUNNING, ID };

struct LayoutCase {
    const char *name;
    unsigned long long format;
    std::vector<LayoutField> fields;
};

const LayoutCase kLayoutCases[] = {
    {"Plain", 0, {COUNT}},
    {"Enabled", PERF_FORMAT_TOTAL_TIME_ENABLED, {COUNT, ENABLED}},
    {"Running", PERF_FORMAT_TOTAL_TIME_RUNNING, {COUNT, RUNNING}},
    {"Id", PERF_FORMAT_ID, {COUNT, ID}},
    {"EnabledRunning", kTimes, {COUNT, ENABLED, RUNNING}},
    {"EnabledId", PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_ID, {COUNT, ENABLED, ID}},
    {"RunningId", PERF_FORMAT_TOTAL_TIME_RUNNING | PERF_FORMAT_ID, {COUNT, RUNNING, ID}},
    {"EnabledRunningId", kTimesAndId, {COUNT, ENABLED, RUNNING, ID}},
};

void PrintTo(const LayoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInReadFormat : public testing::TestWithParam<LayoutCase> {};

TEST_P(StandInReadFormat, DeliversTheValuesInTheKernelsOrder)
{
    const LayoutCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", "4:1=5,4:8=0x7000000000000000", 1);
        setenv("PERF_STAND_IN_SCHEDULE", "4:8=50", 1);
        int leader = open_leader(4, 1);
        int reference = open_counter(4, 8, leader, false, kTimesAndId);
        int row = open_counter(4, 8, leader, false, c.format);
        bracketed_window("window", leader);
        print_read("reference", reference);
        print_read("row", row);
        print_read("again", row);
        print_read("leader", leader);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto lines = lines_by_label(run.out);
    Values reference = values_at(lines["reference"], kTimesAndId);
    EXPECT_EQ(reference.count, 0x3800000000000000ULL);
    ASSERT_NE(reference.enabled, reference.running) << run.out;
    Values leader = values_at(lines["leader"], 0);
    EXPECT_EQ(leader.count, 5u);
    const std::vector<unsigned long long> &row = lines["row"];
    ASSERT_EQ(row.size(), 5u) << run.out;
    EXPECT_EQ(row[0], 8 * c.fields.size()) << "bytes read";
    for (size_t i = 0; i < 4; i++) {
        if (i >= c.fields.size()) {
            EXPECT_EQ(row[1 + i], kMark) << "value " << i << " was written";
        } else if (c.fields[i] == ID) {
            EXPECT_NE(row[1 + i], reference.id) << "another counter's identifier";
        } else {
            const unsigned long long expected[] = {reference.count, reference.enabled, reference.running};
            EXPECT_EQ(row[1 + i], expected[c.fields[i]]) << "value " << i << "\n" << run.out;
        }
    }
    EXPECT_EQ(lines["again"], row) << "a second read, no window between";
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInReadFormat, testing::ValuesIn(kLayoutCases), row_name<LayoutCase>);

TEST(StandInTimes, WithoutAScheduleEveryCounterRunsAllItsEnabledTime)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3,4:9=5", 1);
        int leader = open_counter(4, 8, -1, true, kTimes);
        int member = open_counter(4, 9, leader, false, kTimes);
        bracketed_window("window", leader);
        print_read("leader", leader);
        print_read("member", member);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = lines_by_label(run.out);
    Values leader = values_at(lines["leader"], kTimes);
    Values member = values_at(lines["member"], kTimes);
    EXPECT_EQ(leader.count, 3u);
    EXPECT_EQ(member.count, 5u);
    expect_within(leader.enabled, lines["window"]);
    EXPECT_GT(leader.enabled, 0u);
    EXPECT_EQ(leader.running, leader.enabled);
    EXPECT_EQ(member.enabled, leader.enabled);
    EXPECT_EQ(member.running, leader.enabled);
}

// Two windows, the second read while it is open, then a reset of the whole
// group. The leader runs all the time; the member half of it, rounded down
// in each window.
TEST(StandInTimes, AddUpOverWindowsAndSurviveAReset)
{
    ChildRun run = run_scenario([] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3,4:9=10", 1);
        setenv("PERF_STAND_IN_SCHEDULE", "4:9=50", 1);
        int leader = open_counter(4, 8, -1, true, kTimes);
        int member = open_counter(4, 9, leader, false, kTimes);
        bracketed_window("first", leader);
        print_read("leader1", leader);
        print_read("member1", member);
        bracketed_window("second", leader, [&] {
            print_read("leader_open", leader);
            print_read("member_open", member);
        });
        print_read("leader2", leader);
        print_read("member2", member);
        ioctl(leader, PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
        print_read("leader_reset", leader);
        print_read("member_reset", member);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = lines_by_label(run.out);
    Values leader1 = values_at(lines["leader1"], kTimes);
    Values member1 = values_at(lines["member1"], kTimes);
    Values leader2 = values_at(lines["leader2"], kTimes);
    Values member2 = values_at(lines["member2"], kTimes);
    expect_within(leader1.enabled, lines["first"]);
    expect_within(leader2.enabled - leader1.enabled, lines["second"]);
    EXPECT_EQ(leader1.count, 3u);
    EXPECT_EQ(leader2.count, 6u);
    EXPECT_EQ(leader1.running, leader1.enabled);
    EXPECT_EQ(leader2.running, leader2.enabled);
    EXPECT_EQ(member1.count, 5u);
    EXPECT_EQ(member2.count, 10u);
    EXPECT_EQ(member1.enabled, leader1.enabled);
    EXPECT_EQ(member2.enabled, leader2.enabled);
    EXPECT_EQ(member1.running, leader1.enabled / 2);
    EXPECT_EQ(member2.running, leader1.enabled / 2 + (leader2.enabled - leader1.enabled) / 2);
    // An open window shows only what the closed ones gave.
    EXPECT_EQ(lines["leader_open"], lines["leader1"]);
    EXPECT_EQ(lines["member_open"], lines["member1"]);
    // A reset clears the counts and keeps the times, as the kernel's does.
    Values leaderReset = values_at(lines["leader_reset"], kTimes);
    Values memberReset = values_at(lines["member_reset"], kTimes);
    EXPECT_EQ(leaderReset.count, 0u);
    EXPECT_EQ(memberReset.count, 0u);
    EXPECT_EQ(leaderReset.enabled, leader2.enabled);
    EXPECT_EQ(leaderReset.running, leader2.running);
    EXPECT_EQ(memberReset.enabled, member2.enabled);
    EXPECT_EQ(memberReset.running, member2.running);
}

// PERF_STAND_IN_SCHEDULE on a member, 4:8, that gains the row's count per
// window; its leader, 4:1, is not scheduled. At the window's close the
// member adds the whole window to its enabled time, enabled * share / 100
// rounded down to its running time, and its count scaled by the share, the
// magnitude rounded down and the sign kept.
struct ScheduleCase {
    const char *name;
    const char *schedule;
    const char *gain;
    unsigned share;
    long long count;
};

const ScheduleCase kScheduleCases[] = {
    {"Half", "4:8=50", "3", 50, 1},
    {"Never", "4:8=never", "3", 0, 0},
    {"Zero", "4:8=0", "3", 0, 0},
    {"Full", "4:8=100", "3", 100, 3},
    {"OtherSelector", "4:9=never", "3", 100, 3},
    {"Third", "4:8=33", "7", 33, 2},
    {"HexShare", "4:8=0x32", "3", 50, 1},
    {"LaterEntryWins", "4:8=never,4:0x8=50", "3", 50, 1},
    {"NegativeCount", "4:8=50", "-3", 50, -1},
    {"NeverNegative", "4:8=never", "-3", 0, 0},
    // A product of the count and the share would overflow here.
    {"LargestCount", "4:8=99", "0x7fffffffffffffff", 99, 9131138316486228048LL},
    {"MostNegativeCount", "4:8=50", "-0x8000000000000000", 50, -0x4000000000000000LL},
};

void PrintTo(const ScheduleCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(StandInSchedule, ScalesRunningTimeAndCount)
{
    const ScheduleCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", (std::string("4:1=4,4:8=") + c.gain).c_str(), 1);
        setenv("PERF_STAND_IN_SCHEDULE", c.schedule, 1);
        int leader = open_counter(4, 1, -1, true, kTimes);
        int member = open_counter(4, 8, leader, false, kTimes);
        bracketed_window("window", leader);
        print_read("leader", leader);
        print_read("member", member);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto lines = lines_by_label(run.out);
    Values leader = values_at(lines["leader"], kTimes);
    Values member = values_at(lines["member"], kTimes);
    expect_within(leader.enabled, lines["window"]);
    EXPECT_EQ(leader.count, 4u);
    EXPECT_EQ(leader.running, leader.enabled);
    EXPECT_EQ(member.enabled, leader.enabled);
    // A window of a test lasts far less than 2^64 / 100 ns.
    EXPECT_EQ(member.running, member.enabled * c.share / 100) << run.out;
    EXPECT_EQ(static_cast<long long>(member.count), c.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInSchedule, testing::ValuesIn(kScheduleCases), row_name<ScheduleCase>);

// A read of a leader that gained 3, opened with the row's read format, into
// a buffer of the row's length inside 40 bytes of 0xee: its result, the
// first 8 bytes, and whether every byte past those it delivered kept its
// mark. A buffer too short for the whole format gets ENOSPC, read=short or
// not; read=short delivers the count's first 4 bytes whatever the format.
struct LengthCase {
    const char *name;
    unsigned long long format;
    const char *fail;
    size_t length;
    const char *result;
};

const LengthCase kLengthCases[] = {
    {"EnabledInFifteen", PERF_FORMAT_TOTAL_TIME_ENABLED, "", 15, "ENOSPC eeeeeeeeeeeeeeee"},
    {"EnabledInSixteen", PERF_FORMAT_TOTAL_TIME_ENABLED, "", 16, "16 0300000000000000"},
    {"IdInFifteen", PERF_FORMAT_ID, "", 15, "ENOSPC eeeeeeeeeeeeeeee"},
    {"TimesInTwentyThree", kTimes, "", 23, "ENOSPC eeeeeeeeeeeeeeee"},
    {"TimesInTwentyFour", kTimes, "", 24, "24 0300000000000000"},
    {"AllInThirtyOne", kTimesAndId, "", 31, "ENOSPC eeeeeeeeeeeeeeee"},
    {"AllInForty", kTimesAndId, "", 40, "32 0300000000000000"},
    {"ShortReadOfTimes", kTimes, "read=short", 24, "4 03000000eeeeeeee"},
    {"ShortReadInTooShortABuffer", kTimes, "read=short", 16, "ENOSPC eeeeeeeeeeeeeeee"},
};

void PrintTo(const LengthCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInReadLength : public testing::TestWithParam<LengthCase> {};

TEST_P(StandInReadLength, ABufferMustHoldTheWholeFormat)
{
    const LengthCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        setenv("PERF_STAND_IN_FAIL", c.fail, 1);
        int leader = open_counter(4, 8, -1, true, c.format);
        run_window(leader);
        unsigned char buffer[40];
        memset(buffer, 0xee, sizeof buffer);
        ssize_t got = read(leader, buffer, c.length);
        bool kept = true;
        for (size_t i = got > 0 ? static_cast<size_t>(got) : 0; i < sizeof buffer; i++)
            kept = kept && buffer[i] == 0xee;
        printf("%s %s kept %d\n",
               got < 0 ? outcome(got).c_str() : std::to_string(got).c_str(),
               hex_of(buffer, 8).c_str(),
               kept);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.result) + " kept 1\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInReadLength, testing::ValuesIn(kLengthCases), row_name<LengthCase>);

// A read format the stand-in does not answer is refused at open with
// EINVAL, before any scripted refusal, and the open still counts toward the
// ordinals: the second open is refused as scripted, the third granted.
struct RefusedFormatCase {
    const char *name;
    unsigned long long format;
};

const RefusedFormatCase kRefusedFormatCases[] = {
    {"Group", PERF_FORMAT_GROUP},
    {"GroupWithTimes", PERF_FORMAT_GROUP | kTimesAndId},
    {"Lost", PERF_FORMAT_LOST},
    {"UnknownBit", PERF_FORMAT_LOST << 1},
    {"HighestBit", 1ULL << 63},
};

void PrintTo(const RefusedFormatCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInRefusedFormat : public testing::TestWithParam<RefusedFormatCase> {};

TEST_P(StandInRefusedFormat, IsRefusedWithEinval)
{
    const RefusedFormatCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_REFUSE", "#1=ENOENT,#2=EACCES", 1);
        std::string line = outcome(open_counter(4, 8, -1, true, c.format));
        line += " " + outcome(open_counter(4, 8, -1, true, kTimesAndId));
        line += " " + outcome(open_counter(4, 8, -1, true, kTimesAndId));
        printf("%s\n", line.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "EINVAL EACCES ok\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInRefusedFormat, testing::ValuesIn(kRefusedFormatCases),
                         row_name<RefusedFormatCase>);

TEST(StandInPassthrough, OtherCallsReachTheCLibrary)
{
    std::string log = temp_path("stand-in-log");
    std::string dir = temp_path("stand-in-files");
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        open_leader(4, 8);  // a table that is not empty
        printf("getpid %d\n", syscall(SYS_getpid) == getpid());

        int fds[2];
        printf("pipe2 %s\n", outcome(syscall(SYS_pipe2, fds, O_CLOEXEC)).c_str());
        printf("write %ld\n", syscall(SYS_write, fds[1], "hello", 5));
        int waiting = 0;
        ioctl(fds[0], FIONREAD, &waiting);
        char text[16] = {0};
        ssize_t got = read(fds[0], text, sizeof text);
        printf("pipe %d %zd %s\n", waiting, got, text);
        // Refused by the platform (ENOTTY from a kernel, ENOSYS from qemu), not answered here.
        printf("perf request on a pipe %d\n", ioctl(fds[0], PERF_EVENT_IOC_ENABLE, 0));

        // The mode is the fourth word, on the stack on 32-bit Arm.
        umask(0);
        mkdir(dir.c_str(), 0700);
        std::string from = dir + "/from", to = dir + "/to";
        int in =
            static_cast<int>(syscall(SYS_openat, AT_FDCWD, from.c_str(), O_CREAT | O_RDWR | O_EXCL | O_CLOEXEC, 0640));
        struct stat status;
        fstat(in, &status);
        printf("openat mode %o\n", static_cast<unsigned>(status.st_mode & 0777));
        if (write(in, "abcde", 5) != 5) return;
        int out = open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        // All six words: a length in the fifth, and flags that must be 0 in the sixth.
        loff_t offset = 1;
        long copied = syscall(SYS_copy_file_range, in, &offset, out, nullptr, 3UL, 0U);
        printf("copy_file_range %ld %s\n", copied, read_file(to).c_str());
        unlink(from.c_str());
        unlink(to.c_str());
        rmdir(dir.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "getpid 1\n"
              "pipe2 ok\n"
              "write 5\n"
              "pipe 5 5 hello\n"
              "perf request on a pipe -1\n"
              "openat mode 640\n"
              "copy_file_range 3 bcd\n");
    // Only the one open was answered by the stand-in.
    std::string logged = read_file(log);
    EXPECT_EQ(logged.compare(0, 10, "open attr="), 0) << logged;
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
    unlink(log.c_str());
}

// The hex of a record of the given length in bytes: a one-byte type, size
// and config, and the flags byte at offset 40 (bit 0 disabled, bit 5
// exclude_kernel, bit 6 exclude_hv); every other byte 0.
std::string record_hex(const char *type, const char *size, const char *config, const char *flags, size_t length)
{
    std::string hex =
        std::string(type) + "000000" + size + "000000" + config + std::string(14, '0') + std::string(48, '0') + flags;
    return hex + std::string(2 * length - hex.size(), '0');
}

TEST(StandInLog, LinesRecordEveryAnsweredRequest)
{
    std::string log = temp_path("stand-in-log");
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_LOG", log.c_str(), 1);
        setenv("PERF_STAND_IN_REFUSE", "4:0x12=ENOENT", 1);
        perf_event_attr attr = make_record(4, 0x11, true);
        int leader = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        perf_event_attr member = make_record(4, 0x12, false);
        syscall(SYS_perf_event_open, &member, 0, -1, leader, 0UL);
        // A short record is logged as long as its own size says.
        perf_event_attr old = make_record(1, 2, true);
        old.size = PERF_ATTR_SIZE_VER0;
        int second = static_cast<int>(syscall(SYS_perf_event_open, &old, getpid(), 2, -1, 0UL));
        ioctl(leader, PERF_EVENT_IOC_RESET, 0);
        ioctl(leader, PERF_EVENT_IOC_ENABLE, 0);
        ioctl(leader, PERF_EVENT_IOC_REFRESH, 0);
        ioctl(leader, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
        long long count;
        read(leader, &count, 8);
        read(leader, &count, 4);
        printf("%d %d %d\n", leader, second, getpid());
        fflush(stdout);
        exit(3);  // the lines are written already, not buffered until exit
    });
    ASSERT_EQ(run.status, 3);
    int leader = -1, second = -1, pid = -1;
    ASSERT_EQ(sscanf(run.out.c_str(), "%d %d %d", &leader, &second, &pid), 3) << run.out;
    std::string l = std::to_string(leader);
    std::string expected = "open attr=" + record_hex("04", "70", "11", "61", 112) +
                           " pid=0 cpu=-1 group=-1 flags=0x8 result=" + l +
                           " errno=0\n"
                           "open attr=" +
                           record_hex("04", "70", "12", "60", 112) + " pid=0 cpu=-1 group=" + l +
                           " flags=0x0 result=-1 errno=ENOENT\n"
                           "open attr=" +
                           record_hex("01", "40", "02", "61", 64) + " pid=" + std::to_string(pid) +
                           " cpu=2 group=-1 flags=0x0 result=" + std::to_string(second) +
                           " errno=0\n"
                           "ioctl fd=" +
                           l +
                           " request=0x2403 arg=0 result=0 errno=0\n"
                           "ioctl fd=" +
                           l +
                           " request=0x2400 arg=0 result=0 errno=0\n"
                           "ioctl fd=" +
                           l +
                           " request=0x2402 arg=0 result=-1 errno=ENOTTY\n"
                           "ioctl fd=" +
                           l +
                           " request=0x2401 arg=1 result=0 errno=0\n"
                           "read fd=" +
                           l +
                           " len=8 result=8 errno=0\n"
                           "read fd=" +
                           l + " len=4 result=-1 errno=ENOSPC\n";
    EXPECT_EQ(read_file(log), expected);
    unlink(log.c_str());
}

// A log path the stand-in cannot use, made in a fresh folder: it gives one
// warning, whatever the number of requests, and changes nothing the program
// sees. reason is the system's text for why the open failed, or null for a
// file that opens but is not a regular one.
struct LogPathCase {
    const char *name;
    std::string (*prepare)(const std::string &folder);
    bool reader;  // whether the child holds the FIFO open for reading
    const char *reason;
};

std::string make_fifo(const std::string &folder)
{
    std::string path = folder + "/fifo";
    mkfifo(path.c_str(), 0600);
    return path;
}

const LogPathCase kLogPathCases[] = {
    {"MissingFolder",
     [](const std::string &folder) { return folder + "/missing/perf.log"; },
     false,
     "No such file or directory"},
    {"Folder", [](const std::string &folder) { return folder; }, false, "Is a directory"},
    // Opening a FIFO for writing waits for a reader unless asked not to.
    {"FifoWithoutReader", make_fifo, false, "No such device or address"},
    {"FifoWithReader", make_fifo, true, nullptr},
    {"Device", [](const std::string &) { return std::string("/dev/null"); }, false, nullptr},
};

void PrintTo(const LogPathCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInLogPath : public testing::TestWithParam<LogPathCase> {};

TEST_P(StandInLogPath, GivesOneWarningAndNeverBlocks)
{
    const LogPathCase &c = GetParam();
    std::string folder = temp_path("stand-in-logs");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << strerror(errno);
    std::string path = c.prepare(folder);
    ChildRun run = run_scenario([&] {
        // A stand-in that waited for a reader would never return: the alarm
        // ends such a child (status 142) so that the test fails instead of
        // stalling the run. Nothing here is timed.
        alarm(60);
        setenv("PERF_STAND_IN_LOG", path.c_str(), 1);
        setenv("PERF_STAND_IN_COUNTS", "4:8=3", 1);
        int reader = c.reader ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        errno = EDOM;
        int leader = open_leader(4, 8);
        open_member(leader, 4, 9);
        ioctl(leader, PERF_EVENT_IOC_RESET, 0);
        run_window(leader);
        std::string counts = count_of(leader) + " " + count_of(leader);
        printf("%s %s errno kept %d\n", outcome(leader).c_str(), counts.c_str(), errno == EDOM);
        if (c.reader) {
            char buffer[256];
            ssize_t got = read(reader, buffer, sizeof buffer);
            printf("fifo holds %zd bytes\n", got > 0 ? got : 0);
        }
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("ok 3 3 errno kept 1\n") + (c.reader ? "fifo holds 0 bytes\n" : ""));
    std::string warning = "perf_stand_in: PERF_STAND_IN_LOG: ";
    if (c.reason)
        warning += "cannot open \"" + path + "\": " + c.reason + "\n";
    else
        warning += "\"" + path + "\" is not a regular file; nothing is written to it\n";
    EXPECT_EQ(run.err, warning);
    unlink((folder + "/fifo").c_str());
    rmdir(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInLogPath, testing::ValuesIn(kLogPathCases), row_name<LogPathCase>);

// How numbers in the settings are read. The scenario opens twelve leaders,
// 4:1 to 4:12, makes one window on each and prints each count, or the error
// of its open; every counter gains 0 unless the setting says otherwise. A
// number is decimal, or hexadecimal after 0x: a leading 0 does not make it
// octal. A malformed one leaves its entry out, with a warning.
struct NumberCase {
    const char *name;
    const char *setting;
    const char *value;
    const char *counts;
    bool warns;
};

const NumberCase kNumberCases[] = {
    {"DecimalConfig", "PERF_STAND_IN_COUNTS", "4:10=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"HexConfig", "PERF_STAND_IN_COUNTS", "4:0xa=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"UpperCaseHexConfig", "PERF_STAND_IN_COUNTS", "4:0XA=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"LeadingZeroConfig", "PERF_STAND_IN_COUNTS", "4:010=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"LeadingZeroBeforeNine", "PERF_STAND_IN_COUNTS", "4:09=7", "0 0 0 0 0 0 0 0 7 0 0 0", false},
    {"LeadingZeroType", "PERF_STAND_IN_COUNTS", "04:10=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"LeadingZeroGain", "PERF_STAND_IN_COUNTS", "4:10=010", "0 0 0 0 0 0 0 0 0 10 0 0", false},
    {"NegativeLeadingZeroGain", "PERF_STAND_IN_COUNTS", "4:10=-010", "0 0 0 0 0 0 0 0 0 -10 0 0", false},
    {"HexGain", "PERF_STAND_IN_COUNTS", "4:10=+0x10", "0 0 0 0 0 0 0 0 0 16 0 0", false},
    {"MostNegativeGain",
     "PERF_STAND_IN_COUNTS",
     "4:10=-0x8000000000000000",
     "0 0 0 0 0 0 0 0 0 -9223372036854775808 0 0",
     false},
    {"LaterCountWins", "PERF_STAND_IN_COUNTS", "4:10=1,4:0xa=7", "0 0 0 0 0 0 0 0 0 7 0 0", false},
    {"LeadingZeroOrdinal", "PERF_STAND_IN_REFUSE", "#010=EIO", "0 0 0 0 0 0 0 0 0 EIO 0 0", false},
    {"HexOrdinal", "PERF_STAND_IN_REFUSE", "#0xA=EIO", "0 0 0 0 0 0 0 0 0 EIO 0 0", false},
    {"LeadingZeroErrno", "PERF_STAND_IN_REFUSE", "4:10=013", "0 0 0 0 0 0 0 0 0 EACCES 0 0", false},
    {"HexWithoutDigits", "PERF_STAND_IN_COUNTS", "4:0x=7", "0 0 0 0 0 0 0 0 0 0 0 0", true},
    {"TwoHexPrefixes", "PERF_STAND_IN_COUNTS", "4:0x0xa=7", "0 0 0 0 0 0 0 0 0 0 0 0", true},
    {"SignAfterHexPrefix", "PERF_STAND_IN_COUNTS", "4:10=0x-7", "0 0 0 0 0 0 0 0 0 0 0 0", true},
    {"GainBeyondItsRange", "PERF_STAND_IN_COUNTS", "4:10=0x8000000000000000", "0 0 0 0 0 0 0 0 0 0 0 0", true},
    {"ConfigBeyondItsRange", "PERF_STAND_IN_COUNTS", "4:18446744073709551626=7", "0 0 0 0 0 0 0 0 0 0 0 0", true},
};

void PrintTo(const NumberCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(StandInNumbers, AreDecimalOrHexadecimal)
{
    const NumberCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv(c.setting, c.value, 1);
        std::string line;
        for (unsigned config = 1; config <= 12; config++) {
            int leader = open_leader(4, config);
            if (leader >= 0) run_window(leader);
            line += (config > 1 ? " " : "") + (leader >= 0 ? count_of(leader) : outcome(leader));
        }
        printf("%s\n", line.c_str());
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.counts) + "\n");
    if (c.warns)
        EXPECT_EQ(run.err,
                  std::string("perf_stand_in: ") + c.setting + ": ignoring malformed entry \"" + c.value + "\"\n");
    else
        EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInNumbers, testing::ValuesIn(kNumberCases), row_name<NumberCase>);

// A malformed entry is quoted in its warning as far as 40 characters go,
// with its unprintable bytes shown as '?', so a long one cannot flood the
// program's standard error.
struct QuoteCase {
    const char *name;
    std::string entry;
    std::string quoted;
};

const QuoteCase kQuoteCases[] = {
    {"Short", "4:zz=6", "4:zz=6"},
    {"FortyCharacters", "4:" + std::string(36, 'z') + "=1", "4:" + std::string(36, 'z') + "=1"},
    {"FortyOneCharacters", "4:" + std::string(37, 'z') + "=1", "4:" + std::string(37, 'z') + "=..."},
    {"Long", "4:" + std::string(5000, 'z') + "=1", "4:" + std::string(38, 'z') + "..."},
    {"Unprintable", "4:z\nz\x1b[2J=1", "4:z?z?[2J=1"},
};

void PrintTo(const QuoteCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInWarningQuote : public testing::TestWithParam<QuoteCase> {};

TEST_P(StandInWarningQuote, CutsTheEntryToAReadableLength)
{
    const QuoteCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", ("4:8=5," + c.entry + ",4:9=7").c_str(), 1);
        int leader = open_leader(4, 8);
        int member = open_member(leader, 4, 9);
        run_window(leader);
        print_counts("counts", {leader, member});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "counts 5 7\n");
    EXPECT_EQ(run.err, "perf_stand_in: PERF_STAND_IN_COUNTS: ignoring malformed entry \"" + c.quoted + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInWarningQuote, testing::ValuesIn(kQuoteCases), row_name<QuoteCase>);

// A setting with malformed entries among good ones. The scenario runs twice
// in one process; each run opens a 4:8 leader and a 4:17 member, resets the
// leader, makes one window and reads both counts.
struct MalformedCase {
    const char *name;
    const char *setting;
    const char *value;
    const char *run;  // what each run prints
};

const MalformedCase kMalformedCases[] = {
    {"CountsBadNumbers", "PERF_STAND_IN_COUNTS", "4:8=5,4:zz=6,4:17=seven,17=1,4:17=9", "ok ok reset ok 5 9"},
    {"CountsBadSelectors", "PERF_STAND_IN_COUNTS", "4:8=5,4:-1=2,4:17=0x,=3,4:0x11=9 ", "ok ok reset ok 5 9"},
    {"RefuseErrnoTypo", "PERF_STAND_IN_REFUSE", "4:17=EACCESS", "ok ok reset ok 5 9"},
    {"Refuse", "PERF_STAND_IN_REFUSE", "#0=EIO,4:17=ENOPE,4:8:1=EIO,#x=EIO,4:17=EACCES", "ok EACCES reset ok 5 EBADF"},
    {"Fail", "PERF_STAND_IN_FAIL", "reset=EIO,stop=EIO,read=long,enable=", "ok ok reset EIO 5 9"},
    // The leader's first entry holds: any later share that were taken would give it a count.
    {"Schedule",
     "PERF_STAND_IN_SCHEDULE",
     "4:8=never,4:8=half,4:8=101,4:8=-5,4:8=50%,4:8=49.5,4:8=,4:8",
     "ok ok reset ok 0 9"},
};

void PrintTo(const MalformedCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(StandInMalformed, BadEntriesAreIgnoredWithOneWarning)
{
    const MalformedCase &c = GetParam();
    ChildRun run = run_scenario([&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=5,4:17=9", 1);
        setenv(c.setting, c.value, 1);
        for (int runNumber = 0; runNumber < 2; runNumber++) {
            int leader = open_leader(4, 8);
            int member = open_member(leader, 4, 17);
            std::string line = outcome(leader) + " " + outcome(member);
            line += " reset " + outcome(ioctl(leader, PERF_EVENT_IOC_RESET, 0));
            run_window(leader);
            printf("%s %s %s\n", line.c_str(), count_of(leader).c_str(), count_of(member).c_str());
        }
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.run) + "\n" + c.run + "\n");
    std::string prefix = std::string("perf_stand_in: ") + c.setting + ": ";
    EXPECT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line expected: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInMalformed, testing::ValuesIn(kMalformedCases), row_name<MalformedCase>);

}  // namespace
