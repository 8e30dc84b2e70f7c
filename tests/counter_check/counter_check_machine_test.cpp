// What the machine's description makes of /proc/cpuinfo and the rest.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "check_machine.h"
#include "test_support.h"

namespace {

// One row pairs a /proc/cpuinfo text with what check_describe_processor must write into a
// MachineInfo from it.
struct ProcessorCase {
    const char *name;
    const char *cpuinfo;
    bool on_arm;
    // The whole text is compared, not a part of it. Different cores are joined by ", " in the
    // order cpuinfo gives them, and a core that repeats is named once: CortexA72 lists two
    // processors of part 0xd08 and expects a single name.
    const char *processor;
    // True if one of the cores is a Cortex-A72, even when it isn't the first, as in BigLittle.
    // Implementer and part must both match: part 0xd08 under implementer 0x51 is an unknown core
    // and gives false.
    bool cortex_a72;
};

const ProcessorCase processor_cases[] = {
    {"CortexA72",
     "processor\t: 0\nCPU implementer\t: 0x41\nCPU architecture: 8\nCPU part\t: 0xd08\n\n"
     "processor\t: 1\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n",
     true,
     "Arm Cortex-A72 (implementer 0x41, part 0xd08)",
     true},
    {"BigLittle",
     "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd03\n\nprocessor\t: 1\nCPU implementer\t: 0x41\nCPU "
     "part\t: 0xd08\n",
     true,
     "Arm Cortex-A53 (implementer 0x41, part 0xd03), Arm Cortex-A72 (implementer 0x41, part 0xd08)",
     true},
    {"CortexA15",
     "processor\t: 0\nmodel name\t: ARMv7 Processor rev 1 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xc0f\n",
     true,
     "Arm Cortex-A15 (implementer 0x41, part 0xc0f)",
     false},
    {"OtherImplementer",
     "processor\t: 0\nCPU implementer\t: 0x51\nCPU part\t: 0xd08\n",
     true,
     "an unknown core (implementer 0x51, part 0xd08)",
     false},
    {"X86", "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\n", false, "AMD EPYC", false},
};

class ProcessorDescription : public testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorDescription, NamesTheCoresAndTellsACortexA72)
{
    const ProcessorCase &c = GetParam();
    MachineInfo info;
    check_describe_processor(c.cpuinfo, c.on_arm, info);
    EXPECT_EQ(info.processor, c.processor);
    EXPECT_EQ(info.cortex_a72, c.cortex_a72);
    // Checked in both directions: the note must open with these words when no Cortex-A72 is found,
    // and must not when one is. rfind with position 0 can match only at the start, so this is a
    // prefix test.
    EXPECT_EQ(info.processor_note.rfind("not a Cortex-A72", 0) == 0, !c.cortex_a72) << info.processor_note;
}

INSTANTIATE_TEST_SUITE_P(Cpuinfo, ProcessorDescription, testing::ValuesIn(processor_cases), row_name<ProcessorCase>);

struct VirtualCase {
    const char *name;
    const char *cpuinfo;
    bool on_arm;
    // A std::string and not a const char *, because the device tree's text holds NUL bytes between
    // and after its entries, and a C string would end at the first.
    std::string device_tree;
    const char *vendor;
    const char *product;
    // Only the start of the answer is fixed, so wording that follows it may change without
    // breaking a row.
    const char *starts;
};

// The explicit lengths carry the NUL bytes into the strings and must follow an edit of the text:
// "linux,dummy-virt" is 16 characters and its NUL makes 17; the Board row is 21 + 1 + 12 + 1 = 35.
// UserModeEmulator also has the hypervisor flag, so it fixes which answer wins when an Arm build
// reads an x86 cpuinfo.
const VirtualCase virtual_cases[] = {
    {"UserModeEmulator",
     "vendor_id\t: AuthenticAMD\nflags\t: fpu hypervisor\n",
     true,
     "",
     "",
     "",
     "an emulator of user mode"},
    {"VirtBoard",
     "CPU implementer\t: 0x41\nCPU part\t: 0xc0f\n",
     true,
     std::string("linux,dummy-virt\0", 17),
     "",
     "",
     "QEMU's virt board"},
    {"Hypervisor",
     "vendor_id\t: GenuineIntel\nflags\t: fpu vme hypervisor lahf_lm\n",
     false,
     "",
     "QEMU",
     "Standard PC",
     "a virtual machine: the processor reports a hypervisor (QEMU Standard PC)"},
    {"Board",
     "CPU implementer\t: 0x41\nCPU part\t: 0xd08\n",
     true,
     std::string("raspberrypi,4-model-b\0brcm,bcm2711\0", 35),
     "",
     "",
     "none that can be told"},
    {"NoHypervisorFlag", "vendor_id\t: GenuineIntel\nflags\t: fpu vme\n", false, "", "", "", "none that can be told"},
};

