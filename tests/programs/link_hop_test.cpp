// The functions of link_hop: the memory-size line, the shuffle, the building
// of the list, the inspection aids, and main when an allocation fails.
//
// The module's globals and the generator's state stay set within a process,
// so everything that touches them runs in a forked child.
#include "link_hop.h"
#include "malloc_failure.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

int link_hop_main(int argc, char **argv);

namespace {

std::vector<long long> numbers_in(const std::string &text)
{
    std::vector<long long> values;
    std::istringstream in(text);
    for (long long v; in >> v;) values.push_back(v);
    return values;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<long long> zero_to(int count)
{
    std::vector<long long> values(static_cast<size_t>(count));
    std::iota(values.begin(), values.end(), 0LL);
    return values;
}

bool is_permutation_of_zero_to(std::vector<long long> values, int count)
{
    std::sort(values.begin(), values.end());
    return values == zero_to(count);
}

// Prints the first count entries of permute on one line.
void print_permute(int count)
{
    for (int i = 0; i < count; i++) printf("%d ", permute[i]);
    printf("\n");
}

// Names a row of a table of counts, none negative.
std::string count_name(const testing::TestParamInfo<int> &info)
{
    return "Count" + std::to_string(info.param);
}

// ---- printMemorySize ----

struct SizeCase {
    int32_t bytes;
    const char *text;
};

const SizeCase size_cases[] = {
    {0, "0B\n"},
    {64, "64B\n"},
    {1023, "1023B\n"},
    {1024, "1KB\n"},
    {2048, "2KB\n"},
    {1048575, "1023KB\n"},
    {1048576, "1MB\n"},
    {1073741760, "1023MB\n"},
    {1073741823, "1023MB\n"},
    {1073741824, "1GB\n"},
    {2147483647, "1GB\n"},
    {-64, "-64B\n"},
};

TEST(PrintMemorySize, WritesTheLargestUnitThatFitsToTheStream)
{
    for (const SizeCase &c : size_cases) {
        char *text = nullptr;
        size_t length = 0;
        FILE *stream = open_memstream(&text, &length);
        ASSERT_NE(stream, nullptr);
        printMemorySize(stream, c.bytes);
        fclose(stream);
        EXPECT_EQ(std::string(text, length), c.text) << c.bytes << " bytes";
        free(text);
    }
}

// ---- shuffle ----

// The shuffle's permutations of 0 ... count - 1, taken once from the
// shuffle itself; the host and the Arm build give the same, as the C
// library's rand is one algorithm on both. Each row pins the first and the
// last entries (a short list whole among the first) and the sum over all
// entries of (index + 1) × entry, which any exchange of two entries changes.
struct ShuffleCase {
    const char *name;
    int count;
    std::vector<long long> first;
    std::vector<long long> last;
    long long weighted_sum;
};

const ShuffleCase kShuffles[] = {
    {"Count2", 2, {1, 0}, {}, 1},
    {"Count3", 3, {1, 0, 2}, {}, 7},
    {"Count10", 10, {7, 9, 8, 3, 1, 2, 6, 0, 5, 4}, {}, 205},
    {"Count32",
     32,
     {16, 27, 20, 0,  22, 24, 12, 31, 13, 15, 7,  17, 26, 23, 8, 29,
      5,  1,  2,  28, 30, 10, 18, 25, 21, 3,  19, 6,  11, 14, 9, 4},
     {},
     7503},
    {"Count1000",
     1000,
     {613, 474, 795, 336, 64, 46, 141, 111, 78, 115},
     {804, 859, 569, 745, 411, 926, 60, 240, 284, 244},
     247769203},
};

class ShuffleOrder : public testing::TestWithParam<ShuffleCase> {};

TEST_P(ShuffleOrder, PermutesInTheOrderOfTheFixedSeed)
{
    const ShuffleCase &c = GetParam();
    ChildRun run = run_in_child([&] {
        std::vector<int> values(static_cast<size_t>(c.count));
        std::iota(values.begin(), values.end(), 0);
        permute = values.data();
        shuffle(c.count);
        print_permute(c.count);
    });
    ASSERT_EQ(run.status, 0);
    std::vector<long long> values = numbers_in(run.out);
    ASSERT_EQ(values.size(), static_cast<size_t>(c.count)) << run.out;
    EXPECT_TRUE(is_permutation_of_zero_to(values, c.count)) << run.out;
    EXPECT_EQ(std::vector<long long>(values.begin(), values.begin() + c.first.size()), c.first);
    EXPECT_EQ(std::vector<long long>(values.end() - c.last.size(), values.end()), c.last);
    long long sum = 0;
    for (size_t i = 0; i < values.size(); i++) sum += static_cast<long long>(i + 1) * values[i];
    EXPECT_EQ(sum, c.weighted_sum);
}

INSTANTIATE_TEST_SUITE_P(Counts, ShuffleOrder, testing::ValuesIn(kShuffles), row_name<ShuffleCase>);

TEST(Shuffle, ReseedsOnEveryCall)
{
    const int count = 50;
    ChildRun run = run_in_child([] {
        std::vector<int> values(count);
        for (int round = 0; round < 2; round++) {
            std::iota(values.begin(), values.end(), 0);
            permute = values.data();
            shuffle(count);
            print_permute(count);
            srand(99);
            for (int i = 0; i < 5; i++) rand();
        }
    });
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(numbers_in(lines[0]), zero_to(count)) << "no exchange made";
    EXPECT_EQ(lines[0], lines[1]);
}

// For a count of 1 or less the shuffle only seeds: permute points at a page
// that no access may reach, and the next rand value is seed 3618615's first.
class ShuffleOfOneOrLess : public testing::TestWithParam<int> {};

TEST_P(ShuffleOfOneOrLess, OnlySeeds)
{
    const int count = GetParam();
    ChildRun run = run_in_child([count] {
        void *page =
            mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) exit(3);
        permute = static_cast<int *>(page);
        srand(99);
        rand();
        shuffle(count);
        printf("%d ", rand());
        srand(3618615);
        printf("%d", rand());
    });
    ASSERT_EQ(run.status, 0) << "128 + 11 is an access of permute";
    std::vector<long long> draws = numbers_in(run.out);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0], draws[1]);
}

