// Tests of the matrix kernels with the C library's own rand. A full product
// takes seconds natively and far longer under an emulator, so the file runs
// one multiply_matrices and one interchange, each checked on sampled whole
// rows and columns against a reference computed here in the same order.
// The operands are floats, so every double product is exact and a fused
// multiply-add would give the same values: that the kernels multiply and add
// separately shows in their disassembly, not in these tests.
#include "matrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const int n = MATRIX_SIZE;

// Rows and columns whose every element is checked against the reference:
// the edges, their neighbours and a middle one.
const int sample_lines[] = {0, 1, 499, 998, 999};

uint64_t bits_of(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

// FNV-1a over the bytes of A and then B.
uint64_t operand_digest()
{
    uint64_t h = 14695981039346656037ull;
    const unsigned char *parts[] = {reinterpret_cast<const unsigned char *>(matrix_a),
                                    reinterpret_cast<const unsigned char *>(matrix_b)};
    for (const unsigned char *p : parts) {
        for (size_t i = 0; i < sizeof matrix_a; i++) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
    return h;
}

// The element the kernel must produce from one rand value: converted to
// float, divided in float by 2^31, widened.
double operand_from(int r)
{
    return static_cast<double>(static_cast<float>(r) / 2147483648.0f);
}

// R(i, j) of the naive product: a float running sum that takes each double
// product rounded on its own, in k order.
double naive_element(int i, int j)
{
    float s = 0.0f;
    for (int k = 0; k < n; k++) {
        double product = matrix_a[i][k] * matrix_b[k][j];
        s = static_cast<float>(static_cast<double>(s) + product);
    }
    return static_cast<double>(s);
}

// R(i, j) after interchange from a start value: the double products added
// one by one, in k order.
double interchanged_element(double start, int i, int j)
{
    double r = start;
    for (int k = 0; k < n; k++) {
        double product = matrix_a[i][k] * matrix_b[k][j];
        r = r + product;
    }
    return r;
}

// A start value for R(i, j) that no product term could mimic: signed, not a
// float, and different for every element.
double start_value(int i, int j)
{
    return static_cast<double>(i - 2 * j) / 3.0;
}

void fill_result(double value)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) matrix_r[i][j] = value;
}

TEST(InitializeMatrices, OperandsAreFloatsInUnitRangeAndResultIsPositiveZero)
{
    // Negative zero in R beforehand shows a result that is not written, or
    // written as -0.0; it compares equal to +0.0, so the bits are checked.
    fill_result(-0.0);
    initialize_matrices();
    int bad_r = 0, bad_a = 0, bad_b = 0;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            if (bits_of(matrix_r[i][j]) != 0) bad_r++;
            double a = matrix_a[i][j], b = matrix_b[i][j];
            if (!(a >= 0.0 && a <= 1.0) || static_cast<double>(static_cast<float>(a)) != a) bad_a++;
            if (!(b >= 0.0 && b <= 1.0) || static_cast<double>(static_cast<float>(b)) != b) bad_b++;
        }
    }
    EXPECT_EQ(bad_r, 0) << "elements of R that are not +0.0";
    EXPECT_EQ(bad_a, 0) << "elements of A outside [0, 1] or not a float";
    EXPECT_EQ(bad_b, 0) << "elements of B outside [0, 1] or not a float";
}

TEST(InitializeMatrices, TakesTheUnseededSequenceAlternatingAAndB)
{
    // An unseeded rand gives the sequence of seed 1, so every execution
    // makes the same operands. The child draws the first 2,000,000 values
    // itself, restarts the sequence, and compares them with what
    // initialize_matrices made of them: a kernel that seeds rand, skips or
    // reorders values, or converts them otherwise shows up here.
    ChildRun run = run_in_child([] {
        static int values[2 * n * n];
        srand(1);
        for (int &v : values) v = rand();
        srand(1);
        initialize_matrices();
        long mismatches = 0;
        for (int p = 0; p < n * n; p++) {
            int i = p / n, j = p % n;
            if (bits_of(matrix_a[i][j]) != bits_of(operand_from(values[2 * p])) ||
                bits_of(matrix_b[i][j]) != bits_of(operand_from(values[2 * p + 1]))) {
                if (mismatches++ == 0) printf("first mismatch at (%d, %d)\n", i, j);
            }
        }
        printf("%ld mismatches\n", mismatches);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0 mismatches\n");
}

TEST(InitializeMatrices, SecondCallContinuesTheSequence)
{
    // The second run of a program must get new operands, not the first
    // run's again.
    initialize_matrices();
    uint64_t first = operand_digest();
    initialize_matrices();
    EXPECT_NE(operand_digest(), first);
}

TEST(MultiplyMatrices, IgnoresEarlierResultAndSumsInSinglePrecision)
{
    initialize_matrices();
    // NaN propagates through any read of R, so a kernel that accumulates
    // into R or skips an element leaves NaN behind.
    fill_result(NAN);
    multiply_matrices();

    int not_float = 0;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            double r = matrix_r[i][j];
            // NaN fails the round trip too.
            if (!(static_cast<double>(static_cast<float>(r)) == r)) not_float++;
        }
    }
    EXPECT_EQ(not_float, 0) << "elements of R that are NaN or not a float sum";

    for (int line : sample_lines) {
        for (int other = 0; other < n; other++) {
            ASSERT_EQ(bits_of(matrix_r[line][other]), bits_of(naive_element(line, other)))
                << "row " << line << ", column " << other;
            ASSERT_EQ(bits_of(matrix_r[other][line]), bits_of(naive_element(other, line)))
                << "row " << other << ", column " << line;
        }
    }
}

TEST(Interchange, AddsTheDoubleProductToWhatRHolds)
{
    initialize_matrices();
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) matrix_r[i][j] = start_value(i, j);
    interchange();

    for (int line : sample_lines) {
        for (int other = 0; other < n; other++) {
            ASSERT_EQ(bits_of(matrix_r[line][other]),
                      bits_of(interchanged_element(start_value(line, other), line, other)))
                << "row " << line << ", column " << other;
            ASSERT_EQ(bits_of(matrix_r[other][line]),
                      bits_of(interchanged_element(start_value(other, line), other, line)))
                << "row " << other << ", column " << line;
        }
    }
}

}  // namespace
