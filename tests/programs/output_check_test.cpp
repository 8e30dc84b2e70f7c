// The check at the end of every program that its standard output was all
// written: each way a write can fail, at the final flush or at an earlier
// one, in a child process whose standard output goes where the case says.
#include "output_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>

#include "test_support.h"

namespace {

// Where the child's standard output goes before anything is written.
enum class Target { file, full, closed };

struct LostCase {
    const char *name;
    Target target;
    size_t writes[2];    // bytes written by each of two fwrite calls
    bool pending;        // bytes left in the buffer for the final flush
    bool failed_before;  // the error indicator set before the final flush
    bool clear_errno;    // errno cleared after the writes
    int status;          // finish_output's result
    const char *error;   // standard error expected
};

// The stream's buffer is fixed at 4096 bytes, so the cases can choose
// where the failure shows: a write of less than the buffer waits in it for
// the final flush; a first write of whole buffers goes straight to the
// descriptor, and when that fails nothing of it stays in the buffer.
const size_t buffer_size = 4096;

const LostCase lost_cases[] = {
    {"WrittenToAFile", Target::file, {2 * buffer_size, 1808}, true, false, false, 0, ""},
    {"FullFailingAtTheFinalFlush",
     Target::full,
     {20, 0},
     true,
     false,
     false,
     1,
     "probe: cannot write its standard output: No space left on device\n"},
    {"FullFailingAtAnEarlierFlushAndTheFinalOne",
     Target::full,
     {2 * buffer_size, 20},
     true,
     true,
     false,
     1,
     "probe: cannot write its standard output: No space left on device\n"},
    {"FullFailingAtAnEarlierFlushOnly",
     Target::full,
     {2 * buffer_size, 0},
     false,
     true,
     false,
     1,
     "probe: cannot write its standard output: No space left on device\n"},
    {"FullWithTheEarlierReasonNoLongerInErrno",
     Target::full,
     {2 * buffer_size, 0},
     false,
     true,
     true,
     1,
     "probe: cannot write its standard output\n"},
    {"Closed",
     Target::closed,
     {20, 0},
     true,
     false,
     false,
     1,
     "probe: cannot write its standard output: Bad file descriptor\n"},
};

// The bytes the child writes: lines of digits, so a lost or doubled block
// shows in the file.
std::string text_of(size_t bytes)
{
    std::string text;
    for (size_t i = 0; text.size() < bytes; i++) text += std::to_string(i) + '\n';
    text.resize(bytes);
    return text;
}

class FinishOutput : public testing::TestWithParam<LostCase> {};

TEST_P(FinishOutput, ReportsALostWriteOnceWithItsReason)
{
    const LostCase &c = GetParam();
    const std::string text = text_of(c.writes[0] + c.writes[1]);
    ChildRun run = run_in_child([&] {
        static char buffer[buffer_size];
        if (c.target == Target::full) {
            int fd = open("/dev/full", O_WRONLY);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                fprintf(stderr, "set-up: /dev/full: %s\n", strerror(errno));
                _exit(2);
            }
            close(fd);
        } else if (c.target == Target::closed) {
            close(STDOUT_FILENO);
        }
        setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        fwrite(text.data(), 1, c.writes[0], stdout);
        fwrite(text.data() + c.writes[0], 1, c.writes[1], stdout);
        // The case is about the state it names: say so if the stream is in
        // another.
        bool pending = __fpending(stdout) > 0;
        bool failed = ferror(stdout) != 0;
        if (pending != c.pending || failed != c.failed_before)
            fprintf(stderr, "set-up: pending %d, error indicator %d\n", pending, failed);
        if (c.clear_errno) errno = 0;
        _exit(finish_output("probe"));
    });
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, c.target == Target::file ? text : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishOutput, testing::ValuesIn(lost_cases), row_name<LostCase>);

}  // namespace
