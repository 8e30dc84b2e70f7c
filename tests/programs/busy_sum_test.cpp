// The spin loop of busy_sum.
#include "busy_sum.h"

#include <gtest/gtest.h>

namespace {

struct SumCase {
    long long count;
    long long sum;
};

// 100,000 steps give a sum beyond 32 bits, so a narrower running sum or
// addition shows.
const SumCase sum_cases[] = {
    {0, 0},
    {1, 1},
    {4, 10},
    {100000, 5000050000LL},
};

TEST(BusySum, AddsTheCountDownToOne)
{
    for (const SumCase &c : sum_cases) EXPECT_EQ(busy_sum(c.count), c.sum) << "count " << c.count;
}

}  // namespace
