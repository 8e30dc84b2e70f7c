/*
 * Runs test code in a forked child with its output captured, checks the header of a PNG, and hands
 * out unused path names. Trouble in starting the child is reported as a failure of the current
 * test, so callers need not check for it.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_files.h"

namespace {

std::string read_stream(FILE *f)
{
    std::string text = tool_read_stream(f);
    fclose(f);
    return text;
}

}  // namespace

ChildRun run_in_child(const std::function<void()> &body)
{
    // Files rather than pipes: a child that writes more than a pipe holds
    // cannot block on a parent that is still waiting for it.
    ChildRun run = {-1, "", ""};
    FILE *out = tmpfile();
    FILE *err = out ? tmpfile() : nullptr;
    if (!err) {
        ADD_FAILURE() << "tmpfile for the child's output: " << strerror(errno);
        if (out) fclose(out);
        return run;
    }
    // Text still buffered here would be copied by fork and written a second time, into the child's
    // files.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        body();
        fflush(stdout);
        fflush(stderr);
        // Skips the exit handlers and static destructors inherited from the test program; it
        // flushes no stdio buffer either, hence the two flushes before it.
        _exit(0);
    }
    int wstatus = 0;
    if (pid < 0)
        ADD_FAILURE() << "fork: " << strerror(errno);
    else if (waitpid(pid, &wstatus, 0) != pid)
        ADD_FAILURE() << "waitpid: " << strerror(errno);
    else
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = read_stream(out);
    run.err = read_stream(err);
    return run;
}

std::string read_file(const std::string &path)
{
    return tool_read_text_file(path);
}

void expect_png_of_size(const std::string &path, unsigned width, unsigned height)
{
    std::string bytes = read_file(path);
    // ASSERT returns on a short file, so the reads below, up to byte 23, stay in range.
    ASSERT_GE(bytes.size(), 24u) << path;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR") << path;
    auto big_endian = [&bytes](size_t at) {
        unsigned value = 0;
        // Without the cast a byte of 0x80 or more could be sign-extended and spoil the higher
        // bits. Bytes 0, 0, 1, 2 give 258.
        for (size_t i = at; i < at + 4; i++) value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    EXPECT_EQ(big_endian(16), width) << path;
    EXPECT_EQ(big_endian(20), height) << path;
}

std::string temp_path(const char *stem)
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd >= 0) {
        close(fd);
        // Only the name is wanted: with the file gone, the caller can make a folder there as well
        // as a file.
        unlink(path.c_str());
    }
    return path;
}
