// Tests of what the stand-in passes on to the C library: every system call
// but perf_event_open, requests and reads on other files, and the numbers
// that close, dup2 and dup3 take from a counter.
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

}  // namespace
