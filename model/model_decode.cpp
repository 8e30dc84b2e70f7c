/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The branch instructions' encodings, as the Arm architecture lays them
 * out. Each test names the instructions it finds; masks keep the bits that
 * tell an encoding apart and drop its operands.
 */
#include "model_decode.h"

namespace {

constexpr unsigned pc_register = 15;
constexpr unsigned lr_register = 14;
constexpr unsigned condition_always = 0xE;

/* Data processing (register or immediate) with Rd = pc, less what shares its space. */
ModelBranchKind a32_data_processing(uint32_t word)
{
    // Multiplies and the halfword and doubleword loads and stores.
    if ((word & 0x0E000090) == 0x00000090) return MODEL_BRANCH_NONE;
    // The miscellaneous instructions (BX, MRS, MSR, CLZ...), MOVW, MOVT and the hints.
    if ((word & 0x0D900000) == 0x01000000) return MODEL_BRANCH_NONE;
    // TST, TEQ, CMP and CMN write no register.
    if ((word & 0x01800000) == 0x01000000) return MODEL_BRANCH_NONE;
    if ((word & 0x0FFFFFFF) == 0x01A0F00E) return MODEL_BRANCH_RETURN;  // mov pc, lr
    return MODEL_BRANCH_INDIRECT;                                       // mov pc, r3; add pc, pc, r0, lsl #2
}

/* A32 as if its condition always held. */
ModelBranchKind a32_kind(uint32_t word)
{
    if ((word & 0x0E000000) == 0x0A000000)  // B, BL
        return (word & 0x01000000) != 0 ? MODEL_BRANCH_CALL_DIRECT : MODEL_BRANCH_DIRECT;
    if ((word & 0x0FFFFFD0) == 0x012FFF10) {  // BX, BLX (register)
        if ((word & 0x20) != 0) return MODEL_BRANCH_CALL_INDIRECT;
        return (word & 15) == lr_register ? MODEL_BRANCH_RETURN : MODEL_BRANCH_INDIRECT;
    }
    // LDM of any addressing mode with the pc in its list: pop {..., pc}, or
    // the frame-pointer epilogue ldmdb fp, {fp, sp, pc}.
    if ((word & 0x0E108000) == 0x08108000) return MODEL_BRANCH_RETURN;
    // LDR (word) into the pc; with a register offset and bit 4 set it is a media instruction.
    if ((word & 0x0C50F000) == 0x0410F000) {
        if ((word & 0x02000010) == 0x02000010) return MODEL_BRANCH_NONE;
        return (word & 0x0FFFFFFF) == 0x049DF004 ? MODEL_BRANCH_RETURN  // ldr pc, [sp], #4
                                                 : MODEL_BRANCH_INDIRECT;
    }
    if ((word & 0x0C000000) == 0 && ((word >> 12) & 15) == pc_register) return a32_data_processing(word);
    return MODEL_BRANCH_NONE;
}

/* T32 16-bit, outside an IT block. */
ModelBranchKind t16_kind(uint16_t half)
{
    if ((half & 0xF000) == 0xD000)  // B<c>; conditions 0xE and 0xF are UDF and SVC
        return ((half >> 8) & 0xE) == 0xE ? MODEL_BRANCH_NONE : MODEL_BRANCH_CONDITIONAL;
    if ((half & 0xF800) == 0xE000) return MODEL_BRANCH_DIRECT;       // B
    if ((half & 0xF500) == 0xB100) return MODEL_BRANCH_CONDITIONAL;  // CBZ, CBNZ
    if ((half & 0xFF00) == 0x4700) {                                 // BX, BLX (register)
        if ((half & 0x80) != 0) return MODEL_BRANCH_CALL_INDIRECT;
        return ((half >> 3) & 15) == lr_register ? MODEL_BRANCH_RETURN : MODEL_BRANCH_INDIRECT;
    }
    if ((half & 0xFF00) == 0xBD00) return MODEL_BRANCH_RETURN;  // pop {..., pc}
    if ((half & 0xFF87) == 0x4687)                              // mov pc, Rm
        return ((half >> 3) & 15) == lr_register ? MODEL_BRANCH_RETURN : MODEL_BRANCH_INDIRECT;
    if ((half & 0xFF87) == 0x4487) return MODEL_BRANCH_INDIRECT;  // add pc, Rm
    return MODEL_BRANCH_NONE;
}

/* T32 32-bit, outside an IT block. */
ModelBranchKind t32_wide_kind(uint16_t first, uint16_t second)
{
    if ((first & 0xF800) == 0xF000 && (second & 0x8000) != 0) {  // branches and miscellaneous control
        switch (second & 0x5000) {
        case 0x0000:  // B<c>.W; conditions 0xE and 0xF are the miscellaneous control instructions
            return ((first >> 6) & 0xE) == 0xE ? MODEL_BRANCH_NONE : MODEL_BRANCH_CONDITIONAL;
        case 0x1000:
            return MODEL_BRANCH_DIRECT;  // B.W
        default:
            return MODEL_BRANCH_CALL_DIRECT;  // BLX (immediate), BL
        }
    }
    // LDR.W into the pc, every addressing mode and the literal.
    if ((first & 0xFF70) == 0xF850 && (second >> 12) == pc_register) {
        return first == 0xF85D && second == 0xFB04 ? MODEL_BRANCH_RETURN  // ldr pc, [sp], #4
                                                   : MODEL_BRANCH_INDIRECT;
    }
    // LDMIA.W and LDMDB with the pc in the list: pop.w {..., pc}.
    if (((first & 0xFFD0) == 0xE890 || (first & 0xFFD0) == 0xE910) && (second & 0x8000) != 0)
        return MODEL_BRANCH_RETURN;
    if ((first & 0xFFF0) == 0xE8D0 && (second & 0xFFE0) == 0xF000) return MODEL_BRANCH_INDIRECT;  // TBB, TBH
    return MODEL_BRANCH_NONE;
}

/* An IT instruction: 0xBF with a mask that is not 0 (a mask of 0 is a hint). */
bool t16_is_it(uint16_t half)
{
    return (half & 0xFF00) == 0xBF00 && (half & 15) != 0;
}

/* How many instructions an IT instruction's mask covers: 4 less its trailing zeros. */
unsigned it_length(uint16_t half)
{
    unsigned mask = half & 15;
    unsigned length = 4;
    while ((mask & 1) == 0) {
        mask >>= 1;
        length--;
    }
    return length;
}

uint16_t halfword(const uint8_t *bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

bool block_is_thumb(const uint8_t *const *bytes, const unsigned *sizes, size_t count, uint64_t first_address)
{
    if ((first_address & 2) != 0) return true;
    for (size_t i = 0; i < count; i++) {
        if (sizes[i] == 2) return true;
    }
    for (size_t i = 0; i < count; i++) {
        if (sizes[i] == 4 && !model_decode_t32_is_wide(halfword(bytes[i]))) return false;
    }
    return true;
}

}  // namespace

ModelBranchKind model_decode_a32(uint32_t word)
{
    unsigned condition = word >> 28;
    if (condition == 0xF)  // the unconditional space: only BLX (immediate) branches
        return (word & 0x0E000000) == 0x0A000000 ? MODEL_BRANCH_CALL_DIRECT : MODEL_BRANCH_NONE;
    ModelBranchKind kind = a32_kind(word);
    if (kind == MODEL_BRANCH_DIRECT && condition != condition_always) return MODEL_BRANCH_CONDITIONAL;
    return kind;
}

bool model_decode_t32_is_wide(uint16_t first)
{
    unsigned top = first >> 11;
    return top == 0x1D || top == 0x1E || top == 0x1F;
}

ModelBranchKind model_decode_t32(uint16_t first, uint16_t second, unsigned size)
{
    if (size == 2) return t16_kind(first);
    if (!model_decode_t32_is_wide(first)) return MODEL_BRANCH_NONE;
    return t32_wide_kind(first, second);
}

bool model_decode_block(const uint8_t *const *bytes, const unsigned *sizes, size_t count, uint64_t first_address,
                        ModelBranchKind *kinds)
{
    bool thumb = block_is_thumb(bytes, sizes, count, first_address);
    unsigned it_left = 0;  // instructions still to come in the IT block
    bool it_conditional = false;
    for (size_t i = 0; i < count; i++) {
        if (!thumb) {
            const uint8_t *b = bytes[i];
            kinds[i] = sizes[i] == 4 ? model_decode_a32(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24))
                                     : MODEL_BRANCH_NONE;
            continue;
        }
        uint16_t first = halfword(bytes[i]);
        uint16_t second = sizes[i] == 4 ? halfword(bytes[i] + 2) : 0;
        ModelBranchKind kind = model_decode_t32(first, second, sizes[i]);
        if (it_left > 0) {
            it_left--;
            if (kind == MODEL_BRANCH_DIRECT && it_conditional) kind = MODEL_BRANCH_CONDITIONAL;
        } else if (sizes[i] == 2 && t16_is_it(first)) {
            it_left = it_length(first);
            it_conditional = ((first >> 4) & 15) != condition_always;
        }
        kinds[i] = kind;
    }
    return thumb;
}
