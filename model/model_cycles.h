/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The cycle estimate's costs. The core's public documents give no
 * latencies, so every figure here is a plain assumption, chosen to be of
 * the size such costs usually have on a core of this class, and named as
 * an assumption in docs/draft/model_table.md. The estimate adds them up
 * with no overlap: an out-of-order core hides some of each, so it is an
 * upper bound of the kind that ranks programs, not a prediction.
 */
#ifndef MODEL_CYCLES_H
#define MODEL_CYCLES_H

#include <cstdint>

/* One cycle per instruction: the 3-wide core seldom keeps all its lanes busy. */
constexpr uint64_t MODEL_CYCLES_PER_INSTRUCTION = 1;
/* An L1 refill (data or instruction) that the L2 serves. */
constexpr uint64_t MODEL_CYCLES_L1_REFILL = 12;
/* An L2 refill, from memory, on top of the L1 refill that asked for it. */
constexpr uint64_t MODEL_CYCLES_L2_REFILL = 150;
/* An L1 TLB refill that the L2 TLB serves. */
constexpr uint64_t MODEL_CYCLES_TLB_REFILL = 8;
/*
 * An L2 TLB refill, on top of the L1 TLB refill that asked for it: a table
 * walk whose descriptors the caches mostly hold. The walk's own memory
 * accesses are not modelled (the plugin cannot see the page tables).
 */
constexpr uint64_t MODEL_CYCLES_TABLE_WALK = 30;
/* A mispredicted branch: the front of the pipeline refilled. */
constexpr uint64_t MODEL_CYCLES_MISPREDICT = 15;

#endif
