// Tests of the watch's record file: the lines of failed reads, and the
// windows counted but not recorded while no file is named.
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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "watch_scenario.h"

namespace {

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

// A record file that is no regular file is no record: a FIFO with no
// reader does not hold the program up, and one with a reader gets
// nothing; the program's reads stay as they are either way.
TEST(WatchRecordFile, AnythingButARegularFileIsRefusedWithoutBlocking)
{
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a FIFO with a reader" : "a FIFO with no reader");
        std::string fifo = temp_path("watch-fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
        int readEnd = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ChildRun run = run_watched(fifo, [&] {
            alarm(10);  // a blocked open ends the scenario with SIGALRM
            setenv("PERF_STAND_IN_COUNTS", "4:8=10", 1);
            int leader = open_counter(4, 8, -1);
            run_window(leader);
            printf("%s\n", read_of(leader).c_str());
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "8 10 - - -\n");
        if (reader) {
            char byte;
            EXPECT_LE(read(readEnd, &byte, 1), 0) << "the watch wrote into the FIFO";
            close(readEnd);
        }
        struct stat status;
        EXPECT_EQ(stat(fifo.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        unlink(fifo.c_str());
    }
}

// A child that inherits the record writes its windows with its own
// process id, so that they are told apart from its parent's.
TEST(WatchRecordFile, EachWindowNamesTheProcessThatRecordedIt)
{
    std::string record = temp_path("watch-record");
    ChildRun run = run_watched(record, [&] {
        setenv("PERF_STAND_IN_COUNTS", "4:8=10", 1);
        int leader = open_counter(4, 8, -1);
        run_window(leader);
        read_of(leader);
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            run_window(leader);
            read_of(leader);
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        printf("%d %d\n", static_cast<int>(getpid()), static_cast<int>(child));
    });
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = take_record(record);
    ASSERT_EQ(lines.size(), 2u);
    int parent = 0, child = 0;
    ASSERT_EQ(sscanf(run.out.c_str(), "%d %d", &parent, &child), 2) << run.out;
    EXPECT_EQ(window_line(lines[0]).window, 1);
    EXPECT_EQ(window_line(lines[1]).window, 2);
    EXPECT_EQ(lines[0].substr(lines[0].rfind(" pid ")), " pid " + std::to_string(parent));
    EXPECT_EQ(lines[1].substr(lines[1].rfind(" pid ")), " pid " + std::to_string(child));
}

}  // namespace