INSTANTIATE_TEST_SUITE_P(Counts, ShuffleOfOneOrLess, testing::Values(1, 0), count_name);

// ---- initialize ----

// Prints the list from listHead as "index:position" pairs, then "end" at
// the null next, or "more" after count + 1 records, or "outside" at a
// record that is not one of the array's count records.
void print_walk(int count)
{
    const CacheLine *line = listHead;
    for (int step = 0; line != nullptr && step <= count; step++, line = line->next) {
        uintptr_t offset = reinterpret_cast<uintptr_t>(line) - reinterpret_cast<uintptr_t>(cacheLineArray);
        uintptr_t index = offset / sizeof(CacheLine);
        if (offset % sizeof(CacheLine) != 0 || index >= static_cast<uintptr_t>(count)) {
            printf("outside\n");
            return;
        }
        printf("%ld:%lld ", static_cast<long>(index), static_cast<long long>(line->position));
    }
    printf("%s\n", line == nullptr ? "end" : "more");
}

// Line 1: the malloc calls of initialize and the sizes of the first two;
// line 2: the list; line 3: the list of a second build after the generator
// was used; line 4: the order in which the shuffle puts 0 ... count - 1.
std::vector<std::string> build_in_child(int count)
{
    ChildRun run = run_in_child([count] {
        malloc_failure_arm(0);
        initialize(count);
        long calls = malloc_failure_calls();
        size_t first = malloc_failure_size(1);
        size_t second = malloc_failure_size(2);
        printf("%ld %zu %zu\n", calls, first, second);
        print_walk(count);
        srand(99);
        rand();
        initialize(count);
        print_walk(count);
        std::vector<int> values(static_cast<size_t>(count));
        std::iota(values.begin(), values.end(), 0);
        permute = values.data();
        shuffle(count);
        print_permute(count);
    });
    EXPECT_EQ(run.status, 0) << "count " << count;
    EXPECT_EQ(run.err, "");
    return lines_of(run.out);
}

class Initialize : public testing::TestWithParam<int> {};

TEST_P(Initialize, LinksEveryRecordOnceInTheShuffledOrder)
{
    const int count = GetParam();
    std::vector<std::string> lines = build_in_child(count);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "2 " + std::to_string(count * 4) + " " + std::to_string(count * 64));

    // Along next from listHead: the positions 0 ... count - 1 in order,
    // the record indexes in the shuffle's order, then the null next.
    std::string expected;
    std::vector<long long> order = numbers_in(lines[3]);
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    ASSERT_TRUE(is_permutation_of_zero_to(order, count)) << lines[3];
    for (int k = 0; k < count; k++) expected += std::to_string(order[k]) + ":" + std::to_string(k) + " ";
    EXPECT_EQ(lines[1], expected + "end");
    EXPECT_EQ(lines[2], lines[1]) << "a second build of the same count";
}

