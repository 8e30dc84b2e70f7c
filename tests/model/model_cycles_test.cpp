// The cycle estimate's clock on hand-worked sequences: dependent misses in
// series, independent ones six at a time, the reorder buffer's reach,
// stores that hold nothing, and the drain a window's mark makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "model_cycles.h"
#include "model_test_support.h"

namespace {

constexpr uint64_t memory_latency = MODEL_CYCLES_L1_REFILL + MODEL_CYCLES_L2_REFILL;
constexpr uint16_t r0 = 1u << 0, r1 = 1u << 1, r2 = 1u << 2, r3 = 1u << 3;

/* One access of one line by a new instruction; returns the stalls it adds. */
uint64_t load(uint64_t number, uint16_t address, uint16_t loaded, uint64_t fill)
{
    return model_cycles_instruction(number, address, loaded, false) + model_cycles_access(0, fill, fill > 0);
}

uint64_t store(uint64_t number, uint64_t fill)
{
    return model_cycles_instruction(number, r1, 0, true) + model_cycles_access(0, fill, fill > 0);
}

/*
 * Misses from memory every step instructions (a chase's or a walk's
 * loop), then a drain at the instruction after: the whole estimate,
 * instructions and stalls.
 */
uint64_t misses(unsigned count, uint64_t step, uint16_t address, uint16_t loaded)
{
    model_cycles_reset();
    uint64_t stalls = 0;
    for (unsigned k = 0; k < count; k++) stalls += load(k * step, address, loaded, memory_latency);
    return count * step + stalls + model_cycles_drain(count * step);
}

// ldr r0, [r0] three instructions a step: each waits for the one before,
// so N of them take N latencies, the loop's other instructions hidden in them.
TEST(ModelCycles, DependentChainCostsALatencyEach)
{
    for (unsigned count : {1u, 10u, 100u}) EXPECT_EQ(misses(count, 3, r0, r0), count * memory_latency) << count;
}

// ldr r3, [r0, r2] with r0 and r2 never loaded: six fills at once, so N
// misses end within a latency of N/6 of them (the six of a batch issue 3
// instructions apart).
TEST(ModelCycles, IndependentMissesOverlapSixAtATime)
{
    for (unsigned count : {6u, 60u, 600u}) {
        uint64_t cycles = misses(count, 3, r0 | r2, r3);
        EXPECT_GE(cycles, count * memory_latency / MODEL_CYCLES_FILLS) << count;
        EXPECT_LT(cycles, count * memory_latency / MODEL_CYCLES_FILLS + memory_latency) << count;
    }
}

// The dependence is the base's or the index's: a load of another register
// in between breaks no chain, and an index loaded makes one.
TEST(ModelCycles, WaitsOnlyForTheRegistersOfItsAddress)
{
    struct Row {
        const char *name;
        uint16_t address, loaded;
        bool waits;
    } rows[] = {
        {"base loaded before", r0, r0, true},
        {"index loaded before", r1 | r2, r2, true},
        {"another register loaded", r1, r0, false},
        {"the pc loaded (a return), then the base of a literal", 0x8000, 0x8000, false},
    };
    for (const Row &row : rows) {
        model_cycles_reset();
        load(0, row.address, row.loaded, memory_latency);
        uint64_t stall = load(1, row.address, row.loaded, memory_latency) + model_cycles_drain(2);
        // Waiting, the second miss begins when the first ends; else an instruction after it.
        EXPECT_EQ(2 + stall, row.waits ? 2 * memory_latency : memory_latency + 1) << row.name;
    }
}

// A load that has not completed holds the reorder buffer: the instruction
// a window after it waits. Two misses closer than the window share that
// wait; further apart, each has its own.
TEST(ModelCycles, TheReorderBufferBoundsTheOverlap)
{
    uint64_t alone_wait = memory_latency - MODEL_CYCLES_WINDOW;
    struct Row {
        uint64_t apart;
        uint64_t stalls;
    } rows[] = {{1, alone_wait},
                {MODEL_CYCLES_WINDOW - 1, alone_wait},
                {MODEL_CYCLES_WINDOW, 2 * alone_wait},
                {3 * MODEL_CYCLES_WINDOW, 2 * alone_wait}};
    for (const Row &row : rows) {
        model_cycles_reset();
        uint64_t stalls = load(0, r1, r0, memory_latency) + load(row.apart, r1, r0, memory_latency);
        stalls += model_cycles_reach(row.apart + 2 * MODEL_CYCLES_WINDOW);
        EXPECT_EQ(stalls, row.stalls) << row.apart;
        EXPECT_EQ(model_cycles_drain(row.apart + 2 * MODEL_CYCLES_WINDOW), 0u) << row.apart;
    }
}

// A store's miss retires into the store buffer: far past it nothing waits,
// where a load's miss is waited for; its fill still takes one of the six,
// so a load's fill after six of them starts when the first ends.
TEST(ModelCycles, StoresHoldNothingButTakeFills)
{
    model_cycles_reset();
    EXPECT_EQ(store(0, memory_latency), 0u);
    EXPECT_EQ(model_cycles_reach(10 * MODEL_CYCLES_WINDOW), 0u);
    model_cycles_reset();
    load(0, r1, r0, memory_latency);
    EXPECT_EQ(model_cycles_reach(10 * MODEL_CYCLES_WINDOW), memory_latency - MODEL_CYCLES_WINDOW);

    model_cycles_reset();
    uint64_t stalls = 0;
    for (unsigned k = 0; k < MODEL_CYCLES_FILLS; k++) stalls += store(k, memory_latency);
    stalls += load(MODEL_CYCLES_FILLS, r1, r0, memory_latency);
    EXPECT_EQ(stalls, 0u);
    // The load's fill starts at the first store's end and is waited for at the drain.
    EXPECT_EQ(MODEL_CYCLES_FILLS + 1 + model_cycles_drain(MODEL_CYCLES_FILLS + 1), 2 * memory_latency);
}

// The translation comes before the line; an access's lines (a line
// crossed, or QEMU's pieces of an LDM) complete with the last of them.
TEST(ModelCycles, AnInstructionCompletesWithItsLastLine)
{
    model_cycles_reset();
    EXPECT_EQ(model_cycles_instruction(0, r1, r0, false), 0u);
    model_cycles_access(MODEL_CYCLES_TLB_REFILL, MODEL_CYCLES_L1_REFILL, true);
    model_cycles_access(0, memory_latency, true);
    EXPECT_EQ(load(1, r0, r2, 0), 0u);  // waits for r0, in the background
    EXPECT_EQ(1 + model_cycles_drain(1), memory_latency);
}

// Through the model: misses outside a window stay outside (its start
// drains them), and those inside are waited for at its stop. Six lines of
// one cold page, all at one instruction: the first pays the TLB refill
// and, the page being new to the L2 TLB too, its table walk.
// The prefetcher is off, since it would follow the lines' walk.
TEST(ModelCycles, AWindowHoldsItsMissesDrained)
{
    ModelSettings settings = model_default_settings();
    settings.prefetch = false;
    model_start(settings);
    for (unsigned line = 0; line < 6; line++) model_data_access(0x200000 + line * 64, 0x200000 + line * 64, 4, false);
    model_window_start(0);
    for (unsigned line = 0; line < 6; line++) model_data_access(0x300000 + line * 64, 0x300000 + line * 64, 4, false);
    model_window_stop(0);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_L2_REFILL], 6u);
    EXPECT_EQ(counts[MODEL_L2_TLB_REFILL], 1u);
    EXPECT_EQ(counts[MODEL_CYCLES], MODEL_CYCLES_TLB_REFILL + MODEL_CYCLES_TABLE_WALK + memory_latency);
    model_window_reset(0);
    model_window_start(0);
    model_window_stop(0);
    EXPECT_EQ(model_test_counts(0)[MODEL_CYCLES], 0u);
}

