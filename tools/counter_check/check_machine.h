// What the check can tell of the machine it runs on: kernel, processor, PMU
// devices, the paranoid level, and whether it is virtual or emulated.
#ifndef CHECK_MACHINE_H
#define CHECK_MACHINE_H

#include <string>
#include <vector>

// A named event of a PMU device's events folder: the file's name, and the
// config its terms ("event=0x11") make, placed by the device's format folder.
struct PmuEvent {
    std::string name;
    unsigned long long config;
};

struct PmuDevice {
    std::string name;
    int type;  // the perf_event type the device's events are opened with; -1 if unreadable
    // How often the kernel rotates the groups that share the device's
    // counters, in milliseconds; -1 if unreadable. A window much shorter
    // than this either runs whole or not at all.
    int mux_interval_ms;
    // The events folder's events, by name; lists_events false where the
    // device has no events folder.
    bool lists_events;
    std::vector<PmuEvent> events;
};

struct MachineInfo {
    std::string kernel;        // uname's release
    std::string architecture;  // uname's machine
    std::string processor;     // in words, with the implementer and part on Arm
    bool cortex_a72;           // one of the cores is a Cortex-A72
    std::string processor_note;
    std::vector<PmuDevice> pmu_devices;
    bool paranoid_known;
    int paranoid;
    bool privileged;
    std::string paranoid_allows;
    std::string virtualisation;
    // The transparent-huge-page setting, the bracketed word of
    // /sys/kernel/mm/transparent_hugepage/enabled ("always", "madvise",
    // "never"); empty where the kernel has no such file.
    std::string thp_enabled;
    // use_zero_page beside it: 1 when a read of an untouched huge page maps
    // the huge zero page, 0 when not, -1 where the file is absent.
    int thp_zero_page;
    // What the setting makes of stride_scan's walk of its never-written array.
    std::string thp_stride_scan;
};

MachineInfo check_read_machine_info();

// The file check_read_machine_info reads the processor from:
// /proc/cpuinfo, unless a test names a file of its own.
extern const char *check_cpuinfo_file;

// The folder check_read_machine_info reads the PMU devices from:
// /sys/bus/event_source/devices, unless a test names a folder of its own
// laid out the same way.
extern const char *check_pmu_devices_folder;

// The PMU devices of a folder laid out as /sys/bus/event_source/devices,
// which check_read_machine_info reads, by name: the tests give a folder of
// their own.
std::vector<PmuDevice> check_read_pmu_devices(const std::string &folder);

// The config an event file's terms make ("event=0x11", "event=0x3c,umask=0x1"),
// each term's value placed in the bits its file in the device's format
// folder gives ("config:0-15", "config:0-7,32-35"). A term without a value
// is 1; a term placed outside config (config1, config2) is left out; an
// "event" term without a format file is the config's low bits.
unsigned long long check_event_config(const std::string &terms, const std::string &format_folder);

// The pieces of check_read_machine_info that read no file, for the tests: the
// processor from /proc/cpuinfo's text (on_arm: the program is built for
// Arm), what the paranoid level lets this user do, and what tells a
// virtual machine or an emulator (the device tree's compatible strings, NUL
// separated as the kernel gives them, and the DMI vendor and product).
void check_describe_processor(const std::string &cpuinfo, bool on_arm, MachineInfo &info);
std::string check_describe_paranoid(int level, bool privileged);
std::string check_describe_virtualisation(const std::string &cpuinfo, bool on_arm, const std::string &device_tree,
                                          const std::string &dmi_vendor, const std::string &dmi_product);

// The transparent-huge-page setting from the texts of the kernel's enabled
// and use_zero_page files (empty for a file that is absent), and what it
// makes of stride_scan's walk, for check_read_machine_info and the tests.
std::string check_thp_choice(const std::string &enabled);
int check_thp_zero_page(const std::string &use_zero_page);
std::string check_describe_thp_walk(const std::string &choice, int zero_page);

// The part names of Arm's own cores, by /proc/cpuinfo's "CPU part"; empty
// for a part not in the table.
std::string check_arm_part_name(unsigned part);

#endif
