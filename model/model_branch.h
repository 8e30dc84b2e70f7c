/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The branch predictor. The Cortex-A72's own predictor is not published,
 * so this is a simple, documented one (docs/model.md, its parameters):
 *   - direction: a table of 2-bit saturating counters indexed by the
 *     branch's address;
 *   - targets of indirect branches and indirect calls: a table of the last
 *     target seen, indexed the same way;
 *   - returns: a return stack that calls push;
 *   - direct branches and direct calls that are taken: always right (their
 *     target is in the instruction, as if a target buffer always held it).
 */
#ifndef MODEL_BRANCH_H
#define MODEL_BRANCH_H

#include <cstdint>

#include "model.h"

/*
 * The predictor's sizes. 4,096 counters and 1,024 targets are common
 * textbook sizes, large enough that the suite's small loops do not meet
 * each other in them; 8 return addresses cover the call depth of its
 * programs' measured loops.
 */
enum {
    MODEL_BRANCH_COUNTERS = 4096,
    MODEL_BRANCH_TARGETS = 1024,
    MODEL_RETURN_STACK_DEPTH = 8,
};

/* Forgets everything learnt: counters weakly taken, no targets, no returns. */
void model_predictor_reset();

/*
 * Predicts the branch at pc (of size bytes), compares the prediction with
 * its outcome, learns from the outcome and says whether the prediction was
 * wrong (wrong direction, or taken to a target other than the predicted).
 */
bool model_predictor_mispredicts(uint64_t pc, unsigned size, ModelBranchKind kind, bool taken, uint64_t target);

#endif
