// The runner end to end on this machine, the programs under the stand-in
// with scripted counts: the results folder and what its CSV and JSON hold,
// repeats and their summary, a measurement that never counted, a report
// line nobody knows, the programs that did not complete, a sweep and its
// plot, each command's usage asked for, and bad usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pe_cortex_a72.h"
#include "pe_recipes.h"
#include "runner_options.h"
#include "runner_plot_support.h"
#include "runner_processor.h"
#include "runner_support.h"

namespace {

// The suite's programs in its order, from the list the build writes.
std::vector<std::string> suite_of_build()
{
    std::vector<std::string> names;
    for (const std::string &line : lines_of(read_file(SUITE_BUILD "/suite_programs.txt")))
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

const std::vector<std::string> suite = suite_of_build();

// A fake build of one program, link_hop, made of the shell script given
// (or, without one, of a file that cannot be run).
std::string fake_build(const char *stem, const char *script)
{
    std::string build = fresh_folder(stem);
    mkdir((build + "/programs").c_str(), 0755);
    std::ofstream(build + "/suite_programs.txt") << "link_hop -O2 pe_cortex_a72 pe_assist output_check\n";
    std::string program = build + "/programs/link_hop";
    std::ofstream(program) << (script ? script : "not a program\n");
    chmod(program.c_str(), script ? 0755 : 0644);
    return build;
}

// A run here of a fake build's programs into a fresh results folder, with
// the words given after the runner's own.
std::vector<std::string> fake_run(const std::string &build, const char *stem, const std::vector<std::string> &words)
{
    std::vector<std::string> args = {"run", "--where", "native", "--build", build, "--out", fresh_folder(stem)};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// The whole suite under the stand-in: every report of every program read,
// every line a figure, the scripted counts exact, and the metadata.
TEST(Runner, TheWholeSuiteBecomesAResultsFolder)
{
    std::string out = fresh_folder("runner_suite");
    RunnerRun run =
        run_runner({"run", "--where", "stand-in", "--out", out}, {{"PERF_STAND_IN_COUNTS", scripted_counts}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.folder.compare(0, out.size() + 1, out + "/"), 0) << run.out;
    // Each file's one schema: its header, whatever the options.
    auto rows = csv_records(run.folder + "/results.csv");
    EXPECT_EQ(csv_rows(run.folder + "/results.csv").at(0),
              (std::vector<std::string>{"program",
                                        "arguments",
                                        "place",
                                        "section",
                                        "label",
                                        "event",
                                        "unit",
                                        "repeat",
                                        "value",
                                        "provenance",
                                        "share",
                                        "reason",
                                        "window",
                                        "computed",
                                        "estimate"}));
    EXPECT_EQ(csv_rows(run.folder + "/summary.csv").at(0),
              (std::vector<std::string>{
                  "program",    "arguments", "place",   "section", "label",           "event",        "unit",
                  "provenance", "share",     "repeats", "runs",    "median",          "min",          "max",
                  "reason",     "computed",  "stddev",  "cv",      "estimate_median", "estimate_min", "estimate_max"}));
    // Every row names the stand-in as its place, and each count its event.
    for (auto &row : rows) {
        EXPECT_EQ(row["place"].rfind("the stand-in (", 0), 0u) << row["place"];
        EXPECT_EQ(row["event"].empty(), row["unit"] != "count") << row["label"] << " " << row["event"];
    }
    ASSERT_FALSE(suite.empty()) << "no programs in " SUITE_BUILD "/suite_programs.txt";
    for (const std::string &program : suite) {
        std::string stem = run.folder + "/" + program + ".1";
        EXPECT_EQ(read_file(stem + ".status"), "0\n") << program;
        EXPECT_EQ(read_file(stem + ".stderr"), "") << program;
        // Every line of the report but the banners is a row of the CSV.
        size_t lines = 0, figure_rows = 0;
        bool banner = false;
        for (const std::string &line : lines_of(read_file(stem + ".stdout"))) {
            if (line.find("****") == 0)
                banner = !banner;
            else if (!banner)
                lines++;
        }
        for (auto &row : rows)
            if (row["program"] == program && row["repeat"] == "1") figure_rows++;
        EXPECT_GT(lines, 0u) << program;
        EXPECT_EQ(figure_rows, lines) << program;
    }
    const std::string native_data = "Matrix Mult: Data access events / Cortex-A72 native events";
    struct Expected {
        const char *program, *section, *label, *value;
    } expected[] = {
        {"grid_generic", "Matrix Mult: Data access events", "Instructions", "5"},
        {"grid_generic", "Matrix Mult: Data access events", "Page faults", "161"},
        {"grid_generic", "Matrix Mult: Instruction events", "Instructions per cycle", "2.5"},
        {"grid_memory", native_data.c_str(), "L2 cache read misses", "12500000"},
        {"grid_memory", "Interchange: TLB events / Cortex-A72 native events", "Instructions", "5000000000"},
        {"grid_instr",
         "Interchange: Instruction events / Cortex-A72 native events",
         "Instructions spec'd",
         "30000000000"},
        {"flip_branch",
         "Mispredicts: Instruction events / Cortex-A72 native events / Randomized one and zero",
         "Retired/spec'd ratio",
         "0.16666666666666666"},
        {"link_hop", "", "Number of list elements", "32"},
        {"link_hop", "", "Instructions per cycle", "1.25"},
        {"link_hop", "", "L1 D-cache miss ratio", "0.25"},
        {"stride_scan", "", "Number of steps", "8388608"},
        {"stride_scan", "", "L2 cache miss ratio", "0.05"},
        {"busy_sum", "", "Sigma", "2000000001000000000"},
    };
    for (const Expected &e : expected) {
        std::string provenance;
        EXPECT_EQ(csv_value(run.folder, e.program, e.section, e.label, "1", &provenance), e.value)
            << e.program << " " << e.section << " " << e.label;
        EXPECT_EQ(provenance, "whole") << e.label;
        EXPECT_EQ(csv_value(run.folder, e.program, e.section, e.label, "median"), e.value) << e.label;
    }

    json results = read_json(run.folder + "/results.json");
    const json &meta = results["metadata"];
    EXPECT_EQ(meta["where"], "stand-in");
    EXPECT_EQ(meta["repeats"], 1);
    EXPECT_TRUE(meta["cpu"].is_number()) << meta["cpu"];
    EXPECT_EQ(meta["host"].get<std::string>().empty(), false);
    EXPECT_EQ(meta["commit"], lines_of(read_file(SUITE_BUILD "/programs/build_commit.txt")).at(0));
    EXPECT_EQ(meta["build"]["link_hop"]["optimisation"], "-O2");
    EXPECT_EQ(meta["build"]["grid_memory"]["optimisation"], "-O0");
    EXPECT_NE(meta["build"]["link_hop"]["flags"].get<std::string>().find("-fno-unroll-loops"), std::string::npos);
    EXPECT_NE(meta["build"]["link_hop"]["compiler"].get<std::string>().find("GNU"), std::string::npos);
    EXPECT_EQ(meta["preflight_verdicts"].size(), suite.size());
    for (const char *key : {"kernel", "transparent_hugepage", "thp_use_zero_page"}) {
        ASSERT_TRUE(meta.contains(key) && meta["preflight"]["machine"].contains(key)) << key;
        EXPECT_EQ(meta["preflight"]["machine"][key], meta[key]) << key;
    }
    // The JSON holds the same figures as the CSV's rows, every one with
    // its place and event.
    EXPECT_EQ(results["figures"].size(), rows.size());
    for (size_t n = 0; n < rows.size() && n < results["figures"].size(); n++) {
        EXPECT_EQ(results["figures"][n]["place"], rows[n]["place"]);
        EXPECT_EQ(results["figures"][n]["event"].is_null() ? "" : results["figures"][n]["event"], rows[n]["event"]);
    }
    EXPECT_EQ(results["runs"].size(), suite.size());
    for (const json &figure : results["figures"])
        if (figure["program"] == "busy_sum") {
            EXPECT_EQ(figure["value"].get<long long>(), 2000000001000000000LL);
        }
    EXPECT_NE(read_file(run.folder + "/preflight.txt").find("\nPrograms\n"), std::string::npos);
}

// Three repeats of one program: a row per repeat, the summary rows, and the
// summary table on the screen; a second folder beside the first.
TEST(Runner, RepeatsGiveTheirSummary)
{
    std::string out = fresh_folder("runner_repeats");
    std::map<std::string, std::string> env = {{"PERF_STAND_IN_COUNTS", scripted_counts}};
    RunnerRun run = run_runner({"run", "--where", "stand-in", "--repeats", "3", "--out", out, "link_hop", "64"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *repeat : {"1", "2", "3", "median", "min", "max"})
        EXPECT_EQ(csv_value(run.folder, "link_hop", "", "Instructions", repeat), "5000000000") << repeat;
    EXPECT_NE(run.out.find("Summary over 3 repeats"), std::string::npos) << run.out;
    EXPECT_EQ(table_row(run.folder, "link_hop 64", "Instructions"),
              (std::vector<std::string>{
                  "5000000000", "5000000000", "5000000000", "0", "0.00%", "count", "3", "counted whole"}))
        << run.out;
    // Progress: which program, which repeat, the time.
    EXPECT_NE(run.err.find("suite_runner: [3/3] link_hop 64, repeat 3 of 3; "), std::string::npos) << run.err;
    json summary = read_json(run.folder + "/results.json")["summary"];
    bool found = false;
    for (const json &s : summary)
        if (s["label"] == "Clock() time") {
            found = true;
            EXPECT_EQ(s["repeats"], 3);
            EXPECT_LE(s["min"].get<double>(), s["median"].get<double>());
            EXPECT_LE(s["median"].get<double>(), s["max"].get<double>());
        }
    EXPECT_TRUE(found);

    RunnerRun again = run_runner({"run", "--where", "stand-in", "--out", out, "link_hop", "64"}, env);
    ASSERT_EQ(again.status, 0);
    EXPECT_NE(again.folder, run.folder) << "a results folder was written over";
    // Two folders compared: the same counts, ratio 1.
    RunnerRun compare = run_runner({"compare", run.folder, again.folder});
    EXPECT_EQ(compare.status, 0) << compare.err;
    EXPECT_NE(compare.out.find("1.000"), std::string::npos) << compare.out;
}

// What each figure of link_hop is under the stand-in, as the results files
// and the screen say: counted whole, counted while shared (with the
// watch's share), never scheduled, reads failed or cut short, and an event
// the machine counts nothing for (cycles, which the check's loop must
// produce). The settings and the clock stay as printed throughout.
struct ProvenanceCase {
    const char *name;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> expected;  // label: provenance in the CSV
    const char *share;                            // of Instructions, as the CSV writes it
    const char *note;                             // a note under the summary table; "" for none
};

void PrintTo(const ProvenanceCase &c, std::ostream *os)
{
    *os << c.name;
}

// The schedule of link_hop's six events (its native data access group),
// each at the same setting.
std::string schedule_of(const char *setting)
{
    std::string schedule;
    for (const peRecipeEvent &event : a72DataAccessRecipe.events)
        schedule += (schedule.empty() ? "" : ",") + std::to_string(event.type) + ":" + std::to_string(event.config) +
                    "=" + setting;
    return schedule;
}

const ProvenanceCase provenance_cases[] = {
    {"Whole",
     {{"PERF_STAND_IN_COUNTS", scripted_counts}},
     {{"Instructions", "whole"}, {"L1 D-cache miss ratio", "whole"}},
     "1.0000",
     ""},
    {"Shared",
     {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PERF_STAND_IN_SCHEDULE", schedule_of("50")}},
     {{"Instructions", "shared"}, {"L1 D-cache miss ratio", "shared"}},
     "0.5000",
     ""},
    {"NeverScheduled",
     {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PERF_STAND_IN_SCHEDULE", schedule_of("never")}},
     {{"Instructions", "not_counted"}, {"L1 D-cache miss ratio", "not_counted"}},
     "",
     "[1] not counted: its group never ran: it was on the counters for none of its window"},
    {"ReadsFail",
     {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PERF_STAND_IN_FAIL", "read=EIO"}},
     {{"Instructions", "read_failed"}, {"L1 D-cache miss ratio", "read_failed"}},
     "",
     "[1] read failed: peReadCount: Input/output error; Error when reading event count 0"},
    {"ReadsCutShort",
     {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PERF_STAND_IN_FAIL", "read=short"}},
     {{"CPU cycles", "read_failed"}, {"Instructions per cycle", "read_failed"}},
     "",
     "[1] read failed: peReadCount: Input/output error; Error when reading event count 0"},
    {"NoCycles",
     {{"PERF_STAND_IN_COUNTS", "4:8=5000000000,4:4=1073741824,4:3=268435456,4:80=250000000,4:82=12500000"}},
     {{"Instructions", "whole"}, {"CPU cycles", "not_implemented"}, {"Instructions per cycle", "not_implemented"}},
     "1.0000",
     ""},
};

class RunnerProvenance : public testing::TestWithParam<ProvenanceCase> {};

TEST_P(RunnerProvenance, TellsWhatEachFigureIs)
{
    const ProvenanceCase &c = GetParam();
    RunnerRun run =
        run_runner({"run", "--where", "stand-in", "--out", fresh_folder("runner_provenance"), "link_hop", "64"}, c.env);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto &expected : c.expected) {
        std::string provenance;
        std::string value = csv_value(run.folder, "link_hop", "", expected.first, "1", &provenance);
        EXPECT_EQ(provenance, expected.second) << expected.first;
        bool measured = expected.second == "whole" || expected.second == "shared";
        EXPECT_EQ(value.empty(), !measured) << expected.first << ": " << value;
        EXPECT_EQ(csv_value(run.folder, "link_hop", "", expected.first, "median", &provenance).empty(), !measured);
        EXPECT_EQ(provenance, expected.second) << expected.first;
    }
    for (auto &row : csv_records(run.folder + "/results.csv"))
        if (row["label"] == "Instructions" && row["repeat"] == "1") {
            EXPECT_EQ(row["share"], c.share);
        }
    std::string kept;
    EXPECT_EQ(csv_value(run.folder, "link_hop", "", "Number of list elements", "1", &kept), "64");
    EXPECT_EQ(kept, "whole");
    csv_value(run.folder, "link_hop", "", "Clock() time", "1", &kept);
    EXPECT_EQ(kept, "whole");
    if (*c.note) {
        std::string table = read_file(run.folder + "/summary.txt");
        EXPECT_NE(table.find(std::string("\n") + c.note + "\n"), std::string::npos) << table;
    }
    // No -1 and no scripted 0 passes for a figure in the JSON. The results
    // are held while the loop walks them: a temporary's would be freed.
    json results = read_json(run.folder + "/results.json");
    for (const json &s : results["summary"]) {
        bool measured = s["provenance"] == "whole" || s["provenance"] == "shared";
        EXPECT_EQ(s["median"].is_null(), !measured) << s;
        if (!measured) {
            EXPECT_TRUE(s["reason"].is_string()) << s;
        }
        if (s["median"].is_number()) {
            EXPECT_GE(s["median"].get<double>(), 0) << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerProvenance, testing::ValuesIn(provenance_cases), row_name<ProvenanceCase>);

// A never-scheduled group is said on standard error as it ends, and its
// counts are shown as no measurement on the screen.
TEST(Runner, AMeasurementThatNeverCountedIsMarked)
{
    std::string out = fresh_folder("runner_never");
    RunnerRun run =
        run_runner({"run", "--where", "stand-in", "--out", out, "link_hop", "64"},
                   {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PERF_STAND_IN_SCHEDULE", schedule_of("never")}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(table_row(run.folder, "link_hop 64", "Instructions"),
              (std::vector<std::string>{"", "", "", "", "", "count", "0 of 1", "not counted [1]"}))
        << run.out;
    EXPECT_NE(run.err.find("link_hop (repeat 1): not counted (its group never ran: it was on the counters for none "
                           "of its window)\n"),
              std::string::npos)
        << run.err;
}

// A fake link_hop that counts its runs in a file beside it and prints a
// whole report each time, with the watch's record written as the watch
// would: its L2 reads read 0 in the second run only, whose L2 miss ratio
// then has nothing to divide by.
const char varying_divisor[] = R"(#!/bin/sh
state=$(dirname "$0")/runs
n=$(($(cat "$state" 2>/dev/null || echo 0) + 1))
echo $n >"$state"
case $n in 1) reads=100 misses=10 ratio=0.100 pti=20.000 ;; 2) reads=0 misses=0 ratio=-1.000 pti=0.000 ;;
*) reads=100 misses=30 ratio=0.300 pti=20.000 ;; esac
printf 'Number of list elements: 32
Instructions:         5000
CPU cycles:           4000
'
printf 'L1 D-cache reads:     1000
L1 D-cache misses:    250
L2 cache reads:       %s
' $reads
printf 'L2 cache read misses: %s
Instructions per cycle:  1.250
L1 D-cache reads (PTI):  200.000
' $misses
printf 'L1 D-cache miss ratio:   0.250
L2 cache reads (PTI):    %s
L2 cache miss ratio:     %s
' $pti $ratio
k=0
for config in 0x8 0x11 0x4 0x3 0x50 0x52; do
    echo "window 1.1 counter $k type 4 config $config enabled 1000 running 1000 pid $$" >>"$PERF_WATCH_FILE"
    k=$((k + 1))
done
)";

// A divisor of 0 in one repeat of three: the ratio's median, minimum and
// maximum are of the two repeats that had one, and say so.
TEST(Runner, ARatioWithNothingToDivideByInOneRepeatIsLeftOut)
{
    std::string build = fake_build("runner_divisor_build", varying_divisor);
    symlink(SUITE_BUILD "/tools", (build + "/tools").c_str());
    RunnerRun run = run_runner({"run",
                                "--where",
                                "native",
                                "--repeats",
                                "3",
                                "--build",
                                build,
                                "--out",
                                fresh_folder("runner_divisor"),
                                "link_hop"});
    std::string provenance;
    EXPECT_EQ(csv_value(run.folder, "link_hop", "", "L2 cache miss ratio", "2", &provenance), "");
    EXPECT_EQ(provenance, "no_value");
    EXPECT_EQ(csv_value(run.folder, "link_hop", "", "L2 cache miss ratio", "3", &provenance), "0.3");
    EXPECT_EQ(provenance, "whole");
    for (const char *repeat : {"median", "min", "max"}) {
        const char *expected = std::string(repeat) == "median" ? "0.2" : std::string(repeat) == "min" ? "0.1" : "0.3";
        EXPECT_EQ(csv_value(run.folder, "link_hop", "", "L2 cache miss ratio", repeat), expected) << repeat;
    }
    EXPECT_EQ(
        table_row(run.folder, "link_hop", "L2 cache miss ratio"),
        (std::vector<std::string>{
            "0.2", "0.1", "0.3", "0.1414", "70.71%", "ratio", "2 of 3", "counted whole, computed from its counts"}))
        << run.out;
    json results = read_json(run.folder + "/results.json");
    for (const json &s : results["summary"])
        if (s["label"] == "L2 cache miss ratio") {
            EXPECT_EQ(s["repeats"], 2);
            EXPECT_EQ(s["repeats_by_provenance"], (json{{"whole", 2}, {"no_value", 1}}));
        }
}

// A watch that could not be loaded into the program (a junk file in its
// place), or a record of it that is damaged, is an error of the run: named,
// kept as its watch_error, every figure's times unknown, exit status 1.
struct WatchFaultCase {
    const char *name;
    const char *running;  // the second counter's running time; enabled is 1000
    bool junk_library;
    const char *error;  // how the watch_error begins
};

const WatchFaultCase watch_fault_cases[] = {
    {"JunkLibrary",
     "1000",
     true,
     "the watch library could not be loaded: ERROR: ld.so: object 'libperf_watch.so' from LD_PRELOAD cannot be "
     "preloaded"},
    {"RunningAboveEnabled", "2000", false, "line 2 of the watch's record: its running time is above its enabled time"},
};

class RunnerWatchFault : public testing::TestWithParam<WatchFaultCase> {};

TEST_P(RunnerWatchFault, IsAnErrorOfTheRun)
{
    const WatchFaultCase &c = GetParam();
    std::string script = std::string("#!/bin/sh\nprintf 'Number of list elements: 4\\nInstructions:   5000\\n"
                                     "CPU cycles:     4000\\n'\nk=0\nfor config in 0x8 0x11 0x4 0x3 0x50 0x52; do\n"
                                     "    running=1000; [ $k = 1 ] && running=") +
                         c.running +
                         "\n    echo \"window 1.1 counter $k type 4 config $config enabled 1000 running $running pid "
                         "$$\" >>\"$PERF_WATCH_FILE\"\n    k=$((k + 1))\ndone\n";
    std::string build = fake_build("runner_watch_fault_build", script.c_str());
    if (c.junk_library) {
        mkdir((build + "/tools").c_str(), 0755);
        std::ofstream(build + "/tools/libperf_watch.so") << "not a library\n";
    } else {
        symlink(SUITE_BUILD "/tools", (build + "/tools").c_str());
    }
    RunnerRun run = run_runner(fake_run(build, "runner_watch_fault", {"link_hop"}));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(std::string("suite_runner: link_hop (repeat 1): ") + c.error), std::string::npos) << run.err;
    json results = read_json(run.folder + "/results.json");
    ASSERT_EQ(results["runs"].size(), 1u);
    ASSERT_TRUE(results["runs"][0]["watch_error"].is_string()) << results["runs"][0];
    EXPECT_EQ(results["runs"][0]["watch_error"].get<std::string>().rfind(c.error, 0), 0u)
        << results["runs"][0]["watch_error"];
    ASSERT_FALSE(results["summary"].empty());
    for (const json &figure : results["summary"]) {
        if (figure["label"] == "Number of list elements") continue;
        EXPECT_EQ(figure["provenance"], "times_unknown") << figure["label"];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerWatchFault, testing::ValuesIn(watch_fault_cases), row_name<WatchFaultCase>);

// Bytes that are not UTF-8 in the results folder's name and in a
// program's argument: results.json is valid JSON with U+FFFD in their
// place, and the runner says so; the CSV keeps the bytes as given.
TEST(Runner, BytesThatAreNotUtf8AreReplacedInTheJson)
{
    std::string out = fresh_folder("runner_bytes") + "/caf\xe9";
    RunnerRun run = run_runner({"run", "--where", "stand-in", "--out", out, "link_hop", "64\xff"},
                               {{"PERF_STAND_IN_COUNTS", scripted_counts}});
    ASSERT_EQ(run.status, 0) << run.err;
    json results = read_json(run.folder + "/results.json");
    ASSERT_TRUE(results.is_object()) << run.err;
    EXPECT_EQ(results["runs"][0]["arguments"], "64\xef\xbf\xbd");
    EXPECT_NE(results["metadata"]["command"].get<std::string>().find("/caf\xef\xbf\xbd link_hop 64\xef\xbf\xbd"),
              std::string::npos)
        << results["metadata"]["command"];
    EXPECT_NE(
        run.err.find("suite_runner: bytes that are not UTF-8 replaced by U+FFFD in " + run.folder + "/results.json\n"),
        std::string::npos)
        << run.err;
    auto rows = csv_rows(run.folder + "/results.csv");
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(rows[1][1], "64\xff");
    EXPECT_NE(run.out.find("\nlink_hop 64\xff on the stand-in ("), std::string::npos) << run.out;
    EXPECT_NE(read_file(run.folder + "/summary.txt").find("\nlink_hop,64\xff,the stand-in ("), std::string::npos);
}

// A pre-flight check that fails, ended by a signal or with JSON that
// cannot be read, is said on standard error and in the metadata, while the
// programs run as before.
struct PreflightCase {
    const char *name;
    const char *check;              // the check of a fake build, a shell script
    std::vector<std::string> said;  // the runner's lines about it
    const char *error;              // the metadata's preflight_error: every failure, joined
};

void PrintTo(const PreflightCase &c, std::ostream *os)
{
    *os << c.name;
}

const PreflightCase preflight_cases[] = {
    {"Aborted",
     "#!/bin/sh\necho 'terminate called' >&2\nkill -ABRT $$\n",
     {"the pre-flight check failed: counter_check ended with exit status 134: terminate called",
      "the pre-flight check failed: counter_check --json ended with exit status 134: terminate called"},
     "counter_check ended with exit status 134: terminate called; counter_check --json ended with exit status 134: "
     "terminate called"},
    {"BadUsage",
     "#!/bin/sh\necho 'usage: counter_check [--json]' >&2\nexit 2\n",
     {"the pre-flight check failed: counter_check ended with exit status 2: usage: counter_check [--json]",
      "the pre-flight check failed: counter_check --json ended with exit status 2: usage: counter_check [--json]"},
     "counter_check ended with exit status 2: usage: counter_check [--json]; counter_check --json ended with exit "
     "status 2: usage: counter_check [--json]"},
    {"NoJson",
     "#!/bin/sh\n[ \"$1\" = --json ] || echo 'Machine'\nexit 1\n",
     {"the pre-flight check failed: counter_check --json wrote no JSON: preflight.json is empty"},
     "counter_check --json wrote no JSON: preflight.json is empty"},
    {"CutShort",
     "#!/bin/sh\necho '{\"machine\": {'\n",
     {"the pre-flight check failed: counter_check --json wrote JSON that cannot be read: preflight.json is not valid "
      "JSON"},
     "counter_check --json wrote JSON that cannot be read: preflight.json is not valid JSON"},
};

class RunnerPreflight : public testing::TestWithParam<PreflightCase> {};

TEST_P(RunnerPreflight, AFailedCheckIsSaidAndRecorded)
{
    const PreflightCase &c = GetParam();
    std::string build = fake_build("runner_preflight_build", "#!/bin/sh\necho 'Number of list elements: 4'\n");
    mkdir((build + "/tools").c_str(), 0755);
    std::string check = build + "/tools/counter_check";
    std::ofstream(check) << c.check;
    chmod(check.c_str(), 0755);
    RunnerRun run =
        run_runner({"run", "--where", "native", "--build", build, "--out", fresh_folder("runner_preflight")});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string &line : c.said)
        EXPECT_NE(run.err.find("\nsuite_runner: " + line + "\n"), std::string::npos) << run.err;
    json meta = read_json(run.folder + "/results.json")["metadata"];
    EXPECT_EQ(meta["preflight_error"], c.error);
    EXPECT_TRUE(meta["preflight"].is_null()) << meta["preflight"];
    EXPECT_NE(read_file(run.folder + "/summary.txt").find("\nlink_hop,,"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerPreflight, testing::ValuesIn(preflight_cases), row_name<PreflightCase>);

// A check that ran and said what it found leaves no error.
TEST(Runner, AReadyCheckLeavesNoPreflightError)
{
    RunnerRun run = run_runner({"run", "--where", "stand-in", "--out", fresh_folder("runner_check_ran"), "busy_sum"});
    EXPECT_EQ(run.status, 0) << run.err;
    json meta = read_json(run.folder + "/results.json")["metadata"];
    EXPECT_TRUE(meta.contains("preflight_error")) << meta;
    EXPECT_TRUE(meta["preflight_error"].is_null()) << meta["preflight_error"];
    EXPECT_TRUE(meta["preflight"].is_object());
    EXPECT_EQ(run.err.find("pre-flight check failed"), std::string::npos) << run.err;
}

// The check's verdicts are said before the first job starts, under the
// check's file; off the board no line calls its readings of 0 expected.
TEST(Runner, TheChecksVerdictsComeBeforeTheJobs)
{
    std::string build = fake_build("runner_verdicts_build", "#!/bin/sh\necho 'Number of list elements: 4'\n");
    mkdir((build + "/tools").c_str(), 0755);
    std::string check = build + "/tools/counter_check";
    std::ofstream(check) << "#!/bin/sh\n[ \"$1\" = --json ] || { echo Programs; exit 1; }\n"
                            "echo '{\"programs\": [{\"name\": \"link_hop\", \"ready\": false, \"verdict\": "
                            "\"link_hop: its native group will read 0 for L2 cache read: the PMU may not implement "
                            "them here\"}]}'\nexit 1\n";
    chmod(check.c_str(), 0755);
    RunnerRun run = run_runner(fake_run(build, "runner_verdicts", {}));
    EXPECT_EQ(run.status, 0) << run.err;
    size_t verdicts = run.err.find(
        "suite_runner: the pre-flight check's verdicts (preflight.txt):\nsuite_runner:   link_hop: its native group "
        "will read 0 for L2 cache read: the PMU may not implement them here\n");
    ASSERT_NE(verdicts, std::string::npos) << run.err;
    EXPECT_LT(verdicts, run.err.find("suite_runner: [1/1] link_hop")) << run.err;
    EXPECT_EQ(run.err.find("expected"), std::string::npos) << run.err;
}

// While a job runs, a heartbeat names it at the interval given, with the
// time it has taken and what is left: unknown without an earlier run of
// it, else from the earlier results folder beside this one.
TEST(Runner, AHeartbeatNamesTheRunningJobAndItsTimeLeft)
{
    std::string build = fake_build("runner_heartbeat_build", "#!/bin/sh\nsleep 1\necho 'Number of list elements: 4'\n");
    struct {
        bool planted;
        const char *left;
    } cases[] = {{false, "time left unknown \\(no earlier run of it\\)"},
                 {true, "about (9:5[0-9]|10:00) left \\(1 earlier run\\)"}};
    for (const auto &c : cases) {
        std::vector<std::string> args = fake_run(build, "runner_heartbeat", {"link_hop", "4"});
        const std::string &parent = args[6];
        if (c.planted) {
            mkdir((parent + "/2027-01-01_10-00-00").c_str(), 0755);
            std::ofstream(parent + "/2027-01-01_10-00-00/results.json")
                << json{{"metadata", {{"where", "native"}, {"model", {{"ran", false}}}, {"beside", nullptr}}},
                        {"runs", {{{"program", "link_hop"}, {"arguments", "4"}, {"status", 0}, {"seconds", 600}}}}};
        }
        RunnerRun run = run_runner(args, {{"SUITE_RUNNER_HEARTBEAT", "0.2"}});
        EXPECT_EQ(run.status, 0) << run.err;
        std::regex beat(std::string("suite_runner: link_hop 4 \\(repeat 1\\): running [0-9]+:[0-5][0-9], ") + c.left);
        size_t beats = 0;
        for (const std::string &line : lines_of(run.err)) beats += std::regex_match(line, beat);
        EXPECT_GE(beats, 1u) << run.err;
    }
}

// Off the board the runner boots no kernel of Debian's: the machine's facts
// hold the board's kernel keys, null, and no line tells one.
TEST(Runner, OffTheBoardNoKernelIsNamed)
{
    RunnerRun run = run_runner({"run", "--where", "stand-in", "--out", fresh_folder("runner_no_kernel"), "busy_sum"});
    EXPECT_EQ(run.status, 0) << run.err;
    json meta = read_json(run.folder + "/results.json")["metadata"];
    for (const char *key : {"kernel_package", "kernel_version", "kernel_sha256"}) {
        ASSERT_TRUE(meta.contains(key)) << key;
        EXPECT_TRUE(meta[key].is_null()) << key << ": " << meta[key];
    }
    EXPECT_FALSE(meta.contains("boards")) << meta["boards"];
    EXPECT_EQ(run.err.find(" board boots "), std::string::npos) << run.err;
}

// Without --where, a machine whose kernel offers no hardware counters
// runs the programs on the board; with no Arm build for the board they
// run here all the same, as standard error says, and --where native asks
// for here without a word.
TEST(Runner, WithoutCountersOrAnArmBuildTheProgramsRunHere)
{
    std::string device;
    if (runner_has_counters(runner_pmu_devices, device))
        GTEST_SKIP() << "this machine's kernel offers hardware counters (" << device << "): the runner counts here";
    const std::string no_arm = fresh_folder("runner_no_arm");
    const struct {
        std::vector<std::string> where;
        bool said;
    } cases[] = {{{}, true}, {{"--where", "native"}, false}};
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.where.begin(), c.where.end());
        args.insert(args.end(), {"--arm-build", no_arm, "--out", fresh_folder("runner_here"), "busy_sum"});
        RunnerRun run = run_runner(args);
        EXPECT_EQ(read_json(run.folder + "/results.json")["metadata"]["where"], "native") << run.err;
        EXPECT_EQ(run.err.find("suite_runner: this machine's kernel offers no hardware counters (no PMU under "
                               "/sys/bus/event_source/devices), and no Arm build is known for the emulated board "
                               "(--arm-build DIR): the programs run here all the same\n") != std::string::npos,
                  c.said)
            << run.err;
    }
}

// A build whose link_hop prints a line no format knows: the runner names
// it and fails, keeping the output.
TEST(Runner, AnUnknownLineIsAnErrorThatNamesIt)
{
    std::string build =
        fake_build("runner_fake_build", "#!/bin/sh\necho 'Number of list elements: 4'\necho 'Hops per second: 12'\n");
    std::string out = fresh_folder("runner_unknown");
    RunnerRun run = run_runner({"run", "--where", "native", "--build", build, "--out", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("link_hop (repeat 1): its report cannot be read: line 2 is in no known format: \"Hops "
                           "per second: 12\""),
              std::string::npos)
        << run.err;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["runs"][0]["parse_error"], "line 2 is in no known format: \"Hops per second: 12\"");
    EXPECT_TRUE(results["figures"].empty());
}

// Reports whose every line is in a format but whose figures cannot all be
// true: a figure printed again, a count below 0, a ratio its counts do not
// give. The runner names the line, keeps no figure and fails.
struct DamagedReportCase {
    const char *name;
    const char *ipc;    // the generic instruction report's ratio of its counts
    const char *after;  // the lines after the report
    const char *error;
};

void PrintTo(const DamagedReportCase &c, std::ostream *os)
{
    *os << c.name;
}

const DamagedReportCase damaged_report_cases[] = {
    {"CountsAppendedAgain",
     "1.000",
     "Instructions:   100\n",
     "line 12 repeats the figure of line 1, \"Instructions\": \"Instructions:   100\""},
    {"NegativeIpc",
     "-1.000",
     "",
     "line 7's ratio disagrees with its counts, which give 1.000 (lines 1 and 2): \"Instructions per cycle:  "
     "-1.000\""},
    {"NegativeCount", "1.000", "L2 cache misses:   -3\n", "line 12's count is below 0: \"L2 cache misses:   -3\""},
};

class RunnerDamagedReport : public testing::TestWithParam<DamagedReportCase> {};

TEST_P(RunnerDamagedReport, IsAnErrorThatNamesTheLine)
{
    const DamagedReportCase &c = GetParam();
    std::string report = "Instructions:   838860890\nCPU cycles:     838860890\nBranches:       0\n"
                         "Branch misses:  0\nI-cache reads:  0\nI-cache misses: 0\nInstructions per cycle:  " +
                         std::string(c.ipc) +
                         "\nBranches per 1000 (PTI): 0.000\nBranch mispredict ratio: -1.000\n"
                         "L1 I-cache reads (PTI):  0.000\nL1 I-cache miss ratio:   -1.000\n" +
                         c.after;
    std::string build = fake_build("runner_damaged_build", ("#!/bin/sh\nprintf '" + report + "'\n").c_str());
    RunnerRun run = run_runner({"run", "--where", "native", "--build", build, "--out", fresh_folder("runner_damaged")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("link_hop (repeat 1): its report cannot be read: " + std::string(c.error)),
              std::string::npos)
        << run.err;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["runs"][0]["parse_error"], c.error);
    EXPECT_TRUE(results["figures"].empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerDamagedReport, testing::ValuesIn(damaged_report_cases),
                         row_name<DamagedReportCase>);

TEST(Runner, ASweepOfLinkHopGivesItsPointsAndPlot)
{
    std::string out = fresh_folder("runner_sweep"), bin = fresh_folder("runner_sweep_bin"), why;
    ASSERT_TRUE(make_recording_gnuplot(bin, bin + "/scripts", why)) << why;
    const char *path = getenv("PATH");
    RunnerRun run = run_runner({"sweep", "--where", "stand-in", "--max-bytes", "1024", "--out", out, "link_hop"},
                               {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PATH", bin + ":" + (path ? path : "")}});
    ASSERT_EQ(run.status, 0) << run.err;
    // The curve named by the program and where its points ran.
    std::string scripts = read_file(bin + "/scripts");
    EXPECT_NE(scripts.find(" title 'link_hop on the stand-in (Linux "), std::string::npos) << scripts;
    auto rows = csv_rows(run.folder + "/sweep.csv");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"program",
                                        "argument",
                                        "size_bytes",
                                        "time_per_load_ns",
                                        "time_per_load_ns_provenance",
                                        "cycles_per_load",
                                        "cycles_per_load_provenance",
                                        "l1_miss_ratio",
                                        "l1_miss_ratio_provenance",
                                        "l2_miss_ratio",
                                        "l2_miss_ratio_provenance",
                                        "share"}));
    const char *sizes[] = {"256", "512", "1024"};
    const char *arguments[] = {"4", "8", "16"};
    for (size_t i = 0; i < 3; i++) {
        const auto &row = rows[i + 1];
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[1], arguments[i]);
        EXPECT_EQ(row[2], sizes[i]);
        EXPECT_GT(strtod(row[3].c_str(), nullptr), 0) << row[3];
        // Scripted: 4e9 cycles over 2^28 loads; a quarter of L1 reads
        // missed; each counted over its whole window.
        EXPECT_EQ(
            std::vector<std::string>(row.begin() + 4, row.end()),
            (std::vector<std::string>{"whole", "14.9012", "whole", "0.2500", "whole", "0.0500", "whole", "1.0000"}));
    }
    for (const char *plot : {"/sweep.png", "/sweep_miss.png"}) expect_png_of_size(run.folder + plot, 900, 560);
    EXPECT_NE(run.out.find("sweep: " + run.folder + "/sweep.csv, " + run.folder + "/sweep.png, " + run.folder +
                           "/sweep_miss.png\n"),
              std::string::npos)
        << run.out;
    json sweep = read_json(run.folder + "/results.json")["sweep"];
    EXPECT_EQ(sweep["program"], "link_hop");
    EXPECT_EQ(sweep["points"].size(), 3u);
}

// A sweep whose gnuplot is missing or fails: its points are written either
// way; no gnuplot on PATH is a warning that says how to get one, and a
// gnuplot that ran and failed fails the sweep.
struct SweepGnuplotCase {
    const char *name;
    const char *gnuplot;  // the body of a shell script on PATH as gnuplot; null for none
    int status;
    const char *said;  // a line of the runner's standard error
};

class RunnerSweepGnuplot : public testing::TestWithParam<SweepGnuplotCase> {};

TEST_P(RunnerSweepGnuplot, WritesThePointsAndSaysWhatDrewNothing)
{
    const SweepGnuplotCase &c = GetParam();
    std::string bin = fresh_folder("runner_sweep_gnuplot_bin");
    if (c.gnuplot) {
        std::ofstream(bin + "/gnuplot") << "#!/bin/sh\n" << c.gnuplot;
        ASSERT_EQ(chmod((bin + "/gnuplot").c_str(), 0755), 0);
    }
    RunnerRun run = run_runner({"sweep",
                                "--where",
                                "stand-in",
                                "--max-bytes",
                                "1024",
                                "--out",
                                fresh_folder("runner_sweep_gnuplot"),
                                "link_hop"},
                               {{"PERF_STAND_IN_COUNTS", scripted_counts}, {"PATH", bin}});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(std::string("\nsuite_runner: ") + c.said + "\n"), std::string::npos) << run.err;
    auto rows = csv_rows(run.folder + "/sweep.csv");
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 1; i < rows.size(); i++) EXPECT_GT(strtod(rows[i][3].c_str(), nullptr), 0) << rows[i][3];
    EXPECT_EQ(read_json(run.folder + "/results.json")["sweep"]["points"].size(), 3u);
    for (const char *plot : {"/sweep.png", "/sweep_miss.png"})
        EXPECT_FALSE(std::filesystem::exists(run.folder + plot)) << plot;
    EXPECT_NE(run.out.find("\nsweep: " + run.folder + "/sweep.csv\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerSweepGnuplot,
    testing::Values(SweepGnuplotCase{"Missing",
                                     nullptr,
                                     0,
                                     "warning: the sweep drew no pictures: no gnuplot is on PATH (Debian's "
                                     "gnuplot-nox provides it: sudo apt-get install gnuplot-nox); its points are in "
                                     "sweep.csv"},
                    SweepGnuplotCase{"Fails",
                                     "while read -r line; do :; done\necho 'no terminal' >&2\nexit 3\n",
                                     1,
                                     "the time-per-load picture: gnuplot exited with status 3: no terminal"}),
    row_name<SweepGnuplotCase>);

// A native sweep's time per load, from a fake build whose check saw the
// machine given: marked under the title as maybe QEMU's clock on QEMU's
// virt board, as it is elsewhere. The script is gnuplot's as recorded.
struct SweepMachineCase {
    const char *name;
    const char *virtualisation;  // the check's machine line
    const char *title;           // sweep.png's, as gnuplot reads it
};

class RunnerSweepMachine : public testing::TestWithParam<SweepMachineCase> {};

TEST_P(RunnerSweepMachine, MarksTheTimeOfQemusVirtBoard)
{
    const SweepMachineCase &c = GetParam();
    std::string build = fake_build("runner_sweep_machine_build",
                                   "#!/bin/sh\nprintf 'Number of list elements: %s\\nSize of CacheLine:  64\\n"
                                   "Number of iterations:    1000\\nClock() time:     0.250 sec (0.000001 "
                                   "resolution)\\n' \"$1\"\n");
    mkdir((build + "/tools").c_str(), 0755);
    std::string check = build + "/tools/counter_check";
    json machine = {{"machine", {{"processor", "ARM Cortex-A72"}, {"virtualisation", c.virtualisation}}},
                    {"programs", json::array()}};
    std::ofstream(check) << "#!/bin/sh\n[ \"$1\" = --json ] || { echo Machine; exit 0; }\ncat <<'EOF'\n"
                         << machine.dump() << "\nEOF\n";
    chmod(check.c_str(), 0755);
    std::string bin = fresh_folder("runner_sweep_machine_bin"), why;
    ASSERT_TRUE(make_recording_gnuplot(bin, bin + "/scripts", why)) << why;
    const char *path = getenv("PATH");
    RunnerRun run = run_runner({"sweep",
                                "--where",
                                "native",
                                "--build",
                                build,
                                "--max-bytes",
                                "1024",
                                "--out",
                                fresh_folder("runner_sweep_machine"),
                                "link_hop"},
                               {{"PATH", bin + ":" + (path ? path : "")}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_json(run.folder + "/results.json")["metadata"]["virtualisation"], c.virtualisation);
    std::string scripts = read_file(bin + "/scripts");
    EXPECT_NE(scripts.find(std::string("\nset title ") + c.title + "\n"), std::string::npos) << scripts;
    EXPECT_NE(scripts.find("\nset ylabel 'Time per load (ns)'\n"), std::string::npos) << scripts;
    // 0.25 s over 4 records times 1000 passes.
    EXPECT_NE(scripts.find("\n$sweep0 << EOD\n256 62500 NaN\n"), std::string::npos) << scripts;
    expect_png_of_size(run.folder + "/sweep.png", 900, 560);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerSweepMachine,
    testing::Values(SweepMachineCase{"VirtBoard",
                                     "QEMU's virt board (device tree \"linux,dummy-virt\"): an emulated or virtual "
                                     "machine",
                                     "'link_hop on ARM Cortex-A72 (its counters)' . \"\\n\" . 'QEMU''s virt board, "
                                     "emulated or virtual: its clock may be QEMU''s, not a Cortex-A72''s timing'"},
                    SweepMachineCase{
                        "OtherMachine", "none that can be told", "'link_hop on ARM Cortex-A72 (its counters)'"}),
    row_name<SweepMachineCase>);

// The programs that did not complete, each in one line at the end of the
// runner's standard output: a group the kernel refused, with the counter
// library's two lines joined, beside a program that completed; another
// exit status with its standard error; a program that cannot be run.
struct IncompleteCase {
    const char *name;
    const char *script;  // link_hop of a fake build; nullptr for the real build
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char *line;
};

void PrintTo(const IncompleteCase &c, std::ostream *os)
{
    *os << c.name;
}

const IncompleteCase incomplete_cases[] = {
    {"RefusedLeader",
     nullptr,
     {"grid_generic", "--", "busy_sum"},
     {{"PERF_STAND_IN_REFUSE", "#1=ENOENT"}},
     "grid_generic could not open its counters: peAddLeader: No such file or directory; Error opening leader 1 "
     "(instructions, 0:0x1)"},
    // The config the library prints is hexadecimal: event 11 is 0x11.
    {"RefusedLeaderByItsSelector",
     nullptr,
     {"flip_branch"},
     {{"PERF_STAND_IN_REFUSE", "4:0x8=ENOENT"}},
     "flip_branch could not open its counters: peAddLeader: No such file or directory; Error opening leader 8 "
     "(instructions retired, 4:0x8)"},
    {"RefusedMember",
     nullptr,
     {"link_hop"},
     {{"PERF_STAND_IN_REFUSE", "4:0x11=EINVAL"}},
     "link_hop could not open its counters: peAddEvent: Invalid argument; Error opening event 11 (CPU cycles, "
     "4:0x11)"},
    // Its instruction group, opened after its data access group, is where it stops.
    {"RefusedInTheSecondGroup",
     nullptr,
     {"grid_generic"},
     {{"PERF_STAND_IN_REFUSE", "0:0x5=ENOENT"}},
     "grid_generic could not open its counters: peAddEvent: No such file or directory; Error opening event 5 (branch "
     "misses, 0:0x5)"},
    // Three of grid_generic's members have config 2: the one the check
    // found refused is told.
    {"RefusedMemberOfSeveral",
     nullptr,
     {"grid_generic"},
     {{"PERF_STAND_IN_REFUSE", "1:0x2=ENOENT"}},
     "grid_generic could not open its counters: peAddEvent: No such file or directory; Error opening event 2 (page "
     "faults, 1:0x2: the one of 3 events of config 2 in its groups that the pre-flight check found refused)"},
    // Its second open is page faults; the check's, in the instruction
    // group it opens first, is cycles: nothing tells which of the three.
    {"RefusedMemberOfSeveralTheCheckOpened",
     nullptr,
     {"grid_generic"},
     {{"PERF_STAND_IN_REFUSE", "#2=ENOENT"}},
     "grid_generic could not open its counters: peAddEvent: No such file or directory; Error opening event 2 (page "
     "faults, 1:0x2 or L1 D-cache refs, 0:0x2 or L2 cache read, 3:0x2: the line does not tell which)"},
    // A fake build has no check to tell its program's recipes: the line stays as it is.
    {"RefusedWithoutTheCheck",
     "#!/bin/sh\necho 'peAddLeader: No such file or directory' >&2\necho 'Error opening leader 8' >&2\nexit 1\n",
     {},
     {},
     "link_hop could not open its counters: peAddLeader: No such file or directory; Error opening leader 8"},
    {"OtherStatus",
     "#!/bin/sh\necho 'first; half' >&2\necho second >&2\nexit 3\n",
     {},
     {},
     "link_hop ended with exit status 3: first;  half; second"},
    {"OpeningLineWithAnotherStatus",
     "#!/bin/sh\necho 'Error opening leader 8' >&2\nexit 2\n",
     {},
     {},
     "link_hop ended with exit status 2: Error opening leader 8"},
    {"Silent", "#!/bin/sh\nexit 1\n", {}, {}, "link_hop ended with exit status 1: no message"},
    {"PrintsNoReport", "#!/bin/sh\nexit 0\n", {}, {}, "link_hop printed no report"},
    {"CannotRun",
     nullptr,
     {},
     {},
     "link_hop ended with exit status 127: suite_runner: cannot run BUILD/programs/link_hop: Permission denied"},
};

class RunnerIncomplete : public testing::TestWithParam<IncompleteCase> {};

TEST_P(RunnerIncomplete, AreListedOneLineEach)
{
    const IncompleteCase &c = GetParam();
    // A fake build runs here without the stand-in, which it does not hold.
    bool fake = c.script || c.args.empty();
    std::string build = fake ? fake_build("runner_incomplete_build", c.script) : SUITE_BUILD;
    std::vector<std::string> args = {
        "run", "--where", fake ? "native" : "stand-in", "--build", build, "--out", fresh_folder("runner_incomplete")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunnerRun run = run_runner(args, c.env);
    EXPECT_EQ(run.status, 1) << run.err;
    std::string line = c.line;
    size_t at = line.find("BUILD");
    if (at != std::string::npos) line.replace(at, 5, build);
    std::string end = "\nPrograms that did not complete:\n  " + line + "\nresults: " + run.folder + "\n";
    ASSERT_GE(run.out.size(), end.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerIncomplete, testing::ValuesIn(incomplete_cases), row_name<IncompleteCase>);

// Every program completed: no list.
TEST(Runner, NoListWhenEveryProgramCompleted)
{
    RunnerRun run = run_runner({"run", "--where", "stand-in", "--out", fresh_folder("runner_complete"), "busy_sum"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Programs that did not complete"), std::string::npos) << run.out;
}

// --help anywhere among a command's options, also where an option's value
// or a program's argument would be: that command's usage line on standard
// output, then a blank line and what the command does, with its exit
// status; the same help wherever --help is, and nothing run.
TEST(Runner, HelpAfterACommandPrintsItsUsage)
{
    const char run_usage[] = "usage: suite_runner run [--where ";
    const char sweep_usage[] = "usage: suite_runner sweep [--where ";
    const char compare_usage[] = "usage: suite_runner compare [--plot FILE.png] DIR_A DIR_B\n";
    const struct {
        std::vector<std::string> args;
        const char *usage;
    } cases[] = {
        {{"run", "--help"}, run_usage},
        {{"run", "--where", "stand-in", "--help"}, run_usage},
        {{"run", "--help", "--bogus"}, run_usage},
        {{"run", "--out", "--help"}, run_usage},
        {{"run", "--cpu", "--help", "link_hop"}, run_usage},
        {{"run", "link_hop", "32", "--help"}, run_usage},
        {{"sweep", "--help"}, sweep_usage},
        {{"sweep", "--max-bytes", "--help", "link_hop"}, sweep_usage},
        {{"sweep", "link_hop", "--help"}, sweep_usage},
        {{"compare", "--help"}, compare_usage},
        {{"compare", "--plot", "--help", "a", "b"}, compare_usage},
        {{"compare", "a", "b", "--help"}, compare_usage},
    };
    std::map<std::string, std::string> helps;
    for (const auto &c : cases) {
        std::string words;
        for (const std::string &arg : c.args) words += " " + arg;
        RunnerRun run = run_runner(c.args);
        EXPECT_EQ(run.status, 0) << words << ": " << run.err;
        EXPECT_EQ(run.out.compare(0, strlen(c.usage), c.usage), 0) << words << ": " << run.out;
        size_t blank = run.out.find("\n\n");
        EXPECT_EQ(std::count(run.out.begin(), run.out.begin() + std::min(blank, run.out.size()), '\n'), 0)
            << words << ": " << run.out;
        EXPECT_NE(run.out.find("\nExit status: 0 when "), std::string::npos) << words << ": " << run.out;
        EXPECT_EQ(run.err, "") << words;
        EXPECT_EQ(run.folder, "") << words;
        auto kept = helps.emplace(c.args[0], run.out);
        EXPECT_EQ(run.out, kept.first->second) << words;
    }
    EXPECT_EQ(helps.size(), 3u);
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *usage;         // the usage line expected on standard error
    const char *message = "";  // what standard error says before it
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

const UsageCase usage_cases[] = {
    {"NoCommand", {}, "usage: suite_runner run "},
    {"UnknownCommand", {"walk"}, "usage: suite_runner run "},
    {"UnknownPlace", {"run", "--where", "moon"}, "usage: suite_runner run "},
    {"NoRepeats", {"run", "--repeats", "0"}, "usage: suite_runner run "},
    {"RepeatsNoNumber", {"run", "--repeats", "3x"}, "usage: suite_runner run "},
    {"OptionWithoutValue", {"run", "--out"}, "usage: suite_runner run "},
    {"UnknownOption", {"run", "--bogus", "link_hop"}, "usage: suite_runner run "},
    {"SweepUnknownOption", {"sweep", "--plot", "x", "link_hop"}, "usage: suite_runner sweep "},
    {"NotAProgram", {"run", "no_such_program"}, "usage: suite_runner run "},
    {"MaxBytesForARun", {"run", "--max-bytes", "1024"}, "usage: suite_runner run "},
    {"JobsHere", {"run", "--where", "native", "--jobs", "4", "link_hop"}, "usage: suite_runner run "},
    {"BesideHere", {"run", "--where", "native", "--beside", "busy_sum 1", "link_hop"}, "usage: suite_runner run "},
    {"UnderHere", {"run", "--where", "native", "--under", "busy_sum", "link_hop"}, "usage: suite_runner run "},
    {"UnderNothing", {"run", "--where", "board", "--under", " x", "link_hop"}, "usage: suite_runner run "},
    {"BoardCpuHere",
     {"run", "--where", "native", "--board-cpu", "cortex-a72", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --board-cpu names the board's processors: it needs --where board\n"},
    {"BoardCpuUnknown",
     {"run", "--where", "board", "--board-cpu", "cortex-a72,cortex-a9", "link_hop"},
     "usage: suite_runner run ",
     "not a processor of the board (cortex-a15, cortex-a7 or cortex-a72): \"cortex-a9\""},
    // The model runs inside the board's emulator alone.
    {"ModelHere",
     {"run", "--where", "stand-in", "--model", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --model counts each window with the Cortex-A72 model inside the emulated board: it needs "
     "--where board\n"},
    {"SweepModelHere",
     {"sweep", "--where", "native", "--model", "link_hop"},
     "usage: suite_runner sweep ",
     "suite_runner: --model counts each window with the Cortex-A72 model inside the emulated board: it needs "
     "--where board\n"},
    {"ModelL2Here",
     {"run", "--where", "native", "--model-l2", "2097152", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --model-l2 sets the L2 size of the Cortex-A72 model inside the emulated board: it needs --where "
     "board\n"},
    {"ModelPrefetchHere",
     {"run", "--where", "native", "--model-prefetch", "off", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --model-prefetch turns the prefetcher of the Cortex-A72 model inside the emulated board on or "
     "off: it needs --where board\n"},
    {"JobsHereAfterOthers",
     {"run", "--where", "stand-in", "--repeats", "2", "--jobs", "2", "--beside", "busy_sum", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --jobs runs boards side by side: it needs --where board\n"},
    {"ModelL2WithoutModel",
     {"run", "--where", "board", "--model-l2", "2097152", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --model-l2 sets the model's L2 size: it needs --model\n"},
    {"ModelPrefetchWithoutModel",
     {"run", "--where", "board", "--model-prefetch", "off", "link_hop"},
     "usage: suite_runner run ",
     "suite_runner: --model-prefetch turns the model's prefetcher on or off: it needs --model\n"},
    {"ModelPrefetchNeitherOnNorOff",
     {"run", "--where", "board", "--model", "--model-prefetch", "1", "link_hop"},
     "usage: suite_runner run ",
     "not on or off: 1"},
    {"ModelL2NoSize",
     {"run", "--where", "board", "--model", "--model-l2", "2MiB", "link_hop"},
     "usage: suite_runner run ",
     "not a size in bytes from 1 to 4294967295: 2MiB"},
    {"ModelL2NotWholeSets",
     {"run", "--where", "board", "--model", "--model-l2", "1048577", "link_hop"},
     "usage: suite_runner run ",
     "--model-l2 1048577: the model cannot have an L2 of 1048577 bytes: a cache's size is not a whole number of "
     "lines in each way"},
    // A program of one's own is given by a path, one this user can run.
    {"NotOfTheSuite",
     {"run", "no_such_program"},
     "usage: suite_runner run ",
     "not a program of the suite: no_such_program (a program of your own is given by a path, as "
     "./no_such_program)"},
    {"PathNotRunnable", {"run", "/nonexistent/program"}, "usage: suite_runner run ", "not a program that can be run: "},
    {"EventsEmpty", {"run", "--events", "", "/bin/true"}, "usage: suite_runner run ", "--events names no event"},
    // On the board a program counted whole runs under the launcher.
    {"UnderAProgramCountedWhole",
     {"run", "--where", "board", "--under", "perf stat", "/bin/true"},
     "usage: suite_runner run ",
     "/bin/true is counted whole, under the launcher whole_count: --under cannot put another program under it"},
    {"SweepOfBusySum", {"sweep", "busy_sum"}, "usage: suite_runner sweep "},
    {"SweepOfNothing", {"sweep"}, "usage: suite_runner sweep "},
    {"SweepOfTwo", {"sweep", "link_hop", "stride_scan"}, "usage: suite_runner sweep "},
    {"SweepWithoutPoints", {"sweep", "--max-bytes", "100", "link_hop"}, "usage: suite_runner sweep "},
    {"CompareOfOne", {"compare", "/tmp"}, "usage: suite_runner compare "},
    // An empty folder would put the results at the file system's root.
    {"EmptyOut", {"run", "--out", "", "busy_sum"}, "usage: suite_runner run ", "suite_runner: --out names no folder\n"},
    {"EmptyBuild", {"run", "--build", "", "busy_sum"}, "usage: suite_runner run ", "--build names no folder\n"},
    // The runner's own options after the programs are surely meant for it.
    {"OptionAfterThePrograms",
     {"run", "link_hop", "32", "--repeats", "3"},
     "usage: suite_runner run ",
     "suite_runner: --repeats comes after the programs: the runner's options go before them"},
    {"OptionAfterTheSweptProgram",
     {"sweep", "link_hop", "--max-bytes", "1024"},
     "usage: suite_runner sweep ",
     "suite_runner: --max-bytes comes after the programs: the runner's options go before them"},
};

class RunnerUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(RunnerUsage, ExitsTwoWithTheUsageLine)
{
    std::string out = fresh_folder("runner_usage");
    std::vector<std::string> args = GetParam().args;
    RunnerRun run = run_runner(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().usage), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerUsage, testing::ValuesIn(usage_cases), row_name<UsageCase>);

// Programs given by their paths: one that prints no report of its own
// (a shell) is counted whole by the launcher, its output kept as it is;
// the suite's link_hop by its path prints its reports, read as ever.
TEST(Runner, ProgramsGivenByTheirPathsAreCounted)
{
    std::string out = fresh_folder("runner_paths"), link_hop = SUITE_BUILD "/programs/link_hop";
    std::map<std::string, std::string> env = {
        {"PERF_STAND_IN_COUNTS", std::string(scripted_counts) + ",0:1=7000,0:0=9000"},
        {"PERF_STAND_IN_SCHEDULE", "0:0=50"}};
    RunnerRun run = run_runner(
        {"run", "--where", "stand-in", "--out", out, "/bin/sh", "-c", "echo its own words", "--", link_hop, "64"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string provenance;
    EXPECT_EQ(csv_value(run.folder, "/bin/sh", "whole process (whole_count)", "instructions", "1", &provenance),
              "7000");
    EXPECT_EQ(provenance, "whole");
    EXPECT_EQ(csv_value(run.folder, "/bin/sh", "whole process (whole_count)", "cpu cycles", "1", &provenance), "4500");
    EXPECT_EQ(provenance, "shared");
    EXPECT_EQ(read_file(run.folder + "/_bin_sh.-c_echo_its_own_words.1.stdout"), "its own words\n");
    EXPECT_EQ(csv_value(run.folder, link_hop, "", "Instructions", "1", &provenance), "5000000000");
    EXPECT_EQ(provenance, "whole");
    EXPECT_EQ(csv_value(run.folder, link_hop, "whole process (whole_count)", "cpu cycles", "1"), "");

    // --events chooses the events of a program counted whole, and leaves
    // one that counts its own windows as it is, saying so.
    RunnerRun chosen = run_runner(
        {"run", "--where", "stand-in", "--events", "0:0", "--out", out, "/bin/sh", "-c", ":", "--", link_hop, "64"},
        env);
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(csv_value(chosen.folder, "/bin/sh", "whole process (whole_count)", "cpu cycles", "1", &provenance),
              "4500");
    EXPECT_EQ(provenance, "shared");
    EXPECT_EQ(csv_value(chosen.folder, "/bin/sh", "whole process (whole_count)", "instructions", "1"), "");
    EXPECT_EQ(csv_value(chosen.folder, link_hop, "", "Instructions", "1"), "5000000000");
    EXPECT_EQ(csv_value(chosen.folder, link_hop, "whole process (whole_count)", "cpu cycles", "1"), "");
    EXPECT_NE(chosen.err.find("suite_runner: " + link_hop +
                              " counts its own windows with the libraries: --events is "
                              "not for it"),
              std::string::npos)
        << chosen.err;
}

// A fake link_hop that counts its runs in a file beside it and prints the
// run's number as its list's size: which run each file came from.
const char numbered_runs[] = R"(#!/bin/sh
state=$(dirname "$0")/runs
n=$(($(cat "$state" 2>/dev/null || echo 0) + 1))
echo $n >"$state"
echo "Number of list elements: $n"
)";

// The same program and arguments twice, and arguments that become the same
// file names once blanks and slashes are underscores: every job keeps its
// own files, numbered where they would collide, and the summary pools the
// runs of one program and arguments and says so.
TEST(Runner, EveryJobKeepsItsOwnFiles)
{
    std::string build = fake_build("runner_stems_build", numbered_runs);
    RunnerRun run = run_runner(fake_run(build,
                                        "runner_stems",
                                        {"--repeats",
                                         "2",
                                         "link_hop",
                                         "32",
                                         "--",
                                         "link_hop",
                                         "32",
                                         "--",
                                         "link_hop",
                                         "32 4",
                                         "--",
                                         "link_hop",
                                         "32_4",
                                         "--",
                                         "link_hop",
                                         "32-2"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const char *arguments[] = {"32", "32", "32 4", "32_4", "32-2"};
    const char *stems[] = {"link_hop.32", "link_hop.32-2", "link_hop.32_4", "link_hop.32_4-2", "link_hop.32-2-2"};
    json runs = read_json(run.folder + "/results.json")["runs"];
    ASSERT_EQ(runs.size(), 10u);
    for (size_t n = 0; n < runs.size(); n++) {
        std::string stem = std::string(stems[n % 5]) + "." + std::to_string(n / 5 + 1);
        EXPECT_EQ(runs[n]["arguments"], arguments[n % 5]) << n;
        EXPECT_EQ(runs[n]["stdout"], stem + ".stdout") << n;
        EXPECT_EQ(read_file(run.folder + "/" + stem + ".stdout"),
                  "Number of list elements: " + std::to_string(n + 1) + "\n")
            << stem;
        EXPECT_EQ(read_file(run.folder + "/" + stem + ".status"), "0\n") << stem;
    }
    // link_hop 32 ran twice a repeat: four runs, 1, 2, 6 and 7.
    EXPECT_EQ(table_row(run.folder, "link_hop 32", "Number of list elements"),
              (std::vector<std::string>{"4", "1", "7", "2.944", "73.60%", "records", "4", "as printed"}))
        << run.out;
    EXPECT_NE(read_file(run.folder + "/summary.txt")
                  .find("Summary over 2 repeats, with link_hop 32 listed 2 times (its runs pooled): "),
              std::string::npos);
    EXPECT_NE(run.out.find("Summary over 2 repeats, with link_hop 32 listed 2 times (its runs pooled), medians; "),
              std::string::npos)
        << run.out;
    json results = read_json(run.folder + "/results.json");
    for (const json &s : results["summary"])
        if (s["arguments"] == "32") {
            EXPECT_EQ(s["repeats"], 4) << s;
        }
}

// Words that begin with - but are none of the runner's options are the
// programs' own arguments, and after a -- that ends the runner's options
// even one of its options is.
TEST(Runner, ArgumentsThatLookLikeOptionsReachTheProgram)
{
    std::string build =
        fake_build("runner_dash_build", "#!/bin/sh\necho 'Number of list elements: 4'\necho \"$@\" >&2\n");
    RunnerRun run = run_runner(fake_run(build, "runner_dash", {"link_hop", "-5", "--", "link_hop", "--bogus"}));
    ASSERT_EQ(run.status, 0) << run.err;
    json runs = read_json(run.folder + "/results.json")["runs"];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["arguments"], "-5");
    EXPECT_EQ(runs[1]["arguments"], "--bogus");
    RunnerRun literal = run_runner(fake_run(build, "runner_dash", {"--", "link_hop", "--repeats", "3"}));
    ASSERT_EQ(literal.status, 0) << literal.err;
    runs = read_json(literal.folder + "/results.json")["runs"];
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["arguments"], "--repeats 3");
    EXPECT_EQ(read_file(literal.folder + "/" + runs[0]["stderr"].get<std::string>()), "--repeats 3\n");
}

// A fake link_hop whose first run completes and whose second starts a
// child of its own and waits, having said which processes they are.
const char second_run_waits[] = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(($(cat "$dir/runs" 2>/dev/null || echo 0) + 1))
echo $n >"$dir/runs"
echo "Number of list elements: $n"
[ $n = 1 ] && exit 0
sleep 120 &
echo $$ $! >"$dir/started.new"
mv "$dir/started.new" "$dir/started"
wait
)";

// Whether a process has ended: gone, or a zombie left to its parent.
bool process_ended(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X');
}

// Waits, a while at most, for a file a program writes to appear.
std::string wait_for_file(const std::string &path)
{
    for (int tries = 0; tries < 600; tries++) {
        std::string text = read_file(path);
        if (!text.empty()) return text;
        usleep(100 * 1000);
    }
    return "";
}

class RunnerInterrupted : public testing::TestWithParam<int> {};

// The runner interrupted while a program runs: the signal passed on to the
// program and what it started, waited for; what was measured written with
// the folder marked incomplete and why; exit status 128 + the signal; and
// compare naming the folder incomplete while it compares it.
TEST_P(RunnerInterrupted, EndsItsProgramAndMarksTheFolder)
{
    const int signal = GetParam();
    const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    std::string build = fake_build("runner_interrupted_build", second_run_waits);
    RunnerChild child = start_runner(fake_run(build, "runner_interrupted", {"--repeats", "3", "link_hop"}));
    std::istringstream started(wait_for_file(build + "/programs/started"));
    pid_t program = 0, its_child = 0;
    started >> program >> its_child;
    ASSERT_GT(its_child, 0) << "the second run never started";
    kill(child.pid, signal);
    RunnerRun run = wait_runner(child);
    bool program_gone = kill(program, 0) != 0 && errno == ESRCH;
    bool child_ended = false;
    for (int tries = 0; tries < 100 && !child_ended; tries++) {
        child_ended = process_ended(its_child);
        if (!child_ended) usleep(100 * 1000);
    }
    if (!program_gone) kill(program, SIGKILL);
    if (!child_ended) kill(its_child, SIGKILL);
    EXPECT_TRUE(program_gone) << "the program was left running";
    EXPECT_TRUE(child_ended) << "the program's child was left running";
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_NE(run.err.find("suite_runner: interrupted by " + name), std::string::npos) << run.err;
    ASSERT_NE(run.folder, "") << run.out;
    json results = read_json(run.folder + "/results.json");
    EXPECT_EQ(results["metadata"]["complete"], false);
    EXPECT_EQ(results["metadata"]["incomplete_because"], "interrupted by " + name);
    ASSERT_EQ(results["runs"].size(), 2u) << results["runs"];
    EXPECT_EQ(results["runs"][0]["status"], 0);
    EXPECT_EQ(results["runs"][1]["interrupted_by"], name);
    for (const json &figure : results["figures"]) EXPECT_EQ(figure["repeat"], 1) << figure;
    EXPECT_NE(run.out.find("\nPrograms that did not complete:\n  link_hop (repeat 2): interrupted by " + name + "\n"),
              std::string::npos)
        << run.out;
    RunnerRun compare = run_runner({"compare", run.folder, run.folder});
    EXPECT_EQ(compare.status, 0) << compare.err;
    EXPECT_NE(compare.out.find("A: " + run.folder + "\n   incomplete: interrupted by " + name +
                               "; compared as far "
                               "as it ran\n"),
              std::string::npos)
        << compare.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, RunnerInterrupted, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &row) {
                             return std::string(row.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// A complete run says so in its metadata.
TEST(Runner, ACompleteRunIsMarkedComplete)
{
    std::string build = fake_build("runner_complete_build", numbered_runs);
    RunnerRun run = run_runner(fake_run(build, "runner_complete", {"link_hop"}));
    ASSERT_EQ(run.status, 0) << run.err;
    json meta = read_json(run.folder + "/results.json")["metadata"];
    EXPECT_EQ(meta["complete"], true);
    EXPECT_TRUE(meta["incomplete_because"].is_null()) << meta["incomplete_because"];
}

// A fake link_hop that prints its report and then fills the file system
// its results folder is on.
const char fills_its_folder[] = R"sh(#!/bin/sh
echo 'Number of list elements: 4'
dir=$(dirname "$(readlink /proc/$$/fd/1)")
cat /dev/zero >"$dir/filler" 2>/dev/null
exit 0
)sh";

// A results folder on a file system that fills up: the program ran, and
// the runner says that it could not write its results, with the system's
// reason, and leaves no partial results.json nor a temporary file behind.
TEST(Runner, AFullFileSystemIsTheRunnersOwnFailure)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs that the test fills";
    std::string mounted = fresh_folder("runner_full");
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    std::string build = fake_build("runner_full_build", fills_its_folder);
    RunnerRun run = run_runner({"run", "--where", "native", "--build", build, "--out", mounted, "link_hop"});
    std::vector<std::string> files;
    if (!run.folder.empty())
        for (const auto &entry : std::filesystem::directory_iterator(run.folder))
            files.push_back(entry.path().filename());
    umount2(mounted.c_str(), MNT_DETACH);
    EXPECT_EQ(run.status, 1) << run.err;
    std::string status_file = run.folder + "/link_hop.1.status";
    EXPECT_NE(run.err.find("suite_runner: link_hop (repeat 1): the runner could not write its results: cannot "
                           "write " +
                           status_file + ": No space left on device\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("did not run"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("suite_runner: cannot write " + run.folder + "/results.json: No space left on device\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\nPrograms that did not complete:\n  link_hop: the runner could not write its results: "
                           "cannot write " +
                           status_file + ": No space left on device\n"),
              std::string::npos)
        << run.out;
    for (const std::string &file : files) {
        EXPECT_NE(file, "results.json") << "a partial results.json was left";
        EXPECT_NE(file, "results.csv") << "a partial results.csv was left";
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
    }
}

// A child that keeps a processor busy until it is stopped, returned once
// it runs there.
pid_t start_spinner(int cpu)
{
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        close(ready[0]);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        close(ready[1]);
        for (volatile unsigned long n = 0;; n = n + 1) {}
    }
    close(ready[1]);
    char byte;
    if (pid > 0 && read(ready[0], &byte, 1) != 1) pid = -1;
    close(ready[0]);
    return pid;
}

void stop_spinner(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<int> allowed_processors()
{
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// The runner's own sample of the processors sees the test's busy loops
// on the processors it put them on: whatever else the machine runs, a
// processor with a loop on it is never idle. (The choice from such a
// table is suite_runner_processor_test's.)
TEST(Runner, SamplesItsProcessorsBusyWhereTheTestsLoopsRun)
{
    std::vector<int> cpus = allowed_processors();
    if (cpus.size() < 2) GTEST_SKIP() << "this test may run on one processor only";
    std::vector<int> spun = {cpus.front(), cpus.back()};
    std::vector<pid_t> spinners;
    for (int cpu : spun) spinners.push_back(start_spinner(cpu));
    std::string before, after;
    runner_sample_processors(200, before, after);
    for (pid_t spinner : spinners)
        if (spinner > 0) stop_spinner(spinner);
    for (pid_t spinner : spinners) ASSERT_GT(spinner, 0) << strerror(errno);
    std::vector<ProcessorLoad> loads = runner_processor_loads(before, after, spun);
    ASSERT_EQ(loads.size(), spun.size()) << before << after;
    for (size_t n = 0; n < spun.size(); n++) {
        EXPECT_EQ(loads[n].cpu, spun[n]);
        EXPECT_GT(loads[n].busy, runner_busy_processor) << "processor " << spun[n];
    }
}

// Without --cpu the runner runs on the processor it chose, and says which
// on each progress line and in the metadata; where it could find none
// idle but one the test keeps busy, it warns.
TEST(Runner, SaysWhichProcessorItChose)
{
    std::vector<int> cpus = allowed_processors();
    if (cpus.size() < 2) GTEST_SKIP() << "this test may run on one processor only";
    std::string build = fake_build("runner_cpu_build", numbered_runs);
    pid_t spinner = start_spinner(cpus.back());
    ASSERT_GT(spinner, 0) << strerror(errno);
    RunnerRun run = run_runner(fake_run(build, "runner_cpu", {"link_hop"}), {}, cpus);
    stop_spinner(spinner);
    ASSERT_EQ(run.status, 0) << run.err;
    json meta = read_json(run.folder + "/results.json")["metadata"];
    ASSERT_TRUE(meta["cpu"].is_number()) << meta["cpu"];
    int chosen = meta["cpu"].get<int>();
    EXPECT_NE(std::find(cpus.begin(), cpus.end(), chosen), cpus.end()) << chosen;
    ASSERT_TRUE(meta["cpu_busy"].is_number()) << meta["cpu_busy"];
    EXPECT_NE(
        run.err.find("suite_runner: [1/1] link_hop, repeat 1 of 1; on processor " + std::to_string(chosen) + ", "),
        std::string::npos)
        << run.err;
    bool warned = run.err.find("suite_runner: warning: processor " + std::to_string(chosen) +
                               " (the least busy of those this runner may use) was ") != std::string::npos;
    EXPECT_EQ(warned, meta["cpu_busy"].get<double>() > runner_busy_processor) << run.err;
    if (chosen == cpus.back()) {
        EXPECT_TRUE(warned) << "the busy processor was taken without a warning";
    }
}

// A processor named with --cpu is used even when busy, with a warning.
TEST(Runner, WarnsWhenItsProcessorIsBusy)
{
    std::vector<int> cpus = allowed_processors();
    if (cpus.empty()) GTEST_SKIP() << "no processor this test may run on";
    std::string cpu = std::to_string(cpus.back());
    std::string build = fake_build("runner_busy_build", numbered_runs);
    pid_t spinner = start_spinner(cpus.back());
    ASSERT_GT(spinner, 0) << strerror(errno);
    RunnerRun run = run_runner(fake_run(build, "runner_busy", {"--cpu", cpu, "link_hop"}));
    stop_spinner(spinner);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_json(run.folder + "/results.json")["metadata"]["cpu"], cpus.back());
    EXPECT_NE(run.err.find("suite_runner: warning: processor " + cpu + " (--cpu) was "), std::string::npos) << run.err;
}

}  // namespace
