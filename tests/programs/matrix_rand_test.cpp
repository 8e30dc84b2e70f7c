// Tests of how initialize_matrices turns rand values into operands. This
// binary defines rand itself; the executable's definition takes precedence
// over the C library's, so the matrix module draws scripted values.
#include "matrix.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The values handed out in order; once they run out, rand hands out its own
// call number, which stays below 2^24 and so is exact in single precision.
std::vector<int> rand_script;
long rand_calls = 0;

void script_rand(const std::vector<int> &values)
{
    rand_script = values;
    rand_calls = 0;
}

uint64_t bits_of(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

// The element that receives the value of rand call p (0-based): even calls
// go to A, odd ones to B, one element pair after the other, row by row.
double operand_at(long p)
{
    long element = p / 2;
    int i = static_cast<int>(element / MATRIX_SIZE);
    int j = static_cast<int>(element % MATRIX_SIZE);
    return p % 2 == 0 ? matrix_a[i][j] : matrix_b[i][j];
}

}  // namespace

extern "C" int rand(void) noexcept
{
    long n = rand_calls++;
    return n < static_cast<long>(rand_script.size()) ? rand_script[n] : static_cast<int>(n);
}

namespace {

struct RandCase {
    int value;
    double expected;
};

// Conversion to float rounds to nearest, ties to even; the spacing of floats
// just below 2^31 is 128, so every value from 2^31 - 64 up rounds to 2^31.
const RandCase rand_cases[] = {
    {0, 0.0},
    {1, 0x1p-31},
    {1 << 30, 0.5},
    {16777217, 0x1p-7},           // 2^24 + 1 rounds to 2^24 first
    {2147483520, 1.0 - 0x1p-24},  // 2^31 - 128, a float itself
    {2147483583, 1.0 - 0x1p-24},  // 2^31 - 65, nearer 2^31 - 128
    {2147483584, 1.0},            // 2^31 - 64, the tie goes to 2^31
    {2147483647, 1.0},            // the largest rand value
};

TEST(InitializeMatricesRand, ConvertsEachValueThroughSinglePrecision)
{
    std::vector<int> values;
    for (const RandCase &c : rand_cases) values.push_back(c.value);
    script_rand(values);
    initialize_matrices();
    for (size_t p = 0; p < values.size(); p++) {
        EXPECT_EQ(bits_of(operand_at(static_cast<long>(p))), bits_of(rand_cases[p].expected))
            << "rand value " << rand_cases[p].value << " gave " << operand_at(static_cast<long>(p));
    }
}

TEST(InitializeMatricesRand, EveryValueFromTheLastTieUpGivesOne)
{
    std::vector<int> values;
    for (int d = 0; d < 64; d++) values.push_back(2147483584 + d);
    script_rand(values);
    initialize_matrices();
    for (size_t p = 0; p < values.size(); p++) {
        EXPECT_EQ(operand_at(static_cast<long>(p)), 1.0) << "rand value " << values[p];
    }
}

TEST(InitializeMatricesRand, AlternatesAAndBRowByRowAndDrawsTwoMillion)
{
    // With no script every call returns its own number, so each element
    // shows which call filled it.
    script_rand({});
    initialize_matrices();
    EXPECT_EQ(rand_calls, 2L * MATRIX_SIZE * MATRIX_SIZE);
    long misplaced = 0;
    for (long p = 0; p < 2L * MATRIX_SIZE * MATRIX_SIZE; p++) {
        if (operand_at(p) * 2147483648.0 != static_cast<double>(p)) {
            if (misplaced++ == 0) ADD_FAILURE() << "first misplaced value: call " << p;
        }
    }
    EXPECT_EQ(misplaced, 0);
}

}  // namespace