// Count 1 makes a single record, head and last, at position 0.
INSTANTIATE_TEST_SUITE_P(Counts, Initialize, testing::Values(1, 2, 3, 32, 1024), count_name);

// ---- the inspection aids ----

TEST(Swap, ExchangesTheTwoValues)
{
    int a = 7;
    int b = INT_MIN;
    swap(&a, &b);
    EXPECT_EQ(a, INT_MIN);
    EXPECT_EQ(b, 7);
    swap(&a, &a);
    EXPECT_EQ(a, INT_MIN);
}

const int aid_values[] = {0, -1, INT_MAX, INT_MIN, 42};

// Linked 2 -> 0 -> 1 -> null, with positions that need 64 bits.
CacheLine aid_lines[3] = {
    {&aid_lines[1], 7, {}},
    {nullptr, -8, {}},
    {&aid_lines[0], 1099511627776LL, {}},
};

struct AidCase {
    const char *name;
    void (*run)();
    const char *out;
};

const AidCase aid_cases[] = {
    {"PrintArrayOfFour", [] { printArray(4, aid_values); }, "0 -1 2147483647 -2147483648 \n"},
    {"PrintArrayOfNoneAtNull", [] { printArray(0, nullptr); }, "\n"},
    {"PrintArrayOfANegativeCount", [] { printArray(-2, aid_values); }, "\n"},
    {"PrintLinesOfThree", [] { printLines(3, aid_lines); }, "7 -8 1099511627776 \n"},
    {"PrintLinesOfOneAfterTheFirst", [] { printLines(1, aid_lines + 1); }, "-8 \n"},
    {"PrintLinesOfNoneAtNull", [] { printLines(0, nullptr); }, "\n"},
    {"PrintListFromTheHead", [] { printList(aid_lines + 2); }, "1099511627776 7 -8 \n"},
    {"PrintListFromTheLast", [] { printList(aid_lines + 1); }, "-8 \n"},
    {"PrintListOfNull", [] { printList(nullptr); }, "\n"},
};

class InspectionAids : public testing::TestWithParam<AidCase> {};

TEST_P(InspectionAids, WriteTheValuesToStandardOutput)
{
    const AidCase &c = GetParam();
    ChildRun run = run_in_child(c.run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, InspectionAids, testing::ValuesIn(aid_cases), row_name<AidCase>);

// ---- main ----

struct AllocationCase {
    const char *name;
    const char *count;
    long failing_call;  // 1: the permutation, 2: the records
    const char *header;
    const char *message;
};

const char kHeaderOf1024[] = "Number of list elements: 1024\n"
                             "Number of iterations:    262144\n"
                             "Size of CacheLine:  64\n"
                             "Storage array size: 64KB\n";

const AllocationCase allocation_cases[] = {
    {"Permutation", "1024", 1, kHeaderOf1024, "link_hop: cannot allocate the permutation of 1024 elements\n"},
    {"Records", "1024", 2, kHeaderOf1024, "link_hop: cannot allocate the 1024 records of the list\n"},
    // The largest count is accepted: its records take 2,147,483,584 bytes,
    // the largest multiple of 64 in a signed 32-bit size, shown as 1GB.
    // Failing the first allocation stops the run right after the header,
    // without building a list of that size.
    {"PermutationOfTheLargestCount",
     "33554431",
     1,
     "Number of list elements: 33554431\n"
     "Number of iterations:    8\n"
     "Size of CacheLine:  64\n"
     "Storage array size: 1GB\n",
     "link_hop: cannot allocate the permutation of 33554431 elements\n"},
};

class LinkHopMain : public testing::TestWithParam<AllocationCase> {};

// The header is written before the list is built; the exit comes before
// any counter is opened, so no recipe message, clock line or report
// follows.
TEST_P(LinkHopMain, FailedAllocationEndsWithStatusOneAfterTheHeader)
{
    const AllocationCase &c = GetParam();
    ChildRun run = run_in_child([&c] {
        char name[] = "link_hop";
        std::string count = c.count;
        char *argv[] = {name, &count[0], nullptr};
        malloc_failure_arm(c.failing_call);
        exit(link_hop_main(2, argv));
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.header);
    EXPECT_EQ(run.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(FailingCalls, LinkHopMain, testing::ValuesIn(allocation_cases), row_name<AllocationCase>);

}  // namespace
