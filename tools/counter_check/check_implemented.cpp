// Whether the PMU implements an event, from its list of implemented events
// and from what the check's loop must produce.
#include "check_implemented.h"

#include <linux/perf_event.h>

namespace {

// The armv8 driver lists an event only where the core's PMCEID registers
// advertise it, and those cover the common events 0x0000 to 0x003f and
// 0x4000 to 0x403f: an implementation-defined event (the Cortex-A72's 0x50,
// say) is never listed, implemented or not.
bool advertised_range(unsigned long long config)
{
    return config < 0x40 || (config >= 0x4000 && config < 0x4040);
}

bool lists(const PmuDevice &device, unsigned long long config)
{
    for (const PmuEvent &event : device.events)
        if (event.config == config) return true;
    return false;
}

}  // namespace

bool check_lists_implemented(const PmuDevice &device)
{
    return device.lists_events && device.name.rfind("armv8_", 0) == 0;
}

std::string check_listed_as_missing(const peRecipeEvent &event, const std::vector<PmuDevice> &devices)
{
    if (!advertised_range(event.config)) return "";
    // A raw event goes to whichever processor PMU takes it, so only a lack
    // in every list says it is missing.
    std::string missing;
    for (const PmuDevice &device : devices) {
        if (!check_lists_implemented(device)) continue;
        if (event.type != PERF_TYPE_RAW && event.type != static_cast<unsigned>(device.type)) continue;
        if (lists(device, event.config)) return "";
        missing += (missing.empty() ? "" : ", ") + device.name;
    }
    return missing;
}

Implementation check_implementation(const CheckGroup &group, int index, const MachineInfo &machine)
{
    const peRecipeEvent &what = group.recipe->events[index];
    const CheckEvent &event = group.events[index];
    if ((event.verdict == CHECK_COUNTS || event.verdict == CHECK_SHARED) && event.count != 0)
        return {CHECK_IMPLEMENTED, ""};
    std::string missing = check_listed_as_missing(what, machine.pmu_devices);
    if (!missing.empty()) {
        bool several = missing.find(',') != std::string::npos;
        return {CHECK_NOT_IMPLEMENTED,
                several ? "the PMUs' lists of implemented events (" + missing + ") lack it"
                        : "the PMU's list of implemented events (" + missing + ") lacks it"};
    }
    const CheckLoopEvent *produced = check_loop_produces(&what);
    if (event.verdict == CHECK_COUNTED_NOTHING && produced)
        return {CHECK_NOT_IMPLEMENTED,
                std::string("the check's loop, ") + produced->because + ", must produce it and it counted 0"};
    return {CHECK_UNKNOWN, ""};
}
