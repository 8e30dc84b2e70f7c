// Whether this machine's PMU implements each event of a measured group: an
// event it does not implement opens and counts nothing. Two sources tell:
// the PMU's own list of the events its core advertises, where its driver
// publishes one, and the check's loop, for an event the loop cannot run
// without producing.
#ifndef CHECK_IMPLEMENTED_H
#define CHECK_IMPLEMENTED_H

#include <string>
#include <vector>

#include "check_groups.h"
#include "check_machine.h"

enum CheckImplemented {
    CHECK_IMPLEMENTED,      // it counted something
    CHECK_NOT_IMPLEMENTED,  // a source says the PMU does not implement it
    CHECK_UNKNOWN           // it counted nothing or was not read, and no source says
};

struct Implementation {
    CheckImplemented value;
    std::string because;  // for CHECK_NOT_IMPLEMENTED: which source, in a short phrase
};

// Whether the device's events folder lists what its core implements: the
// armv8 PMU driver's ("armv8_pmuv3", "armv8_cortex_a72") lists the common
// events the core advertises in its PMCEID registers. The armv7 driver and
// x86-64's "cpu" list their architecture's events whatever the core.
bool check_lists_implemented(const PmuDevice &device);

// The devices whose lists of implemented events all lack the event, joined
// with ", "; empty when no list speaks for it: it is not a raw event (type
// PERF_TYPE_RAW, or a listing device's own type), no such device lists its
// events, or its number lies outside the common events a list can name.
std::string check_listed_as_missing(const peRecipeEvent &event, const std::vector<PmuDevice> &devices);

// What the sources and the group's reading say of the event.
Implementation check_implementation(const CheckGroup &group, int index, const MachineInfo &machine);

#endif