class Virtualisation : public testing::TestWithParam<VirtualCase> {};

TEST_P(Virtualisation, IsToldWhereItCanBe)
{
    const VirtualCase &c = GetParam();
    std::string told = check_describe_virtualisation(c.cpuinfo, c.on_arm, c.device_tree, c.vendor, c.product);
    EXPECT_EQ(told.rfind(c.starts, 0), 0u) << told;
}

INSTANTIATE_TEST_SUITE_P(Machines, Virtualisation, testing::ValuesIn(virtual_cases), row_name<VirtualCase>);

// The kernel's transparent_hugepage/enabled and use_zero_page texts ("" for
// a file that is absent), what the check reads from them, and what the walk
// of stride_scan's never-written array must then be said to touch, and not.
struct ThpCase {
    const char *name;
    const char *enabled;
    const char *use_zero_page;
    const char *choice;
    // 1 or 0 as the file says, -1 both for an absent file and for text that is neither, such as
    // "yes".
    int zero_page;
    const char *touches;
    // A phrase that must not appear. The short ones are the strictest: "2 MiB" forbids every
    // mention of that size, not just the huge zero page's sentence.
    const char *not_touches;
};

const char huge_zero[] = "maps to the 2 MiB huge zero page, so its walk touches 2 MiB of distinct memory";
const char own_pages[] = "huge page of its own at its first read, so its walk touches the whole 1 GiB";
const char small_zero[] = "maps to the one 4 KiB zero page, so every load of its walk hits the same 4 KiB";

// AlwaysZeroPageAbsent and AlwaysZeroPageUnreadable both reach the walk's description as "always"
// and -1, so they test one and the same text. Together they require it to contain huge_zero and
// own_pages alike: with the zero page setting unknown, both outcomes must be told.
const ThpCase thp_cases[] = {
    {"AlwaysWithZeroPage", "[always] madvise never\n", "1\n", "always", 1, huge_zero, small_zero},
    {"AlwaysWithoutZeroPage", "[always] madvise never\n", "0\n", "always", 0, own_pages, huge_zero},
    {"AlwaysZeroPageAbsent", "[always] madvise never\n", "", "always", -1, huge_zero, small_zero},
    {"AlwaysZeroPageUnreadable", "[always] madvise never\n", "yes\n", "always", -1, own_pages, small_zero},
    {"Madvise", "always [madvise] never\n", "1\n", "madvise", 1, small_zero, "2 MiB"},
    {"Never", "always madvise [never]\n", "0\n", "never", 0, small_zero, "2 MiB"},
    {"NeverZeroPageAbsent", "always madvise [never]\n", "", "never", -1, small_zero, "2 MiB"},
    {"NoTransparentHugePages", "", "", "", -1, small_zero, "2 MiB"},
    {"UnknownSetting", "always madvise never [defer]\n", "1\n", "defer", 1, "cannot be told", "4 KiB"},
};

class TransparentHugePages : public testing::TestWithParam<ThpCase> {};

TEST_P(TransparentHugePages, TellWhatStrideScansWalkTouches)
{
    const ThpCase &c = GetParam();
    std::string choice = check_thp_choice(c.enabled);
    int zero_page = check_thp_zero_page(c.use_zero_page);
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(zero_page, c.zero_page);
    // Takes the values just parsed, not the row's expected ones, so the row covers the path from
    // the kernel's texts to the final sentence.
    std::string walk = check_describe_thp_walk(choice, zero_page);
    EXPECT_NE(walk.find(c.touches), std::string::npos) << walk;
    EXPECT_EQ(walk.find(c.not_touches), std::string::npos) << walk;
}

