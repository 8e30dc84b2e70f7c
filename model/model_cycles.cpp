/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The cycle estimate's clock (model_cycles.h). Times are cycles since the
 * start: instruction n issues at n + stalls. What is in flight is kept in
 * issue order, the loads the reorder buffer waits for in a ring, so the
 * oldest is found first; the fills as the time each of the six is free.
 */
#include "model_cycles.h"

namespace {

/* A load that had not completed when it issued. */
struct Pending {
    uint64_t number;     // its instruction's
    uint64_t completes;  // the cycle its last line arrives
};

/* Far more than the reorder buffer's loads can have lines in flight. */
constexpr unsigned pending_max = 1024;
constexpr uint16_t pc_bit = 0x8000;

uint64_t clock_number;  // the largest instruction number seen
uint64_t stalls;
uint64_t fill_free[MODEL_CYCLES_FILLS];
uint64_t register_ready[16];
Pending pending[pending_max];
unsigned pending_first, pending_count;

/* The instruction whose accesses come now. */
uint64_t current_number, current_issue;
uint16_t current_loaded;
bool current_store;

uint64_t now()
{
    return clock_number + stalls;
}

void drop_oldest()
{
    pending_first = (pending_first + 1) % pending_max;
    pending_count--;
}

/* Stalls until the cycle at (if it is later than the clock at instruction number); returns the stall. */
uint64_t wait_until(uint64_t cycle, uint64_t number)
{
    if (cycle <= number + stalls) return 0;
    uint64_t stall = cycle - number - stalls;
    stalls += stall;
    return stall;
}

template <typename Visit>
void each_register(uint16_t mask, Visit visit)
{
    for (unsigned bits = mask & ~pc_bit; bits != 0; bits &= bits - 1) visit(unsigned(__builtin_ctz(bits)));
}

}  // namespace

void model_cycles_reset()
{
    clock_number = stalls = 0;
    for (uint64_t &free : fill_free) free = 0;
    for (uint64_t &ready : register_ready) ready = 0;
    pending_first = pending_count = 0;
    current_number = current_issue = 0;
    current_loaded = 0;
    current_store = false;
}

uint64_t model_cycles_reach(uint64_t number)
{
    if (number > clock_number) clock_number = number;
    uint64_t stall = 0;
    while (pending_count > 0) {
        const Pending &oldest = pending[pending_first];
        if (oldest.number + MODEL_CYCLES_WINDOW <= clock_number) {
            // The instruction a window after it waited for it to retire.
            stall += wait_until(oldest.completes, oldest.number + MODEL_CYCLES_WINDOW);
        } else if (oldest.completes > now()) {
            break;
        }
        drop_oldest();
    }
    return stall;
}

uint64_t model_cycles_instruction(uint64_t number, uint16_t address_registers, uint16_t loaded_registers, bool store)
{
    uint64_t stall = model_cycles_reach(number);
    uint64_t issue = now();
    each_register(address_registers, [&](unsigned r) {
        if (register_ready[r] > issue) issue = register_ready[r];
    });
    current_number = clock_number;
    current_issue = issue;
    current_store = store;
    current_loaded = store ? 0 : loaded_registers & ~pc_bit;
    each_register(current_loaded, [&](unsigned r) { register_ready[r] = issue; });
    return stall;
}

uint64_t model_cycles_access(uint64_t translation, uint64_t fill, bool line_fill)
{
    uint64_t start = current_issue + translation;
    uint64_t completes = start + fill;
    if (line_fill) {
        unsigned first_free = 0;
        for (unsigned slot = 1; slot < MODEL_CYCLES_FILLS; slot++)
            if (fill_free[slot] < fill_free[first_free]) first_free = slot;
        if (fill_free[first_free] > start) completes = fill_free[first_free] + fill;
        fill_free[first_free] = completes;
    }
    if (current_store || completes <= now()) return 0;
    each_register(current_loaded, [&](unsigned r) {
        if (register_ready[r] < completes) register_ready[r] = completes;
    });
    uint64_t stall = 0;
    if (pending_count == pending_max) {  // never on the core's own bounds; waited for rather than lost
        stall = wait_until(pending[pending_first].completes, clock_number);
        drop_oldest();
    }
    pending[(pending_first + pending_count) % pending_max] = Pending{current_number, completes};
    pending_count++;
    return stall;
}

uint64_t model_cycles_front_end(uint64_t cycles)
{
    stalls += cycles;
    return cycles;
}

uint64_t model_cycles_drain(uint64_t number)
{
    uint64_t stall = model_cycles_reach(number);
    uint64_t latest = now();
    for (unsigned i = 0; i < pending_count; i++) {
        uint64_t completes = pending[(pending_first + i) % pending_max].completes;
        if (completes > latest) latest = completes;
    }
    for (uint64_t free : fill_free)
        if (free > latest) latest = free;
    pending_count = 0;
    return stall + wait_until(latest, clock_number);
}
