// The jobs' progress: the times of earlier results folders that stand for a
// job's (the same program, arguments, board, place and model), the estimate
// they give, and the heartbeat's words.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runner_progress.h"
#include "test_support.h"

namespace {

using json = nlohmann::ordered_json;

// A results folder of the parent with one run, as the runner writes it.
struct PlantedRun {
    std::string where = "board";
    bool model = false;
    std::string beside;
    std::string program = "link_hop", arguments = "32", board = "cortex-a72";
    int status = 0;
    bool interrupted = false;
    double seconds = 41;
};

void plant(const std::string &folder, const PlantedRun &run)
{
    mkdir(folder.c_str(), 0755);
    json entry = {{"program", run.program},
                  {"arguments", run.arguments},
                  {"repeat", 1},
                  {"status", run.status},
                  {"seconds", run.seconds}};
    if (!run.board.empty()) entry["board"] = run.board;
    if (run.interrupted) entry["interrupted_by"] = "SIGINT";
    json meta = {{"where", run.where},
                 {"model", {{"ran", run.model}}},
                 {"beside", run.beside.empty() ? json() : json(run.beside)},
                 {"under", nullptr}};
    std::ofstream(folder + "/results.json") << json{{"metadata", meta}, {"runs", {entry}}}.dump(2);
}

const TimedPlace board_place = {"board", false, "", ""};
const std::string asked = runner_timing_key("link_hop", "32", "cortex-a72");

struct EarlierCase {
    const char *name;
    PlantedRun run;
    bool stands;  // its time stands for the job's
};

PlantedRun changed(void (*change)(PlantedRun &))
{
    PlantedRun run;
    change(run);
    return run;
}

const EarlierCase earlier_cases[] = {
    {"TheSameJob", PlantedRun(), true},
    {"WithTheModel", changed([](PlantedRun &r) { r.model = true; }), false},
    {"OnTheStandIn", changed([](PlantedRun &r) { r.where = "stand-in"; }), false},
    {"OnAnotherProcessor", changed([](PlantedRun &r) { r.board = "cortex-a15"; }), false},
    {"WithOtherArguments", changed([](PlantedRun &r) { r.arguments = "64"; }), false},
    {"AnotherProgram", changed([](PlantedRun &r) { r.program = "stride_scan"; }), false},
    {"WithAProgramBeside", changed([](PlantedRun &r) { r.beside = "busy_sum"; }), false},
    {"Failed", changed([](PlantedRun &r) { r.status = 1; }), false},
    {"Interrupted", changed([](PlantedRun &r) { r.interrupted = true; }), false},
};

class EarlierTimes : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierTimes, OnlyTheSameJobsCompletedRunsCount)
{
    std::string parent = temp_path("runner_progress_earlier");
    mkdir(parent.c_str(), 0755);
    plant(parent + "/2027-01-02_10-00-00", GetParam().run);
    auto seconds = runner_earlier_seconds(parent, parent + "/2027-01-03_10-00-00", board_place);
    if (GetParam().stands)
        EXPECT_EQ(seconds[asked], std::vector<double>{41});
    else
        EXPECT_TRUE(seconds[asked].empty()) << seconds[asked][0];
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierTimes, testing::ValuesIn(earlier_cases), row_name<EarlierCase>);

// The session's own folder and a results.json that cannot be read give no
// time; the rest still do.
TEST(EarlierFolders, TheOwnFolderAndADamagedOneArePassedOver)
{
    std::string parent = temp_path("runner_progress_own");
    mkdir(parent.c_str(), 0755);
    PlantedRun own;
    own.seconds = 7;
    plant(parent + "/2027-01-03_10-00-00", own);
    plant(parent + "/2027-01-01_10-00-00", PlantedRun());
    mkdir((parent + "/2027-01-02_10-00-00").c_str(), 0755);
    std::ofstream(parent + "/2027-01-02_10-00-00/results.json") << "{\"metadata\": {";
    auto seconds = runner_earlier_seconds(parent, parent + "/2027-01-03_10-00-00", board_place);
    EXPECT_EQ(seconds[asked], std::vector<double>{41});
}

