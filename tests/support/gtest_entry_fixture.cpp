// A GoogleTest binary whose cases pass, skip, fail and crash, selected with
// --gtest_filter, for the test of gtest_entry.sh, which runs the Arm
// build's GoogleTest binaries as one CTest entry each.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(EntryFixture, Passes)
{
    EXPECT_EQ(2, 1 + 1);
}

TEST(EntryFixture, PassesAgain)
{
    EXPECT_EQ(4, 2 * 2);
}

TEST(EntryFixture, Skips)
{
    GTEST_SKIP() << "the fixture's reason to skip";
}

TEST(EntryFixture, Fails)
{
    EXPECT_EQ(3, 1 + 1) << "the fixture's failure";
}

TEST(EntryFixture, Crashes)
{
    std::abort();
}
