/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The predictor of model_branch.h. Instructions are at least 2 bytes and
 * 2-byte aligned, so bit 0 of an address says nothing and the tables are
 * indexed by the bits above it (pc >> 1): neighbouring Thumb branches get
 * entries of their own.
 *
 * Every kind's direction goes through the counters, not only the
 * conditional direct branches: returns, indirect branches and calls have
 * conditional forms too (popeq {pc}, ldrls pc, [pc, r0, lsl #2], blxne r3).
 * Counters start weakly taken, so an unconditional one, always taken,
 * predicts taken from its first run. A direct branch or call that is taken
 * is always right and leaves its counter alone: only a conditional form
 * whose condition fails reports one not taken.
 */
#include "model_branch.h"

#include <cstddef>

namespace {

uint8_t counters[MODEL_BRANCH_COUNTERS];
uint64_t targets[MODEL_BRANCH_TARGETS];
bool target_known[MODEL_BRANCH_TARGETS];
uint64_t return_stack[MODEL_RETURN_STACK_DEPTH];
unsigned return_top;    // the slot the next push fills
unsigned return_depth;  // how many entries a pop may take, at most the depth

constexpr uint8_t weakly_taken = 2;

static_assert((MODEL_BRANCH_COUNTERS & (MODEL_BRANCH_COUNTERS - 1)) == 0, "the index is a mask");
static_assert((MODEL_BRANCH_TARGETS & (MODEL_BRANCH_TARGETS - 1)) == 0, "the index is a mask");

/* Thumb addresses may carry bit 0 (an interworking target); it is no part of where the branch goes. */
uint64_t code_address(uint64_t address)
{
    return address & ~uint64_t(1);
}

/* Predicts and trains the direction; true when the prediction was wrong. */
bool direction_wrong(uint64_t pc, bool taken)
{
    uint8_t &counter = counters[(pc >> 1) & (MODEL_BRANCH_COUNTERS - 1)];
    bool predicted_taken = counter >= weakly_taken;
    if (taken && counter < 3) counter++;
    if (!taken && counter > 0) counter--;
    return predicted_taken != taken;
}

/* Predicts from the last target and learns this one; true when it was wrong. */
bool target_wrong(uint64_t pc, uint64_t target)
{
    size_t slot = (pc >> 1) & (MODEL_BRANCH_TARGETS - 1);
    bool wrong = !target_known[slot] || targets[slot] != target;
    targets[slot] = target;
    target_known[slot] = true;
    return wrong;
}

void push_return(uint64_t address)
{
    return_stack[return_top] = address;
    return_top = (return_top + 1) % MODEL_RETURN_STACK_DEPTH;
    if (return_depth < MODEL_RETURN_STACK_DEPTH) return_depth++;
}

/* Pops the predicted return address; true when it was wrong or there was none. */
bool return_wrong(uint64_t target)
{
    if (return_depth == 0) return true;
    return_top = (return_top + MODEL_RETURN_STACK_DEPTH - 1) % MODEL_RETURN_STACK_DEPTH;
    return_depth--;
    return return_stack[return_top] != target;
}

}  // namespace

void model_predictor_reset()
{
    for (uint8_t &counter : counters) counter = weakly_taken;
    for (size_t slot = 0; slot < MODEL_BRANCH_TARGETS; slot++) {
        targets[slot] = 0;
        target_known[slot] = false;
    }
    return_top = 0;
    return_depth = 0;
}

bool model_predictor_mispredicts(uint64_t pc, unsigned size, ModelBranchKind kind, bool taken, uint64_t target)
{
    pc = code_address(pc);
    target = code_address(target);
    bool direct = kind == MODEL_BRANCH_DIRECT || kind == MODEL_BRANCH_CALL_DIRECT;
    if (kind == MODEL_BRANCH_NONE || (direct && taken)) {
        if (kind == MODEL_BRANCH_CALL_DIRECT) push_return(pc + size);
        return false;
    }
    bool wrong = direction_wrong(pc, taken);
    if (!taken) return wrong;
    switch (kind) {
    case MODEL_BRANCH_CALL_INDIRECT:
        wrong |= target_wrong(pc, target);
        push_return(pc + size);
        break;
    case MODEL_BRANCH_INDIRECT:
        wrong |= target_wrong(pc, target);
        break;
    case MODEL_BRANCH_RETURN:
        wrong |= return_wrong(target);
        break;
    default:  // conditional direct: the target is in the instruction
        break;
    }
    return wrong;
}