// The latest folder's time first, and the estimate the median of the
// latest five: two old slow runs no longer count.
TEST(EarlierFolders, TheEstimateIsTheMedianOfTheLatestFive)
{
    std::string parent = temp_path("runner_progress_latest");
    mkdir(parent.c_str(), 0755);
    const double times[] = {1000, 1000, 10, 20, 30, 40, 50};
    for (int day = 0; day < 7; day++) {
        PlantedRun run;
        run.seconds = times[day];
        plant(parent + "/2027-01-0" + std::to_string(day + 1) + "_10-00-00", run);
    }
    auto seconds = runner_earlier_seconds(parent, parent + "/2027-01-09_10-00-00", board_place);
    ASSERT_EQ(seconds[asked].size(), 7u);
    EXPECT_EQ(seconds[asked][0], 50);
    Estimate estimate = runner_earlier_estimate(seconds[asked]);
    EXPECT_EQ(estimate.seconds, 30);
    EXPECT_EQ(estimate.from, "median of 5 earlier runs");
    EXPECT_EQ(runner_earlier_estimate({12, 40}).seconds, 26);
    EXPECT_LT(runner_earlier_estimate({}).seconds, 0);
}

// A job's estimate: the earlier folders' first, else its own time earlier
// in this run; another program's time is none of its own.
TEST(Progress, AJobsEstimateFallsBackToItsTimeInThisRun)
{
    std::vector<ProgressJob> jobs = {{"link_hop 32", 2, "a"}, {"stride_scan 1000", 2, "b"}, {"busy_sum", 2, "c"}};
    Progress progress = runner_progress_begin(jobs, 2, {{"a", {100}}}, 1);
    runner_progress_ended(progress, 0, 4);
    runner_progress_ended(progress, 1, 8);
    EXPECT_EQ(runner_job_estimate(progress, 0).seconds, 100);
    EXPECT_EQ(runner_job_estimate(progress, 1).seconds, 8);
    EXPECT_LT(runner_job_estimate(progress, 2).seconds, 0);
}

// The time left of jobs two at once: the running job's rest and the
// queued ones, each on the slot that frees first, the longest slot's end;
// unknown once one has no estimate or the running one is past its own.
TEST(Progress, TheTimeLeftFillsTheSlotsAsTheyFree)
{
    std::vector<ProgressJob> jobs = {{"a", 1, "a"}, {"b", 1, "b"}, {"c", 1, "c"}, {"d", 1, "d"}};
    Progress progress = runner_progress_begin(jobs, 1, {{"a", {30}}, {"b", {10}}, {"c", {10}}, {"d", {40}}}, 2);
    EXPECT_EQ(runner_time_left(progress, 1, {{0, 10}}), 60);
    EXPECT_LT(runner_time_left(progress, 1, {{0, 31}}), 0);
    progress.earlier.erase("d");
    EXPECT_LT(runner_time_left(progress, 1, {{0, 10}}), 0) << "nothing is known of d";
}

struct HeartbeatCase {
    const char *name;
    double elapsed;
    Estimate estimate;
    const char *words;
};

const HeartbeatCase heartbeat_cases[] = {
    {"Unknown",
     40,
     {-1, "no earlier run of it"},
     "link_hop 32 (repeat 2): running 0:40, time left unknown (no earlier run of it)"},
    {"WithinTheEstimate",
     40,
     {101, "median of 3 earlier runs"},
     "link_hop 32 (repeat 2): running 0:40, about 1:01 left (median of 3 earlier runs)"},
    {"PastTheEstimate",
     130,
     {101, "median of 3 earlier runs"},
     "link_hop 32 (repeat 2): running 2:10, time left unknown: it has run past its estimate of 1:41 (median of 3 "
     "earlier runs)"},
};

class Heartbeat : public testing::TestWithParam<HeartbeatCase> {};

TEST_P(Heartbeat, SaysTheTimeTakenAndWhatIsLeft)
{
    const HeartbeatCase &c = GetParam();
    EXPECT_EQ(runner_heartbeat_words("link_hop 32 (repeat 2)", c.elapsed, c.estimate), c.words);
}

INSTANTIATE_TEST_SUITE_P(Cases, Heartbeat, testing::ValuesIn(heartbeat_cases), row_name<HeartbeatCase>);

}  // namespace
