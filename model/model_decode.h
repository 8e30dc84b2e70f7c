/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Which kind of branch, if any, each 32-bit Arm instruction is, and what it
 * loads or stores, from its bytes: A32 (Arm state) and T32 (Thumb state,
 * 16- and 32-bit).
 *
 * Conditional direct branches (B<c>, CBZ, CBNZ, B inside an IT block) are
 * MODEL_BRANCH_CONDITIONAL. The conditional forms of the other kinds keep
 * their kind (a conditional return is still a return): the return stack
 * and the target table need it, and the predictor takes every kind's
 * direction from its counters (model_branch.h).
 */
#ifndef MODEL_DECODE_H
#define MODEL_DECODE_H

#include <cstddef>
#include <cstdint>

#include "model.h"

/* One A32 instruction, the word as it is read from memory (little-endian). */
ModelBranchKind model_decode_a32(uint32_t word);

/*
 * One T32 instruction outside an IT block: a 16-bit one (second 0) or a
 * 32-bit one from its two halfwords in memory order.
 */
ModelBranchKind model_decode_t32(uint16_t first, uint16_t second, unsigned size);

/* Whether a halfword starts a 32-bit T32 instruction (bits 15..11 0b11101, 0b11110, 0b11111). */
bool model_decode_t32_is_wide(uint16_t first);

/* Whether an instruction reads memory, writes it, or neither. */
enum ModelMemoryKind { MODEL_MEMORY_NONE, MODEL_MEMORY_LOAD, MODEL_MEMORY_STORE };

/* No register: an instruction's index when its address has none. */
constexpr uint8_t MODEL_DECODE_NO_REGISTER = 0xFF;

/*
 * What a load or store instruction's address is formed from and which core
 * registers it loads: LDR and STR of every size and addressing mode, LDRD
 * and STRD, LDM, STM, PUSH and POP, the exclusives, VLDR, VSTR, VLDM,
 * VSTM, VPUSH, VPOP and the Advanced SIMD element and structure loads and
 * stores. The base is 15 for the literal (pc-relative) forms; the index is
 * the register added to the base before the access (a post-indexed
 * register only moves the base afterwards, so it is none). A load into
 * floating-point or SIMD registers loads no core register; a load into
 * the pc has bit 15 of its mask. A swap, a hint (PLD, PLI) and anything
 * else is MODEL_MEMORY_NONE.
 */
struct ModelMemoryDecode {
    ModelMemoryKind kind;
    uint8_t base, index;
    uint16_t loaded;  // bit r for each core register r the instruction loads
};
ModelMemoryDecode model_decode_memory_a32(uint32_t word);
ModelMemoryDecode model_decode_memory_t32(uint16_t first, uint16_t second, unsigned size);

/*
 * A translated block's instructions, in order: bytes[i] holds the i-th
 * one's size bytes (sizes[i], 2 or 4) in memory order, and the first is at
 * first_address. Fills kinds[i] for each, and memory[i] when memory is
 * given, and returns whether the block was taken as Thumb.
 *
 * The block says nothing of its state, so its instructions decide: a
 * 2-byte one, an address 2 mod 4, or a 4-byte one whose first halfword
 * does not start a 32-bit T32 instruction settles it. When nothing does,
 * the block is Thumb: Debian's armhf code is Thumb-2. IT blocks are
 * followed along the block; one that the block's start cuts is not seen.
 */
bool model_decode_block(const uint8_t *const *bytes, const unsigned *sizes, size_t count, uint64_t first_address,
                        ModelBranchKind *kinds, ModelMemoryDecode *memory = nullptr);

#endif
