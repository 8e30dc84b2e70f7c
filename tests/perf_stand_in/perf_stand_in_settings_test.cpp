// Tests of the stand-in's settings: the refusals, failures, counts and
// schedules that the environment scripts, how their numbers are read, and
// the warnings for malformed entries.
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

#include "stand_in_scenario.h"

namespace {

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
