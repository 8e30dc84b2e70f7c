/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The Cortex-A72 model: what the board's plugin feeds it and what it
 * counts. The plugin (model_plugin.cpp) sees the guest's user-mode
 * instructions, data accesses and branch outcomes; the model keeps the
 * caches, TLBs and branch predictor warm across the whole run and counts
 * only while a window is open. Nothing here knows QEMU: the tests drive
 * these functions with hand-made sequences.
 */
#ifndef MODEL_H
#define MODEL_H

#include <cstddef>
#include <cstdint>

/* What the model counts, each a modelled figure of a window. */
enum ModelCounter {
    MODEL_INSTRUCTIONS,
    MODEL_CYCLES,  // an estimate: a cycle per instruction plus the stalls of model_cycles.h
    MODEL_LOADS,
    MODEL_STORES,
    MODEL_L1D_ACCESS,  // load and store instructions, one access each
    MODEL_L1D_REFILL,
    MODEL_L1D_WRITEBACK,  // dirty victims written to the L2
    MODEL_L1I_ACCESS,     // one for each 64-byte line a run of fetched instructions enters
    MODEL_L1I_REFILL,
    MODEL_L2_READ,    // refills of either L1 asking the L2
    MODEL_L2_REFILL,  // of those, the ones the L2 misses
    MODEL_L2_WRITE,   // L1D write-backs arriving
    MODEL_L2_WRITEBACK,
    MODEL_L1D_TLB_REFILL,
    MODEL_L1D_TLB_REFILL_LOAD,
    MODEL_L1D_TLB_REFILL_STORE,
    MODEL_L1I_TLB_REFILL,
    MODEL_BRANCHES,  // executed branch instructions of every kind
    MODEL_BRANCH_MISPREDICTS,
    MODEL_L1D_PREFETCH,   // lines the prefetcher brought into the L1D
    MODEL_L2_PREFETCH,    // lines the prefetcher brought into the L2 from memory
    MODEL_L2_TLB_ACCESS,  // L1 TLB refills of either side asking the L2 TLB
    MODEL_L2_TLB_REFILL,  // of those, the ones it misses: each a table walk
    MODEL_COUNTER_COUNT
};

/* The counter's name in the plugin's records ("l1d_refill"); null for no counter. */
const char *model_counter_name(ModelCounter counter);

/* The geometry a run models; model_default_settings gives the A72's. */
struct ModelSettings {
    unsigned l1d_bytes, l1d_ways;
    unsigned l1i_bytes, l1i_ways;
    unsigned l2_bytes, l2_ways;
    unsigned line_bytes;
    unsigned l1d_tlb_entries, l1i_tlb_entries;
    unsigned page_bytes;
    /*
     * The load-side stride prefetcher (model_prefetch.h): on or off (the
     * core's disable bit), its table's streams, the demand misses at one
     * stride that train a stream, the strides it is reached ahead into the
     * L1D, the further strides into the L2 only, and the largest stride it
     * follows, in lines either way.
     */
    bool prefetch;
    unsigned prefetch_streams, prefetch_training_misses;
    unsigned prefetch_distance, prefetch_l2_distance;
    unsigned prefetch_reach;
    unsigned l2_tlb_entries, l2_tlb_ways;  // the unified L2 TLB behind both L1 TLBs
};
ModelSettings model_default_settings();

/*
 * Why the model cannot run with these settings, or null when it can: line
 * and page sizes powers of two, a page at least a line, TLBs of at least
 * one entry, the L2 TLB a whole number of entries per way in a power of two
 * of sets, each cache a whole number of lines per way in a power of two
 * of sets; a prefetcher (even one turned off) of at least one stream,
 * trained by at least two misses, reaching from one line to less than a
 * page, with distances of at most a page's lines.
 */
const char *model_settings_problem(const ModelSettings &settings);

/*
 * Starts again from cold caches, TLBs and predictor, counting nothing.
 * Settings with a problem end the process with it on the standard error:
 * check them first. Until the first start, accesses, fetches and branches
 * are ignored.
 */
void model_start(const ModelSettings &settings);

/*
 * One load or store instruction's access of size bytes at a virtual address
 * (for the TLB) and its physical one (for the caches): one load or store,
 * one L1D access; an access that crosses a line touches both lines. The
 * cycle estimate takes it as independent of every other, made by the
 * instruction the model's count of instructions has reached.
 */
void model_data_access(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store);

/* What the cycle estimate knows of the instruction that makes an access. */
struct ModelAccessInstruction {
    uint64_t number;             // the instructions completed before it since the start
    uint16_t address_registers;  // bit r: core register r forms its address
    uint16_t loaded_registers;   // bit r: it loads core register r
};

/* As model_data_access, by that instruction. */
void model_instruction_access(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store,
                              const ModelAccessInstruction &instruction);

/*
 * Another access of the instruction of the access before (QEMU splits an
 * LDRD, an LDM or a VLDM into several): its lines go through the TLB and
 * the caches, and it counts no load, store or L1D access of its own.
 */
void model_instruction_access_more(uint64_t virtual_address, uint64_t physical_address, unsigned size, bool store);

/* The instructions completed since the start, for the cycle estimate's clock (at a block's start). */
void model_instructions_reached(uint64_t number);

/*
 * Fetching bytes of instructions from a virtual address and the matching
 * address for the caches (physical, or any address that differs from it by a
 * constant), with count instructions among them.
 */
void model_fetch(uint64_t virtual_address, uint64_t cache_address, unsigned bytes, unsigned count);

/*
 * Instructions completed, counted apart from their fetch (the plugin counts
 * them inline, exactly, and hands them over at each mark).
 */
void model_count_instructions(uint64_t count);

/* The kinds of branch the predictor tells apart. */
enum ModelBranchKind {
    MODEL_BRANCH_NONE,
    MODEL_BRANCH_CONDITIONAL,  // direct, taken or not
    MODEL_BRANCH_DIRECT,       // direct and always taken (b, bl)
    MODEL_BRANCH_CALL_DIRECT,  // bl, blx with an immediate: pushes the return stack
    MODEL_BRANCH_CALL_INDIRECT,
    MODEL_BRANCH_RETURN,    // bx lr, pop {..., pc}, ldr pc, [sp], #4
    MODEL_BRANCH_INDIRECT,  // any other write of the pc from a register or memory
};

/*
 * A branch at address pc of size bytes, with its outcome: whether it was
 * taken and where it went (the next instruction executed).
 */
void model_branch(uint64_t pc, unsigned size, ModelBranchKind kind, bool taken, uint64_t target);

/*
 * Windows. Counting starts and stops with them; resetting zeroes a window's
 * counts. Several windows may be open at once, each with its own counts, by
 * the number the caller gives it.
 */
enum { MODEL_WINDOWS_MAX = 64 };
void model_window_start(int window);
void model_window_stop(int window);
void model_window_reset(int window);
/* The window's counts since its last reset (or the start). */
void model_window_counts(int window, uint64_t counts[MODEL_COUNTER_COUNT]);

#endif
