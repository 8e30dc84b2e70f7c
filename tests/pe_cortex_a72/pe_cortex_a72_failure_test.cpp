// The recipes' own failure reports. The real counter library never returns
// 0 from a call inside a recipe (a refused open ends the process there), so
// this binary defines the library's functions itself: each call is recorded
// with its arguments, and the one call a test scripts returns 0.
//
// A recipe that fails ends its process, so each run is a forked child; the
// calls go to a file that outlives it.
#include "a72_recipes.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// The file that receives one line per call, the number of calls made so
// far, and the call (counted from 1) that fails; 0 fails none.
std::string calls_path;
int calls_made;
int failing_call;

int record(const std::string &call)
{
    FILE *f = fopen(calls_path.c_str(), "a");
    if (f) {
        fprintf(f, "%s\n", call.c_str());
        fclose(f);
    }
    return ++calls_made == failing_call ? 0 : 1;
}

std::string selector_call(const char *name, unsigned type, unsigned config)
{
    char text[64];
    snprintf(text, sizeof text, "%s(%u, 0x%x)", name, type, config);
    return text;
}

}  // namespace

// The counter library as the recipes call it.
extern "C" {

int peInitialize(void)
{
    return record("peInitialize()");
}

int peMakeGroup(int numberOfEvents, int pid, int cpu, unsigned int flags)
{
    char text[80];
    snprintf(text, sizeof text, "peMakeGroup(%d, %d, %d, %u)", numberOfEvents, pid, cpu, flags);
    return record(text);
}

int peAddLeader(unsigned int type, unsigned int config)
{
    return record(selector_call("peAddLeader", type, config));
}

int peAddEvent(unsigned int type, unsigned int config)
{
    return record(selector_call("peAddEvent", type, config));
}

// The Print functions' call: recorded too, so that a Measure that made one
// would show.
int pePrintReport(FILE *, const struct peReportLine *, int numberOfLines)
{
    return record("pePrintReport(" + std::to_string(numberOfLines) + " lines)");
}

}  // extern "C"

