// Tests of the stand-in's log of the requests it answers, and of the log
// paths it cannot use.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "stand_in_scenario.h"

namespace {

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

}  // namespace
