// The board's processors as --board-cpu lists them, the refusal that
// sends a program to the next board, read from the check's JSON, and the
// name every figure gives of where it came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "runner_guests.h"
#include "runner_options.h"
#include "runner_programs.h"

namespace {

// A check's JSON in its shape, cut to what the choice reads: grid_generic
// opens two groups, the first refused at its third event (and the events
// after it not opened), the second refused too; link_hop's one group
// counts; flip_branch's group was refused by a short read, which names no
// errno.
const char *check_json = R"({
  "programs": [
    {"name": "grid_generic", "recipes": ["genDataAccess", "genInstr"], "ready": false},
    {"name": "link_hop", "recipes": ["a72DataAccess"], "ready": false},
    {"name": "flip_branch", "recipes": ["a72Branch"], "ready": false},
    {"name": "busy_sum", "recipes": [], "ready": true}
  ],
  "recipes": [
    {"function": "a72DataAccess", "events": [
      {"name": "instructions", "type": 4, "config": 8, "verdict": "counts"},
      {"name": "L1D refills", "type": 4, "config": 3, "verdict": "counted nothing"}]},
    {"function": "genInstr", "events": [
      {"name": "instructions", "type": 0, "config": 1, "verdict": "counts"},
      {"name": "branches", "type": 0, "config": 4, "verdict": "refused", "errno": "ENOENT",
       "error": "No such file or directory"}]},
    {"function": "genDataAccess", "events": [
      {"name": "instructions", "type": 0, "config": 1, "verdict": "counts"},
      {"name": "page faults", "type": 1, "config": 2, "verdict": "counts"},
      {"name": "L1 D-cache refs", "type": 0, "config": 2, "verdict": "refused", "errno": "ENOENT",
       "error": "No such file or directory"},
      {"name": "L1 D-cache misses", "type": 0, "config": 3, "verdict": "not opened"}]},
    {"function": "a72Branch", "events": [
      {"name": "branches", "type": 4, "config": 18, "verdict": "refused", "errno": null,
       "error": "a short read of 4 bytes"}]}
  ]
})";

