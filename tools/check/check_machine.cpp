// Reads what the kernel tells of the machine, from uname, /proc and /sys.
#include "check_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "tool_files.h"

namespace {

// Every value of a "key : value" field of /proc/cpuinfo, in order.
std::vector<std::string> cpuinfo_values(const std::string &cpuinfo, const std::string &key)
{
    // Splits each line at its first colon, so a value may itself hold colons, and compares the
    // whole trimmed key: "CPU part\t: 0xd08" gives "0xd08" for "CPU part", while asking for
    // "model" does not match a "model name" line. Lines without a colon are skipped, and text
    // without the key gives an empty list.
    std::vector<std::string> values;
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || tool_trimmed(line.substr(0, colon)) != key) continue;
        values.push_back(tool_trimmed(line.substr(colon + 1)));
    }
    return values;
}

// A part number means something only together with its implementer, since each implementer numbers
// its own parts; check_describe_processor looks here only after seeing 0x41.
struct ArmPart {
    unsigned part;
    const char *name;
};

// Arm's own cores (implementer 0x41) that run 32-bit Linux.
const ArmPart arm_parts[] = {
    {0xb76, "ARM1176"},
    {0xc07, "Cortex-A7"},
    {0xc08, "Cortex-A8"},
    {0xc09, "Cortex-A9"},
    {0xc0d, "Cortex-A12"},
    {0xc0e, "Cortex-A17"},
    {0xc0f, "Cortex-A15"},
    {0xd03, "Cortex-A53"},
    {0xd04, "Cortex-A35"},
    {0xd05, "Cortex-A55"},
    {0xd07, "Cortex-A57"},
    {0xd08, "Cortex-A72"},
    {0xd09, "Cortex-A73"},
    {0xd0a, "Cortex-A75"},
    {0xd0b, "Cortex-A76"},
    {0xd0d, "Cortex-A77"},
};

// Must stay equal to the table's Cortex-A72 row: the row gives the name, this constant the
// cortex_a72 flag.
const unsigned cortex_a72_part = 0xd08;

// The effective capabilities of this process, from /proc/self/status.
unsigned long long effective_capabilities()
{
    // The status file has the same "key: value" lines as /proc/cpuinfo, so the same parser serves.
    // The value is hexadecimal without a prefix, hence base 16: 0000004000000000 is bit 38 alone.
    // Without a CapEff line the result is 0, no capabilities.
    std::string status = tool_read_text_file("/proc/self/status");
    for (const std::string &value : cpuinfo_values(status, "CapEff")) return strtoull(value.c_str(), nullptr, 16);
    return 0;
}

// CAP_SYS_ADMIN, and CAP_PERFMON since Linux 5.8: either lets a user count anything.
bool privileged_user()
{
    // The masks need a 64-bit type: bit 38 lies beyond a 32-bit unsigned long, which is what
    // 32-bit Arm has.
    const unsigned long long sys_admin = 1ULL << 21, perfmon = 1ULL << 38;
    return geteuid() == 0 || (effective_capabilities() & (sys_admin | perfmon)) != 0;
}

std::vector<PmuDevice> read_pmu_devices()
{
    // A folder that cannot be opened gives an empty list, which the text report shows as "none".
    std::vector<PmuDevice> devices;
    const std::string folder = "/sys/bus/event_source/devices";
    DIR *dir = opendir(folder.c_str());
    if (!dir) return devices;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string type = tool_trimmed(tool_read_text_file(folder + "/" + name + "/type"));
        std::string interval = tool_trimmed(tool_read_text_file(folder + "/" + name + "/perf_event_mux_interval_ms"));
        // -1 marks a file that gave no text. It cannot be 0, because 0 is a real type number,
        // PERF_TYPE_HARDWARE.
        devices.push_back(
            {name, type.empty() ? -1 : atoi(type.c_str()), interval.empty() ? -1 : atoi(interval.c_str())});
    }
    closedir(dir);
    // readdir promises no order; sorting by name keeps the report the same from run to run.
    std::sort(devices.begin(), devices.end(), [](const PmuDevice &a, const PmuDevice &b) { return a.name < b.name; });
    return devices;
}

}  // namespace

std::string check_arm_part_name(unsigned part)
{
    // An empty result means the part is not in the table, and the caller then writes "an unknown
    // core".
    for (const ArmPart &entry : arm_parts)
        if (entry.part == part) return entry.name;
    return "";
}

