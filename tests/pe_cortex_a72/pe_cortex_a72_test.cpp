// The four native recipes as the kernel sees them, over the real counter
// library and the stand-in: the six opens of each Measure (read back from
// the stand-in's log), the reads of each Print, and a refused open at every
// event index.
//
// Everything that opens counters runs in a forked child, so each recipe
// starts from the counter library as the program start leaves it.
#include "a72_recipes.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace {

struct Session {
    ChildRun run;
    std::vector<Request> log;
};

// The log file of the running session; the child's report stream appends
// to it as well.
std::string log_path;

// Runs body in a child whose opens are refused as refuse says (null for
// none), with nothing counted and every request logged.
Session run_logged(const char *refuse, const std::function<void()> &body)
{
    log_path = temp_path("pe-cortex-a72-log");
    Session s;
    s.run = run_with_stand_in({nullptr, refuse, nullptr, log_path.c_str()}, nullptr, body);
    s.log = take_log(log_path);
    return s;
}

// An unbuffered stream that notes each write as a "write" line in the log,
// so that the log shows where the report's output falls among the reads.
ssize_t log_write(void *, const char *, size_t size)
{
    FILE *f = fopen(log_path.c_str(), "a");
    if (f) {
        fprintf(f, "write len=%zu\n", size);
        fclose(f);
    }
    return (ssize_t)size;
}

FILE *logging_stream()
{
    cookie_io_functions_t io = {nullptr, log_write, nullptr, nullptr};
    FILE *stream = fopencookie(nullptr, "w", io);
    if (stream) setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

class A72Requests : public testing::TestWithParam<A72Recipe> {};

TEST_P(A72Requests, MeasureOpensTheSixRawEventsAsOneGroup)
{
    const A72Recipe &recipe = GetParam();
    Session s = run_logged(nullptr, [&] {
        // A group still declared: the recipe must forget it first.
        peInitialize();
        peMakeGroup(1, 0, -1, 0);
        peAddLeader(1, 2);
        if (recipe.measure() != 1) exit(5);
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.run.out, "");
    ASSERT_EQ(s.log.size(), 7u) << "one earlier open and the recipe's six, nothing else";
    std::vector<Request> opens = of_kind(s.log, "open");
    ASSERT_EQ(opens.size(), 7u);
    long long leader_fd = num(opens[1], "result");
    EXPECT_GE(leader_fd, 0);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE("event index " + std::to_string(i));
        expect_counter_open(opens[1 + i], 4, a72_config(recipe, i), i == 0 ? -1 : leader_fd);
    }
}

TEST_P(A72Requests, PrintReadsEachCounterOnceInIndexOrderBeforeWriting)
{
    const A72Recipe &recipe = GetParam();
    Session s = run_logged(nullptr, [&] {
        recipe.measure();
        FILE *stream = logging_stream();
        if (!stream) exit(6);
        if (recipe.print(stream) != 1) exit(5);
        fclose(stream);
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.run.out, "");
    std::vector<Request> opens = of_kind(s.log, "open");
    ASSERT_EQ(opens.size(), 6u);
    ASSERT_GT(s.log.size(), 12u) << "six opens, six reads, then the report";
    for (int i = 0; i < 6; i++) {
        const Request &r = s.log[6 + i];
        EXPECT_EQ(r.kind, "read") << "request " << 6 + i;
        EXPECT_EQ(num(r, "fd"), num(opens[i], "result")) << "read " << i;
        EXPECT_EQ(num(r, "len"), 8);
    }
    for (size_t i = 12; i < s.log.size(); i++) EXPECT_EQ(s.log[i].kind, "write") << "request " << i;
}

INSTANTIATE_TEST_SUITE_P(Recipes, A72Requests, testing::ValuesIn(kA72Recipes), row_name<A72Recipe>);

// The error each event index is refused with, and its text.
const struct {
    const char *name;
    const char *text;
} kErrors[6] = {
    {"EACCES", "Permission denied"},
    {"ENOENT", "No such file or directory"},
    {"EINVAL", "Invalid argument"},
    {"EOPNOTSUPP", "Operation not supported"},
    {"EBUSY", "Device or resource busy"},
    {"ENODEV", "No such device"},
};

// A recipe with the event index whose open is refused.
using RecipeEvent = std::tuple<A72Recipe, int>;

class A72Refusal : public testing::TestWithParam<RecipeEvent> {};

// The kernel's refusal ends the process inside the counter library, before
// the recipe sees a result: the library's two lines are all there is.
TEST_P(A72Refusal, RefusedOpenEndsTheProcessWithTheLibrarysMessage)
{
    const A72Recipe &recipe = std::get<0>(GetParam());
    const int index = std::get<1>(GetParam());
    std::string refuse = "#" + std::to_string(index + 1) + "=" + kErrors[index].name;
    Session s = run_logged(refuse.c_str(), [&] { recipe.measure(); });
    std::string expected = index == 0 ? std::string("peAddLeader: ") + kErrors[index].text + "\nError opening leader " +
                                            a72_hex(recipe, index) + "\n"
                                      : std::string("peAddEvent: ") + kErrors[index].text + "\nError opening event " +
                                            a72_hex(recipe, index) + "\n";
    EXPECT_EQ(s.run.status, 1);
    EXPECT_EQ(s.run.err, expected);
    EXPECT_EQ(s.run.out, "");
    ASSERT_EQ(s.log.size(), (size_t)index + 1) << "no request after the refused open";
    EXPECT_EQ(of_kind(s.log, "open").size(), (size_t)index + 1);
    EXPECT_EQ(num(s.log.back(), "result"), -1);
}

INSTANTIATE_TEST_SUITE_P(Recipes, A72Refusal, testing::Combine(testing::ValuesIn(kA72Recipes), testing::Range(0, 6)),
                         row_name_at_event<A72Recipe>);

}  // namespace
