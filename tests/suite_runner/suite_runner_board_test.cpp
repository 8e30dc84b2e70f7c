// The runner with the Arm build's programs on the emulated board: the real
// kernel's counts in the results folder. The board counts every
// instruction exactly, so link_hop's window holds what its chase makes.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "runner_support.h"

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
        why = "this machine cannot prepare the emulated board (scripts/board.sh --prepare says why)";
        return false;
    }
    return true;
}

TEST(RunnerOnTheBoard, GivesTheBoardsRealCounts)
{
    std::string why;
    if (!board_ready(why)) GTEST_SKIP() << why;
    std::string out = fresh_folder("runner_board");
    // Two boards side by side, the Arm build the sibling of this one, and
    // the board's script the one in this build's board folder.
    RunnerRun run = run_runner(
        {"run", "--where", "board", "--jobs", "2", "--out", out, "link_hop", "32", "--", "stride_scan", "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto rows = csv_rows(run.folder + "/results.csv");
    std::string stride_counted;
    csv_value(rows, "stride_scan", "", "Instructions", "1", &stride_counted);
    EXPECT_EQ(stride_counted, "yes");
    std::string counted;
    std::string instructions = csv_value(rows, "link_hop", "", "Instructions", "1", &counted);
    EXPECT_EQ(counted, "yes");
    // 2^28 / 32 passes of 32 records, 3 instructions a record and 4 a pass,
    // and up to 160 around the loop in the window (90 measured).
    long long count = strtoll(instructions.c_str(), nullptr, 10);
    EXPECT_GE(count, 838860800LL) << instructions;
    EXPECT_LE(count, 838860800LL + 160) << instructions;
    // One cycle per instruction on the board.
    EXPECT_EQ(csv_value(rows, "link_hop", "", "CPU cycles", "1"), instructions);
    EXPECT_NE(read_file(run.folder + "/link_hop.32.1.stdout").find("Instructions:         " + instructions + "\n"),
              std::string::npos);

    json meta = read_json(run.folder + "/results.json")["metadata"];
    EXPECT_EQ(meta["where"], "board");
    EXPECT_EQ(meta["processor"].get<std::string>().compare(0, 17, "Arm Cortex-A15 (i"), 0) << meta["processor"];
    EXPECT_EQ(meta["architecture"], "armv7l");
    EXPECT_NE(meta["build"]["link_hop"]["compiler"].get<std::string>().find("arm-linux-gnueabihf"), std::string::npos);
    EXPECT_EQ(meta["preflight_verdicts"].size(), 7u);
    EXPECT_EQ(meta["cpu"], "the board's one processor");
}

}  // namespace
