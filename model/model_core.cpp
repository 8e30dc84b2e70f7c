/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The model's entry points (model.h): accesses, fetches and branches run
 * through the caches, TLBs and predictor, and what happens is counted.
 *
 * Counting costs one addition per event whatever the windows: the model
 * keeps running totals from its start, and a window keeps the totals it
 * saw when it opened (or was reset while open) and what it gathered in
 * the stretches it was open before. Nothing here allocates after
 * model_start.
 */
#include <cstdio>
#include <cstdlib>

#include "model.h"
#include "model_branch.h"
#include "model_cache.h"
#include "model_cycles.h"
#include "model_prefetch.h"
#include "model_tlb.h"

namespace {

struct ModelWindow {
    bool open;
    uint64_t gathered[MODEL_COUNTER_COUNT];   // over the stretches before the current one
    uint64_t opened_at[MODEL_COUNTER_COUNT];  // the totals when the current stretch began
};

bool started;
unsigned line_shift, page_shift;
/*
 * The line and page of the last fetch, when it lay within one of each: a
 * fetch from them again (a short loop's block, run after run) hits both
 * the L1I and the ITLB, whose most recent entries they are, and nothing
 * but a fetch changes either, so it is counted without a lookup.
 */
uint64_t fetched_line = ~uint64_t(0), fetched_page = ~uint64_t(0);
bool prefetching;
/*
 * The line of the last load the prefetcher saw: a load of it again that
 * hits tells the prefetcher nothing (a stream moves on to another line), so
 * it is not asked.
 */
uint64_t prefetch_seen_line = ~uint64_t(0);
uint64_t totals[MODEL_COUNTER_COUNT];
ModelWindow windows[MODEL_WINDOWS_MAX];

/* As they print in the plugin's records, in the order of ModelCounter. */
const char *const counter_names[] = {
    "instructions",
    "cycles",
    "loads",
    "stores",
    "l1d_access",
    "l1d_refill",
    "l1d_writeback",
    "l1i_access",
    "l1i_refill",
    "l2_read",
    "l2_refill",
    "l2_write",
    "l2_writeback",
    "l1d_tlb_refill",
    "l1d_tlb_refill_load",
    "l1d_tlb_refill_store",
    "l1i_tlb_refill",
    "branches",
    "branch_mispredicts",
    "l1d_prefetch",
    "l2_prefetch",
    "l2_tlb_access",
    "l2_tlb_refill",
};
static_assert(sizeof counter_names / sizeof counter_names[0] == MODEL_COUNTER_COUNT, "a name for each counter");

void tally(ModelCounter counter, uint64_t events = 1)
{
    totals[counter] += events;
}

bool power_of_two(unsigned value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

unsigned log2_of(unsigned power)
{
    unsigned shift = 0;
    while ((1u << shift) < power) shift++;
    return shift;
}

/* A cache's geometry, or why it cannot be modelled. */
const char *cache_problem(unsigned bytes, unsigned ways, unsigned line_bytes)
{
    if (ways == 0) return "a cache has no ways";
    if (bytes == 0 || bytes % ways != 0 || (bytes / ways) % line_bytes != 0)
        return "a cache's size is not a whole number of lines in each way";
    if (!power_of_two(bytes / ways / line_bytes)) return "a cache's number of sets is not a power of two";
    return nullptr;
}

/* The prefetcher's parameters, or why it cannot have them (its page the settings' page). */
const char *prefetch_problem(const ModelSettings &settings)
{
    unsigned page_lines = settings.page_bytes / settings.line_bytes;
    if (settings.prefetch_streams == 0) return "the prefetcher has no streams";
    if (settings.prefetch_training_misses < 2) return "the prefetcher trains on fewer than two misses";
    if (settings.prefetch_reach == 0 || settings.prefetch_reach >= page_lines)
        return "the prefetcher's reach is not from one line to less than a page";
    if (settings.prefetch_distance > page_lines || settings.prefetch_l2_distance > page_lines)
        return "a prefetch distance is more than a page's lines";
    return nullptr;
}

bool valid_window(int window)
{
    return window >= 0 && window < MODEL_WINDOWS_MAX;
}

/*
 * An L1 TLB refill of either side: the L2 TLB serves it, or a table walk
 * does. Returns its latency.
 */
uint64_t l2_tlb_lookup(uint64_t virtual_address)
{
    tally(MODEL_L2_TLB_ACCESS);
    if (model_tlb_lookup(MODEL_TLB_L2, virtual_address)) return MODEL_CYCLES_TLB_REFILL;
    tally(MODEL_L2_TLB_REFILL);
    return MODEL_CYCLES_TLB_REFILL + MODEL_CYCLES_TABLE_WALK;
}

/* The L2's part of a refill of either L1; returns its latency beyond an L2 hit's. */
uint64_t l2_read(uint64_t address)
{
    tally(MODEL_L2_READ);
    ModelCacheResult result = model_cache_access(MODEL_CACHE_L2, address, false);
    if (result.hit) return 0;
    tally(MODEL_L2_REFILL);
    if (result.dirty_victim) tally(MODEL_L2_WRITEBACK);
    return MODEL_CYCLES_L2_REFILL;
}

/*
 * An L1D write-back arriving. A miss takes the line in without reading
 * memory, as the whole line arrives: it is no refill.
 */
void l2_write(uint64_t address)
{
    tally(MODEL_L2_WRITE);
    ModelCacheResult result = model_cache_access(MODEL_CACHE_L2, address, true);
    if (result.dirty_victim) tally(MODEL_L2_WRITEBACK);
}

/*
 * A prefetch into the L2 from memory, when it misses: counted apart from
 * the demand's reads and refills, its dirty victim written back as theirs.
 */
void l2_prefetch(uint64_t address)
{
    ModelCacheResult result = model_cache_access(MODEL_CACHE_L2, address, false);
    if (result.hit) return;
    tally(MODEL_L2_PREFETCH);
    if (result.dirty_victim) tally(MODEL_L2_WRITEBACK);
}

/*
 * A prefetch into the L1D: a line it holds stays as it is (its set's most
 * recent, as a demand's would); one it misses is read from the L2 and its
 * dirty victim written back, as a demand refill's. No cycles: the line is
 * taken as arriving in time.
 */
void l1d_prefetch(uint64_t address)
{
    ModelCacheResult result = model_cache_access(MODEL_CACHE_L1D, address, false);
    if (result.hit) return;
    tally(MODEL_L1D_PREFETCH);
    l2_prefetch(address);
    if (result.dirty_victim) {
        tally(MODEL_L1D_WRITEBACK);
        l2_write(result.victim_address);
    }
}

/* What a demand load of the line tells the prefetcher, and the lines it asks for. */
void prefetch_after(uint64_t address, bool hit)
{
    uint64_t line = address >> line_shift;
    if (hit && line == prefetch_seen_line) return;
    prefetch_seen_line = line;
    ModelPrefetchRequest request = model_prefetch_load(address, hit);
    for (unsigned i = 0; i < request.l1_count; i++) l1d_prefetch(request.lines[i]);
    for (unsigned i = request.l1_count; i < request.l1_count + request.l2_count; i++) l2_prefetch(request.lines[i]);
}

/*
 * One line of a data access: the refill is read before the victim's
 * write-back leaves its buffer. A load's line, hit or miss, goes to the
 * prefetcher first, whose lines are other lines than this one. Returns
 * the line's latency; *refilled says whether it took a line fill.
 */
uint64_t l1d_line(uint64_t address, bool store, bool *refilled)
{
    ModelCacheResult result = model_cache_access(MODEL_CACHE_L1D, address, store);
    *refilled = !result.hit;
    if (prefetching && !store) prefetch_after(address, result.hit);
    if (result.hit) return MODEL_CYCLES_L1_HIT;
    tally(MODEL_L1D_REFILL);
    uint64_t latency = MODEL_CYCLES_L1_REFILL + l2_read(address);
    if (result.dirty_victim) {
        tally(MODEL_L1D_WRITEBACK);
        l2_write(result.victim_address);
    }
    return latency;
}

/*
 * A data access's pages through the data TLB and its lines through the
 * caches, each line's latency given to the cycle estimate after the
 * access's translation.
 */
void data_lines(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store)
{
    uint64_t last = size > 0 ? size - 1 : 0;
    uint64_t translation = 0;
    for (uint64_t page = virtual_address >> page_shift; page <= (virtual_address + last) >> page_shift; page++) {
        if (model_tlb_lookup(MODEL_TLB_DATA, page << page_shift)) continue;
        tally(MODEL_L1D_TLB_REFILL);
        tally(store ? MODEL_L1D_TLB_REFILL_STORE : MODEL_L1D_TLB_REFILL_LOAD);
        translation += l2_tlb_lookup(page << page_shift);
    }
    for (uint64_t line = physical_address >> line_shift; line <= (physical_address + last) >> line_shift; line++) {
        bool refilled = false;
        uint64_t latency = l1d_line(line << line_shift, store, &refilled);
        tally(MODEL_CYCLES, model_cycles_access(translation, latency, refilled));
    }
}

/* The cycle estimate's drain at a window's mark. */
void drain()
{
    tally(MODEL_CYCLES, model_cycles_drain(totals[MODEL_INSTRUCTIONS]));
}

}  // namespace

const char *model_counter_name(ModelCounter counter)
{
    if (counter < 0 || counter >= MODEL_COUNTER_COUNT) return nullptr;
    return counter_names[counter];
}

ModelSettings model_default_settings()
{
    ModelSettings settings;
    settings.l1d_bytes = 32 * 1024;
    settings.l1d_ways = 2;
    settings.l1i_bytes = 48 * 1024;
    settings.l1i_ways = 3;
    settings.l2_bytes = 1024 * 1024;
    settings.l2_ways = 16;
    settings.line_bytes = 64;
    settings.l1d_tlb_entries = 32;
    settings.l1i_tlb_entries = 48;
    settings.page_bytes = 4096;
    settings.prefetch = true;
    settings.prefetch_streams = 8;
    settings.prefetch_training_misses = 3;
    settings.prefetch_distance = 4;
    settings.prefetch_l2_distance = 8;
    settings.prefetch_reach = 4;
    settings.l2_tlb_entries = 1024;
    settings.l2_tlb_ways = 4;
    return settings;
}

const char *model_settings_problem(const ModelSettings &settings)
{
    if (!power_of_two(settings.line_bytes)) return "the line size is not a power of two";
    if (!power_of_two(settings.page_bytes) || settings.page_bytes < settings.line_bytes)
        return "the page size is not a power of two of at least a line";
    if (settings.l1d_tlb_entries == 0 || settings.l1i_tlb_entries == 0 || settings.l2_tlb_entries == 0)
        return "a TLB has no entries";
    if (settings.l2_tlb_ways == 0 || settings.l2_tlb_entries % settings.l2_tlb_ways != 0 ||
        !power_of_two(settings.l2_tlb_entries / settings.l2_tlb_ways))
        return "the L2 TLB's entries are not a power of two of sets of its ways";
    const char *problem = cache_problem(settings.l1d_bytes, settings.l1d_ways, settings.line_bytes);
    if (problem == nullptr) problem = cache_problem(settings.l1i_bytes, settings.l1i_ways, settings.line_bytes);
    if (problem == nullptr) problem = cache_problem(settings.l2_bytes, settings.l2_ways, settings.line_bytes);
    if (problem == nullptr) problem = prefetch_problem(settings);
    return problem;
}

void model_start(const ModelSettings &settings)
{
    if (const char *problem = model_settings_problem(settings)) {
        fprintf(stderr, "model_start: %s\n", problem);
        abort();
    }
    model_cache_setup(MODEL_CACHE_L1D, settings.l1d_bytes, settings.l1d_ways, settings.line_bytes);
    model_cache_setup(MODEL_CACHE_L1I, settings.l1i_bytes, settings.l1i_ways, settings.line_bytes);
    model_cache_setup(MODEL_CACHE_L2, settings.l2_bytes, settings.l2_ways, settings.line_bytes);
    model_tlb_setup(MODEL_TLB_DATA, settings.l1d_tlb_entries, settings.page_bytes);
    model_tlb_setup(MODEL_TLB_INSTRUCTION, settings.l1i_tlb_entries, settings.page_bytes);
    model_tlb_setup(MODEL_TLB_L2, settings.l2_tlb_entries, settings.page_bytes, settings.l2_tlb_ways);
    model_predictor_reset();
    line_shift = log2_of(settings.line_bytes);
    page_shift = log2_of(settings.page_bytes);
    prefetching = settings.prefetch;
    prefetch_seen_line = ~uint64_t(0);
    model_prefetch_setup(settings.prefetch_streams,
                         settings.prefetch_training_misses,
                         settings.prefetch_distance,
                         settings.prefetch_l2_distance,
                         settings.prefetch_reach,
                         settings.line_bytes,
                         settings.page_bytes);
    for (uint64_t &total : totals) total = 0;
    for (ModelWindow &window : windows) window = ModelWindow{};
    fetched_line = fetched_page = ~uint64_t(0);
    model_cycles_reset();
    started = true;
}

void model_instruction_access(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store,
                              const ModelAccessInstruction &instruction)
{
    if (!started) return;
    tally(store ? MODEL_STORES : MODEL_LOADS);
    tally(MODEL_L1D_ACCESS);
    tally(MODEL_CYCLES,
          model_cycles_instruction(
              instruction.number, instruction.address_registers, instruction.loaded_registers, store));
    data_lines(virtual_address, physical_address, size, store);
}

void model_instruction_access_more(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store)
{
    if (!started) return;
    data_lines(virtual_address, physical_address, size, store);
}

void model_data_access(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store)
{
    model_instruction_access(
        virtual_address, physical_address, size, store, ModelAccessInstruction{totals[MODEL_INSTRUCTIONS], 0, 0});
}

void model_instructions_reached(uint64_t number)
{
    if (!started) return;
    tally(MODEL_CYCLES, model_cycles_reach(number));
}

void model_count_instructions(uint64_t count)
{
    if (!started) return;
    tally(MODEL_INSTRUCTIONS, count);
    tally(MODEL_CYCLES, count * MODEL_CYCLES_PER_INSTRUCTION);
}

void model_fetch(uint64_t virtual_address, uint64_t cache_address, unsigned bytes, unsigned count)
{
    if (!started) return;
    model_count_instructions(count);
    if (bytes == 0) return;
    uint64_t first_line = cache_address >> line_shift, first_page = virtual_address >> page_shift;
    bool one_line = (cache_address + bytes - 1) >> line_shift == first_line;
    bool one_page = (virtual_address + bytes - 1) >> page_shift == first_page;
    if (one_line && one_page && first_line == fetched_line && first_page == fetched_page) {
        tally(MODEL_L1I_ACCESS);
        return;
    }
    fetched_line = one_line && one_page ? first_line : ~uint64_t(0);
    fetched_page = first_page;
    for (uint64_t page = virtual_address >> page_shift; page <= (virtual_address + bytes - 1) >> page_shift; page++) {
        if (model_tlb_lookup(MODEL_TLB_INSTRUCTION, page << page_shift)) continue;
        tally(MODEL_L1I_TLB_REFILL);
        tally(MODEL_CYCLES, model_cycles_front_end(l2_tlb_lookup(page << page_shift)));
    }
    for (uint64_t line = cache_address >> line_shift; line <= (cache_address + bytes - 1) >> line_shift; line++) {
        tally(MODEL_L1I_ACCESS);
        if (model_cache_access(MODEL_CACHE_L1I, line << line_shift, false).hit) continue;
        tally(MODEL_L1I_REFILL);
        tally(MODEL_CYCLES, model_cycles_front_end(MODEL_CYCLES_L1_REFILL + l2_read(line << line_shift)));
    }
}

void model_branch(uint64_t pc, unsigned size, ModelBranchKind kind, bool taken, uint64_t target)
{
    if (!started || kind == MODEL_BRANCH_NONE) return;
    tally(MODEL_BRANCHES);
    if (!model_predictor_mispredicts(pc, size, kind, taken, target)) return;
    tally(MODEL_BRANCH_MISPREDICTS);
    tally(MODEL_CYCLES, model_cycles_front_end(MODEL_CYCLES_MISPREDICT));
}

void model_window_start(int window)
{
    if (!valid_window(window) || windows[window].open) return;
    drain();
    ModelWindow &opened = windows[window];
    opened.open = true;
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++) opened.opened_at[counter] = totals[counter];
}

void model_window_stop(int window)
{
    if (!valid_window(window) || !windows[window].open) return;
    drain();
    ModelWindow &stopped = windows[window];
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++)
        stopped.gathered[counter] += totals[counter] - stopped.opened_at[counter];
    stopped.open = false;
}

void model_window_reset(int window)
{
    if (!valid_window(window)) return;
    drain();
    ModelWindow &reset = windows[window];
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++) {
        reset.gathered[counter] = 0;
        reset.opened_at[counter] = totals[counter];
    }
}

void model_window_counts(int window, uint64_t counts[MODEL_COUNTER_COUNT])
{
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++) {
        if (!valid_window(window)) {
            counts[counter] = 0;
            continue;
        }
        const ModelWindow &read = windows[window];
        counts[counter] = read.gathered[counter] + (read.open ? totals[counter] - read.opened_at[counter] : 0);
    }
}
