// Reads what the kernel tells of the machine, from uname, /proc and /sys.
#include "check_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "tool_files.h"
#include "tool_text.h"

namespace {

// Every value of a "key : value" field of /proc/cpuinfo, in order.
std::vector<std::string> cpuinfo_values(const std::string &cpuinfo, const std::string &key)
{
    // A line is split at its first colon, so a value may hold colons of its own. A line without a
    // colon, such as the blank one between two processors, is skipped. The key must match whole:
    // "model" does not pick up "model name".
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

// Part numbers are each implementer's own, so this one means a Cortex-A72 only together with
// implementer 0x41.
const unsigned cortex_a72_part = 0xd08;

// The effective capabilities of this process, from /proc/self/status.
unsigned long long effective_capabilities()
{
    // The status file is laid out as "key: value" lines too, so the cpuinfo parser serves for it.
    // CapEff is hexadecimal without a 0x, hence the base 16. The loop returns at the first value,
    // and a text without the line gives 0, no capability at all.
    std::string status = tool_read_text_file("/proc/self/status");
    for (const std::string &value : cpuinfo_values(status, "CapEff")) return strtoull(value.c_str(), nullptr, 16);
    return 0;
}

// CAP_SYS_ADMIN, and CAP_PERFMON since Linux 5.8: either lets a user count anything.
bool privileged_user()
{
    // Capability n is bit n of the mask: 21 for CAP_SYS_ADMIN, 38 for CAP_PERFMON. The shifts need
    // the 64-bit 1ULL, as bit 38 lies outside an int. A mask of 0000004000000000 has CAP_PERFMON
    // alone.
    const unsigned long long sys_admin = 1ULL << 21, perfmon = 1ULL << 38;
    return geteuid() == 0 || (effective_capabilities() & (sys_admin | perfmon)) != 0;
}

// A number as the kernel writes one: hexadecimal after 0x, else decimal.
unsigned long long kernel_number(const std::string &text)
{
    // compare looks at no more characters than the text has, so an empty or one-character text
    // goes to the decimal branch. "0x3c" gives 60 and "17" gives 17.
    if (text.compare(0, 2, "0x") == 0) return strtoull(text.c_str() + 2, nullptr, 16);
    return strtoull(text.c_str(), nullptr, 10);
}

// The bits of config a format file's "config:LO-HI,..." names, lowest first;
// empty for a field of config1 or config2, or an unreadable file.
std::vector<int> config_bits(const std::string &format)
{
    std::vector<int> bits;
    const std::string field = "config:";
    // The colon is part of the prefix compared, which is what turns "config1:0-7" away: it has a 1
    // where the colon must be.
    if (format.compare(0, field.size(), field) != 0) return bits;
    std::istringstream ranges(format.substr(field.size()));
    std::string range;
    while (std::getline(ranges, range, ',')) {
        size_t dash = range.find('-');
        // atoi stops at the dash, so the whole range can be passed for its low end. A single bit
        // such as "5" has no dash and becomes the range 5 to 5. "0-7,32-35" gives twelve bits, 0
        // to 7 and then 32 to 35.
        int low = atoi(range.c_str());
        int high = dash == std::string::npos ? low : atoi(range.c_str() + dash + 1);
        // The limit of 64 keeps the shift by bits[i] in check_event_config within the width of
        // config.
        for (int bit = low; bit <= high && bit < 64; bit++) bits.push_back(bit);
    }
    return bits;
}

// Reads one device's folder. An empty type or interval becomes -1 rather than the 0 atoi would
// give, since 0 is a valid perf_event type. Each event's terms are turned into a config here,
// against this device's own format folder, so the lists can later be searched by number.
PmuDevice read_pmu_device(const std::string &folder, const std::string &name)
{
    const std::string path = folder + "/" + name;
    std::string type = tool_trimmed(tool_read_text_file(path + "/type"));
    std::string interval = tool_trimmed(tool_read_text_file(path + "/perf_event_mux_interval_ms"));
    PmuDevice device{
        name, type.empty() ? -1 : atoi(type.c_str()), interval.empty() ? -1 : atoi(interval.c_str()), false, {}};
    std::vector<std::string> files;
    device.lists_events = tool_folder_names(path + "/events", files);
    // An event's ".scale", ".unit" and ".snapshot" files say how to read it.
    for (const std::string &file : files)
        if (file.find('.') == std::string::npos)
            device.events.push_back(
                {file, check_event_config(tool_read_text_file(path + "/events/" + file), path + "/format")});
    return device;
}

}  // namespace

// The pointers themselves are not const, so a test can set them to other paths.
// check_read_machine_info looks at them on each call, so they must be set before it.
const char *check_cpuinfo_file = "/proc/cpuinfo";
const char *check_pmu_devices_folder = "/sys/bus/event_source/devices";

std::vector<PmuDevice> check_read_pmu_devices(const std::string &folder)
{
    std::vector<PmuDevice> devices;
    std::vector<std::string> names;
    tool_folder_names(folder, names);
    for (const std::string &name : names) devices.push_back(read_pmu_device(folder, name));
    return devices;
}

// With "event" at config:0-7 and "umask" at config:8-15, "event=0x3c,umask=0x1" gives 0x3c | 0x100
// = 0x13c. The terms are ORed together, so their order does not matter.
unsigned long long check_event_config(const std::string &terms, const std::string &format_folder)
{
    unsigned long long config = 0;
    std::istringstream list(tool_trimmed(terms));
    std::string term;
    while (std::getline(list, term, ',')) {
        // Without an equals sign, substr(0, npos) is the whole term, so a bare flag still gets its
        // name.
        size_t equals = term.find('=');
        std::string name = tool_trimmed(term.substr(0, equals));
        unsigned long long value =
            equals == std::string::npos ? 1 : kernel_number(tool_trimmed(term.substr(equals + 1)));
        std::string format = tool_trimmed(tool_read_text_file(format_folder + "/" + name));
        // The fallback is for "event" alone. Any other term whose format text is empty gets no
        // bits and so adds nothing to config.
        if (format.empty() && name == "event") format = "config:0-63";
        // A field may be scattered. With "config:0-7,32-35" the value 0x123 puts 0x23 in bits 0 to
        // 7 and its bit 8 in bit 32, giving 0x100000023. Value bits beyond the field's width are
        // dropped.
        std::vector<int> bits = config_bits(format);
        // The value's bits, lowest first, fill the field's bits in order.
        for (size_t i = 0; i < bits.size() && i < 64; i++)
            if (value >> i & 1) config |= 1ULL << bits[i];
    }
    return config;
}

// Looks at the part number only, so the caller must first make sure that the implementer is Arm,
// 0x41.
std::string check_arm_part_name(unsigned part)
{
    for (const ArmPart &entry : arm_parts)
        if (entry.part == part) return entry.name;
    return "";
}

// Fills in only cortex_a72, processor and processor_note, and leaves the rest of info as it was.
void check_describe_processor(const std::string &cpuinfo, bool on_arm, MachineInfo &info)
{
    // The caller's MachineInfo starts with its bool fields uninitialised, and the loop below only
    // ever sets this one to true.
    info.cortex_a72 = false;
    // The two lists are matched by position: the i-th implementer belongs to the i-th part, as
    // each processor's block in /proc/cpuinfo has both lines.
    std::vector<std::string> implementers = cpuinfo_values(cpuinfo, "CPU implementer");
    std::vector<std::string> parts = cpuinfo_values(cpuinfo, "CPU part");
    if (on_arm && !parts.empty()) {
        // One description per kind of core, in the order the cores come.
        std::vector<std::string> kinds;
        for (size_t i = 0; i < parts.size(); i++) {
            unsigned part = static_cast<unsigned>(strtoul(parts[i].c_str(), nullptr, 16));
            // A part without an implementer gets "?", which strtoul reads as 0, so it is never
            // taken for one of Arm's cores and is described as unknown.
            std::string implementer = i < implementers.size() ? implementers[i] : "?";
            unsigned implementer_code = static_cast<unsigned>(strtoul(implementer.c_str(), nullptr, 16));
            std::string name = implementer_code == 0x41 ? check_arm_part_name(part) : "";
            // One such core is enough: a machine that mixes Cortex-A53 and Cortex-A72 cores counts
            // as having a Cortex-A72.
            if (implementer_code == 0x41 && part == cortex_a72_part) info.cortex_a72 = true;
            std::string kind = (name.empty() ? "an unknown core" : "Arm " + name) + " (implementer " + implementer +
                               ", part " + parts[i] + ")";
            // Equal cores give equal texts, so four Cortex-A72 cores leave the one entry "Arm
            // Cortex-A72 (implementer 0x41, part 0xd08)".
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        }
        info.processor.clear();
        for (const std::string &kind : kinds) info.processor += (info.processor.empty() ? "" : ", ") + kind;
    } else {
        // An Arm build also comes here when the text has no "CPU part" line. Only the first
        // processor's model name is used.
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
    // Privilege is asked first because it overrides the level. check_read_machine_info relies on
    // this order when it passes a level it could not read.
    if (privileged) return "this user is privileged and may count every event";
    if (level <= -1) return "any user may count every event";
    // Each higher level takes something away: whole CPUs go at 1, kernel mode at 2, and from 3 on
    // an unprivileged user may count nothing.
    if (level == 0) return "this user may count its own processes and whole CPUs, user and kernel mode";
    if (level == 1) return "this user may count its own processes, user and kernel mode";
    if (level == 2) return "this user may count its own processes in user mode, which is what the suite does";
    return "only privileged users may count (the suite needs 2 or less: sudo sysctl -w kernel.perf_event_paranoid=2)";
}

// The evidence is tried from the most telling down, and the first match decides: a cpuinfo that
// does not fit the build, then the device tree, then the hypervisor flag.
std::string check_describe_virtualisation(const std::string &cpuinfo, bool on_arm, const std::string &device_tree,
                                          const std::string &dmi_vendor, const std::string &dmi_product)
{
    // qemu's user mode shows the host's /proc/cpuinfo to the program it runs.
    if (on_arm && cpuinfo_values(cpuinfo, "CPU part").empty() && !cpuinfo_values(cpuinfo, "vendor_id").empty())
        return "an emulator of user mode (qemu-arm, say): /proc/cpuinfo describes another processor, the host's";
    // The compatible strings are separated by NULs. std::string's find searches past them, where a
    // C string search would stop after the first name.
    if (device_tree.find(std::string("linux,dummy-virt")) != std::string::npos)
        return tool_virt_board_words +
               std::string(" (device tree \"linux,dummy-virt\"): an emulated or virtual machine");
    // With both texts empty only the joining space is left. Trimming removes it, so the answer
    // below has no empty brackets.
    std::string dmi = tool_trimmed(dmi_vendor + " " + dmi_product);
    bool hypervisor = false;
    // The flag is compared as a whole word, and one processor that reports it is enough.
    for (const std::string &flags : cpuinfo_values(cpuinfo, "flags")) {
        std::istringstream words(flags);
        std::string word;
        while (words >> word) hypervisor = hypervisor || word == "hypervisor";
    }
    if (hypervisor)
        return "a virtual machine: the processor reports a hypervisor" + (dmi.empty() ? "" : " (" + dmi + ")");
    return "none that can be told";
}

std::string check_thp_choice(const std::string &enabled)
{
    // For "always [madvise] never" open is 7 and close is 15, so the 7 characters from position 8
    // are returned: "madvise". The close < open test keeps the unsigned length from wrapping
    // round.
    size_t open = enabled.find('['), close = enabled.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return enabled.substr(open + 1, close - open - 1);
}

int check_thp_zero_page(const std::string &use_zero_page)
{
    // Only an exact "0" or "1" is an answer. Anything else, the empty text included, stays -1, so
    // that unknown is not mistaken for 0.
    std::string value = tool_trimmed(use_zero_page);
    if (value == "0" || value == "1") return value == "1";
    return -1;
}

std::string check_describe_thp_walk(const std::string &choice, int zero_page)
{
    // stride_scan makes no madvise call, so only "always" gives its array huge pages.
    const std::string small_pages = "every page of stride_scan's never-written 1 GiB array maps to the one 4 KiB zero "
                                    "page, so every load of its walk hits the same 4 KiB";
    // The first three answers leave zero_page out, since it matters only where the array gets huge
    // pages.
    if (choice.empty()) return "the kernel has no transparent huge pages: " + small_pages;
    if (choice == "never") return "the kernel gives no transparent huge pages: " + small_pages;
    if (choice == "madvise") return "huge pages only where asked, and stride_scan does not ask: " + small_pages;
    if (choice != "always") return "a setting the check does not know: what stride_scan's walk touches cannot be told";
    const std::string huge_zero = "stride_scan's never-written 1 GiB array maps to the 2 MiB huge zero page, so its "
                                  "walk touches 2 MiB of distinct memory, more than a 32 KiB L1 and a 1 MiB L2 hold";
    // The array of 1 GiB spans 512 huge pages of 2 MiB.
    const std::string own_pages = "every 2 MiB of stride_scan's never-written 1 GiB array gets a huge page of its own "
                                  "at its first read, so its walk touches the whole 1 GiB";
    if (zero_page == 1) return "huge pages everywhere: " + huge_zero;
    if (zero_page == 0) return "huge pages everywhere, no huge zero page: " + own_pages;
    // Here zero_page is -1, so both outcomes are told rather than one of them guessed.
    return "huge pages everywhere, use_zero_page unread: either " + huge_zero + "; or " + own_pages;
}

MachineInfo check_read_machine_info()
{
    MachineInfo info;
    utsname names;
    // If uname fails, kernel and architecture stay empty strings.
    if (uname(&names) == 0) {
        info.kernel = names.release;
        info.architecture = names.machine;
    }
#if defined(__arm__)
    // Fixed when the program is built, not read from the machine. An Arm program under qemu's user
    // mode therefore still has on_arm true, and check_describe_virtualisation needs that to notice
    // the host's cpuinfo.
    const bool on_arm = true;
#else
    const bool on_arm = false;
#endif
    std::string cpuinfo = tool_read_text_file(check_cpuinfo_file);
    check_describe_processor(cpuinfo, on_arm, info);
    info.pmu_devices = check_read_pmu_devices(check_pmu_devices_folder);
    std::string paranoid = tool_trimmed(tool_read_text_file("/proc/sys/kernel/perf_event_paranoid"));
    // Level 0 is a real setting, so whether the file could be read is kept apart. The 0 stored for
    // an unread level means nothing unless paranoid_known is true.
    info.paranoid_known = !paranoid.empty();
    info.paranoid = info.paranoid_known ? atoi(paranoid.c_str()) : 0;
    info.privileged = privileged_user();
    // A privileged user gets an answer even when the level is unknown, as the level is then not
    // looked at. For anyone else the stored 0 would be described as if it had been read.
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
    const std::string thp = "/sys/kernel/mm/transparent_hugepage/";
    info.thp_enabled = check_thp_choice(tool_read_text_file(thp + "enabled"));
    info.thp_zero_page = check_thp_zero_page(tool_read_text_file(thp + "use_zero_page"));
    // Must come after the two fields above, which it puts into words.
    info.thp_stride_scan = check_describe_thp_walk(info.thp_enabled, info.thp_zero_page);
    return info;
}
