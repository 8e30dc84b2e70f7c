// The counter library's event group, as the kernel sees it and as its
// callers see it: the requests it makes (read back from the stand-in's log),
// every refusal and failure text, and the derived metrics.
//
// The module's state is process-wide, so everything that changes it runs in
// a forked child; this process only calls the pure metric functions, and a
// child forked from it starts with the module as the program start leaves it.
#include "pe_assist.h"
#include "stand_in_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Settings of the stand-in for one child; a null entry leaves it unset.
struct StandIn {
    const char *counts;
    const char *refuse;
    const char *fail;
};

const StandIn kPlain = {nullptr, nullptr, nullptr};

// What a child did: its run, its requests in order, and the values it
// passed to note(), separated by blanks.
struct Session {
    ChildRun run;
    std::vector<Request> log;
    std::string notes;
};

// The child appends each noted value here; kept apart from standard output
// so that the tests can check that the library writes nothing there.
std::string notes_path;

void note(long long value) {
    FILE *f = fopen(notes_path.c_str(), "a");
    fprintf(f, "%lld ", value);
    fclose(f);
}

void set_or_unset(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Runs body in a child under the given stand-in settings, logging to a
// fresh file.
Session run_session(const StandIn &settings, const std::function<void()> &body) {
    std::string log_path = temp_path("pe-assist-log");
    notes_path = temp_path("pe-assist-notes");
    Session s;
    s.run = run_in_child([&] {
        set_or_unset("PERF_STAND_IN_COUNTS", settings.counts);
        set_or_unset("PERF_STAND_IN_REFUSE", settings.refuse);
        set_or_unset("PERF_STAND_IN_FAIL", settings.fail);
        setenv("PERF_STAND_IN_LOG", log_path.c_str(), 1);
        body();
    });
    s.log = parse_log(read_file(log_path));
    s.notes = read_file(notes_path);
    if (!s.notes.empty()) s.notes.pop_back();
    unlink(log_path.c_str());
    unlink(notes_path.c_str());
    return s;
}

// The descriptors the opens returned, in event-index order.
std::vector<int> opened_fds(const std::vector<Request> &log) {
    std::vector<int> fds;
    for (const Request &r : of_kind(log, "open")) fds.push_back((int)num(r, "result"));
    return fds;
}

std::string perror_line(const char *prefix, int error) {
    return std::string(prefix) + ": " + strerror(error) + "\n";
}

// The common group of the request tests: page faults leading, then the
// task clock and the context switches, all software selectors.
void open_three() {
    peInitialize();
    peMakeGroup(3, 0, -1, 0);
    peAddLeader(1, 2);
    peAddEvent(1, 1);
    peAddEvent(1, 3);
}

// ---- attribute records and opens ----

TEST(PeAssistRequests, AttributeRecordOfLeaderAndMembers) {
    const struct {
        unsigned type;
        unsigned config;
    } events[] = {{4, 0xffffffffu}, {3, 65537}, {0, 0}, {1, 2}};
    Session s = run_session(kPlain, [&] {
        peInitialize();
        peMakeGroup(4, 0, -1, 0);
        note(peAddLeader(events[0].type, events[0].config));
        for (int i = 1; i < 4; i++) note(peAddEvent(events[i].type, events[i].config));
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.notes, "1 1 1 1");
    std::vector<Request> opens = of_kind(s.log, "open");
    ASSERT_EQ(opens.size(), 4u);
    long long leader_fd = num(opens[0], "result");
    for (size_t i = 0; i < opens.size(); i++) {
        SCOPED_TRACE("event index " + std::to_string(i));
        std::vector<unsigned> bytes = attr_bytes(opens[i]);
        ASSERT_EQ(bytes.size(), 112u);
        EXPECT_EQ(attr_u32(bytes, 0), events[i].type);
        EXPECT_EQ(attr_u32(bytes, 4), 112u);
        EXPECT_EQ(attr_u32(bytes, 8), events[i].config);
        EXPECT_EQ(attr_u32(bytes, 12), 0u) << "the high half of config";
        // disabled (bit 0) for the leader only; exclude_kernel and
        // exclude_hv (bits 5 and 6) for all.
        EXPECT_EQ(bytes[40], i == 0 ? 0x61u : 0x60u);
        for (size_t b = 16; b < bytes.size(); b++) {
            if (b != 40) {
                EXPECT_EQ(bytes[b], 0u) << "byte " << b;
            }
        }
        EXPECT_EQ(num(opens[i], "pid"), 0);
        EXPECT_EQ(num(opens[i], "cpu"), -1);
        EXPECT_EQ(num(opens[i], "group"), i == 0 ? -1 : leader_fd);
        EXPECT_EQ(num(opens[i], "flags"), 0);
    }
}

TEST(PeAssistRequests, OpensCarryTheGroupsProcessCpuAndFlags) {
    Session s = run_session(kPlain, [] {
        peInitialize();
        peMakeGroup(2, 4321, 3, 8);
        peAddLeader(1, 2);
        peAddEvent(1, 1);
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    std::vector<Request> opens = of_kind(s.log, "open");
    ASSERT_EQ(opens.size(), 2u);
    for (const Request &r : opens) {
        EXPECT_EQ(num(r, "pid"), 4321);
        EXPECT_EQ(num(r, "cpu"), 3);
        EXPECT_EQ(num(r, "flags"), 8);
    }
}

// ---- control requests and reads ----

TEST(PeAssistRequests, ControlRequestsNameTheRightCounterWithArgumentZero) {
    // Each request as the event index of its descriptor and its number:
    // reset 0x2403, enable 0x2400, disable 0x2401.
    const struct {
        const char *name;
        int (*operation)();
        const char *requests;
    } cases[] = {
        {"peStartCounting", [] { return peStartCounting(); }, "0:0x2403 0:0x2400"},
        {"peStopCounting", [] { return peStopCounting(); }, "0:0x2401"},
        {"peResetCounters", [] { return peResetCounters(); }, "0:0x2403"},
        {"peStartEvent(2)", [] { return peStartEvent(2); }, "2:0x2403 2:0x2400"},
        {"peStartEvent(0)", [] { return peStartEvent(0); }, "0:0x2403 0:0x2400"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s = run_session(kPlain, [&] {
            open_three();
            note(c.operation());
        });
        ASSERT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.run.err, "");
        EXPECT_EQ(s.notes, "1");
        std::vector<int> fds = opened_fds(s.log);
        ASSERT_EQ(fds.size(), 3u);
        std::string requests;
        for (const Request &r : of_kind(s.log, "ioctl")) {
            size_t index = 0;
            while (index < fds.size() && fds[index] != num(r, "fd")) index++;
            requests += (requests.empty() ? "" : " ") + std::to_string(index) + ":" + text(r, "request");
            EXPECT_EQ(num(r, "arg"), 0);
        }
        EXPECT_EQ(requests, c.requests);
    }
}

TEST(PeAssistRequests, ReadsTakeEightBytesFromTheIndexedCounter) {
    const int order[] = {2, 0, 1, 2};
    Session s = run_session(kPlain, [&] {
        open_three();
        for (int index : order) peReadCount(index);
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    std::vector<int> fds = opened_fds(s.log);
    std::vector<Request> reads = of_kind(s.log, "read");
    ASSERT_EQ(fds.size(), 3u);
    ASSERT_EQ(reads.size(), 4u);
    for (size_t i = 0; i < reads.size(); i++) {
        EXPECT_EQ(num(reads[i], "fd"), fds[order[i]]);
        EXPECT_EQ(num(reads[i], "len"), 8);
    }
}

// Counts come back bit for bit as signed 64-bit values, wider than 32 bits
// included; the window's reset and enable and its disable go to the leader.
TEST(PeAssistRequests, CountsOfOneWindowComeBackWhole) {
    const StandIn counts = {"1:2=0x123456789,1:1=7,1:3=0", nullptr, nullptr};
    Session s = run_session(counts, [] {
        open_three();
        note(peReadCount(0));
        peStartCounting();
        peStopCounting();
        for (int i = 0; i < 3; i++) note(peReadCount(i));
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.notes, "0 " + std::to_string(0x123456789LL) + " 7 0");
}

// ---- refusals of the bookkeeping ----

struct Refusal {
    const char *name;
    const char *counts;
    std::function<void()> body;
    std::string err;
    const char *notes;
    size_t opens;
    size_t ioctls;
};

TEST(PeAssistRefusals, BookkeepingRefusalsWriteTheirTextAndChangeNothing) {
    const Refusal cases[] = {
        {"seven events, then six", nullptr,
         [] {
             note(peMakeGroup(7, 0, -1, 0));
             note(peMakeGroup(6, 0, -1, 0));
         },
         "Too many events requested for group", "0 1", 0, 0},
        {"second group keeps the first one's capacity", nullptr,
         [] {
             note(peMakeGroup(6, 0, -1, 0));
             note(peMakeGroup(2, 0, -1, 0));
             note(peAddLeader(1, 2));
             for (int i = 0; i < 5; i++) note(peAddEvent(1, 1));
             peInitialize();
             note(peMakeGroup(2, 0, -1, 0));
         },
         "Too many groups\n", "1 0 1 1 1 1 1 1 1", 6, 0},
        {"group of zero events", nullptr,
         [] {
             note(peMakeGroup(0, 0, -1, 0));
             note(peAddLeader(1, 2));
         },
         "Too many events (peAddLeader)\n", "1 0", 0, 0},
        {"group of a negative number of events", nullptr,
         [] {
             note(peMakeGroup(-3, 0, -1, 0));
             note(peAddLeader(1, 2));
         },
         "Too many events (peAddLeader)\n", "1 0", 0, 0},
        {"leader without group", nullptr, [] { note(peAddLeader(1, 2)); },
         "No group defined (peAddLeader)\n", "0", 0, 0},
        {"member without group", nullptr, [] { note(peAddEvent(1, 2)); },
         "No group defined (peAddEvent)\n", "0", 0, 0},
        {"member before leader", nullptr,
         [] {
             peMakeGroup(6, 0, -1, 0);
             note(peAddEvent(1, 2));
             note(peAddLeader(1, 2));
         },
         "Event leader not defined for event group", "0 1", 1, 0},
        {"second leader on a full group", nullptr,
         [] {
             peMakeGroup(1, 0, -1, 0);
             note(peAddLeader(1, 2));
             note(peAddLeader(1, 1));
             note(peStartCounting());
         },
         "Group event leader already defined", "1 0 1", 1, 2},
        {"six open, a seventh refused", nullptr,
         [] {
             peMakeGroup(6, 0, -1, 0);
             note(peAddLeader(1, 2));
             for (int i = 0; i < 6; i++) note(peAddEvent(1, 1));
         },
         "Too many events (peAddEvent)\n", "1 1 1 1 1 1 0", 6, 0},
        {"capacity one takes no member", nullptr,
         [] {
             peMakeGroup(1, 0, -1, 0);
             note(peAddLeader(1, 2));
             note(peAddEvent(1, 1));
             note(peAddEvent(1, 1));
         },
         "Too many events (peAddEvent)\nToo many events (peAddEvent)\n", "1 0 0", 1, 0},
        {"read index bounds", "1:2=5,1:1=9",
         [] {
             peMakeGroup(2, 0, -1, 0);
             peAddLeader(1, 2);
             peAddEvent(1, 1);
             peStartCounting();
             peStopCounting();
             note(peReadCount(-1));
             note(peReadCount(2));
             note(peReadCount(1));
         },
         "Invalid event index -1 (pePrintCount)\nInvalid event index 2 (pePrintCount)\n", "0 0 9", 2, 3},
        {"start of an event not opened", nullptr,
         [] {
             peMakeGroup(6, 0, -1, 0);
             peAddLeader(1, 2);
             peAddEvent(1, 1);
             note(peStartEvent(-1));
             note(peStartEvent(2));
             note(peStartEvent(5));
             note(peStartEvent(1));
         },
         "Invalid event index -1 (peStartEvent)\nInvalid event index 2 (peStartEvent)\n"
         "Invalid event index 5 (peStartEvent)\n",
         "0 0 0 1", 2, 2},
        {"control requests without group", nullptr,
         [] {
             note(peStartCounting());
             note(peStopCounting());
             note(peResetCounters());
         },
         perror_line("peStartCounting", EBADF) + "Error when resetting event counters\n" +
             perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n" +
             perror_line("peResetCounters", EBADF) + "Error when resetting event counters\n",
         "0 0 0", 0, 0},
        {"control requests before the leader", nullptr,
         [] {
             peMakeGroup(6, 0, -1, 0);
             note(peStartCounting());
             note(peStopCounting());
             note(peResetCounters());
         },
         perror_line("peStartCounting", EBADF) + "Error when resetting event counters\n" +
             perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n" +
             perror_line("peResetCounters", EBADF) + "Error when resetting event counters\n",
         "0 0 0", 0, 0},
        // The forgotten leader holds descriptor 0, where the emptied module
        // points: a request sent there would reach it and be logged.
        {"control requests after the group is forgotten", nullptr,
         [] {
             close(STDIN_FILENO);
             open_three();
             peInitialize();
             note(peStartCounting());
             note(peStopCounting());
         },
         perror_line("peStartCounting", EBADF) + "Error when resetting event counters\n" +
             perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n",
         "0 0", 3, 0},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        const StandIn settings = {c.counts, nullptr, nullptr};
        Session s = run_session(settings, c.body);
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.run.err, c.err);
        EXPECT_EQ(s.run.out, "");
        EXPECT_EQ(s.notes, c.notes);
        EXPECT_EQ(of_kind(s.log, "open").size(), c.opens);
        EXPECT_EQ(of_kind(s.log, "ioctl").size(), c.ioctls);
    }
}

// A slot below the capacity whose counter was never opened holds 0. Here
// descriptor 0 is the leader's, so a read of the slot's descriptor would
// reach a counter and show in the log: the read is refused without one.
TEST(PeAssistRefusals, ReadOfASlotNeverOpenedReadsNoDescriptor) {
    Session s = run_session({"1:2=5", nullptr, nullptr}, [] {
        close(STDIN_FILENO);
        peMakeGroup(3, 0, -1, 0);
        peAddLeader(1, 2);
        peStartCounting();
        peStopCounting();
        note(peReadCount(1));
        note(peReadCount(2));
        note(peReadCount(0));
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, perror_line("peReadCount", EBADF) + "Error when reading event count 1\n" +
                             perror_line("peReadCount", EBADF) + "Error when reading event count 2\n");
    EXPECT_EQ(s.notes, "0 0 5");
    std::vector<int> fds = opened_fds(s.log);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0], 0) << "the leader took descriptor 0";
    EXPECT_EQ(of_kind(s.log, "read").size(), 1u) << "only the leader's read";
}

// ---- kernel refusals of an open: the process ends ----

TEST(PeAssistRefusals, RefusedOpenEndsTheProcessAfterItsMessage) {
    const struct {
        const char *name;
        const char *refuse;
        std::function<void()> body;
        std::string err;
        size_t opens;
    } cases[] = {
        {"leader, config 8", "0:8=ENOENT", [] { peAddLeader(0, 8); },
         perror_line("peAddLeader", ENOENT) + "Error opening leader 8\n", 1},
        {"leader, config 255", "0:255=EACCES", [] { peAddLeader(0, 255); },
         perror_line("peAddLeader", EACCES) + "Error opening leader ff\n", 1},
        {"leader, raw config, type not printed", "4:3735928559=EOPNOTSUPP",
         [] { peAddLeader(4, 0xdeadbeefu); },
         perror_line("peAddLeader", EOPNOTSUPP) + "Error opening leader deadbeef\n", 1},
        {"member by selector", "3:65538=EINVAL",
         [] {
             peAddLeader(1, 2);
             peAddEvent(3, 65538);
             peAddEvent(1, 1);
         },
         perror_line("peAddEvent", EINVAL) + "Error opening event 10002\n", 2},
        {"third open", "#3=EBUSY",
         [] {
             peAddLeader(1, 2);
             peAddEvent(1, 1);
             peAddEvent(1, 0x2a);
             peAddEvent(1, 3);
         },
         perror_line("peAddEvent", EBUSY) + "Error opening event 2a\n", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StandIn settings = {nullptr, c.refuse, nullptr};
        Session s = run_session(settings, [&] {
            // Buffered, not yet written: exit() must still flush it.
            printf("before\n");
            peMakeGroup(6, 0, -1, 0);
            c.body();
            note(1);
        });
        EXPECT_EQ(s.run.status, 1);
        EXPECT_EQ(s.run.err, c.err);
        EXPECT_EQ(s.run.out, "before\n");
        EXPECT_TRUE(s.notes.empty()) << "the call returned";
        EXPECT_EQ(of_kind(s.log, "open").size(), c.opens);
    }
}

// ---- failed control requests and reads ----

TEST(PeAssistFailures, FailedRequestsWriteThePerrorLineAndTheirText) {
    // The control requests made, in order: reset 0x2403, enable 0x2400,
    // disable 0x2401.
    const struct {
        const char *fail;
        const char *name;
        long long (*operation)();
        std::string err;
        const char *requests;
    } cases[] = {
        {"reset=EIO", "peStartCounting", [] { return (long long)peStartCounting(); },
         perror_line("peStartCounting", EIO) + "Error when resetting event counters\n", "0x2403"},
        {"enable=EINVAL", "peStartCounting", [] { return (long long)peStartCounting(); },
         perror_line("peStartCounting", EINVAL) + "Error when starting event counters\n", "0x2403 0x2400"},
        {"disable=EBADF", "peStopCounting", [] { return (long long)peStopCounting(); },
         perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n", "0x2401"},
        {"reset=EPERM", "peResetCounters", [] { return (long long)peResetCounters(); },
         perror_line("peResetCounters", EPERM) + "Error when resetting event counters\n", "0x2403"},
        {"reset=EIO", "peStartEvent", [] { return (long long)peStartEvent(1); },
         perror_line("peStartEvent", EIO) + "Error when resetting event counter\n", "0x2403"},
        {"enable=ENODEV", "peStartEvent", [] { return (long long)peStartEvent(1); },
         perror_line("peStartEvent", ENODEV) + "Error when starting event counter\n", "0x2403 0x2400"},
        {"read=EFAULT", "peReadCount", [] { return peReadCount(1); },
         perror_line("peReadCount", EFAULT) + "Error when reading event count 1\n", ""},
        {"read=short", "peReadCount", [] { return peReadCount(1); },
         perror_line("peReadCount", EIO) + "Error when reading event count 1\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + c.fail);
        const StandIn settings = {"1:2=5,1:1=9", nullptr, c.fail};
        Session s = run_session(settings, [&] {
            open_three();
            note(c.operation());
        });
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.run.err, c.err);
        EXPECT_EQ(s.run.out, "");
        EXPECT_EQ(s.notes, "0");
        std::string requests;
        for (const Request &r : of_kind(s.log, "ioctl"))
            requests += (requests.empty() ? "" : " ") + text(r, "request");
        EXPECT_EQ(requests, c.requests) << "a refused reset is not followed by an enable";
    }
}

// ---- the generic recipes' groups ----

struct Recipe {
    const char *name;
    int (*measure)();
    unsigned selector[6][2];
};

const Recipe kRecipes[] = {
    {"instruction", peMeasureInstructionEvents, {{0, 1}, {0, 0}, {0, 4}, {0, 5}, {3, 1}, {3, 65537}}},
    {"data access", peMeasureDataAccessEvents, {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {3, 2}, {3, 65538}}},
};

TEST(PeAssistRecipes, MeasureOpensTheRecipesSixEventsInOrder) {
    for (const Recipe &recipe : kRecipes) {
        SCOPED_TRACE(recipe.name);
        // An earlier complete group does not stand in the way: the recipe
        // forgets it and opens its own.
        Session s = run_session(kPlain, [&] {
            open_three();
            note(recipe.measure());
        });
        ASSERT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.run.err, "");
        EXPECT_EQ(s.run.out, "");
        EXPECT_EQ(s.notes, "1");
        std::vector<Request> opens = of_kind(s.log, "open");
        ASSERT_EQ(opens.size(), 9u);
        long long leader_fd = num(opens[3], "result");
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE("event index " + std::to_string(i));
            const Request &r = opens[3 + i];
            std::vector<unsigned> bytes = attr_bytes(r);
            ASSERT_EQ(bytes.size(), 112u);
            EXPECT_EQ(attr_u32(bytes, 0), recipe.selector[i][0]);
            EXPECT_EQ(attr_u32(bytes, 8), recipe.selector[i][1]);
            EXPECT_EQ(bytes[40], i == 0 ? 0x61u : 0x60u);
            EXPECT_EQ(num(r, "pid"), 0);
            EXPECT_EQ(num(r, "cpu"), -1);
            EXPECT_EQ(num(r, "group"), i == 0 ? -1 : leader_fd);
            EXPECT_EQ(num(r, "flags"), 0);
        }
    }
}

// Inside a recipe every group call that can fail is an open the kernel
// refuses, and that ends the process in the library before the recipe sees
// a result: the library's two lines are all that standard error receives.
TEST(PeAssistRecipes, RefusedEventEndsTheRecipeWithTheLibrarysMessage) {
    for (const Recipe &recipe : kRecipes) {
        for (int index = 0; index < 6; index++) {
            SCOPED_TRACE(std::string(recipe.name) + ", event index " + std::to_string(index));
            std::string refuse = "#" + std::to_string(index + 1) + "=ENOENT";
            const StandIn settings = {nullptr, refuse.c_str(), nullptr};
            Session s = run_session(settings, [&] { note(recipe.measure()); });
            char hex[16];
            snprintf(hex, sizeof hex, "%x", recipe.selector[index][1]);
            std::string expected = index == 0
                ? perror_line("peAddLeader", ENOENT) + "Error opening leader " + hex + "\n"
                : perror_line("peAddEvent", ENOENT) + "Error opening event " + hex + "\n";
            EXPECT_EQ(s.run.status, 1);
            EXPECT_EQ(s.run.err, expected);
            EXPECT_EQ(s.run.out, "");
            EXPECT_TRUE(s.notes.empty());
            EXPECT_EQ(of_kind(s.log, "open").size(), (size_t)index + 1) << "no later event is opened";
        }
    }
}

// ---- state at program start and after peInitialize ----

// The same calls give the same answers in a fresh process and after
// peInitialize has emptied a complete, counting group.
TEST(PeAssistState, FreshProcessEqualsInitializedModule) {
    const std::string expected_err =
        "Invalid event index 0 (pePrintCount)\n" + perror_line("peStartCounting", EBADF) +
        "Error when resetting event counters\n" + perror_line("peStopCounting", EBADF) +
        "Error when stopping event counters\n" + perror_line("peResetCounters", EBADF) +
        "Error when resetting event counters\n"
        "Invalid event index 0 (peStartEvent)\n"
        "No group defined (peAddLeader)\n"
        "No group defined (peAddEvent)\n"
        "Too many events (peAddEvent)\n";
    const std::string expected_notes = "0 0 0 0 0 0 0 1 1 1 0 5";
    auto probe = [] {
        note(peReadCount(0));
        note(peStartCounting());
        note(peStopCounting());
        note(peResetCounters());
        note(peStartEvent(0));
        note(peAddLeader(1, 2));
        note(peAddEvent(1, 2));
        note(peMakeGroup(2, 0, -1, 0));
        note(peAddLeader(1, 2));
        note(peAddEvent(1, 1));
        note(peAddEvent(1, 1));
        peStartCounting();
        peStopCounting();
        note(peReadCount(0));
    };
    const StandIn counts = {"1:2=5", nullptr, nullptr};
    Session fresh = run_session(counts, probe);
    Session again = run_session(counts, [&] {
        open_three();
        peStartCounting();
        peInitialize();
        probe();
    });
    for (const Session *s : {&fresh, &again}) {
        SCOPED_TRACE(s == &fresh ? "fresh process" : "after peInitialize");
        EXPECT_EQ(s->run.status, 0);
        EXPECT_EQ(s->run.err, expected_err);
        EXPECT_EQ(s->notes, expected_notes);
        // The probe's requests: its two opens, the window and one read,
        // the read naming the new leader in slot 0.
        ASSERT_GE(s->log.size(), 6u);
        std::vector<Request> tail(s->log.end() - 6, s->log.end());
        std::vector<std::string> kinds;
        for (const Request &r : tail) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, (std::vector<std::string>{"open", "open", "ioctl", "ioctl", "ioctl", "read"}));
        EXPECT_EQ(num(tail[0], "group"), -1);
        EXPECT_EQ(num(tail[5], "fd"), num(tail[0], "result"));
    }
    EXPECT_EQ(fresh.log.size(), 6u);
    EXPECT_EQ(again.log.size(), 3u + 2u + 6u);
}

// After peInitialize the earlier group's counts are out of reach (the
// capacity is 0 again, so every index is refused), but none of its
// descriptors has been closed.
TEST(PeAssistState, InitializeForgetsTheGroupButKeepsItsDescriptors) {
    Session s = run_session({"1:2=5,1:1=6,1:3=7", nullptr, nullptr}, [] {
        open_three();
        peStartCounting();
        peStopCounting();
        peInitialize();
        for (int i = 0; i < 6; i++) note(peReadCount(i));
        // Then every descriptor still open in the child.
        for (int fd = 0; fd < 1024; fd++)
            if (fcntl(fd, F_GETFD) != -1) note(fd);
    });
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    std::string refused;
    for (int i = 0; i < 6; i++) refused += "Invalid event index " + std::to_string(i) + " (pePrintCount)\n";
    EXPECT_EQ(s.run.err, refused);
    std::istringstream notes(s.notes);
    int count = -1;
    for (int i = 0; i < 6 && notes >> count; i++) EXPECT_EQ(count, 0) << "index " << i;
    std::set<int> still_open;
    for (int fd; notes >> fd;) still_open.insert(fd);
    std::vector<int> fds = opened_fds(s.log);
    ASSERT_EQ(fds.size(), 3u);
    for (int fd : fds) EXPECT_EQ(still_open.count(fd), 1u) << "descriptor " << fd << " was closed";
    EXPECT_EQ(of_kind(s.log, "read").size(), 0u);
}

// ---- derived metrics ----

TEST(PeAssistMetrics, RatioAndRatePerThousand) {
    const struct {
        const char *name;
        double (*metric)(long long, long long);
        long long a, b;
        double expected;
    } cases[] = {
        {"ratio", peEventRatio, 1, 4, 0.25},
        {"ratio", peEventRatio, 0, 5, 0.0},
        {"ratio", peEventRatio, 7, 0, -1.0},
        {"ratio", peEventRatio, 0, 0, -1.0},
        {"ratio", peEventRatio, -6, 4, -1.5},
        {"ratio", peEventRatio, 6, -4, -1.5},
        {"ratio", peEventRatio, -1, -1, 1.0},
        // Both counts are taken as doubles, not divided as integers.
        {"ratio", peEventRatio, 7, 2, 3.5},
        {"PTI", peEventPTI, 3, 1000, 3.0},
        {"PTI", peEventPTI, 0, 0, -1.0},
        {"PTI", peEventPTI, 5, 0, -1.0},
        {"PTI", peEventPTI, -5, 0, -1.0},
        {"PTI", peEventPTI, -3, 1000, -3.0},
        // The quotient 32.2 is rounded to a double before it is scaled;
        // scaling first would give exactly 32200.
        {"PTI", peEventPTI, 161, 5, 32200.000000000004},
        // Counts near the top of the range: scaling first would overflow.
        {"PTI", peEventPTI, INT64_MAX, INT64_MAX, 1000.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.metric(c.a, c.b), c.expected) << c.name << "(" << c.a << ", " << c.b << ")";
    EXPECT_NE(peEventPTI(161, 5), 32200.0);
}

}  // namespace
