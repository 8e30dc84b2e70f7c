// Whether the PMU implements an event: from the PMU lists of fixture folders
// laid out as /sys/bus/event_source/devices (tests/counter_check/sysfs), and
// from the events the check's loop must produce.
#include <gtest/gtest.h>

#include <cerrno>
#include <linux/perf_event.h>
#include <string>

#include "check_implemented.h"
#include "check_verdicts.h"
#include "test_support.h"

namespace {

const char list_lacks[] = "the PMU's list of implemented events (armv8_pmuv3) lacks it";
const char loop_cycles[] = "the check's loop, which takes cycles, must produce it and it counted 0";
const char loop_loads[] = "the check's loop, which loads and stores, must produce it and it counted 0";

// One event read in one state on one machine, and what is known of it.
struct ImplementedCase {
    const char *name;
    const char *root;  // the fixture folder of PMU devices
    unsigned type;
    unsigned config;
    CheckVerdict verdict;
    long long count;
    CheckImplemented value;
    const char *because;
};

void PrintTo(const ImplementedCase &c, std::ostream *os)
{
    *os << c.name;
}

const ImplementedCase implemented_cases[] = {
    // The armv8 list: what it lacks is missing, whatever was read, unless it counted.
    {"Armv8ListedRefillZero", "armv8", PERF_TYPE_RAW, 0x03, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    {"Armv8UnlistedZero", "armv8", PERF_TYPE_RAW, 0x05, CHECK_COUNTED_NOTHING, 0, CHECK_NOT_IMPLEMENTED, list_lacks},
    {"Armv8UnlistedRefused", "armv8", PERF_TYPE_RAW, 0x05, CHECK_REFUSED, 0, CHECK_NOT_IMPLEMENTED, list_lacks},
    {"Armv8UnlistedNeverScheduled",
     "armv8",
     PERF_TYPE_RAW,
     0x02,
     CHECK_NEVER_SCHEDULED,
     0,
     CHECK_NOT_IMPLEMENTED,
     list_lacks},
    {"Armv8UnlistedButCounts", "armv8", PERF_TYPE_RAW, 0x05, CHECK_COUNTS, 7, CHECK_IMPLEMENTED, ""},
    {"Armv8DevicesOwnType", "armv8", 8, 0x05, CHECK_COUNTED_NOTHING, 0, CHECK_NOT_IMPLEMENTED, list_lacks},
    // The list comes before the loop: L1D_CACHE is both unlisted and the loop's.
    {"Armv8UnlistedLoopEvent",
     "armv8",
     PERF_TYPE_RAW,
     0x04,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     list_lacks},
    // A listed event the loop must produce that reads 0 is still missing.
    {"Armv8ListedCyclesZero",
     "armv8",
     PERF_TYPE_RAW,
     0x11,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     loop_cycles},
    // An implementation-defined number, which no list can name.
    {"Armv8ImplementationDefined", "armv8", PERF_TYPE_RAW, 0x52, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    {"Armv8ExtendedCommonUnlisted",
     "armv8",
     PERF_TYPE_RAW,
     0x4004,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     list_lacks},
    // A generic event is the kernel's to map: no list speaks for it.
    {"Armv8GenericEvent", "armv8", PERF_TYPE_HARDWARE, 0x05, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    // The armv7 list names the architecture's events: never a source.
    {"Armv7UnlistedZero", "armv7", PERF_TYPE_RAW, 0x03, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    {"Armv7UnlistedRefused", "armv7", PERF_TYPE_RAW, 0x05, CHECK_REFUSED, 0, CHECK_UNKNOWN, ""},
    // An armv8 PMU without an events folder.
    {"Armv8WithoutListRefillZero", "bare", PERF_TYPE_RAW, 0x03, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    {"Armv8WithoutListCyclesZero",
     "bare",
     PERF_TYPE_RAW,
     0x11,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     loop_cycles},
    // Two armv8 PMUs: a raw event is missing only if both lists lack it; an
    // event of one device's type only by its list.
    {"BigLittleBothLack",
     "biglittle",
     PERF_TYPE_RAW,
     0x03,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the PMUs' lists of implemented events (armv8_cortex_a53, armv8_cortex_a72) lack it"},
    {"BigLittleOneLists",
     "biglittle",
     PERF_TYPE_RAW,
     0x04,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     loop_loads},
    {"BigLittleOneListsShared", "biglittle", PERF_TYPE_RAW, 0x04, CHECK_SHARED, 0, CHECK_UNKNOWN, ""},
    {"BigLittleOwnType",
     "biglittle",
     9,
     0x04,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the PMU's list of implemented events (armv8_cortex_a72) lacks it"},
    // The loop's table alone (x86-64's devices list nothing of it).
    {"LoopInstructionsZero",
     "x86",
     PERF_TYPE_HARDWARE,
     PERF_COUNT_HW_INSTRUCTIONS,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, which retires instructions, must produce it and it counted 0"},
    {"LoopRefillZero", "x86", PERF_TYPE_RAW, 0x03, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    // The events an armv7 PMU names that the loop must cause (its list
    // says nothing of what is implemented); a return, which it never makes.
    {"ListedLoadsRetiredZero",
     "armv7",
     PERF_TYPE_RAW,
     0x06,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, which loads, must produce it and it counted 0"},
    {"ListedStoresRetiredZero",
     "armv7",
     PERF_TYPE_RAW,
     0x07,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, which stores, must produce it and it counted 0"},
    {"ListedPcWritesZero",
     "armv7",
     PERF_TYPE_RAW,
     0x0c,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, whose branches write the program counter, must produce it and it counted 0"},
    {"ListedImmediateBranchesZero",
     "armv7",
     PERF_TYPE_RAW,
     0x0d,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, which retires immediate branches, must produce it and it counted 0"},
    {"ListedMemoryAccessesZero",
     "armv7",
     PERF_TYPE_RAW,
     0x13,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     loop_loads},
    {"ListedInstructionFetchesZero",
     "armv7",
     PERF_TYPE_RAW,
     0x14,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_NOT_IMPLEMENTED,
     "the check's loop, which fetches instructions, must produce it and it counted 0"},
    {"ListedReturnsZero", "armv7", PERF_TYPE_RAW, 0x0e, CHECK_COUNTED_NOTHING, 0, CHECK_UNKNOWN, ""},
    {"LoopPageFaultsZero",
     "x86",
     PERF_TYPE_SOFTWARE,
     PERF_COUNT_SW_PAGE_FAULTS,
     CHECK_COUNTED_NOTHING,
     0,
     CHECK_UNKNOWN,
     ""},
    {"LoopBranchesCount",
     "x86",
     PERF_TYPE_HARDWARE,
     PERF_COUNT_HW_BRANCH_INSTRUCTIONS,
     CHECK_COUNTS,
     1,
     CHECK_IMPLEMENTED,
     ""},
    {"LoopSharedCount", "x86", PERF_TYPE_RAW, 0x11, CHECK_SHARED, 5, CHECK_IMPLEMENTED, ""},
    // A zero not from a whole window says nothing.
    {"LoopSharedZero", "x86", PERF_TYPE_RAW, 0x11, CHECK_SHARED, 0, CHECK_UNKNOWN, ""},
    {"LoopNotRead", "x86", PERF_TYPE_RAW, 0x11, CHECK_NOT_READ, 0, CHECK_UNKNOWN, ""},
    {"LoopNeverScheduled", "x86", PERF_TYPE_RAW, 0x11, CHECK_NEVER_SCHEDULED, 0, CHECK_UNKNOWN, ""},
};

// A group whose first event is the case's, read as the case says.
struct OneEvent {
    peRecipe recipe;
    CheckGroup group;
    MachineInfo machine;
};

void make_one_event(const ImplementedCase &c, OneEvent &one)
{
    one.recipe = peRecipe();
    one.recipe.events[0] = {c.type, c.config, "the event", nullptr};
    one.group = CheckGroup();
    one.group.recipe = &one.recipe;
    one.group.refusedAt = c.verdict == CHECK_REFUSED ? 0 : -1;
    one.group.events[0].verdict = c.verdict;
    one.group.events[0].count = c.count;
    one.group.events[0].error = c.verdict == CHECK_REFUSED ? ENOENT : c.verdict == CHECK_NOT_READ ? EIO : 0;
    one.machine.pmu_devices = check_read_pmu_devices(std::string(CHECK_SYSFS_FIXTURES) + "/" + c.root);
    ASSERT_FALSE(one.machine.pmu_devices.empty()) << c.root;
}

class Implemented : public testing::TestWithParam<ImplementedCase> {};

TEST_P(Implemented, FollowsTheListsAndTheLoop)
{
    const ImplementedCase &c = GetParam();
    OneEvent one;
    make_one_event(c, one);
    Implementation implementation = check_implementation(one.group, 0, one.machine);
    EXPECT_EQ(implementation.value, c.value);
    EXPECT_EQ(implementation.because, c.because);
    // The event's line says it where it is known, and only there.
    std::string text = check_event_text(one.group, 0, one.machine);
    std::string known = std::string("not implemented here (") + c.because + ")";
    if (c.value != CHECK_NOT_IMPLEMENTED)
        EXPECT_EQ(text.find("not implemented here"), std::string::npos) << text;
    else if (c.verdict == CHECK_COUNTED_NOTHING)
        EXPECT_EQ(text, "opened but counted nothing: " + known);
    else
        EXPECT_EQ(text.substr(text.size() - known.size() - 2), "; " + known) << text;
}

INSTANTIATE_TEST_SUITE_P(Events, Implemented, testing::ValuesIn(implemented_cases), row_name<ImplementedCase>);

// The loop's table speaks of the recipes' selectors and of Armv8 common
// events (numbers below 0x40, which a PMU lists by name), each once, and
// holds every instructions event, which the loop's count fixes.
TEST(LoopEvents, AreSelectorsOfTheRecipesOrCommonEventsEachOnce)
{
    for (int i = 0; i < check_loop_event_count; i++) {
        const CheckLoopEvent &row = check_loop_events[i];
        bool used = row.type == PERF_TYPE_RAW && row.config < 0x40;
        for (const peRecipe *recipe : check_recipes())
            for (const peRecipeEvent &event : recipe->events)
                used = used || (event.type == row.type && event.config == row.config);
        EXPECT_TRUE(used) << row.type << ":" << row.config << " is in no recipe and no common event";
        for (int j = 0; j < i; j++)
            EXPECT_FALSE(check_loop_events[j].type == row.type && check_loop_events[j].config == row.config)
                << row.type << ":" << row.config << " twice";
        EXPECT_EQ(std::string(row.because).rfind("wh", 0), 0u) << row.because;
    }
    for (const peRecipe *recipe : check_recipes())
        for (const peRecipeEvent &event : recipe->events)
            if (check_is_instructions(&event)) {
                EXPECT_NE(check_loop_produces(&event), nullptr) << event.name;
            }
}

}  // namespace
