// The branch predictor through model_branch: sequences of branches with
// the mispredictions worked out by hand, a loop it learns, a random
// branch it cannot, and the return stack's depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "model_branch.h"
#include "model_test_support.h"

namespace {

struct Branch {
    uint64_t pc;
    unsigned size;
    ModelBranchKind kind;
    bool taken;
    uint64_t target;
};

/* Runs the branches in a fresh model's window 0 and gives its counts. */
ModelCounts run(const std::vector<Branch> &branches)
{
    model_start(model_default_settings());
    model_window_start(0);
    for (const Branch &branch : branches)
        model_branch(branch.pc, branch.size, branch.kind, branch.taken, branch.target);
    return model_test_counts(0);
}

struct SequenceCase {
    std::string name;
    std::vector<Branch> branches;
    uint64_t mispredicts;
};

const SequenceCase sequence_cases[] = {
    // Direct targets are in the instruction: right from the first run.
    {"DirectBranchesAndCallsAlwaysRight",
     {{0x1000, 4, MODEL_BRANCH_DIRECT, true, 0x2000}, {0x2000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x3000}},
     0},
    // The call pushes 0x1004; the return pops it.
    {"ReturnToTheCallersNextInstruction",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x5000}, {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004}},
     0},
    // blx r3 of 2 bytes: its target is new (one miss); it pushes 0x1002,
    // which the return, to an interworking address with bit 0, matches.
    {"ThumbIndirectCallPushesItsNextInstruction",
     {{0x1001, 2, MODEL_BRANCH_CALL_INDIRECT, true, 0x5001}, {0x5010, 2, MODEL_BRANCH_RETURN, true, 0x1003}},
     1},
    {"ReturnWithAnEmptyStack", {{0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004}}, 1},
    {"ReturnElsewhere",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x5000}, {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x2004}},
     1},
    // New target (miss), the same again (hit), another (miss).
    {"IndirectBranchPredictsItsLastTarget",
     {{0x1000, 4, MODEL_BRANCH_INDIRECT, true, 0x2000},
      {0x1000, 4, MODEL_BRANCH_INDIRECT, true, 0x2000},
      {0x1000, 4, MODEL_BRANCH_INDIRECT, true, 0x3000}},
     2},
    // popne {pc} whose condition failed: predicted taken by its fresh,
    // weakly taken counter (a miss), it pops nothing, so the taken return
    // after it still finds 0x1004.
    {"ConditionalReturnNotTakenKeepsTheStack",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x5000},
      {0x5008, 2, MODEL_BRANCH_RETURN, false, 0x500a},
      {0x5010, 2, MODEL_BRANCH_RETURN, true, 0x1004}},
     1},
    // A fresh counter is weakly taken: taken is right, not taken wrong.
    {"FreshConditionalPredictsTaken",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00}, {0x2000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x2002}},
     1},
    // Two not-taken runs take the counter from weakly taken (the first
    // run a miss) to strongly not taken; then a taken run is wrong but only
    // moves it to weakly not taken, so the next taken run is wrong again,
    // and the third right.
    {"CounterNeedsTwoRunsToTurn",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00}},
     3},
    // Branches 2 bytes apart have counters of their own.
    {"NeighbouringThumbBranchesDoNotShare",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1002, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00}},
     1},
    // Taken four times the counter goes weakly to strongly taken and stays
    // there; then three runs not taken: strongly to weakly taken (wrong),
    // weakly taken to weakly not (wrong), then right.
    {"CounterSaturatesAtStronglyTaken",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002}},
     2},
    // Not taken four times: the first wrong, then strongly not taken, where
    // it stays; taken three times: two wrong, as it climbs back, the third
    // right.
    {"CounterSaturatesAtStronglyNotTaken",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00}},
     3},
    // blne whose condition failed twice (the first wrong) leaves its
    // counter strongly not taken; taken twice it is right and leaves the
    // counter there, so the next failure is predicted.
    {"TakenDirectCallLeavesItsCounterAlone",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, false, 0x1004},
      {0x1000, 4, MODEL_BRANCH_CALL_DIRECT, false, 0x1004},
      {0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x3000},
      {0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x3000},
      {0x1000, 4, MODEL_BRANCH_CALL_DIRECT, false, 0x1004}},
     1},
    // A call pushes 0x1004; a blne inside, not taken (wrong by its fresh
    // counter), pushes nothing, so the return still finds 0x1004.
    {"CallNotTakenPushesNothing",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x5000},
      {0x5000, 4, MODEL_BRANCH_CALL_DIRECT, false, 0x5004},
      {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004}},
     1},
    // blx r3 to a new target (wrong), its return (right), the same call
    // again, its target learnt, and its return: one miss.
    {"IndirectCallLearnsItsTarget",
     {{0x1000, 4, MODEL_BRANCH_CALL_INDIRECT, true, 0x5000},
      {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004},
      {0x1000, 4, MODEL_BRANCH_CALL_INDIRECT, true, 0x5000},
      {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004}},
     1},
    // Two branches a table's span of pc apart share a counter: the first,
    // twice not taken, leaves it strongly not taken (one miss), so the
    // second, taken, is wrong from its first run.
    {"BranchesACounterTableApartShareTheirCounter",
     {{0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000, 2, MODEL_BRANCH_CONDITIONAL, false, 0x1002},
      {0x1000 + 2 * MODEL_BRANCH_COUNTERS, 2, MODEL_BRANCH_CONDITIONAL, true, 0x0f00}},
     2},
    // And a target table's span apart, their last target: the second
    // (its counter of its own, weakly taken) goes where the first went, as
    // predicted.
    {"BranchesATargetTableApartShareTheirTarget",
     {{0x1000, 4, MODEL_BRANCH_INDIRECT, true, 0x7000},
      {0x1000 + 2 * MODEL_BRANCH_TARGETS, 4, MODEL_BRANCH_INDIRECT, true, 0x7000}},
     1},
    // What is no branch is neither counted nor learnt from: the return
    // still finds the call's 0x1004.
    {"NoBranchIsIgnored",
     {{0x1000, 4, MODEL_BRANCH_CALL_DIRECT, true, 0x5000},
      {0x5000, 4, MODEL_BRANCH_NONE, true, 0x9000},
      {0x5004, 4, MODEL_BRANCH_NONE, false, 0x5008},
      {0x5010, 4, MODEL_BRANCH_RETURN, true, 0x1004}},
     0},
};

class ModelPredictorSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(ModelPredictorSequence, MispredictsWorkedOutByHand)
{
    const SequenceCase &row = GetParam();
    ModelCounts counts = run(row.branches);
    auto branch = [](const Branch &step) { return step.kind != MODEL_BRANCH_NONE; };
    EXPECT_EQ(counts[MODEL_BRANCHES], uint64_t(std::count_if(row.branches.begin(), row.branches.end(), branch)));
    EXPECT_EQ(counts[MODEL_BRANCH_MISPREDICTS], row.mispredicts);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ModelPredictorSequence, testing::ValuesIn(sequence_cases),
                         model_test_row_name<SequenceCase>);

// A loop's closing branch, taken 7 times and then not: once warm, the
// counter is strongly taken at each exit, which costs one miss and leaves
// it weakly taken, so the next pass's first run is right again.
TEST(ModelPredictor, LearnsALoopBranch)
{
    const unsigned trips = 8, passes = 100;
    std::vector<Branch> branches;
    for (unsigned pass = 0; pass < passes + 1; pass++) {
        for (unsigned trip = 1; trip <= trips; trip++)
            branches.push_back({0x8000, 2, MODEL_BRANCH_CONDITIONAL, trip < trips, trip < trips ? 0x7f00u : 0x8002u});
    }
    model_start(model_default_settings());
    size_t warm = trips;  // the first pass, outside the window
    for (size_t i = 0; i < branches.size(); i++) {
        if (i == warm) model_window_start(0);
        const Branch &branch = branches[i];
        model_branch(branch.pc, branch.size, branch.kind, branch.taken, branch.target);
    }
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_BRANCHES], uint64_t(trips) * passes);
    EXPECT_EQ(counts[MODEL_BRANCH_MISPREDICTS], passes);
}

// Outcomes from a fair coin are independent of whatever the counter has
// learnt, so each prediction is wrong with probability 1/2: the misses
// are binomial, n = 10,000, p = 1/2, mean 5,000, standard deviation
// sqrt(n p (1 - p)) = 50. The seed is fixed, so the count is too; the
// bound of five deviations holds for any fair generator and seed but
// 1 in about 1.7 million.
TEST(ModelPredictor, FailsOnARandomBranch)
{
    const unsigned outcomes = 10000;
    const uint64_t mean = outcomes / 2, deviation = 50, bound = 5 * deviation;
    std::mt19937 generator(20261224);
    std::vector<Branch> branches;
    for (unsigned i = 0; i < outcomes; i++) {
        bool taken = (generator() >> 31) != 0;
        branches.push_back({0x9000, 4, MODEL_BRANCH_CONDITIONAL, taken, taken ? 0x9100u : 0x9004u});
    }
    ModelCounts counts = run(branches);
    EXPECT_GE(counts[MODEL_BRANCH_MISPREDICTS], mean - bound);
    EXPECT_LE(counts[MODEL_BRANCH_MISPREDICTS], mean + bound);
}

class ModelReturnStack : public testing::TestWithParam<unsigned> {};

// Calls nested depth deep, then their returns. The stack holds the
// newest MODEL_RETURN_STACK_DEPTH return addresses: deeper nesting loses
// the oldest, whose returns (the outermost, last) find the stack empty.
TEST_P(ModelReturnStack, HoldsTheNewestReturns)
{
    unsigned depth = GetParam();
    std::vector<Branch> branches;
    for (unsigned level = 0; level < depth; level++) {
        uint64_t call = 0x10000 * (level + 1);
        branches.push_back({call, 4, MODEL_BRANCH_CALL_DIRECT, true, call + 0x10000});
    }
    for (unsigned level = depth; level-- > 0;) {
        uint64_t call = 0x10000 * (level + 1);
        branches.push_back({call + 0x10000 + 0x100, 4, MODEL_BRANCH_RETURN, true, call + 4});
    }
    ModelCounts counts = run(branches);
    uint64_t lost = depth > MODEL_RETURN_STACK_DEPTH ? depth - MODEL_RETURN_STACK_DEPTH : 0;
    EXPECT_EQ(counts[MODEL_BRANCH_MISPREDICTS], lost);
}

INSTANTIATE_TEST_SUITE_P(Depths, ModelReturnStack, testing::Values(1u, 8u, 9u, 12u));

}  // namespace
