// Whole files read and written as they are, and a failed write that names
// its file.
#include <gtest/gtest.h>

#include <string>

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

TEST(ToolFiles, AWriteThatFailsNamesTheFile)
{
    std::string path = temp_path("no-such-folder") + "/file";
    std::string error;
    EXPECT_FALSE(tool_write_text_file(path, "text", error));
    EXPECT_EQ(error, "cannot write " + path);
    EXPECT_EQ(tool_read_text_file(path), "");
}

TEST(ToolFiles, TrimmedDropsBlanksTabsAndLineBreaksAtTheEndsOnly)
{
    EXPECT_EQ(tool_trimmed(" \t 4.19.0 armv7l\n"), "4.19.0 armv7l");
    EXPECT_EQ(tool_trimmed("a \t b"), "a \t b");
    EXPECT_EQ(tool_trimmed(" \n\t "), "");
    EXPECT_EQ(tool_trimmed(""), "");
}

}  // namespace