void check_describe_processor(const std::string &cpuinfo, bool on_arm, MachineInfo &info)
{
    info.cortex_a72 = false;
    // The two lists are paired by index, which relies on each core's entry carrying both fields.
    std::vector<std::string> implementers = cpuinfo_values(cpuinfo, "CPU implementer");
    std::vector<std::string> parts = cpuinfo_values(cpuinfo, "CPU part");
    if (on_arm && !parts.empty()) {
        // One description per kind of core, in the order the cores come.
        std::vector<std::string> kinds;
        for (size_t i = 0; i < parts.size(); i++) {
            unsigned part = static_cast<unsigned>(strtoul(parts[i].c_str(), nullptr, 16));
            // With no implementer at this index, "?" parses as 0, so the core gets no name and
            // cannot set cortex_a72.
            std::string implementer = i < implementers.size() ? implementers[i] : "?";
            unsigned implementer_code = static_cast<unsigned>(strtoul(implementer.c_str(), nullptr, 16));
            std::string name = implementer_code == 0x41 ? check_arm_part_name(part) : "";
            // One such core is enough, whatever the others are, and the flag then chooses the note
            // below.
            if (implementer_code == 0x41 && part == cortex_a72_part) info.cortex_a72 = true;
            std::string kind = (name.empty() ? "an unknown core" : "Arm " + name) + " (implementer " + implementer +
                               ", part " + parts[i] + ")";
            // Four equal cores give one entry, "Arm Cortex-A72 (implementer 0x41, part 0xd08)";
            // cores of two kinds give two, joined by a comma.
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        }
        info.processor.clear();
        for (const std::string &kind : kinds) info.processor += (info.processor.empty() ? "" : ", ") + kind;
    } else {
        // Reached off Arm, and on Arm when no "CPU part" is told; only the first processor's model
        // name is used.
        std::vector<std::string> models = cpuinfo_values(cpuinfo, "model name");
        info.processor = models.empty() ? "not told by /proc/cpuinfo" : models[0];
    }
    info.processor_note = info.cortex_a72
                              ? "a Cortex-A72: the native recipes' event numbers are its own"
                              : "not a Cortex-A72: the native event numbers are the Armv8 common events, which "
                                "another core may count differently or not at all";
}

std::string check_describe_paranoid(int level, bool privileged)
{
    // Privilege comes first because it overrides the level, which may be a mere placeholder when
    // the file could not be read. The tests then go upward, so 3 and above reach the last line.
    if (privileged) return "this user is privileged and may count every event";
    if (level <= -1) return "any user may count every event";
    if (level == 0) return "this user may count its own processes and whole CPUs, user and kernel mode";
    if (level == 1) return "this user may count its own processes, user and kernel mode";
    if (level == 2) return "this user may count its own processes in user mode, which is what the suite does";
    return "only privileged users may count (the suite needs 2 or less: sudo sysctl -w kernel.perf_event_paranoid=2)";
}

std::string check_describe_virtualisation(const std::string &cpuinfo, bool on_arm, const std::string &device_tree,
                                          const std::string &dmi_vendor, const std::string &dmi_product)
{
    // qemu's user mode shows the host's /proc/cpuinfo to the program it runs.
    if (on_arm && cpuinfo_values(cpuinfo, "CPU part").empty() && !cpuinfo_values(cpuinfo, "vendor_id").empty())
        return "an emulator of user mode (qemu-arm, say): /proc/cpuinfo describes another processor, the host's";
    // The property is a list of strings separated by NUL bytes; std::string's find looks past
    // them, where a C string search would stop at the first.
    if (device_tree.find(std::string("linux,dummy-virt")) != std::string::npos)
        return "QEMU's virt board (device tree \"linux,dummy-virt\"): an emulated or virtual machine";
    // Trimming the joined text leaves it empty when both names are, so that no empty parentheses
    // are printed below.
    std::string dmi = tool_trimmed(dmi_vendor + " " + dmi_product);
    bool hypervisor = false;
    // Whole words are compared, so a flag that merely contains "hypervisor" does not count.
    for (const std::string &flags : cpuinfo_values(cpuinfo, "flags")) {
        std::istringstream words(flags);
        std::string word;
        while (words >> word) hypervisor = hypervisor || word == "hypervisor";
    }
    if (hypervisor)
        return "a virtual machine: the processor reports a hypervisor" + (dmi.empty() ? "" : " (" + dmi + ")");
    return "none that can be told";
}

MachineInfo check_read_machine_info()
{
    MachineInfo info;
    utsname names;
    if (uname(&names) == 0) {
        info.kernel = names.release;
        info.architecture = names.machine;
    }
#if defined(__arm__)
    // Fixed when the program is built: a 32-bit Arm build stays "on Arm" under a 64-bit kernel,
    // whatever uname says.
    const bool on_arm = true;
#else
    const bool on_arm = false;
#endif
    std::string cpuinfo = tool_read_text_file("/proc/cpuinfo");
    check_describe_processor(cpuinfo, on_arm, info);
    info.pmu_devices = read_pmu_devices();
    std::string paranoid = tool_trimmed(tool_read_text_file("/proc/sys/kernel/perf_event_paranoid"));
    // 0 is a real level, so paranoid_known must be consulted before paranoid is shown as one.
    info.paranoid_known = !paranoid.empty();
    info.paranoid = info.paranoid_known ? atoi(paranoid.c_str()) : 0;
    info.privileged = privileged_user();
    // A privileged user gets an answer even when the level is unknown, since it does not depend on
    // the level.
    info.paranoid_allows = info.paranoid_known || info.privileged
                               ? check_describe_paranoid(info.paranoid, info.privileged)
                               : "unknown: /proc/sys/kernel/perf_event_paranoid "
                                 "cannot be read";
    info.virtualisation =
        check_describe_virtualisation(cpuinfo,
                                      on_arm,
                                      tool_read_text_file("/sys/firmware/devicetree/base/compatible"),
                                      tool_trimmed(tool_read_text_file("/sys/class/dmi/id/sys_vendor")),
                                      tool_trimmed(tool_read_text_file("/sys/class/dmi/id/product_name")));
    return info;
}