namespace {

// What standard error receives when call k of the recipe's Measure fails
// (0: peMakeGroup, 1 to 6: the adds of index 0 to 5): the group's message,
// or the event's own message, or else the line that names the event and
// the Measure function.
std::string failure_report(const A72Recipe &recipe, int k)
{
    if (k == 0) return recipe.table->groupMessage;
    const peRecipeEvent &event = recipe.table->events[k - 1];
    if (event.message) return event.message;
    return std::string("Couldn't add event ") + event.name + " (" + recipe.table->function + ")\n";
}

// The recipes as the Cortex-A72's event numbers and the programs' messages
// fix them: each one's six events, and what standard error receives when
// peMakeGroup, then the add of index 0 to 5, fails. A recipe added later
// is checked by the rule above alone.
struct KnownRecipe {
    int (*measure)();
    unsigned config[6];
    const char *report[7];
};

void PrintTo(const KnownRecipe &known, std::ostream *os)
{
    *os << a72_recipe(known.measure).name;
}

const KnownRecipe kKnownRecipes[] = {
    {a72MeasureInstructionEvents,
     {0x08, 0x11, 0x76, 0x10, 0x12, 0x1B},
     {"Couldn't make event group (a72MeasureInstructionEvents)\n",
      "Couldn't add event instructions retired (a72MeasureInstructionEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureInstructionEvents)\n",
      "Couldn't add event to the group (PC write spec)\n",
      "Couldn't add event to the group (branch mispredict)\n",
      "Couldn't add event to the group (branch predict)\n",
      "Couldn't add event to the group (Instructions spec'd)\n"}},
    {a72MeasureDataAccessEvents,
     {0x08, 0x11, 0x04, 0x03, 0x50, 0x52},
     {"Couldn't make group (a72MeasureDataAccessEvents)\n",
      "Couldn't add event instructions (a72MeasureDataAccessEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L1 D-cache miss (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L2 cache read (a72MeasureDataAccessEvents)\n",
      "Couldn't add event L2 cache read miss (a72MeasureDataAccessEvents)\n"}},
    {a72MeasureTlbEvents,
     {0x08, 0x04, 0x05, 0x4C, 0x4D, 0x02},
     {"Couldn't make group (a72MeasureTlbEvents)\n",
      "Couldn't add event instructions (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill LD (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 DTLB refill ST (a72MeasureTlbEvents)\n",
      "Couldn't add event L1 ITLB refill (a72MeasureTlbEvents)\n"}},
    {a72MeasureDataCacheEvents,
     {0x08, 0x11, 0x04, 0x03, 0x47, 0x48},
     {"Couldn't make group (a72MeasureDataCacheEvents)\n",
      "Couldn't add event instructions (a72MeasureDataCacheEvents)\n",
      "Couldn't add event CPU cycles (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache access (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache miss (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache write-back clean (a72MeasureDataCacheEvents)\n",
      "Couldn't add event L1 D-cache invalidate (a72MeasureDataCacheEvents)\n"}},
};

class A72KnownRecipe : public testing::TestWithParam<KnownRecipe> {};

TEST_P(A72KnownRecipe, HasItsEventsAndItsMessages)
{
    const KnownRecipe &known = GetParam();
    const A72Recipe &recipe = a72_recipe(known.measure);
    for (int i = 0; i < 6; i++) EXPECT_EQ(a72_config(recipe, i), known.config[i]) << "event index " << i;
    for (int k = 0; k < 7; k++) EXPECT_EQ(failure_report(recipe, k), known.report[k]) << "call " << k;
}

std::string known_recipe_name(const testing::TestParamInfo<KnownRecipe> &info)
{
    return a72_recipe(info.param.measure).name;
}

INSTANTIATE_TEST_SUITE_P(Recipes, A72KnownRecipe, testing::ValuesIn(kKnownRecipes), known_recipe_name);

struct MeasureRun {
    ChildRun run;
    std::vector<std::string> calls;
};

// Runs the recipe's Measure in a child whose call number failing (0 for
// none) returns 0. A Measure that returns ends the child with status 0
// after 1 and 5 after anything else.
MeasureRun measure_failing(const A72Recipe &recipe, int failing)
{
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
std::vector<std::string> all_calls(const A72Recipe &recipe)
{
    std::vector<std::string> calls = {
        "peInitialize()", "peMakeGroup(6, 0, -1, 0)", selector_call("peAddLeader", 4, a72_config(recipe, 0))};
    for (int i = 1; i < 6; i++) calls.push_back(selector_call("peAddEvent", 4, a72_config(recipe, i)));
    return calls;
}

class A72MeasureCalls : public testing::TestWithParam<A72Recipe> {};

TEST_P(A72MeasureCalls, GroupOfSixThenLeaderAndFiveMembersInOrder)
{
    const A72Recipe &recipe = GetParam();
    MeasureRun r = measure_failing(recipe, 0);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.err, "");
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.calls, all_calls(recipe));
}

INSTANTIATE_TEST_SUITE_P(Recipes, A72MeasureCalls, testing::ValuesIn(kA72Recipes), row_name<A72Recipe>);

// A recipe with the call of its Measure that fails, counted from 0 for
// peMakeGroup.
using RecipeCall = std::tuple<A72Recipe, int>;

std::string recipe_call_name(const testing::TestParamInfo<RecipeCall> &info)
{
    const int k = std::get<1>(info.param);
    std::string call = k == 0 ? "MakeGroup" : k == 1 ? "AddLeader" : "AddEvent" + std::to_string(k - 1);
    return std::string(std::get<0>(info.param).name) + "Failing" + call;
}

class A72FailingCall : public testing::TestWithParam<RecipeCall> {};

// The failing call is the last one made: its one line on standard error,
// then exit status 1.
TEST_P(A72FailingCall, EndsTheProcessWithItsOwnReport)
{
    const A72Recipe &recipe = std::get<0>(GetParam());
    const int k = std::get<1>(GetParam());
    std::vector<std::string> calls = all_calls(recipe);
    // Call 1 is peInitialize, call 2 peMakeGroup, call 3 the leader.
    MeasureRun r = measure_failing(recipe, k + 2);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.run.err, failure_report(recipe, k));
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.calls, std::vector<std::string>(calls.begin(), calls.begin() + k + 2));
}

INSTANTIATE_TEST_SUITE_P(Recipes, A72FailingCall,
                         testing::Combine(testing::ValuesIn(kA72Recipes), testing::Range(0, 7)), recipe_call_name);

}  // namespace
