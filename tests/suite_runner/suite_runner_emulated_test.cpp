// The runner with the Arm build's programs on the emulated board: the real
// kernel's counts in the results folder. The board counts every
// instruction exactly, so link_hop's window holds what its chase makes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runner_options.h"
#include "runner_support.h"
#include "tool_files.h"

namespace {

// The board can be prepared here, and the Arm build is there.
bool board_ready(std::string &why)
{
    struct stat info;
    if (stat(SUITE_ARM_BUILD "/programs/link_hop", &info) != 0) {
        why = "no Arm build at " SUITE_ARM_BUILD " (scripts/test.sh makes it before the tests)";
        return false;
    }
    int status = system("bash " SUITE_BOARD " --prepare >/dev/null 2>&1");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "this machine cannot prepare the emulated board (board/board.sh --prepare says why)";
        return false;
    }
    return true;
}

// The words of a file's line in the board's cache's manifest, as
// board/board.sh keeps it (file, size, SHA-256, package, version, ...),
// in the cache it uses; none when the manifest has no line for it.
std::vector<std::string> manifest_words(const std::string &file)
{
    const char *cache = getenv("BOARD_CACHE"), *xdg = getenv("XDG_CACHE_HOME"), *home = getenv("HOME");
    std::string folder =
        cache && *cache
            ? std::string(cache)
            : (xdg && *xdg ? std::string(xdg) : std::string(home ? home : "") + "/.cache") + "/cortex-a72-board";
    for (const std::string &line : lines_of(read_file(folder + "/manifest"))) {
        std::istringstream in(line);
        std::vector<std::string> words;
        std::string word;
        while (in >> word) words.push_back(word);
        if (!words.empty() && words[0] == file) return words;
    }
    return {};
}

