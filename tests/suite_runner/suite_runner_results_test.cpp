// The results files' CSV fields.
#include <gtest/gtest.h>

#include "runner_results.h"

namespace {

TEST(ResultsCsv, QuotesFieldsThatNeedIt)
{
    EXPECT_EQ(runner_csv_field("Instructions"), "Instructions");
    EXPECT_EQ(runner_csv_field("Matrix Mult: Data access events / Cortex-A72 native events"),
              "Matrix Mult: Data access events / Cortex-A72 native events");
    // A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled;
    // the blanks, colon and slash above need none.
    EXPECT_EQ(runner_csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(runner_csv_field("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(runner_csv_field("two\nlines"), "\"two\nlines\"");
}

}  // namespace
