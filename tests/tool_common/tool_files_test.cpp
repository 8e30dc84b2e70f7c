// Whole files read and written as they are, a failed write that names its
// file and the reason, and a write cut short that leaves the old file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "test_support.h"
#include "tool_files.h"

namespace {

using namespace std::string_literals;

TEST(ToolFiles, WriteThenReadGivesEveryByteBack)
{
    std::string path = temp_path("whole");
    const std::string content = "two lines\nno end of line, a NUL \0 and \xff"s;
    std::string error;
    ASSERT_TRUE(tool_write_text_file(path, content, error)) << error;
    EXPECT_EQ(tool_read_text_file(path), content);
    // A second write replaces the whole file, never appends.
    ASSERT_TRUE(tool_write_text_file(path, "short", error)) << error;
    EXPECT_EQ(tool_read_text_file(path), "short");
}

// A stream is read from its start whatever was read or written last, every
// byte of it.
TEST(ToolFiles, AStreamIsReadWholeFromItsStart)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr) << strerror(errno);
    const std::string content = "first\nsecond, a NUL \0 and \xff"s + std::string(10000, 'x');
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), file), content.size());
    EXPECT_EQ(tool_read_stream(file), content);
    EXPECT_EQ(tool_read_stream(file), content);
    fclose(file);
}

TEST(ToolFiles, AWriteThatFailsNamesTheFile)
{
    std::string path = temp_path("no-such-folder") + "/file";
    std::string error;
    EXPECT_FALSE(tool_write_text_file(path, "text", error));
    EXPECT_EQ(error, "cannot write " + path + ": No such file or directory");
    EXPECT_EQ(tool_read_text_file(path), "");
}

// The names in a folder.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// A write cut short, here by the limit on a file's size as a full file
// system would cut it, leaves the file that was there whole, no temporary
// file beside it, and says why.
TEST(ToolFiles, AWriteCutShortLeavesTheOldFileWhole)
{
    std::string dir = temp_path("cut_short");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << strerror(errno);
    std::string path = dir + "/results.json";
    std::string error;
    ASSERT_TRUE(tool_write_text_file(path, "the old results\n", error)) << error;
    ChildRun run = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        bool written = tool_write_text_file(path, std::string(3 * 4096, 'x'), why);
        printf("%s%s", written ? "written" : "", why.c_str());
    });
    EXPECT_EQ(run.out, "cannot write " + path + ": File too large");
    EXPECT_EQ(tool_read_text_file(path), "the old results\n");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"results.json"});
    std::filesystem::remove_all(dir);
}

// A file written anew has the mode the process's umask gives, as one made
// in place would, and nothing else is left in its folder.
TEST(ToolFiles, ANewFileHasTheUmasksModeAndNoCompanion)
{
    std::string dir = temp_path("mode");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << strerror(errno);
    ChildRun run = run_in_child([&] {
        umask(027);
        std::string error;
        if (!tool_write_text_file(dir + "/file", "text", error)) printf("%s", error.c_str());
    });
    EXPECT_EQ(run.out, "");
    struct stat info;
    ASSERT_EQ(stat((dir + "/file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"file"});
    std::filesystem::remove_all(dir);
}

TEST(ToolFiles, TrimmedDropsBlanksTabsAndLineBreaksAtTheEndsOnly)
{
    EXPECT_EQ(tool_trimmed(" \t 4.19.0 armv7l\n"), "4.19.0 armv7l");
    EXPECT_EQ(tool_trimmed("a \t b"), "a \t b");
    EXPECT_EQ(tool_trimmed(" \n\t "), "");
    EXPECT_EQ(tool_trimmed(""), "");
}

}  // namespace
