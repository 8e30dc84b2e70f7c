// The user's events and the PMU's named ones, resolved to selectors.
#include "check_events.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "check_verdicts.h"

namespace {

// A number as the stand-in's settings and the check's lines write one:
// decimal, or hexadecimal after 0x, a leading 0 no octal; every character a
// digit, the value within 32 bits.
bool parse_number(const std::string &text, unsigned &value)
{
    // The comparison looks at no more characters than the text has, so an empty or one-character
    // text simply counts as decimal. For 0x1F the digits kept are 1F, for 010 they are 010, read
    // in base 10 as ten.
    bool hex = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0;
    std::string digits = hex ? text.substr(2) : text;
    // Checking the characters first matters because strtoull would skip leading spaces, take a
    // sign and stop quietly at the first stray character. A bare 0x leaves no digits and is
    // refused here.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    // strtoull sets errno on overflow but never clears it, so an older ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    unsigned long long number = strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || number > 0xffffffffULL) return false;
    value = static_cast<unsigned>(number);
    return true;
}

std::string quoted(const std::string &word)
{
    return "\"" + word + "\"";
}

// The one device that lists the name, PMU/NAME choosing the device; false
// with why for none or several.
bool resolve_name(const std::string &word, const std::vector<PmuDevice> &devices, CheckUserEvent &event,
                  std::string &why)
{
    // The first slash alone divides the word. Without one, or with nothing before it, pmu stays
    // empty and every device is searched.
    size_t slash = word.find('/');
    std::string pmu = slash == std::string::npos ? "" : word.substr(0, slash);
    std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
    // perf's own spelling, PMU/NAME/, names the same event.
    if (slash != std::string::npos && name.size() > 1 && name.back() == '/') name.pop_back();
    // Every match adds an entry, so the size tells none, one and several apart. found holds the
    // last match, which is the right event only once the list is known to have a single entry.
    std::vector<const PmuDevice *> listing;
    const PmuEvent *found = nullptr;
    for (const PmuDevice &device : devices) {
        if (!pmu.empty() && device.name != pmu) continue;
        for (const PmuEvent &listed : device.events)
            if (listed.name == name) {
                listing.push_back(&device);
                found = &listed;
            }
    }
    if (listing.empty()) {
        // Tells a mistyped name from a machine where no name could resolve.
        bool any = false;
        for (const PmuDevice &device : devices) any = any || device.lists_events;
        why = quoted(word) + " is neither a TYPE:CONFIG selector nor an event " +
              (pmu.empty() ? "a PMU device lists" : "the PMU device " + pmu + " lists") +
              (any ? "" : " (no PMU device here has an events folder)");
        return false;
    }
    if (listing.size() > 1) {
        std::string names;
        for (const PmuDevice *device : listing) names += (names.empty() ? "" : ", ") + device->name;
        why = quoted(word) + " is listed by several PMU devices (" + names + "): name one, as " + listing.back()->name +
              "/" + name;
        return false;
    }
    const PmuDevice &device = *listing.front();
    if (device.type < 0) {
        why = quoted(word) + ": the type of its PMU device " + device.name + " cannot be read";
        return false;
    }
    // Tested before the cast below, which would drop the high bits: 0x100000011 would turn into
    // 0x11, another event.
    if (found->config > 0xffffffffULL) {
        char config[32];
        snprintf(config, sizeof config, "0x%llx", found->config);
        why = quoted(word) + ": its config, " + config + ", lies beyond the 32 bits the counter library opens";
        return false;
    }
    event = {static_cast<unsigned>(device.type),
             static_cast<unsigned>(found->config),
             name,
             device.name,
             device.name + "/" + name};
    return true;
}

// A colon anywhere makes the word a selector, so only words without one are looked up as names.
bool resolve_word(const std::string &word, const std::vector<PmuDevice> &devices, CheckUserEvent &event,
                  std::string &why)
{
    if (word.empty()) {
        why = "an empty event in the list";
        return false;
    }
    size_t colon = word.find(':');
    if (colon == std::string::npos) return resolve_name(word, devices, event, why);
    unsigned type, config;
    if (!parse_number(word.substr(0, colon), type) || !parse_number(word.substr(colon + 1), config)) {
        why = quoted(word) +
              " is not a TYPE:CONFIG selector: each a number within 32 bits, decimal or hexadecimal after 0x";
        return false;
    }
    // The pmu field is passed by reference and filled by the name lookup. It stays empty when a
    // recipe or nothing names the selector, and the label is then the bare name.
    event = {type, config, "", "", ""};
    event.name = check_selector_name(type, config, devices, event.pmu);
    event.label = event.pmu.empty() ? event.name : event.pmu + "/" + event.name;
    return true;
}

}  // namespace

