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
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const StandInSettings kPlain = {};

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

void note(long long value)
{
    FILE *f = fopen(notes_path.c_str(), "a");
    fprintf(f, "%lld ", value);
    fclose(f);
}

// Runs body in a child under the given stand-in settings, logging to a
// fresh file.
Session run_session(StandInSettings settings, const std::function<void()> &body)
{
    std::string log_path = temp_path("pe-assist-log");
    notes_path = temp_path("pe-assist-notes");
    settings.log = log_path.c_str();
    Session s;
    s.run = run_with_stand_in(settings, nullptr, body);
    s.log = take_log(log_path);
    s.notes = read_file(notes_path);
    if (!s.notes.empty()) s.notes.pop_back();
    unlink(notes_path.c_str());
    return s;
}

// The descriptors the opens returned, in event-index order.
std::vector<int> opened_fds(const std::vector<Request> &log)
{
    std::vector<int> fds;
    for (const Request &r : of_kind(log, "open")) fds.push_back((int)num(r, "result"));
    return fds;
}

std::string perror_line(const char *prefix, int error)
{
    return std::string(prefix) + ": " + strerror(error) + "\n";
}

// The common group of the request tests: page faults leading, then the
// task clock and the context switches, all software selectors.
void open_three()
{
    peInitialize();
    peMakeGroup(3, 0, -1, 0);
    peAddLeader(1, 2);
    peAddEvent(1, 1);
    peAddEvent(1, 3);
}

// Runs call in a child after open_three, with nothing counted: a call that
// succeeds writes nothing and returns 1.
Session run_after_three(int (*call)())
{
    Session s = run_session(kPlain, [&] {
        open_three();
        note(call());
    });
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, "");
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.notes, "1");
    return s;
}

// ---- attribute records and opens ----

TEST(PeAssistRequests, AttributeRecordOfLeaderAndMembers)
{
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
        expect_counter_open(opens[i], events[i].type, events[i].config, i == 0 ? -1 : leader_fd);
    }
}