// The runner's lines on standard error that tell what a board boots.
std::vector<std::string> kernel_lines(const std::string &err)
{
    std::vector<std::string> found;
    for (const std::string &line : lines_of(err))
        if (line.find(" board boots ") != std::string::npos || line.find("which kernel ") != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(RunnerOnTheBoard, GivesTheBoardsRealCounts)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    std::string out = fresh_folder("runner_board");
    // Two boards side by side, the Arm build the sibling of this one, and
    // the board's script the one in this build's board folder.
    RunnerRun run = run_runner({"run",
                                "--where",
                                "board",
                                "--board-cpu",
                                "cortex-a15",
                                "--jobs",
                                "2",
                                "--out",
                                out,
                                "link_hop",
                                "32",
                                "--",
                                "stride_scan",
                                "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The check's verdicts before the first job, and once that the board's
    // readings of 0 are its own limit.
    size_t first_job = run.err.find("suite_runner: [1/2] ");
    size_t verdicts = run.err.find("suite_runner: the pre-flight check's verdicts on the Cortex-A15 board "
                                   "(preflight.txt):\nsuite_runner:   link_hop: ");
    const std::string expected = "\nsuite_runner: these events that read 0 are expected on the emulated board: ";
    size_t said = run.err.find(expected);
    EXPECT_LT(verdicts, first_job) << run.err;
    EXPECT_LT(said, first_job) << run.err;
    EXPECT_EQ(run.err.find(expected, said + 1), std::string::npos) << run.err;
    std::string stride_provenance;
    csv_value(run.folder, "stride_scan", "", "Instructions", "1", &stride_provenance);
    EXPECT_EQ(stride_provenance, "whole");
    std::string provenance;
    std::string instructions = csv_value(run.folder, "link_hop", "", "Instructions", "1", &provenance);
    EXPECT_EQ(provenance, "whole");
    // Alone on its board, the group ran its whole window.
    for (auto &row : csv_records(run.folder + "/results.csv"))
        if (row["program"] == "link_hop" && row["label"] == "Instructions" && row["repeat"] == "1") {
            EXPECT_EQ(row["share"], "1.0000");
        }
    // The board counts no cache events: the reads' 0 and the miss ratio's
    // -1 are no figures.
    for (const char *label : {"L1 D-cache reads", "L1 D-cache miss ratio", "L2 cache miss ratio"}) {
        EXPECT_EQ(csv_value(run.folder, "link_hop", "", label, "1", &provenance), "") << label;
        EXPECT_EQ(provenance, "not_implemented") << label;
    }
    // 2^28 / 32 passes of 32 records, 3 instructions a record and 4 a pass,
    // and up to 160 around the loop in the window (90 measured).
    long long count = strtoll(instructions.c_str(), nullptr, 10);
    EXPECT_GE(count, 838860800LL) << instructions;
    EXPECT_LE(count, 838860800LL + 160) << instructions;
    // One cycle per instruction on the board.
    EXPECT_EQ(csv_value(run.folder, "link_hop", "", "CPU cycles", "1"), instructions);
    EXPECT_NE(read_file(run.folder + "/link_hop.32.1.stdout").find("Instructions:         " + instructions + "\n"),
              std::string::npos);

    json meta = read_json(run.folder + "/results.json")["metadata"];
    EXPECT_EQ(meta["where"], "board");
    EXPECT_EQ(meta["processor"].get<std::string>().compare(0, 17, "Arm Cortex-A15 (i"), 0) << meta["processor"];
    EXPECT_EQ(meta["architecture"], "armv7l");
    EXPECT_NE(meta["build"]["link_hop"]["compiler"].get<std::string>().find("arm-linux-gnueabihf"), std::string::npos);
    EXPECT_EQ(meta["preflight_verdicts"].size(), 7u);
    EXPECT_EQ(meta["cpu"], "the board's one processor");

    // The kernel told once, though four boards booted it (the check's two
    // runs and the two jobs'), and each board's name of it kept beside its
    // console's log, the board's own folder gone.
    std::vector<std::string> manifest = manifest_words("vmlinuz");
    ASSERT_GE(manifest.size(), 5u) << "the cache's manifest names no vmlinuz";
    std::vector<std::string> told = kernel_lines(run.err);
    ASSERT_EQ(told.size(), 1u) << run.err;
    EXPECT_EQ(told[0],
              "suite_runner: the Cortex-A15 board boots Debian's " + manifest[3] + " " + manifest[4] +
                  ", its kernel file's SHA-256 " + manifest[2]);
    EXPECT_EQ(meta["kernel_sha256"], manifest[2]) << meta["kernel_sha256"];
    for (const char *stem : {"preflight", "link_hop.32.1", "stride_scan.1000.1"}) {
        EXPECT_NE(read_file(run.folder + "/" + stem + ".kernel.txt").find("\nsha256 " + manifest[2] + "\n"),
                  std::string::npos)
            << stem;
        struct stat info;
        EXPECT_NE(stat((run.folder + "/" + stem + ".board").c_str(), &info), 0) << stem << ".board is left";
    }
}

// Without --where, on a machine whose kernel offers no hardware counters,
// the programs run on the board, the Cortex-A72's by default, as standard
// error says; every figure names that board and the kernel it booted, in
// the CSV, the JSON and the screen's heading.
TEST(RunnerOnTheBoard, WithoutCountersHereTheRunnerChoosesTheA72Board)
{
    std::string why, device;
    if (!board_ready(why)) GTEST_SKIP() << why;
    if (runner_has_counters(runner_pmu_devices, device))
        GTEST_SKIP() << "this machine's kernel offers hardware counters (" << device << "): the runner counts here";
    RunnerRun run = run_runner({"run", "--out", fresh_folder("runner_chosen_board"), "busy_sum"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("suite_runner: this machine's kernel offers no hardware counters (no PMU under "
                           "/sys/bus/event_source/devices), so the programs run on the emulated board"),
              std::string::npos)
        << run.err;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["metadata"]["where"], "board");
    ASSERT_EQ(results["runs"].size(), 1u);
    EXPECT_EQ(results["runs"][0]["board"], "cortex-a72");
    std::vector<std::string> manifest = manifest_words("vmlinuz-arm64");
    ASSERT_GE(manifest.size(), 5u) << "the cache's manifest names no vmlinuz-arm64";
    std::string place = "the Cortex-A72 board (Debian's " + manifest[3] + " " + manifest[4] + ")";
    EXPECT_EQ(results["runs"][0]["place"], place);
    auto rows = csv_records(run.folder + "/results.csv");
    ASSERT_FALSE(rows.empty());
    for (auto &row : rows) EXPECT_EQ(row["place"], place) << row["label"];
    for (const json &figure : results["figures"]) EXPECT_EQ(figure["place"], place) << figure;
    EXPECT_NE(run.out.find("\nbusy_sum on " + place + "\n"), std::string::npos) << run.out;
}

// A program whose group the first board of --board-cpu refuses runs on
// the next, as a line of the summary and the metadata say: the Cortex-A7
// board's PMU has four event counters, so it refuses link_hop's native
// group of six at its sixth event, and the Cortex-A15 board counts it.
// (The main job's grid_generic, which the Cortex-A72 board refuses, is
// the main job's fixture's to check.)
TEST(RunnerOnTheBoard, AProgramTheFirstBoardRefusesRunsOnTheNext)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    RunnerRun run = run_runner({"run",
                                "--where",
                                "board",
                                "--board-cpu",
                                "cortex-a7,cortex-a15",
                                "--jobs",
                                "2",
                                "--out",
                                fresh_folder("runner_boards"),
                                "link_hop",
                                "32"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string because = "the pre-flight check on the Cortex-A7 board finds its L2 cache read miss (4:0x52) "
                                "refused: Invalid argument (EINVAL)";
    const std::string moved = "board: link_hop runs on the Cortex-A15 board: " + because + "\n";
    EXPECT_EQ(run.out.compare(0, moved.size(), moved), 0) << run.out;
    json results = read_json(run.folder + "/results.json");
    const json &meta = results["metadata"];
    EXPECT_NE(meta["processor"].get<std::string>().find("part 0xc07"), std::string::npos) << meta["processor"];
    ASSERT_EQ(meta["boards"].size(), 2u) << meta["boards"];
    const struct {
        const char *board_cpu;
        json programs;
        const char *file;
    } boards[] = {{"cortex-a7", json::array(), "preflight.json"},
                  {"cortex-a15", json::array({"link_hop"}), "preflight.cortex-a15.json"}};
    // Both boards boot the armhf kernel.
    std::vector<std::string> manifest = manifest_words("vmlinuz");
    ASSERT_GE(manifest.size(), 5u) << "the cache's manifest names no vmlinuz";
    for (size_t n = 0; n < 2; n++) {
        const json &board = meta["boards"][n];
        EXPECT_EQ(board["board_cpu"], boards[n].board_cpu);
        EXPECT_EQ(board["programs"], boards[n].programs) << board["programs"];
        std::string kernel = board["kernel"].get<std::string>();
        EXPECT_EQ(kernel.substr(kernel.size() - 6), "-armmp") << kernel;
        EXPECT_EQ(board["preflight_file"], boards[n].file);
        EXPECT_TRUE(read_json(run.folder + "/" + boards[n].file)["programs"].is_array()) << boards[n].file;
        // The kernel the board booted: the package of the release its
        // check saw, the version and SHA-256 the cache keeps for its file.
        EXPECT_EQ(board["kernel_package"], "linux-image-" + kernel) << board["kernel_package"];
        EXPECT_EQ(board["kernel_package"], manifest[3]) << board["kernel_package"];
        EXPECT_EQ(board["kernel_version"], manifest[4]) << board["kernel_version"];
        EXPECT_EQ(board["kernel_sha256"], manifest[2]) << board["kernel_sha256"];
    }
    // The first board's kernel is the run's, and each board's is told once.
    for (const char *key : {"kernel_package", "kernel_version", "kernel_sha256"})
        EXPECT_EQ(meta[key], meta["boards"][0][key]) << key;
    std::vector<std::string> told = kernel_lines(run.err);
    ASSERT_EQ(told.size(), 2u) << run.err;
    for (size_t n = 0; n < 2; n++)
        EXPECT_EQ(told[n],
                  "suite_runner: the " + std::string(n == 0 ? "Cortex-A7" : "Cortex-A15") + " board boots Debian's " +
                      manifest[3] + " " + manifest[4] + ", its kernel file's SHA-256 " + manifest[2]);
    EXPECT_EQ(meta["boards"][0]["moved_because"], json::object());
    EXPECT_EQ(meta["boards"][1]["moved_because"], json({{"link_hop", because}}));
    ASSERT_EQ(results["runs"].size(), 1u);
    EXPECT_EQ(results["runs"][0]["board"], "cortex-a15");
    // It counted whole on the board it moved to.
    std::string provenance;
    EXPECT_NE(csv_value(run.folder, "link_hop", "", "Instructions", "1", &provenance), "");
    EXPECT_EQ(provenance, "whole");
}

// The share under a second user's flexible group of every counter on the
// program's own process: the kernel rotates the two groups of one process,
// so each runs about half the time (49.9% in three boots).
const double share_low = 0.4, share_high = 0.6;

// Under a program that counts link_hop's process with every counter, as a
// second user would, the kernel rotates its group with link_hop's: the
// counts are marked shared with the share of its window the watch
// measured. (Beside a holder of the processor's counters link_hop's group
// never runs at all: the processor's own groups go on the counters first.)
TEST(RunnerOnTheBoard, AProgramSharingItsCountersIsMarkedShared)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    std::string sharer = SUITE_ARM_BUILD "/tests/board/board_probe share";
    RunnerRun run = run_runner(
        {"run", "--where", "board", "--under", sharer, "--out", fresh_folder("runner_shared"), "link_hop", "1024"});
    ASSERT_EQ(run.status, 0) << run.err;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["metadata"]["under"], sharer);
    bool seen = false;
    for (const json &s : results["summary"])
        if (s["label"] == "Instructions") {
            seen = true;
            EXPECT_EQ(s["provenance"], "shared") << s;
            ASSERT_TRUE(s["share"].is_number()) << s;
            EXPECT_GT(s["share"].get<double>(), share_low) << s;
            EXPECT_LT(s["share"].get<double>(), share_high) << s;
            EXPECT_TRUE(s["median"].is_number()) << s;
        }
    EXPECT_TRUE(seen);
    EXPECT_NE(read_file(run.folder + "/link_hop.1024.1.stderr").find("sharing 7 counters with /suite/link_hop"),
              std::string::npos);
}

// The same program twice on boards side by side: each board's files its
// own, both runs read, and their figures pooled.
TEST(RunnerOnTheBoard, TheSameProgramTwiceSideBySideKeepsBoth)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    RunnerRun run = run_runner({"run",
                                "--where",
                                "board",
                                "--jobs",
                                "2",
                                "--out",
                                fresh_folder("runner_board_twice"),
                                "link_hop",
                                "32",
                                "--",
                                "link_hop",
                                "32"});
    ASSERT_EQ(run.status, 0) << run.err;
    json results = read_json(run.folder + "/results.json");
    ASSERT_EQ(results["runs"].size(), 2u);
    EXPECT_EQ(results["runs"][0]["stdout"], "link_hop.32.1.stdout");
    EXPECT_EQ(results["runs"][1]["stdout"], "link_hop.32-2.1.stdout");
    for (const char *stem : {"link_hop.32.1", "link_hop.32-2.1"})
        EXPECT_NE(read_file(run.folder + "/" + stem + ".stdout").find("Instructions:"), std::string::npos) << stem;
    for (const json &s : results["summary"])
        if (s["label"] == "Instructions") {
            EXPECT_EQ(s["repeats"], 2) << s;
        }
}

// The rows of results.csv for one figure of one repeat, counted and
// modelled apart.
struct FigureRows {
    std::vector<std::map<std::string, std::string>> counted, modelled;
};
FigureRows figure_rows(const std::vector<std::map<std::string, std::string>> &rows, const std::string &program,
                       const std::string &label, const std::string &repeat)
{
    FigureRows found;
    for (auto row : rows)
        if (row["program"] == program && row["label"] == label && row["repeat"] == repeat)
            (row["provenance"] == "modelled" ? found.modelled : found.counted).push_back(row);
    return found;
}

// The model beside the board through the runner, in one boot: stride_scan
// 1000, 128 passes of 1000 byte loads at a stride of 128 bytes, each of
// which the model's L1D sees, with the window's few other accesses (183
// measured, board_model_test.sh's walk case); how many of them refill
// depends on where the random base puts the array against the huge zero
// page, so only that they are no more than the accesses. The board's PMU
// counts no cache event, so the counted figures are not implemented here.
// The model's window is the kernel's plus the watch's marks' path, 172
// instructions (the same script's window case).
TEST(RunnerOnTheBoard, TheModelsFiguresStandBesideTheCountedOnes)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    const std::string plugin = SUITE_ARM_BUILD "/../host/tools/liba72_model.so";
    struct stat info;
    if (stat(plugin.c_str(), &info) != 0) GTEST_SKIP() << "no model plugin beside the Arm build: " << plugin;
    RunnerRun run = run_runner({"run",
                                "--where",
                                "board",
                                "--board-cpu",
                                "cortex-a72",
                                "--model",
                                "--out",
                                fresh_folder("runner_model"),
                                "stride_scan",
                                "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto rows = csv_records(run.folder + "/results.csv");
    const long long loads = 128 * 1000, outside = 1000, marks_path = 172;

    FigureRows reads = figure_rows(rows, "stride_scan", "L1 D-cache reads", "1");
    FigureRows misses = figure_rows(rows, "stride_scan", "L1 D-cache misses", "1");
    for (const FigureRows *figure : {&reads, &misses}) {
        ASSERT_EQ(figure->counted.size(), 1u);
        ASSERT_EQ(figure->modelled.size(), 1u);
        EXPECT_EQ(figure->counted[0].at("provenance"), "not_implemented");
        EXPECT_EQ(figure->counted[0].at("value"), "");
        EXPECT_EQ(figure->counted[0].at("window"), "");
        EXPECT_EQ(figure->modelled[0].at("window"), "1.1");
    }
    long long accesses = strtoll(reads.modelled[0].at("value").c_str(), nullptr, 10);
    EXPECT_GE(accesses, loads) << reads.modelled[0].at("value");
    EXPECT_LE(accesses, loads + outside) << reads.modelled[0].at("value");
    long long refills = strtoll(misses.modelled[0].at("value").c_str(), nullptr, 10);
    EXPECT_GE(refills, 1) << misses.modelled[0].at("value");
    EXPECT_LE(refills, accesses) << misses.modelled[0].at("value");

    FigureRows instructions = figure_rows(rows, "stride_scan", "Instructions", "1");
    ASSERT_EQ(instructions.counted.size(), 1u);
    ASSERT_EQ(instructions.modelled.size(), 1u);
    EXPECT_EQ(instructions.counted[0].at("provenance"), "whole");
    EXPECT_EQ(instructions.modelled[0].at("window"), "1.1");
    EXPECT_EQ(strtoll(instructions.modelled[0].at("value").c_str(), nullptr, 10),
              strtoll(instructions.counted[0].at("value").c_str(), nullptr, 10) + marks_path)
        << instructions.modelled[0].at("value") << " modelled, " << instructions.counted[0].at("value") << " counted";

    json model = read_json(run.folder + "/results.json")["metadata"]["model"];
    EXPECT_EQ(model["ran"], true) << model;
    ASSERT_TRUE(model["settings_line"].is_string()) << model;
    std::string settings = model["settings_line"];
    EXPECT_EQ(settings.compare(0, 9, "settings "), 0) << settings;
    EXPECT_NE(settings.find(" l1d_bytes 32768 l1d_ways 2 "), std::string::npos) << settings;
    EXPECT_EQ(read_file(run.folder + "/stride_scan.1000.1.model").compare(0, settings.size() + 1, settings + "\n"), 0);
    EXPECT_EQ(model["settings"]["l2_bytes"], 1048576) << model;
}

// The processes that carry a mark in their environment, as every process
// the runner starts inherits it: its boards, their timeouts and QEMUs.
std::vector<std::string> marked_processes(const std::string &mark)
{
    std::vector<std::string> found;
    std::string variable = "SUITE_RUNNER_TEST_MARK=" + mark + std::string(1, '\0');
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (read_file("/proc/" + pid + "/environ").find(variable) == std::string::npos) continue;
        found.push_back(pid + " " + tool_trimmed(read_file("/proc/" + pid + "/comm")));
    }
    return found;
}

// The runner interrupted while a board runs busy_sum, minutes long there:
// the board, its timeout and its QEMU end with it, and the folder is
// marked incomplete.
TEST(RunnerOnTheBoard, AnInterruptedBoardLeavesNothingRunning)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    std::string mark = std::to_string(getpid());
    RunnerChild child =
        start_runner({"run", "--where", "board", "--out", fresh_folder("runner_board_interrupted"), "busy_sum"},
                     {{"SUITE_RUNNER_TEST_MARK", mark}});
    // Once the job's own board is up: its QEMU is running.
    bool up = false;
    for (int tries = 0; tries < 3000 && !up; tries++) {
        if (read_file(child.err_path).find("[1/1]") != std::string::npos)
            for (const std::string &process : marked_processes(mark))
                up = up || process.find("qemu-system") != std::string::npos;
        if (!up) usleep(100 * 1000);
    }
    kill(child.pid, SIGTERM);
    RunnerRun run = wait_runner(child);
    ASSERT_TRUE(up) << "the board never started: " << run.err;
    // What was signalled ends within moments; a board left running would
    // go on for the rest of busy_sum, half a minute or more.
    std::vector<std::string> left = marked_processes(mark);
    for (int tries = 0; tries < 100 && !left.empty(); tries++) {
        usleep(100 * 1000);
        left = marked_processes(mark);
    }
    std::string listed;
    for (const std::string &process : left) {
        listed += " " + process;
        kill(atoi(process.c_str()), SIGKILL);
    }
    EXPECT_EQ(listed, "") << "left running";
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    ASSERT_NE(run.folder, "") << run.out;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["metadata"]["incomplete_because"], "interrupted by SIGTERM");
    ASSERT_EQ(results["runs"].size(), 1u) << results["runs"];
    EXPECT_EQ(results["runs"][0]["interrupted_by"], "SIGTERM");
}

}  // namespace
