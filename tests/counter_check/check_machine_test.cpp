// What the machine's description makes of /proc/cpuinfo and the rest.
#include <gtest/gtest.h>

#include <string>

#include "check_machine.h"
#include "test_support.h"

namespace {

// Feeds processor and virtualisation descriptions from two tables of text to the functions that
// interpret them. Rows of processor_cases go through check_describe_processor, which fills a
// MachineInfo; rows of virtual_cases go through check_describe_virtualisation, which returns its
// finding as a string. The processor's name is compared whole, but the note and the virtualisation
// text only by how they begin, so their later wording can change without touching the rows.
struct ProcessorCase {
    const char *name;
    const char *cpuinfo;
    bool on_arm;
    const char *processor;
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
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. It holds both ways: a row with a Cortex-A72 also fails if its note begins with these
    // words.
    EXPECT_EQ(info.processor_note.rfind("not a Cortex-A72", 0) == 0, !c.cortex_a72) << info.processor_note;
}

INSTANTIATE_TEST_SUITE_P(Cpuinfo, ProcessorDescription, testing::ValuesIn(processor_cases), row_name<ProcessorCase>);

struct VirtualCase {
    const char *name;
    const char *cpuinfo;
    bool on_arm;
    // Holds NULs between and after the names, at the first of which a plain C string would end.
    std::string device_tree;
    const char *vendor;
    const char *product;
    const char *starts;
};

// The explicit lengths keep the NULs of the device tree text: 16 characters and a NUL make 17, and
// 21 + 1 + 12 + 1 make 35. UserModeEmulator pairs x86 cpuinfo with on_arm, and that mismatch must
// win over its hypervisor flag.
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

}  // namespace
