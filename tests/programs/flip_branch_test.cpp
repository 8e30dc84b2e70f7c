// The functions of flip_branch: the scan, its repetition, the filling of the
// test array, and main when its one allocation fails.
//
// Everything that draws random values runs in a forked child, and this
// process never calls rand, so each child starts with the generator in its
// default state, as the program does.
#include "flip_branch.h"
#include "malloc_failure.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

int flip_branch_main(void);

namespace {

size_t page_size()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Pages that no access may reach: any read or write ends the process.
char *inaccessible_pages(size_t count)
{
    void *p = mmap(nullptr, count * page_size(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char *>(p);
}

// ---- test_loop ----

struct ScanCase {
    const char *bytes;
    int size;  // bytes in the array, which may hold NULs
    int length;
    int expected;
};

// The bytes past the length are '1' wherever a case is shorter than its
// array, so a scan that reads too far counts them.
const ScanCase scan_cases[] = {
    {"1101", 4, 4, 3},
    {"1101", 4, 3, 2},
    {"1111", 4, 2, 2},
    {"0111", 4, 1, 0},
    {"1", 1, 1, 1},
    // Only the byte '1' counts: not NUL, not '1' with the top bit set, not '2'.
    {"1\0"
     "\xb1"
     "21",
     5,
     5,
     2},
};

TEST(TestLoop, CountsTheOneBytesAmongTheFirstLength)
{
    for (const ScanCase &c : scan_cases) {
        std::vector<char> array(c.bytes, c.bytes + c.size);
        EXPECT_EQ(test_loop(c.length, array.data()), c.expected)
            << "length " << c.length << " of \"" << std::string(c.bytes, c.size) << "\"";
    }
}

struct LengthCase {
    const char *name;
    int length;
};

const LengthCase kNoLengths[] = {{"Zero", 0}, {"MinusOne", -1}, {"IntMin", INT_MIN}};

class TestLoopOfNoLength : public testing::TestWithParam<LengthCase> {};

TEST_P(TestLoopOfNoLength, ReadsNothing)
{
    const int length = GetParam().length;
    ChildRun run = run_in_child([length] {
        char *nowhere = inaccessible_pages(1);
        if (nowhere == nullptr) exit(3);
        printf("%d", test_loop(length, nowhere));
    });
    EXPECT_EQ(run.status, 0) << "128 + 11 is a read of the page";
    EXPECT_EQ(run.out, "0");
}

INSTANTIATE_TEST_SUITE_P(Lengths, TestLoopOfNoLength, testing::ValuesIn(kNoLengths), row_name<LengthCase>);

// ---- run_the_test ----

// Two adjacent pages A and B that start unreadable; a scan of both faults
// once in A and once in B. A fault in A counts a call and makes A readable
// and B unreadable; a fault in B makes B readable and A unreadable again,
// ready for the next call. So each call of test_loop counts exactly once.
// The page size is fetched before the handler is installed, as sysconf is
// not safe to call from a handler.
char *scan_pages = nullptr;
size_t scan_page_size = 0;
volatile sig_atomic_t scans_seen = 0;

void on_scan_fault(int, siginfo_t *info, void *)
{
    char *address = static_cast<char *>(info->si_addr);
    char *a = scan_pages;
    char *b = scan_pages + scan_page_size;
    if (address >= a && address < b) {
        scans_seen = scans_seen + 1;
        mprotect(b, scan_page_size, PROT_NONE);
        mprotect(a, scan_page_size, PROT_READ);
    } else if (address >= b && address < b + scan_page_size) {
        mprotect(a, scan_page_size, PROT_NONE);
        mprotect(b, scan_page_size, PROT_READ);
    } else {
        // Not the fixture's fault: the access repeats and ends the child.
        signal(SIGSEGV, SIG_DFL);
    }
}

class RunTheTest : public testing::TestWithParam<int> {};

TEST_P(RunTheTest, CallsTheScanExactlyRepeatsTimes)
{
    const int repeats = GetParam();
    ChildRun run = run_in_child([repeats] {
        scan_page_size = page_size();
        scan_pages = inaccessible_pages(2);
        if (scan_pages == nullptr) exit(3);
        struct sigaction action = {};
        action.sa_sigaction = on_scan_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, nullptr) != 0) exit(4);
        run_the_test(repeats, static_cast<int>(2 * scan_page_size), scan_pages);
        printf("%d", static_cast<int>(scans_seen));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::to_string(repeats)) << "calls of test_loop";
}

std::string repeats_name(const testing::TestParamInfo<int> &info)
{
    return "Repeats" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Counts, RunTheTest, testing::Values(0, 1, 2, 7), repeats_name);

// ---- initialize_test_array ----

// Guard bytes around the filled room, which no fill may change.
const int guard = 16;
const char guard_byte = '#';

struct Fill {
    std::string buffer;  // the guards and the room between them
    int next_rand;       // the first rand value after the fill
};

// Fills length bytes in a fresh child, in a room of at least 16 bytes
// between two guards.
Fill fill_in_child(int length, int always_one, int always_zero)
{
    int room = length > guard ? length : guard;
    size_t size = static_cast<size_t>(room + 2 * guard);
    ChildRun run = run_in_child([=] {
        std::vector<char> buffer(size, guard_byte);
        initialize_test_array(length, buffer.data() + guard, always_one, always_zero);
        fwrite(buffer.data(), 1, size, stdout);
        printf(" %d", rand());
    });
    EXPECT_EQ(run.status, 0);
    Fill fill;
    fill.buffer = run.out.substr(0, size);
    fill.next_rand = run.out.size() > size ? atoi(run.out.c_str() + size) : -1;
    return fill;
}

// The first count values of the generator after srand(1), drawn in a child.
std::vector<int> seed_one_values(int count)
{
    ChildRun run = run_in_child([count] {
        srand(1);
        for (int i = 0; i < count; i++) printf("%d ", rand());
    });
    std::vector<int> values;
    std::istringstream in(run.out);
    for (int v; in >> v;) values.push_back(v);
    EXPECT_EQ(values.size(), static_cast<size_t>(count));
    return values;
}

// The buffer a fill should leave: the guards, then length copies of byte
// (or, for byte 0, '1' for an odd and '0' for an even value of seed one),
// then guards up to the buffer's end.
std::string expected_buffer(int length, char byte, const std::vector<int> &values)
{
    int room = length > guard ? length : guard;
    std::string buffer(static_cast<size_t>(room + 2 * guard), guard_byte);
    for (int i = 0; i < length; i++) buffer[guard + i] = byte != 0 ? byte : ((values[i] & 1) ? '1' : '0');
    return buffer;
}

struct FillCase {
    const char *name;
    int length;
    int always_one;
    int always_zero;
    char byte;  // every filled byte, or 0 for the random fill
};

const FillCase fill_cases[] = {
    {"BothSwitchesAlwaysOneWins", 100, 1, 1, '1'},
    {"AlwaysOne", 100, 1, 0, '1'},
    {"AlwaysZero", 100, 0, 1, '0'},
    {"Random1000", 1000, 0, 0, 0},
    {"Random1", 1, 0, 0, 0},
    {"RandomOfLength0", 0, 0, 0, 0},
    {"RandomOfLengthMinus1", -1, 0, 0, 0},
    {"AlwaysOneOfLengthIntMin", INT_MIN, 1, 0, '1'},
};

class InitializeTestArrayFill : public testing::TestWithParam<FillCase> {};

// A switched fill draws no random value; the random fill draws exactly one
// per byte, first to last, from the default state, which is seed one's.
TEST_P(InitializeTestArrayFill, FillsTheRoomAloneAsTheSwitchesSay)
{
    const FillCase &c = GetParam();
    std::vector<int> values = seed_one_values(1001);
    Fill fill = fill_in_child(c.length, c.always_one, c.always_zero);
    bool random = c.byte == 0 && c.length > 0;
    EXPECT_EQ(fill.buffer, expected_buffer(c.length, c.byte, values));
    EXPECT_EQ(fill.next_rand, values[random ? c.length : 0]) << "rand calls of the fill";
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializeTestArrayFill, testing::ValuesIn(fill_cases), row_name<FillCase>);

TEST(InitializeTestArray, TwoFreshProcessesFillTheSameRandomArray)
{
    Fill first = fill_in_child(5000, 0, 0);
    Fill second = fill_in_child(5000, 0, 0);
    EXPECT_EQ(first.buffer, second.buffer);
    EXPECT_NE(first.buffer.find('0'), std::string::npos);
    EXPECT_NE(first.buffer.find('1'), std::string::npos);
}

// ---- main ----

// With the array null, a fill or a scan would end the child with a signal:
// status 1 shows that main stopped before either.
TEST(FlipBranchMain, FailedAllocationIsReportedWithStatusOne)
{
    ChildRun run = run_in_child([] {
        malloc_failure_arm(1);
        exit(flip_branch_main());
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "flip_branch: cannot allocate the test array of 20000000 bytes\n");
}

}  // namespace
