// The recipes' own failure reports. The real counter library never returns
// 0 from a call inside a recipe (a refused open ends the process there), so
// this binary defines the library's functions itself: each call is recorded
// with its arguments, and the one call a test scripts returns 0.
//
// A recipe that fails ends its process, so each run is a forked child; the
// calls go to a file that outlives it.
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The file that receives one line per call, the number of calls made so
// far, and the call (counted from 1) that fails; 0 fails none.
std::string calls_path;
int calls_made;
int failing_call;

int record(const std::string &call) {
    FILE *f = fopen(calls_path.c_str(), "a");
    if (f) {
        fprintf(f, "%s\n", call.c_str());
        fclose(f);
    }
    return ++calls_made == failing_call ? 0 : 1;
}

std::string selector_call(const char *name, unsigned type, unsigned config) {
    char text[64];
    snprintf(text, sizeof text, "%s(%u, 0x%x)", name, type, config);
    return text;
}

}  // namespace

// The counter library as the recipes call it.
extern "C" {

int peInitialize(void) {
    return record("peInitialize()");
}

int peMakeGroup(int numberOfEvents, int pid, int cpu, unsigned int flags) {
    char text[80];
    snprintf(text, sizeof text, "peMakeGroup(%d, %d, %d, %u)", numberOfEvents, pid, cpu, flags);
    return record(text);
}

int peAddLeader(unsigned int type, unsigned int config) {
    return record(selector_call("peAddLeader", type, config));
}

int peAddEvent(unsigned int type, unsigned int config) {
    return record(selector_call("peAddEvent", type, config));
}

// The Print functions' calls: recorded too, so that a Measure that made
// one would show.
long long peReadCount(int eventIndex) {
    record("peReadCount(" + std::to_string(eventIndex) + ")");
    return 0;
}

double peEventRatio(long long numerator, long long denominator) {
    record("peEventRatio(" + std::to_string(numerator) + ", " + std::to_string(denominator) + ")");
    return 0;
}

double peEventPTI(long long eventCount, long long instructionCount) {
    record("peEventPTI(" + std::to_string(eventCount) + ", " + std::to_string(instructionCount) + ")");
    return 0;
}

}  // extern "C"

namespace {

// A recipe's raw configs in event-index order, and what standard error
// receives when a call fails: peMakeGroup, then the add of index 0 to 5.
struct Recipe {
    const char *name;
    int (*measure)();
    unsigned config[6];
    const char *report[7];
};

const Recipe kRecipes[] = {
    {"a72MeasureInstructionEvents", a72MeasureInstructionEvents, {0x08, 0x11, 0x76, 0x10, 0x12, 0x1B},
     {"Couldn't make event group (a72MeasureInstructionEvents)\n",
      "Couldn't add event instructions retired (a72MeasureInstructionEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureInstructionEvents)\n",
      "Couldn't add event to the group (PC write spec)\n",
      "Couldn't add event to the group (branch mispredict)\n",
      "Couldn't add event to the group (branch predict)\n",
      "Couldn't add event to the group (Instructions spec'd)\n"}},
    {"a72MeasureDataAccessEvents", a72MeasureDataAccessEvents, {0x08, 0x11, 0x04, 0x03, 0x50, 0x52},
     {"Couldn't make group (a72MeasureDataAccessEvents)\n",
      "Couldn't add event instructions (a72MeasureDataAccessEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L1 D-cache miss (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L2 cache read (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L2 cache read miss (a72MeasureDataAccessEvents)\n"}},
    {"a72MeasureTlbEvents", a72MeasureTlbEvents, {0x08, 0x04, 0x05, 0x4C, 0x4D, 0x02},
     {"Couldn't make group (a72MeasureTlbEvents)\n",
      "Couldn't add event instructions (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill LD (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill ST (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 ITLB refill (a72MeasureTlbEvents)\n"}},
    {"a72MeasureDataCacheEvents", a72MeasureDataCacheEvents, {0x08, 0x11, 0x04, 0x03, 0x47, 0x48},
     {"Couldn't make group (a72MeasureDataCacheEvents)\n",
      "Couldn't add event instructions (a72MeasureDataCacheEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache miss (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache write-back clean (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache invalidate (a72MeasureDataCacheEvents)\n"}},
};

struct MeasureRun {
    ChildRun run;
    std::vector<std::string> calls;
};

// Runs the recipe's Measure in a child whose call number failing (0 for
// none) returns 0. A Measure that returns ends the child with status 0
// after 1 and 5 after anything else.
MeasureRun measure_failing(const Recipe &recipe, int failing) {
    calls_path = temp_path("pe-cortex-a72-calls");
    MeasureRun r;
    r.run = run_in_child([&] {
        calls_made = 0;
        failing_call = failing;
        if (recipe.measure() != 1) exit(5);
    });
    std::string text = read_file(calls_path);
    unlink(calls_path.c_str());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        r.calls.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

// Every call of a complete Measure, in order.
std::vector<std::string> all_calls(const Recipe &recipe) {
    std::vector<std::string> calls = {"peInitialize()", "peMakeGroup(6, 0, -1, 0)",
                                      selector_call("peAddLeader", 4, recipe.config[0])};
    for (int i = 1; i < 6; i++) calls.push_back(selector_call("peAddEvent", 4, recipe.config[i]));
    return calls;
}

TEST(A72MeasureCalls, GroupOfSixThenLeaderAndFiveMembersInOrder) {
    for (const Recipe &recipe : kRecipes) {
        SCOPED_TRACE(recipe.name);
        MeasureRun r = measure_failing(recipe, 0);
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(r.run.err, "");
        EXPECT_EQ(r.run.out, "");
        EXPECT_EQ(r.calls, all_calls(recipe));
    }
}

// The failing call is the last one made: its one line on standard error,
// then exit status 1.
TEST(A72MeasureCalls, EachFailingCallEndsTheProcessWithItsOwnReport) {
    const char *const failing_names[7] = {"peMakeGroup", "peAddLeader, index 0", "peAddEvent, index 1",
                                          "peAddEvent, index 2", "peAddEvent, index 3", "peAddEvent, index 4",
                                          "peAddEvent, index 5"};
    for (const Recipe &recipe : kRecipes) {
        std::vector<std::string> calls = all_calls(recipe);
        for (int k = 0; k < 7; k++) {
            SCOPED_TRACE(std::string(recipe.name) + " failing at " + failing_names[k]);
            // Call 1 is peInitialize, call 2 peMakeGroup, call 3 the leader.
            MeasureRun r = measure_failing(recipe, k + 2);
            EXPECT_EQ(r.run.status, 1);
            EXPECT_EQ(r.run.err, recipe.report[k]);
            EXPECT_EQ(r.run.out, "");
            EXPECT_EQ(r.calls, std::vector<std::string>(calls.begin(), calls.begin() + k + 2));
        }
    }
}

}  // namespace