TEST(PeAssistRequests, OpensCarryTheGroupsProcessCpuAndFlags)
{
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

// Each request as the event index of its descriptor and its number:
// reset 0x2403, enable 0x2400, disable 0x2401.
struct ControlCase {
    const char *name;
    int (*operation)();
    const char *requests;
};

const ControlCase kControlCases[] = {
    {"StartCounting", [] { return peStartCounting(); }, "0:0x2403 0:0x2400"},
    {"StopCounting", [] { return peStopCounting(); }, "0:0x2401"},
    {"ResetCounters", [] { return peResetCounters(); }, "0:0x2403"},
    {"StartEvent2", [] { return peStartEvent(2); }, "2:0x2403 2:0x2400"},
    {"StartEvent0", [] { return peStartEvent(0); }, "0:0x2403 0:0x2400"},
};

class PeAssistControl : public testing::TestWithParam<ControlCase> {};

TEST_P(PeAssistControl, RequestsNameTheRightCounterWithArgumentZero)
{
    const ControlCase &c = GetParam();
    Session s = run_after_three(c.operation);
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

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistControl, testing::ValuesIn(kControlCases), row_name<ControlCase>);

TEST(PeAssistRequests, ReadsTakeEightBytesFromTheIndexedCounter)
{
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
TEST(PeAssistRequests, CountsOfOneWindowComeBackWhole)
{
    Session s = run_session({"1:2=0x123456789,1:1=7,1:3=0"}, [] {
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

// The three requests on the whole group, each noted, and what they write
// when no leader is open.
void note_group_requests()
{
    note(peStartCounting());
    note(peStopCounting());
    note(peResetCounters());
}

const std::string kGroupRequestsWithoutLeader =
    perror_line("peStartCounting", EBADF) + "Error when resetting event counters\n" +
    perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n" +
    perror_line("peResetCounters", EBADF) + "Error when resetting event counters\n";

const Refusal kRefusals[] = {
    {"SevenEventsThenSix",
     nullptr,
     [] {
         note(peMakeGroup(7, 0, -1, 0));
         note(peMakeGroup(6, 0, -1, 0));
     },
     "Too many events requested for group",
     "0 1",
     0,
     0},
    {"SecondGroupKeepsTheFirstCapacity",
     nullptr,
     [] {
         note(peMakeGroup(6, 0, -1, 0));
         note(peMakeGroup(2, 0, -1, 0));
         note(peAddLeader(1, 2));
         for (int i = 0; i < 5; i++) note(peAddEvent(1, 1));
         peInitialize();
         note(peMakeGroup(2, 0, -1, 0));
     },
     "Too many groups\n",
     "1 0 1 1 1 1 1 1 1",
     6,
     0},
    {"GroupOfZeroEvents",
     nullptr,
     [] {
         note(peMakeGroup(0, 0, -1, 0));
         note(peAddLeader(1, 2));
     },
     "Too many events (peAddLeader)\n",
     "1 0",
     0,
     0},
    {"GroupOfANegativeNumberOfEvents",
     nullptr,
     [] {
         note(peMakeGroup(-3, 0, -1, 0));
         note(peAddLeader(1, 2));
     },
     "Too many events (peAddLeader)\n",
     "1 0",
     0,
     0},
    {"LeaderWithoutGroup", nullptr, [] { note(peAddLeader(1, 2)); }, "No group defined (peAddLeader)\n", "0", 0, 0},
    {"MemberWithoutGroup", nullptr, [] { note(peAddEvent(1, 2)); }, "No group defined (peAddEvent)\n", "0", 0, 0},
    {"MemberBeforeLeader",
     nullptr,
     [] {
         peMakeGroup(6, 0, -1, 0);
         note(peAddEvent(1, 2));
         note(peAddLeader(1, 2));
     },
     "Event leader not defined for event group",
     "0 1",
     1,
     0},
    {"SecondLeaderOnAFullGroup",
     nullptr,
     [] {
         peMakeGroup(1, 0, -1, 0);
         note(peAddLeader(1, 2));
         note(peAddLeader(1, 1));
         note(peStartCounting());
     },
     "Group event leader already defined",
     "1 0 1",
     1,
     2},
    {"SixOpenASeventhRefused",
     nullptr,
     [] {
         peMakeGroup(6, 0, -1, 0);
         note(peAddLeader(1, 2));
         for (int i = 0; i < 6; i++) note(peAddEvent(1, 1));
     },
     "Too many events (peAddEvent)\n",
     "1 1 1 1 1 1 0",
     6,
     0},
    {"CapacityOneTakesNoMember",
     nullptr,
     [] {
         peMakeGroup(1, 0, -1, 0);
         note(peAddLeader(1, 2));
         note(peAddEvent(1, 1));
         note(peAddEvent(1, 1));
     },
     "Too many events (peAddEvent)\nToo many events (peAddEvent)\n",
     "1 0 0",
     1,
     0},
    {"ReadIndexBounds",
     "1:2=5,1:1=9",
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
     "Invalid event index -1 (pePrintCount)\nInvalid event index 2 (pePrintCount)\n",
     "0 0 9",
     2,
     3},
    {"StartOfAnEventNotOpened",
     nullptr,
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
     "0 0 0 1",
     2,
     2},
    {"ControlRequestsWithoutGroup", nullptr, note_group_requests, kGroupRequestsWithoutLeader, "0 0 0", 0, 0},
    {"ControlRequestsBeforeTheLeader",
     nullptr,
     [] {
         peMakeGroup(6, 0, -1, 0);
         note_group_requests();
     },
     kGroupRequestsWithoutLeader,
     "0 0 0",
     0,
     0},
    // The forgotten leader holds descriptor 0, where the emptied module
    // points: a request sent there would reach it and be logged.
    {"ControlRequestsAfterTheGroupIsForgotten",
     nullptr,
     [] {
         close(STDIN_FILENO);
         open_three();
         peInitialize();
         note(peStartCounting());
         note(peStopCounting());
     },
     perror_line("peStartCounting", EBADF) + "Error when resetting event counters\n" +
         perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n",
     "0 0",
     3,
     0},
};

class PeAssistBookkeeping : public testing::TestWithParam<Refusal> {};

TEST_P(PeAssistBookkeeping, RefusalsWriteTheirTextAndChangeNothing)
{
    const Refusal &c = GetParam();
    Session s = run_session({c.counts}, c.body);
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, c.err);
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.notes, c.notes);
    EXPECT_EQ(of_kind(s.log, "open").size(), c.opens);
    EXPECT_EQ(of_kind(s.log, "ioctl").size(), c.ioctls);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistBookkeeping, testing::ValuesIn(kRefusals), row_name<Refusal>);

// A slot below the capacity whose counter was never opened holds 0. Here
// descriptor 0 is the leader's, so a read of the slot's descriptor would
// reach a counter and show in the log: the read is refused without one.
TEST(PeAssistRefusals, ReadOfASlotNeverOpenedReadsNoDescriptor)
{
    Session s = run_session({"1:2=5"}, [] {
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
    EXPECT_EQ(s.run.err,
              perror_line("peReadCount", EBADF) + "Error when reading event count 1\n" +
                  perror_line("peReadCount", EBADF) + "Error when reading event count 2\n");
    EXPECT_EQ(s.notes, "0 0 5");
    std::vector<int> fds = opened_fds(s.log);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0], 0) << "the leader took descriptor 0";
    EXPECT_EQ(of_kind(s.log, "read").size(), 1u) << "only the leader's read";
}

// ---- kernel refusals of an open: the process ends ----

struct OpenRefusal {
    const char *name;
    const char *refuse;
    std::function<void()> body;
    std::string err;
    size_t opens;
};

const OpenRefusal kOpenRefusals[] = {
    {"LeaderConfig8",
     "0:8=ENOENT",
     [] { peAddLeader(0, 8); },
     perror_line("peAddLeader", ENOENT) + "Error opening leader 8\n",
     1},
    {"LeaderConfig255",
     "0:255=EACCES",
     [] { peAddLeader(0, 255); },
     perror_line("peAddLeader", EACCES) + "Error opening leader ff\n",
     1},
    // A raw config: the type is not printed.
    {"LeaderRawConfig",
     "4:3735928559=EOPNOTSUPP",
     [] { peAddLeader(4, 0xdeadbeefu); },
     perror_line("peAddLeader", EOPNOTSUPP) + "Error opening leader deadbeef\n",
     1},
    {"MemberBySelector",
     "3:65538=EINVAL",
     [] {
         peAddLeader(1, 2);
         peAddEvent(3, 65538);
         peAddEvent(1, 1);
     },
     perror_line("peAddEvent", EINVAL) + "Error opening event 10002\n",
     2},
    {"ThirdOpen",
     "#3=EBUSY",
     [] {
         peAddLeader(1, 2);
         peAddEvent(1, 1);
         peAddEvent(1, 0x2a);
         peAddEvent(1, 3);
     },
     perror_line("peAddEvent", EBUSY) + "Error opening event 2a\n",
     3},
};

class PeAssistOpenRefusal : public testing::TestWithParam<OpenRefusal> {};

TEST_P(PeAssistOpenRefusal, EndsTheProcessAfterItsMessage)
{
    const OpenRefusal &c = GetParam();
    Session s = run_session({nullptr, c.refuse}, [&] {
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

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistOpenRefusal, testing::ValuesIn(kOpenRefusals), row_name<OpenRefusal>);

// ---- failed control requests and reads ----

// A call of the library under an injected failure, with the control
// requests it makes in order: reset 0x2403, enable 0x2400, disable 0x2401.
struct RequestFailure {
    const char *name;
    const char *fail;
    long long (*operation)();
    std::string err;
    const char *requests;
};

const RequestFailure kRequestFailures[] = {
    {"StartCountingFailedReset",
     "reset=EIO",
     [] { return (long long)peStartCounting(); },
     perror_line("peStartCounting", EIO) + "Error when resetting event counters\n",
     "0x2403"},
    {"StartCountingFailedEnable",
     "enable=EINVAL",
     [] { return (long long)peStartCounting(); },
     perror_line("peStartCounting", EINVAL) + "Error when starting event counters\n",
     "0x2403 0x2400"},
    {"StopCountingFailedDisable",
     "disable=EBADF",
     [] { return (long long)peStopCounting(); },
     perror_line("peStopCounting", EBADF) + "Error when stopping event counters\n",
     "0x2401"},
    {"ResetCountersFailedReset",
     "reset=EPERM",
     [] { return (long long)peResetCounters(); },
     perror_line("peResetCounters", EPERM) + "Error when resetting event counters\n",
     "0x2403"},
    {"StartEventFailedReset",
     "reset=EIO",
     [] { return (long long)peStartEvent(1); },
     perror_line("peStartEvent", EIO) + "Error when resetting event counter\n",
     "0x2403"},
    {"StartEventFailedEnable",
     "enable=ENODEV",
     [] { return (long long)peStartEvent(1); },
     perror_line("peStartEvent", ENODEV) + "Error when starting event counter\n",
     "0x2403 0x2400"},
    {"ReadCountFailedRead",
     "read=EFAULT",
     [] { return peReadCount(1); },
     perror_line("peReadCount", EFAULT) + "Error when reading event count 1\n",
     ""},
    {"ReadCountShortRead",
     "read=short",
     [] { return peReadCount(1); },
     perror_line("peReadCount", EIO) + "Error when reading event count 1\n",
     ""},
};

class PeAssistFailure : public testing::TestWithParam<RequestFailure> {};

TEST_P(PeAssistFailure, WritesThePerrorLineAndItsText)
{
    const RequestFailure &c = GetParam();
    Session s = run_session({"1:2=5,1:1=9", nullptr, c.fail}, [&] {
        open_three();
        note(c.operation());
    });
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.err, c.err);
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.notes, "0");
    std::string requests;
    for (const Request &r : of_kind(s.log, "ioctl")) requests += (requests.empty() ? "" : " ") + text(r, "request");
    EXPECT_EQ(requests, c.requests) << "a refused reset is not followed by an enable";
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistFailure, testing::ValuesIn(kRequestFailures), row_name<RequestFailure>);

// ---- the generic recipes' groups ----

struct Recipe {
    const char *name;
    int (*measure)();
    unsigned selector[6][2];
};

const Recipe kRecipes[] = {
    {"Instruction", peMeasureInstructionEvents, {{0, 1}, {0, 0}, {0, 4}, {0, 5}, {3, 1}, {3, 65537}}},
    {"DataAccess", peMeasureDataAccessEvents, {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {3, 2}, {3, 65538}}},
};

class PeAssistRecipe : public testing::TestWithParam<Recipe> {};

TEST_P(PeAssistRecipe, MeasureOpensTheSixEventsInOrder)
{
    const Recipe &recipe = GetParam();
    // An earlier complete group does not stand in the way: the recipe
    // forgets it and opens its own.
    Session s = run_after_three(recipe.measure);
    std::vector<Request> opens = of_kind(s.log, "open");
    ASSERT_EQ(opens.size(), 9u);
    long long leader_fd = num(opens[3], "result");
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE("event index " + std::to_string(i));
        expect_counter_open(opens[3 + i], recipe.selector[i][0], recipe.selector[i][1], i == 0 ? -1 : leader_fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistRecipe, testing::ValuesIn(kRecipes), row_name<Recipe>);

// A recipe with the event index whose open is refused.
using RecipeEvent = std::tuple<Recipe, int>;

class PeAssistRecipeRefusal : public testing::TestWithParam<RecipeEvent> {};

// Inside a recipe every group call that can fail is an open the kernel
// refuses, and that ends the process in the library before the recipe sees
// a result: the library's two lines are all that standard error receives.
TEST_P(PeAssistRecipeRefusal, RefusedEventEndsTheRecipeWithTheLibrarysMessage)
{
    const Recipe &recipe = std::get<0>(GetParam());
    const int index = std::get<1>(GetParam());
    std::string refuse = "#" + std::to_string(index + 1) + "=ENOENT";
    Session s = run_session({nullptr, refuse.c_str()}, [&] { note(recipe.measure()); });
    char hex[16];
    snprintf(hex, sizeof hex, "%x", recipe.selector[index][1]);
    std::string expected = index == 0 ? perror_line("peAddLeader", ENOENT) + "Error opening leader " + hex + "\n"
                                      : perror_line("peAddEvent", ENOENT) + "Error opening event " + hex + "\n";
    EXPECT_EQ(s.run.status, 1);
    EXPECT_EQ(s.run.err, expected);
    EXPECT_EQ(s.run.out, "");
    EXPECT_TRUE(s.notes.empty());
    EXPECT_EQ(of_kind(s.log, "open").size(), (size_t)index + 1) << "no later event is opened";
}

INSTANTIATE_TEST_SUITE_P(Cases, PeAssistRecipeRefusal,
                         testing::Combine(testing::ValuesIn(kRecipes), testing::Range(0, 6)),
                         row_name_at_event<Recipe>);

// ---- state at program start and after peInitialize ----

// The same calls give the same answers in a fresh process and after
// peInitialize has emptied a complete, counting group.
TEST(PeAssistState, FreshProcessEqualsInitializedModule)
{
    const std::string expected_err = "Invalid event index 0 (pePrintCount)\n" + perror_line("peStartCounting", EBADF) +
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
    const StandInSettings counts = {"1:2=5"};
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
TEST(PeAssistState, InitializeForgetsTheGroupButKeepsItsDescriptors)
{
    Session s = run_session({"1:2=5,1:1=6,1:3=7"}, [] {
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

TEST(PeAssistMetrics, RatioAndRatePerThousand)
{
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
    for (const auto &c : cases) EXPECT_EQ(c.metric(c.a, c.b), c.expected) << c.name << "(" << c.a << ", " << c.b << ")";
    EXPECT_NE(peEventPTI(161, 5), 32200.0);
}

}  // namespace
