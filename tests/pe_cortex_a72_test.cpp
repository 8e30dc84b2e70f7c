// The four native recipes as the kernel sees them, over the real counter
// library and the stand-in: the six opens of each Measure (read back from
// the stand-in's log), the reads of each Print, and a refused open at every
// event index.
//
// Everything that opens counters runs in a forked child, so each recipe
// starts from the counter library as the program start leaves it.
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
#include <unistd.h>
#include <vector>

namespace {

// A recipe with its selectors in event-index order (all of type 4, raw) and
// each config as the counter library's refusal message prints it.
struct Recipe {
    const char *name;
    int (*measure)();
    int (*print)(FILE *);
    unsigned config[6];
    const char *hex[6];
};

const Recipe kRecipes[] = {
    {"instruction", a72MeasureInstructionEvents, a72PrintInstructionEvents,
     {0x08, 0x11, 0x76, 0x10, 0x12, 0x1B}, {"8", "11", "76", "10", "12", "1b"}},
    {"data access", a72MeasureDataAccessEvents, a72PrintDataAccessEvents,
     {0x08, 0x11, 0x04, 0x03, 0x50, 0x52}, {"8", "11", "4", "3", "50", "52"}},
    {"TLB", a72MeasureTlbEvents, a72PrintTlbEvents,
     {0x08, 0x04, 0x05, 0x4C, 0x4D, 0x02}, {"8", "4", "5", "4c", "4d", "2"}},
    {"data cache", a72MeasureDataCacheEvents, a72PrintDataCacheEvents,
     {0x08, 0x11, 0x04, 0x03, 0x47, 0x48}, {"8", "11", "4", "3", "47", "48"}},
};

struct Session {
    ChildRun run;
    std::vector<Request> log;
};

// The log file of the running session; the child's report stream appends
// to it as well.
std::string log_path;

// Runs body in a child whose opens are refused as refuse says (null for
// none), with nothing counted and every request logged.
Session run_logged(const char *refuse, const std::function<void()> &body) {
    log_path = temp_path("pe-cortex-a72-log");
    Session s;
    s.run = run_in_child([&] {
        unsetenv("PERF_STAND_IN_COUNTS");
        unsetenv("PERF_STAND_IN_FAIL");
        if (refuse)
            setenv("PERF_STAND_IN_REFUSE", refuse, 1);
        else
            unsetenv("PERF_STAND_IN_REFUSE");
        setenv("PERF_STAND_IN_LOG", log_path.c_str(), 1);
        body();
    });
    s.log = parse_log(read_file(log_path));
    unlink(log_path.c_str());
    return s;
}

// An unbuffered stream that notes each write as a "write" line in the log,
// so that the log shows where the report's output falls among the reads.
ssize_t log_write(void *, const char *, size_t size) {
    FILE *f = fopen(log_path.c_str(), "a");
    if (f) {
        fprintf(f, "write len=%zu\n", size);
        fclose(f);
    }
    return (ssize_t)size;
}

FILE *logging_stream() {
    cookie_io_functions_t io = {nullptr, log_write, nullptr, nullptr};
    FILE *stream = fopencookie(nullptr, "w", io);
    if (stream) setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

TEST(A72Requests, MeasureOpensTheSixRawEventsAsOneGroup) {
    for (const Recipe &recipe : kRecipes) {
        SCOPED_TRACE(recipe.name);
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
            const Request &r = opens[1 + i];
            std::vector<unsigned> bytes = attr_bytes(r);
            ASSERT_EQ(bytes.size(), 112u);
            EXPECT_EQ(attr_u32(bytes, 0), 4u) << "type";
            EXPECT_EQ(attr_u32(bytes, 4), 112u) << "size";
            EXPECT_EQ(attr_u32(bytes, 8), recipe.config[i]) << "config";
            EXPECT_EQ(attr_u32(bytes, 12), 0u) << "the high half of config";
            // disabled (bit 0) on the leader only; exclude_kernel and
            // exclude_hv (bits 5 and 6) on all, exclude_user (bit 4) on none.
            EXPECT_EQ(bytes[40], i == 0 ? 0x61u : 0x60u);
            for (size_t b = 16; b < bytes.size(); b++) {
                if (b != 40) {
                    EXPECT_EQ(bytes[b], 0u) << "byte " << b;
                }
            }
            EXPECT_EQ(num(r, "pid"), 0);
            EXPECT_EQ(num(r, "cpu"), -1);
            EXPECT_EQ(num(r, "group"), i == 0 ? -1 : leader_fd);
            EXPECT_EQ(num(r, "flags"), 0);
            EXPECT_GE(num(r, "result"), 0);
        }
    }
}

TEST(A72Requests, PrintReadsEachCounterOnceInIndexOrderBeforeWriting) {
    for (const Recipe &recipe : kRecipes) {
        SCOPED_TRACE(recipe.name);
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
}

// The kernel's refusal ends the process inside the counter library, before
// the recipe sees a result: the library's two lines are all there is.
TEST(A72Requests, RefusedOpenEndsTheProcessWithTheLibrarysMessage) {
    const struct {
        const char *name;
        const char *text;
    } errors[6] = {
        {"EACCES", "Permission denied"},    {"ENOENT", "No such file or directory"},
        {"EINVAL", "Invalid argument"},     {"EOPNOTSUPP", "Operation not supported"},
        {"EBUSY", "Device or resource busy"}, {"ENODEV", "No such device"},
    };
    for (const Recipe &recipe : kRecipes) {
        for (int index = 0; index < 6; index++) {
            SCOPED_TRACE(std::string(recipe.name) + ", event index " + std::to_string(index));
            std::string refuse = "#" + std::to_string(index + 1) + "=" + errors[index].name;
            Session s = run_logged(refuse.c_str(), [&] { recipe.measure(); });
            std::string expected = index == 0
                ? std::string("peAddLeader: ") + errors[index].text + "\nError opening leader " + recipe.hex[index] + "\n"
                : std::string("peAddEvent: ") + errors[index].text + "\nError opening event " + recipe.hex[index] + "\n";
            EXPECT_EQ(s.run.status, 1);
            EXPECT_EQ(s.run.err, expected);
            EXPECT_EQ(s.run.out, "");
            ASSERT_EQ(s.log.size(), (size_t)index + 1) << "no request after the refused open";
            EXPECT_EQ(of_kind(s.log, "open").size(), (size_t)index + 1);
            EXPECT_EQ(num(s.log.back(), "result"), -1);
        }
    }
}

}  // namespace