INSTANTIATE_TEST_SUITE_P(Settings, TransparentHugePages, testing::ValuesIn(thp_cases), row_name<ThpCase>);

// A device of a fixture folder laid out as /sys/bus/event_source/devices
// (tests/counter_check/sysfs), and what reading it must give.
struct DeviceCase {
    const char *name;
    const char *root;
    const char *device;
    int type;
    int mux_interval_ms;
    // Kept apart from events being empty: a device without an events folder lists nothing, which
    // differs from a list that has no entries.
    bool lists_events;
    std::vector<std::pair<std::string, unsigned long long>> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DeviceCase's namespace.
// Without it a row would be printed as the raw bytes of the struct.
void PrintTo(const DeviceCase &c, std::ostream *os)
{
    *os << c.name;
}

// In SeveralTerms, 0x412e is umask 0x41 in bits 8-15 above event 0x2e. In wide, 0x1000400c0, event
// 0x1c0 is split: 0xc0 stays in the low byte and its bit 8 lands in bit 32, which leaves bit 18
// for the bare term.
const DeviceCase device_cases[] = {
    {"Armv8",
     "armv8",
     "armv8_pmuv3",
     8,
     4,
     true,
     {{"br_mis_pred", 0x10}, {"cpu_cycles", 0x11}, {"inst_retired", 0x08}, {"l1d_cache_refill", 0x03}}},
    {"WithoutEventsFolder", "armv8", "software", 1, -1, false, {}},
    {"Armv7WithoutFormatFolder",
     "armv7",
     "armv7_cortex_a15",
     8,
     -1,
     true,
     {{"cpu_cycles", 0x11}, {"inst_retired", 0x08}}},
    {"Armv8WithoutEventsFolder", "bare", "armv8_cortex_a72", 8, 4, false, {}},
    // Terms placed by the format folder: umask in bits 8-15; event's bit 8
    // in bit 32, the second range of its field; a bare term 1; a config1
    // term left out.
    {"SeveralTerms",
     "x86",
     "cpu",
     4,
     -1,
     true,
     {{"cache-misses", 0x412e}, {"mem-loads", 0x1cd}, {"wide", 0x1000400c0ull}}},
    {"ScaleAndUnitFilesAreNoEvents", "x86", "power", 11, -1, true, {{"energy-pkg", 0x02}}},
};

class PmuDevices : public testing::TestWithParam<DeviceCase> {};

TEST_P(PmuDevices, AreReadWithTheirEvents)
{
    const DeviceCase &c = GetParam();
    std::vector<PmuDevice> devices = check_read_pmu_devices(std::string(CHECK_SYSFS_FIXTURES) + "/" + c.root);
    // Points into devices, so that vector must stay alive and unchanged until the last check
    // below.
    const PmuDevice *device = nullptr;
    for (const PmuDevice &d : devices)
        if (d.name == c.device) device = &d;
    // ASSERT, not EXPECT: a device that wasn't found must end the test before the pointer is used.
    ASSERT_NE(device, nullptr) << c.device;
    EXPECT_EQ(device->type, c.type);
    EXPECT_EQ(device->mux_interval_ms, c.mux_interval_ms);
    EXPECT_EQ(device->lists_events, c.lists_events);
    // Copied into pairs to compare with the row in one step. The comparison includes order, so the
    // events must come in the order the row writes them.
    std::vector<std::pair<std::string, unsigned long long>> events;
    for (const PmuEvent &event : device->events) events.push_back({event.name, event.config});
    EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PmuDevices, testing::ValuesIn(device_cases), row_name<DeviceCase>);

TEST(PmuDevices, ComeInTheOrderOfTheirNames)
{
    std::vector<std::string> names;
    for (const PmuDevice &device : check_read_pmu_devices(std::string(CHECK_SYSFS_FIXTURES) + "/biglittle"))
        names.push_back(device.name);
    EXPECT_EQ(names, (std::vector<std::string>{"armv8_cortex_a53", "armv8_cortex_a72"}));
    // A folder that doesn't exist gives an empty list, not a failure.
    EXPECT_TRUE(check_read_pmu_devices(std::string(CHECK_SYSFS_FIXTURES) + "/no such folder").empty());
}

}  // namespace
