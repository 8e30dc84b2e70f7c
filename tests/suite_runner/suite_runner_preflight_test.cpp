// The check's verdicts as the runner says them before the jobs: each
// check's programs under its heading, and on the board alone the line
// that calls readings of 0 expected, only where a verdict is nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner_session.h"
#include "test_support.h"

namespace {

// Used by both ZerosOnTheBoard and ZerosOffIt, so those two rows differ only in where they ran,
// and the place alone decides whether the expected line follows.
const char zeros[] = "link_hop: its native data cache group will read 0 for L1 D-cache miss: the PMU may not "
                     "implement them here";
// Compared in full, so rewording the runner's line fails every row whose expected is true until
// this text changes with it.
const char expected_line[] =
    "these events that read 0 are expected on the emulated board: QEMU counts instructions and cycles (one cycle "
    "per instruction) but no cache, TLB or branch-prediction event, a limit of the board and not of the programs; "
    "their figures are marked not implemented, and --model gives a model's figures of the same windows";

struct VerdictCase {
    const char *name;
    Where where;
    bool ready;
    const char *verdict;
    bool expected;  // the line that calls them expected follows
};

// Zeros already known and zeros only suspected both count as expected; one group that ran 49.9% of
// the time, beside a zero, is enough to drop the line.
const VerdictCase verdict_cases[] = {
    {"ZerosOnTheBoard", WHERE_BOARD, false, zeros, true},
    {"KnownAndUnknownZerosOnTheBoard",
     WHERE_BOARD,
     false,
     "link_hop: its native data access group will read 0 for L1 D-cache access: not implemented here; and for L2 "
     "cache read: the PMU may not implement them here; its native TLB group will read 0 for L1 DTLB refill: the PMU "
     "may not implement them here",
     true},
    {"ZerosOffIt", WHERE_STAND_IN, false, zeros, false},
    {"ZerosAndAShare",
     WHERE_BOARD,
     false,
     "link_hop: its native data cache group will read 0 for L1 D-cache miss: the PMU may not implement them here; "
     "its native TLB group ran only 49.9% of the time: its counts will be too low",
     false},
    {"Ready", WHERE_BOARD, true, "link_hop: ready", false},
};

class Verdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, AreSaidWithWhetherTheyAreExpected)
{
    const VerdictCase &c = GetParam();
    Session session = {};
    session.place.where = c.where;
    Preflight check;
    check.board_cpu = c.where == WHERE_BOARD ? "cortex-a72" : "";
    check.files = "preflight";
    // Two programs are named but the json below holds a verdict for link_hop alone, and the
    // expected lines have none for busy_sum.
    check.programs = {"link_hop", "busy_sum"};
    check.moved_because = {"", ""};
    // The extra pair of braces makes "programs" an array of one object; with one level fewer it
    // would be the object itself.
    check.json = {{"programs", {{{"name", "link_hop"}, {"ready", c.ready}, {"verdict", c.verdict}}}}};
    session.checks = {check};
    // On the board the heading reads "the pre-flight check's verdicts on the Cortex-A72 board
    // (preflight.txt):", from the cortex-a72 and preflight set above.
    std::vector<std::string> lines = {std::string("the pre-flight check's verdicts") +
                                          (c.where == WHERE_BOARD ? " on the Cortex-A72 board" : "") +
                                          " (preflight.txt):",
                                      std::string("  ") + c.verdict};
    if (c.expected) lines.push_back(expected_line);
    // Whole lists are compared, so a surplus, missing or misplaced line fails too.
    EXPECT_EQ(runner_verdict_lines(session), lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, Verdicts, testing::ValuesIn(verdict_cases), row_name<VerdictCase>);

}  // namespace
