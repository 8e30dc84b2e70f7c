// The repeats' statistics: the sample standard deviation and coefficient
// of variation, the Mann-Whitney U test's two-sided p-value on both of its
// paths, and a number's shortest fixed text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runner_statistics.h"

namespace {

using Values = std::vector<double>;

TEST(RunnerStatistics, SpreadIsTheSamples)
{
    // n - 1 in the divisor: the population's would give 2 and 0.4714.
    EXPECT_NEAR(runner_sample_stddev({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7), 1e-12);
    EXPECT_NEAR(runner_cv({1, 2, 3}), 0.5, 1e-12);
    // The mean's magnitude: a negative mean gives a positive CV.
    EXPECT_NEAR(runner_cv({-1, -2, -3}), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(runner_sample_stddev({7, 7, 7}), 0);
    // Five of a ratio whose mean does not round back to it.
    EXPECT_EQ(runner_sample_stddev(std::vector<double>(5, 806355034.0 / 1e9)), 0);
    EXPECT_TRUE(std::isnan(runner_sample_stddev({7})));
    EXPECT_TRUE(std::isnan(runner_cv({-1, 1})));
}

struct UCase {
    const char *name;
    Values a, b;
    double p;
};

TEST(RunnerStatistics, UTestPValues)
{
    const UCase cases[] = {
        // Exact: one side wholly above is 2 of C(6, 3) = 20 orders, 2 of 252.
        {"apart, 3 each", {1, 2, 3}, {4, 5, 6}, 0.1},
        {"apart, 5 each", {10, 20, 30, 40, 50}, {60, 70, 80, 90, 100}, 2.0 / 252},
        {"apart, B below", {4, 5, 6}, {1, 2, 3}, 0.1},
        // U = 3 of 9: P(U <= 3) = 7 / 20 of the orders, twice that.
        {"interleaved", {1, 3, 5}, {2, 4, 6}, 0.7},
        {"unequal sizes", {1, 2}, {3, 4, 5, 6}, 2.0 / 15},
        // Ties: the normal approximation with the tie-corrected variance
        // 4.8 and z = 3.5 / sqrt(4.8).
        {"ties", {1, 1, 2}, {2, 3, 3}, 0.1101489},
        {"all tied", {5, 5, 5}, {5, 5, 5}, 1},
        // Beyond the exact path's sizes, 21 each wholly apart: z = 220 / sqrt(1580.25).
        {"large", {}, {}, 3.1254e-08},
    };
    for (UCase c : cases) {
        if (c.a.empty())
            for (int k = 1; k <= 21; k++) {
                c.a.push_back(k);
                c.b.push_back(k + 21);
            }
        double p = runner_u_test_p(c.a, c.b);
        EXPECT_NEAR(p, c.p, c.p * 1e-4) << c.name;
        EXPECT_DOUBLE_EQ(runner_u_test_p(c.b, c.a), p) << c.name << ": the two sides swapped";
    }
    EXPECT_TRUE(std::isnan(runner_u_test_p({}, {1, 2, 3})));
}

TEST(RunnerStatistics, NumberTextIsShortestFixed)
{
    const std::pair<double, const char *> cases[] = {
        {0.000146, "0.000146"}, {5e-06, "0.000005"}, {1.25, "1.25"}, {806355034, "806355034"}, {-0.5, "-0.5"}};
    for (const auto &[value, text] : cases) EXPECT_EQ(runner_number_text(value), text);
}

}  // namespace
