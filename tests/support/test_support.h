// Shared helpers of the GoogleTest binaries: run a piece of code in a child
// process and capture what it writes and how it ends, and name the rows of
// a parameterised test.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

struct ChildRun {
    int status;       // exit status, or 128 + signal number if killed
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// Runs body in a forked child whose standard output and error go to files,
// so that exit(), process-wide locale changes and stray descriptors stay in
// the child. A body that returns ends the child with status 0. If the child
// cannot be started, the current test fails with the system's reason and
// the run has status -1.
ChildRun run_in_child(const std::function<void()> &body);

// Reads a whole file; empty if it does not exist.
std::string read_file(const std::string &path);

// Expects the file to be a PNG of the given size: the 8-byte signature,
// then the IHDR chunk (its length, "IHDR", the width and height big-endian).
void expect_png_of_size(const std::string &path, unsigned width, unsigned height);

// A fresh, empty path in the temporary folder for a test's own files.
std::string temp_path(const char *stem);

// Names the rows of a parameterised test after their cases' name member,
// for INSTANTIATE_TEST_SUITE_P; each row is then a CTest entry of its own.
template <typename Case>
std::string row_name(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// Names the rows of a table crossed with the event indexes 0 to 5: the
// case's name, "Event" and the index.
template <typename Case>
std::string row_name_at_event(const testing::TestParamInfo<std::tuple<Case, int>> &info)
{
    return std::string(std::get<0>(info.param).name) + "Event" + std::to_string(std::get<1>(info.param));
}

#endif
