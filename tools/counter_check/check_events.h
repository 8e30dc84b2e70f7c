// The user's own events for the check to try (--events), and the PMU's named
// events (--list): selectors and names resolved against the PMU devices'
// events folders, and the recipes they are measured as.
#ifndef CHECK_EVENTS_H
#define CHECK_EVENTS_H

#include <string>
#include <vector>

#include "check_machine.h"
#include "pe_recipes.h"

// An event to try: its selector, what it is called ("" for a selector that
// no recipe and no PMU names), the PMU device whose list names it (""), and
// how the check's lines name it: PMU/NAME for a listed event, which
// --events takes as written, else the name.
struct CheckUserEvent {
    unsigned type;
    unsigned config;
    std::string name;
    std::string pmu;
    std::string label;
};

// The most events --events takes: one group, as the programs open theirs.
#define CHECK_USER_EVENTS PE_RECIPE_EVENTS

// Resolves a comma-separated list of TYPE:CONFIG selectors (each number
// decimal, or hexadecimal after 0x) and names the devices' events folders
// list (NAME, or PMU/NAME where several devices list it). False, with why in
// one phrase that names the word, for a word that is neither, a name no
// device lists or several do, a config beyond 32 bits, an empty word, or
// more than CHECK_USER_EVENTS events.
bool check_resolve_events(const std::string &list, const std::vector<PmuDevice> &devices,
                          std::vector<CheckUserEvent> &events, std::string &why);

// The name a selector goes by: a recipe's for its event, else the name
// of a device of its type whose list has it, else "".
std::string check_selector_name(unsigned type, unsigned config, const std::vector<PmuDevice> &devices,
                                std::string &pmu);

// Every named event of every device with an events folder, in the devices'
// order and each list's, the device's type as its type. An event whose type
// cannot be read or whose config lies beyond 32 bits is left out, and
// counted in left_out.
std::vector<CheckUserEvent> check_listed_events(const std::vector<PmuDevice> &devices, int &left_out);

// A recipe whose first events are the count given (at most PE_RECIPE_EVENTS),
// named by title and function, for check_measure_events. Its names point into
// events, which must outlive it.
peRecipe check_user_recipe(const CheckUserEvent *events, size_t count, const char *title, const char *function);

// The types of the Arm PMU devices (armv8_*, armv7_*), whose configs are
// the architecture's event numbers, as check_set_raw_types takes them.
std::vector<unsigned> check_arm_pmu_types(const std::vector<PmuDevice> &devices);

#endif
