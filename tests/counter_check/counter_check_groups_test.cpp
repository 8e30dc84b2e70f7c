// The check's groups over the stand-in: each opened exactly as its recipe
// opens it, but for the read format.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "check_groups.h"
#include "recipe_measures.h"
#include "stand_in_support.h"

namespace {

// The opens of a child's log, the descriptor of each group's leader
// replaced by the position of its open, so that two runs compare.
std::vector<Request> opens_of(const std::string &log_path)
{
    std::vector<Request> opens = of_kind(take_log(log_path), "open");
    for (Request &open : opens) {
        long long group = num(open, "group");
        for (size_t i = 0; group != -1 && i < opens.size(); i++)
            if (num(opens[i], "result") == group) open.field["group"] = "#" + std::to_string(i);
    }
    return opens;
}

class CounterCheckOpens : public testing::TestWithParam<RecipeMeasure> {};

// The read format (8 bytes from byte 32) is the one difference: the check
// asks for the enabled and running times.
TEST_P(CounterCheckOpens, AreTheRecipesOwnButForTheReadFormat)
{
    const RecipeMeasure &m = GetParam();
    std::string recipe_log = temp_path("recipe-log"), check_log = temp_path("check-log");
    StandInSettings settings;
    settings.log = recipe_log.c_str();
    run_with_stand_in(settings, nullptr, [&m] { m.measure(); });
    settings.log = check_log.c_str();
    run_with_stand_in(settings, nullptr, [&m] {
        CheckGroup group;
        check_measure_group(m.recipe, &group);
    });
    std::vector<Request> recipe_opens = opens_of(recipe_log), check_opens = opens_of(check_log);
    ASSERT_EQ(recipe_opens.size(), 6u);
    ASSERT_EQ(check_opens.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        std::vector<unsigned> theirs = attr_bytes(recipe_opens[i]), ours = attr_bytes(check_opens[i]);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t b = 0; b < ours.size(); b++) {
            unsigned read_format = b == 32 ? 3u : 0u;
            if (b >= 32 && b < 40)
                EXPECT_EQ(ours[b], read_format) << "event " << i << ", byte " << b;
            else
                EXPECT_EQ(ours[b], theirs[b]) << "event " << i << ", byte " << b;
        }
        for (const char *field : {"pid", "cpu", "group", "flags"})
            EXPECT_EQ(text(check_opens[i], field), text(recipe_opens[i], field)) << "event " << i << ", " << field;
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, CounterCheckOpens, testing::ValuesIn(recipe_measures), row_name<RecipeMeasure>);

// A count is sane within 1% of what the loop's instructions make, either
// way, and at the edges of a signed 64-bit, where the difference or the
// difference times 100 would overflow, not sane.
struct SaneCase {
    const char *name;
    long long counted, expected;
    bool sane;
};

const SaneCase sane_cases[] = {
    {"Exact", 1000000, 1000000, true},
    {"OnePercentAbove", 1010000, 1000000, true},
    {"JustBeyondAbove", 1010001, 1000000, false},
    {"OnePercentBelow", 990000, 1000000, true},
    {"JustBeyondBelow", 989999, 1000000, false},
    {"NothingCounted", 0, 1000000, false},
    {"FarTooMany", 100000000000000000, 62324737, false},
    {"LargestCount", LLONG_MAX, 62324737, false},
    {"SmallestCount", LLONG_MIN, 62324737, false},
    {"LargestBoth", LLONG_MAX, LLONG_MAX, true},
    {"WithinOfTheLargest", LLONG_MAX - LLONG_MAX / 100, LLONG_MAX, true},
    {"BeyondOfTheLargest", LLONG_MAX - LLONG_MAX / 100 - 1, LLONG_MAX, false},
};

class InstructionsSane : public testing::TestWithParam<SaneCase> {};

TEST_P(InstructionsSane, WithinOnePercentWithoutOverflow)
{
    const SaneCase &c = GetParam();
    EXPECT_EQ(check_within_tolerance(c.counted, c.expected) != 0, c.sane) << c.counted << " of " << c.expected;
}

INSTANTIATE_TEST_SUITE_P(Counts, InstructionsSane, testing::ValuesIn(sane_cases), row_name<SaneCase>);

}  // namespace