bool check_resolve_events(const std::string &list, const std::vector<PmuDevice> &devices,
                          std::vector<CheckUserEvent> &events, std::string &why)
{
    events.clear();
    size_t start = 0;
    // Runs once more than there are commas, so an empty list, a trailing comma or a doubled one
    // yields an empty word, which resolve_word refuses.
    for (;;) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        CheckUserEvent event;
        if (!resolve_word(word, devices, event, why)) return false;
        events.push_back(event);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Counted after the whole list is resolved, so the message gives the full number, and a bad
    // word is reported ahead of an overlong list. On either failure events keeps what was resolved
    // so far.
    if (events.size() > CHECK_USER_EVENTS) {
        why = std::to_string(events.size()) + " events, where one group as the programs open theirs takes at most " +
              std::to_string(CHECK_USER_EVENTS);
        return false;
    }
    return true;
}

std::string check_selector_name(unsigned type, unsigned config, const std::vector<PmuDevice> &devices, std::string &pmu)
{
    pmu.clear();
    for (const peRecipe *recipe : check_recipes())
        for (const peRecipeEvent &event : recipe->events)
            if (event.type == type && event.config == config) return event.name;
    for (const PmuDevice &device : devices) {
        // The sign is tested before the cast, since -1 would become 0xffffffff and could match a
        // selector of that type.
        if (device.type < 0 || static_cast<unsigned>(device.type) != type) continue;
        for (const PmuEvent &listed : device.events)
            if (listed.config == config) {
                pmu = device.name;
                return listed.name;
            }
    }
    return "";
}

std::vector<CheckUserEvent> check_listed_events(const std::vector<PmuDevice> &devices, int &left_out)
{
    std::vector<CheckUserEvent> events;
    left_out = 0;
    for (const PmuDevice &device : devices)
        for (const PmuEvent &listed : device.events) {
            // The same two limits as in resolve_name, but here an event beyond them is counted and
            // skipped instead of ending the listing.
            if (device.type < 0 || listed.config > 0xffffffffULL) {
                left_out++;
                continue;
            }
            events.push_back({static_cast<unsigned>(device.type),
                              static_cast<unsigned>(listed.config),
                              listed.name,
                              device.name,
                              device.name + "/" + listed.name});
        }
    return events;
}

// Slots past count stay zeroed, and a count above PE_RECIPE_EVENTS is cut. The labels are borrowed
// through c_str, so changing, moving or reallocating the events while the recipe is in use leaves
// its names dangling.
peRecipe check_user_recipe(const CheckUserEvent *events, size_t count, const char *title, const char *function)
{
    peRecipe recipe = {};
    recipe.title = title;
    recipe.function = function;
    for (size_t i = 0; i < count && i < PE_RECIPE_EVENTS; i++)
        recipe.events[i] = {events[i].type, events[i].config, events[i].label.c_str(), nullptr};
    return recipe;
}

// rfind from position 0 can match only at the start, making it a prefix test. The result follows
// the devices' order, which decides which types check_set_raw_types keeps when there are more than
// CHECK_RAW_TYPES.
std::vector<unsigned> check_arm_pmu_types(const std::vector<PmuDevice> &devices)
{
    std::vector<unsigned> types;
    for (const PmuDevice &device : devices)
        if (device.type >= 0 && (device.name.rfind("armv8_", 0) == 0 || device.name.rfind("armv7_", 0) == 0))
            types.push_back(static_cast<unsigned>(device.type));
    return types;
}