// The front end stalls in series: fetch misses and mispredictions add
// their whole cost, whatever the data side has in flight.
TEST(ModelCycles, FrontEndStallsAddUp)
{
    model_start(model_default_settings());
    model_window_start(0);
    model_data_access(0x4000000, 0x4000000, 4, false);
    for (unsigned pass = 0; pass < 3; pass++) {
        model_fetch(0x8000 + pass * 0x20000, 0x8000 + pass * 0x20000, 64, 16);
        model_branch(0x8040, 2, MODEL_BRANCH_CONDITIONAL, pass == 1, 0x8000);
    }
    model_window_stop(0);
    ModelCounts counts = model_test_counts(0);
    for (ModelCounter counter : {MODEL_L1I_REFILL, MODEL_L1I_TLB_REFILL, MODEL_BRANCH_MISPREDICTS})
        EXPECT_GT(counts[counter], 0u) << model_counter_name(counter);
    uint64_t front_end = counts[MODEL_L1I_REFILL] * MODEL_CYCLES_L1_REFILL +
                         (counts[MODEL_L2_REFILL] - 1) * MODEL_CYCLES_L2_REFILL +
                         counts[MODEL_L1I_TLB_REFILL] * MODEL_CYCLES_TLB_REFILL +
                         (counts[MODEL_L2_TLB_REFILL] - 1) * MODEL_CYCLES_TABLE_WALK +
                         counts[MODEL_BRANCH_MISPREDICTS] * MODEL_CYCLES_MISPREDICT;
    // The data miss, 8 + 30 + 162 at instruction 0 (its page walked), overlaps the fetches' instructions and
    // stalls.
    EXPECT_EQ(counts[MODEL_CYCLES], counts[MODEL_INSTRUCTIONS] + front_end);
}

}  // namespace