TEST(BoardChoice, TheFirstRefusalOfAProgramsGroupsInTheOrderItOpensThem)
{
    nlohmann::ordered_json check = nlohmann::ordered_json::parse(check_json);
    const struct {
        const char *program, *because;
    } cases[] = {
        // Its first group's refusal, though its second group comes first
        // in the check's list of recipes.
        {"grid_generic", "L1 D-cache refs (0:0x2) refused: No such file or directory (ENOENT)"},
        {"link_hop", ""},
        {"flip_branch", "branches (4:0x12) refused: a short read of 4 bytes"},
        {"busy_sum", ""},
        {"not_a_program", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(runner_refused_because(check, c.program), c.because) << c.program;
}

// A check that wrote no JSON, or JSON without its lists, refuses nothing.
TEST(BoardChoice, ACheckWithoutItsListsRefusesNothing)
{
    for (const char *text : {"null",
                             "{}",
                             R"({"programs": 3, "recipes": []})",
                             R"({"programs": [{"name": "link_hop"}], "recipes": [{"function": "x"}]})"})
        EXPECT_EQ(runner_refused_because(nlohmann::ordered_json::parse(text), "link_hop"), "") << text;
}

TEST(BoardChoice, ReadsAListOfTheBoardsProcessors)
{
    const struct {
        const char *value;
        std::vector<std::string> names;
        const char *why;
    } cases[] = {
        {"cortex-a72,cortex-a15", {"cortex-a72", "cortex-a15"}, ""},
        {"cortex-a7", {"cortex-a7"}, ""},
        {"cortex-a72,cortex-a53",
         {},
         "not a processor of the board (cortex-a15, cortex-a7 or cortex-a72): \"cortex-a53\""},
        {"", {}, "not a processor of the board (cortex-a15, cortex-a7 or cortex-a72): \"\""},
        {"cortex-a72,", {}, "not a processor of the board (cortex-a15, cortex-a7 or cortex-a72): \"\""},
        {"cortex-a15,cortex-a15", {}, "a processor named twice: cortex-a15"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> names;
        std::string why;
        bool read = runner_read_board_processors(c.value, names, why);
        EXPECT_EQ(read, *c.why == 0) << c.value;
        EXPECT_EQ(why, c.why) << c.value;
        if (read) {
            EXPECT_EQ(names, c.names) << c.value;
        }
    }
}

// Every processor the board can have is known, with words that say what
// the board is and that it is not a Cortex-A72's timing.
TEST(BoardChoice, EachProcessorSaysWhatItsBoardIs)
{
    for (const char *name : {"cortex-a15", "cortex-a7", "cortex-a72"}) {
        const BoardProcessor *processor = runner_find_board_processor(name);
        ASSERT_NE(processor, nullptr) << name;
        EXPECT_NE(std::string(processor->words).find(processor->title), std::string::npos) << name;
        EXPECT_NE(std::string(processor->words).find("not a Cortex-A72's timing"), std::string::npos) << name;
    }
    EXPECT_NE(std::string(runner_find_board_processor("cortex-a72")->words).find("arm64 kernel"), std::string::npos);
    EXPECT_EQ(runner_find_board_processor(runner_default_board_processor)->name, std::string("cortex-a72"));
    EXPECT_EQ(runner_find_board_processor("cortex-a53"), nullptr);
}

// kernel.txt as board/board.sh writes it, from the manifest's line of
// the kernel's file.
const char sha[] = "8154e38f5a6ebd2bcd795118a50376dd6111c72c6fc9442f28926c4305c81bfa";
const std::string board_kernel_text =
    "file vmlinuz-arm64\npackage linux-image-6.1.0-61-arm64\nversion 6.1.197-1\nsha256 " + std::string(sha) + "\n";

// What a board booted is read from its kernel.txt whole or not at all: a
// text that is missing, cut short or of another shape leaves it unknown,
// with why.
TEST(BoardKernel, IsReadFromTheBoardsKernelFile)
{
    const std::string without_end = board_kernel_text.substr(0, board_kernel_text.size() - 1);
    const std::string upper = "sha256 " + std::string(sha).substr(0, 63) + "A";
    const struct {
        std::string text;
        const char *why;  // "" for a kernel read whole
    } cases[] = {
        {board_kernel_text, ""},
        {without_end, ""},
        // Keys of another name are for later boards to add; the order is free.
        {"size 33021888\nsha256 " + std::string(sha) + "\nversion 6.1.197-1\npackage linux-image-6.1.0-61-arm64\n", ""},
        {"", "kernel.txt is missing or empty"},
        {"file vmlinuz-arm64\npackage linux-image-6.1.0-61-arm64\nversion 6.1.197-1\n", "kernel.txt names no sha256"},
        {"file vmlinuz\nversion 6.1.197-1\nsha256 " + std::string(sha) + "\n", "kernel.txt names no package"},
        {board_kernel_text + "package linux-image-6.1.0-59-arm64\n", "kernel.txt names its package twice"},
        {board_kernel_text + "\n", "kernel.txt's line 5 is not \"KEY VALUE\": \"\""},
        {"file vmlinuz-arm64\npackage linux-image-6.1.0-61-arm64 6.1.197-1\n",
         "kernel.txt's line 2 is not \"KEY VALUE\": \"package linux-image-6.1.0-61-arm64 6.1.197-1\""},
        {"package \n", "kernel.txt's line 1 is not \"KEY VALUE\": \"package \""},
        {"package linux-image-6.1.0-61-arm64\nversion 6.1.197-1\n" + upper + "\n",
         "kernel.txt's sha256 is not 64 hexadecimal digits: "
         "\"8154e38f5a6ebd2bcd795118a50376dd6111c72c6fc9442f28926c4305c81bfA\""},
        {"package linux-image-6.1.0-61-arm64\nversion 6.1.197-1\nsha256 8154e38f\n",
         "kernel.txt's sha256 is not 64 hexadecimal digits: \"8154e38f\""},
    };
    for (const auto &c : cases) {
        BoardKernel kernel = {"stale", "stale", "stale"};
        std::string why;
        bool read = runner_read_board_kernel(c.text, kernel, why);
        EXPECT_EQ(read, *c.why == 0) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        if (read) {
            EXPECT_EQ(kernel.package, "linux-image-6.1.0-61-arm64") << c.text;
            EXPECT_EQ(kernel.version, "6.1.197-1") << c.text;
            EXPECT_EQ(kernel.sha256, sha) << c.text;
        } else {
            EXPECT_EQ(kernel.package + kernel.version + kernel.sha256, "") << c.text;
        }
    }
}

// The runner's line of what a board boots names the board by its
// processor, the package, its version and the file's SHA-256; or why it is
// not known.
TEST(BoardKernel, IsToldWithItsBoard)
{
    BoardKernel kernel;
    std::string why;
    ASSERT_TRUE(runner_read_board_kernel(board_kernel_text, kernel, why)) << why;
    EXPECT_EQ(runner_board_kernel_words("cortex-a72", kernel, ""),
              "the Cortex-A72 board boots Debian's linux-image-6.1.0-61-arm64 6.1.197-1, its kernel file's SHA-256 " +
                  std::string(sha));
    EXPECT_EQ(runner_board_kernel_words("cortex-a15", BoardKernel(), "kernel.txt is missing or empty"),
              "which kernel the Cortex-A15 board boots is not known: kernel.txt is missing or empty");
}

// The one name of where a figure came from: the board's processor and
// the kernel it booted, or this machine's processor and kernel as uname
// gives them for its counters and the stand-in.
TEST(PlaceName, NamesTheProcessorAndTheKernel)
{
    BoardKernel kernel = {"linux-image-6.1.0-61-arm64", "6.1.197-1", std::string(64, 'a')};
    EXPECT_EQ(runner_place_name(WHERE_BOARD, "cortex-a72", kernel),
              "the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1)");
    EXPECT_EQ(runner_place_name(WHERE_BOARD, "cortex-a15", BoardKernel()), "the Cortex-A15 board (kernel not known)");
    struct utsname machine;
    ASSERT_EQ(uname(&machine), 0);
    std::string here = std::string(" (") + machine.sysname + " " + machine.release + " " + machine.machine + ")";
    EXPECT_EQ(runner_place_name(WHERE_NATIVE, "", kernel), "this machine's counters" + here);
    EXPECT_EQ(runner_place_name(WHERE_STAND_IN, "", kernel), "the stand-in" + here);
}

// A hardware PMU among the kernel's event sources, by the names its
// drivers give one; the sources every kernel has are none.
TEST(PlaceName, HardwareCountersAreAPmuDevice)
{
    const struct {
        std::vector<const char *> devices;
        const char *found;  // the device named, or null for none
    } cases[] = {
        {{"breakpoint", "msr", "software", "tracepoint", "uprobe"}, nullptr},
        {{"software", "cpu"}, "cpu"},
        {{"cpu_core", "software"}, "cpu_core"},
        {{"armv8_cortex_a72", "software"}, "armv8_cortex_a72"},
        {{"armv7_cortex_a15"}, "armv7_cortex_a15"},
        {{"arm_pmu"}, "arm_pmu"},
        {{"cpufreq", "software"}, nullptr},
        {{}, nullptr},
    };
    for (const auto &c : cases) {
        char folder[] = "/tmp/pmu_devices-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        for (const char *device : c.devices) ASSERT_EQ(mkdir((std::string(folder) + "/" + device).c_str(), 0755), 0);
        std::string device = "unset";
        EXPECT_EQ(runner_has_counters(folder, device), c.found != nullptr) << c.devices.size();
        EXPECT_EQ(device, c.found ? c.found : "unset");
        for (const char *name : c.devices) rmdir((std::string(folder) + "/" + name).c_str());
        rmdir(folder);
    }
    std::string device;
    EXPECT_FALSE(runner_has_counters("/nonexistent/devices", device));
}

// A folder of the kernel's event sources holding devices, as
// /sys/bus/event_source/devices holds them.
std::string devices_folder(const std::vector<const char *> &devices)
{
    char folder[] = "/tmp/pmu_devices-XXXXXX";
    if (!mkdtemp(folder)) return "/nonexistent/devices";
    for (const char *device : devices) std::filesystem::create_directory(std::string(folder) + "/" + device);
    return folder;
}

// The emulated board is refused on an Arm machine whose kernel offers
// hardware counters, saying why and what to run instead; on any other
// machine, or an Arm one without counters, it is not, and nothing is said.
TEST(PlaceName, EmulationIsRefusedOnAnArmMachineWithCounters)
{
    const struct {
        bool on_arm;
        std::vector<const char *> devices;
        const char *refused_for;  // the device the message names, or null
    } cases[] = {
        {true, {"armv8_cortex_a72", "software"}, "armv8_cortex_a72"},
        {true, {"tracepoint", "armv7_cortex_a15"}, "armv7_cortex_a15"},
        {true, {"breakpoint", "software", "tracepoint"}, nullptr},
        {true, {}, nullptr},
        {false, {"cpu", "software"}, nullptr},
        {false, {"armv8_cortex_a72", "software"}, nullptr},
    };
    for (const auto &c : cases) {
        const std::string folder = devices_folder(c.devices);
        std::string message = "unset";
        EXPECT_EQ(runner_board_refused(c.on_arm, folder, message), c.refused_for != nullptr)
            << c.on_arm << " " << c.devices.size();
        if (c.refused_for) {
            EXPECT_EQ(message.rfind("--where board is for machines without hardware counters", 0), 0u) << message;
            EXPECT_NE(message.find(std::string("(") + c.refused_for + " under " + folder + ")"), std::string::npos)
                << message;
            EXPECT_NE(message.find("use --where native"), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "unset");
        }
        std::filesystem::remove_all(folder);
    }
    std::string message = "unset";
    EXPECT_FALSE(runner_board_refused(true, "/nonexistent/devices", message));
    EXPECT_EQ(message, "unset");
}

// The run and sweep commands' options read the kernel's devices where
// runner_pmu_devices points: in an Arm build, --where board with a PMU
// there is a bad option; in any build, --where native, or no PMU, reads as
// before, and without --where the programs stay here beside counters.
TEST(PlaceName, TheOptionsRefuseEmulationBesideAnArmMachinesCounters)
{
#if defined(__arm__) || defined(__aarch64__)
    const bool on_arm = true;
#else
    const bool on_arm = false;
#endif
    const std::string with_pmu = devices_folder({"armv8_cortex_a72", "software"});
    const std::string without = devices_folder({"software", "tracepoint"});
    const std::vector<std::string> commands[] = {
        {"suite_runner", "run", "--arm-build", "/some/arm", "busy_sum"},
        {"suite_runner", "sweep", "--max-bytes", "4096", "--arm-build", "/some/arm", "link_hop"},
    };
    const struct {
        const char *where;  // "" for none
        Where read;         // where the programs run when the options are read
    } places[] = {{"board", WHERE_BOARD}, {"native", WHERE_NATIVE}, {"", WHERE_NATIVE}};
    const char *const kept = runner_pmu_devices;
    for (const std::string &devices : {with_pmu, without})
        for (const auto &command : commands)
            for (const auto &place : places) {
                std::vector<std::string> words = command;
                if (*place.where) words.insert(words.begin() + 2, {"--where", place.where});
                std::vector<char *> argv;
                for (std::string &word : words) argv.push_back(word.data());
                argv.push_back(nullptr);
                runner_pmu_devices = devices.c_str();
                Session session = {};
                std::string message;
                int next = 2;
                ToolOptionsOutcome outcome =
                    runner_read_session_options(static_cast<int>(words.size()), argv.data(), next, session, message);
                runner_pmu_devices = kept;
                const bool refused = on_arm && devices == with_pmu && place.read == WHERE_BOARD;
                SCOPED_TRACE(words[1] + " --where '" + place.where + "' " + devices);
                if (refused) {
                    EXPECT_EQ(outcome, TOOL_OPTIONS_BAD);
                    EXPECT_NE(message.find("--where board is for machines without hardware counters"),
                              std::string::npos)
                        << message;
                } else {
                    ASSERT_EQ(outcome, TOOL_OPTIONS_READ) << message;
                    EXPECT_EQ(session.place.where, place.read);
                }
            }
    std::filesystem::remove_all(with_pmu);
    std::filesystem::remove_all(without);
}

}  // namespace
