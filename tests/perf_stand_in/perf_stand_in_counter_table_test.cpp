// Tests of the stand-in's counter table as a program meets it: counters and
// groups, counting windows and their counts and times, the read formats and
// the requests it answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "stand_in_scenario.h"

namespace {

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

}  // namespace
