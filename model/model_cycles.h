/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The cycle estimate: one cycle per instruction plus the cycles the core
 * stalls, in which independent data misses overlap. The core's public
 * documents give no latencies, so every figure here is a plain assumption,
 * of the size such costs usually have on a core of this class, and named
 * as one on the model's page (docs/model.md).
 *
 * The clock. Instruction n (the instructions completed before it since the
 * start) issues at cycle n + the stalls so far. A data access's line fill
 * completes its latency after it issues, without stopping the instructions
 * after it, within these bounds:
 *   - at most MODEL_CYCLES_FILLS line fills are in flight: a fill that
 *     finds them all busy starts when the first of them ends;
 *   - a load that has not completed holds the reorder buffer: instruction
 *     n + MODEL_CYCLES_WINDOW cannot issue before load n completes;
 *   - a load whose base or index register is one that a load still in
 *     flight loads issues when that load completes (the registers are told
 *     by the decoder; a register written by any other instruction in
 *     between is not seen);
 *   - a store holds nothing (it retires into the store buffer), but its
 *     line fill takes one of the fills;
 *   - a drain (a window's mark: the watch's ioctl serialises the core)
 *     waits for every fill.
 * Instruction fetch misses and mispredictions stall the front end in series.
 *
 * Every function returns the stall cycles it adds, which the caller tallies
 * as they happen, so the estimate stays a sum over any stretch.
 */
#ifndef MODEL_CYCLES_H
#define MODEL_CYCLES_H

#include <cstdint>

/* One cycle per instruction: the 3-wide core seldom keeps all its lanes busy. */
constexpr uint64_t MODEL_CYCLES_PER_INSTRUCTION = 1;
/* A data access that hits the L1D adds nothing to its instruction's cycle. */
constexpr uint64_t MODEL_CYCLES_L1_HIT = 0;
/* An L1 refill (data or instruction) that the L2 serves. */
constexpr uint64_t MODEL_CYCLES_L1_REFILL = 12;
/* An L2 refill, from memory, on top of the L1 refill that asked for it. */
constexpr uint64_t MODEL_CYCLES_L2_REFILL = 150;
/* An L1 TLB refill, served by the L2 TLB, before the access's line. */
constexpr uint64_t MODEL_CYCLES_TLB_REFILL = 8;
/*
 * An L2 TLB refill, on top of the L1 TLB refill that asked for it: a table
 * walk whose descriptors the caches mostly hold. The walk's own memory
 * accesses are not modelled (the plugin cannot see the page tables).
 */
constexpr uint64_t MODEL_CYCLES_TABLE_WALK = 30;
/* A mispredicted branch: the front of the pipeline refilled. */
constexpr uint64_t MODEL_CYCLES_MISPREDICT = 15;
/* Line fills in flight at once: the A72's L1 data memory system takes six. */
constexpr unsigned MODEL_CYCLES_FILLS = 6;
/* The reorder buffer's instructions, within which misses overlap. */
constexpr uint64_t MODEL_CYCLES_WINDOW = 128;

/* Forgets every fill, register and stall: the clock at instruction 0. */
void model_cycles_reset();

/*
 * The clock reaches instruction number (numbers never go back; a smaller
 * one is taken as the largest seen): loads that the reorder buffer waits
 * for by then are waited for.
 */
uint64_t model_cycles_reach(uint64_t number);

/*
 * A load or store instruction begins its accesses: numbered as above, its
 * address formed from the registers of the mask address_registers, loading
 * those of loaded_registers (bit r for register r; the pc's bit is
 * ignored, as a prediction stands for it). Its accesses follow.
 */
uint64_t model_cycles_instruction(uint64_t number, uint16_t address_registers, uint16_t loaded_registers, bool store);

/*
 * One line of the current instruction's accesses: translation cycles (TLB
 * refills) before its line, then fill cycles of the caches when line_fill
 * (an L1D miss), in one of the fills.
 */
uint64_t model_cycles_access(uint64_t translation, uint64_t fill, bool line_fill);

/* A front end stall (fetch miss, misprediction): the clock waits that long. */
uint64_t model_cycles_front_end(uint64_t cycles);

/* At instruction number, waits for every fill in flight. */
uint64_t model_cycles_drain(uint64_t number);

#endif
