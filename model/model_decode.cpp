/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The branch, load and store instructions' encodings, as the Arm
 * architecture lays them out. Each test names the instructions it finds;
 * masks keep the bits that tell an encoding apart and drop its operands.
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

constexpr ModelMemoryDecode no_memory = {MODEL_MEMORY_NONE, MODEL_DECODE_NO_REGISTER, MODEL_DECODE_NO_REGISTER, 0};

ModelMemoryDecode access(bool load, unsigned base, unsigned index, unsigned loaded)
{
    return {load ? MODEL_MEMORY_LOAD : MODEL_MEMORY_STORE, uint8_t(base), uint8_t(index), uint16_t(load ? loaded : 0)};
}

/* A32 halfword, signed and doubleword loads and stores: bits 7 and 4 set, bits 6..5 not 0. */
ModelMemoryDecode a32_extra_memory(uint32_t word, bool load, unsigned rn, unsigned rt, unsigned index)
{
    unsigned op2 = (word >> 5) & 3;
    if (load) return access(true, rn, index, 1u << rt);      // LDRH, LDRSB, LDRSH
    if (op2 == 2) return access(true, rn, index, 3u << rt);  // LDRD: Rt and Rt+1
    return access(false, rn, index, 0);                      // STRH, STRD
}

/* A32 LDREX and STREX of each size (bits 27..23 0b00011, 7..4 0b1001). */
ModelMemoryDecode a32_exclusive(uint32_t word, bool load, unsigned rn, unsigned rt)
{
    bool doubleword = ((word >> 21) & 3) == 1;
    return access(load, rn, MODEL_DECODE_NO_REGISTER, (doubleword ? 3u : 1u) << rt);
}

ModelMemoryDecode a32_memory(uint32_t word)
{
    unsigned rn = (word >> 16) & 15, rt = (word >> 12) & 15;
    bool load = (word & 0x00100000) != 0;
    // P: a register offset is added before the access (offset or pre-indexed).
    unsigned index = (word & 0x01000000) != 0 ? word & 15 : MODEL_DECODE_NO_REGISTER;
    if ((word >> 28) == 0xF) {
        // Advanced SIMD element and structure loads and stores, L in bit 21; the rest are hints and others.
        if ((word & 0xFF100000) == 0xF4000000) return access((word & 0x00200000) != 0, rn, MODEL_DECODE_NO_REGISTER, 0);
        return no_memory;
    }
    switch ((word >> 25) & 7) {
    case 0:
        if ((word & 0x0F8000F0) == 0x01800090) return a32_exclusive(word, load, rn, rt);
        if ((word & 0x0E000090) != 0x00000090 || (word & 0x60) == 0) return no_memory;  // multiplies, SWP
        return a32_extra_memory(word, load, rn, rt, (word & 0x00400000) != 0 ? MODEL_DECODE_NO_REGISTER : index);
    case 2:  // LDR, STR, LDRB, STRB with an immediate
        return access(load, rn, MODEL_DECODE_NO_REGISTER, 1u << rt);
    case 3:  // with a register; bit 4 set is a media instruction
        if ((word & 0x10) != 0) return no_memory;
        return access(load, rn, index, 1u << rt);
    case 4:  // LDM, STM of every addressing mode
        return access(load, rn, MODEL_DECODE_NO_REGISTER, word & 0xFFFF);
    case 6:  // VLDR, VSTR, VLDM, VSTM: coprocessors 10 and 11, less the 64-bit moves (P, U and W all 0)
        if (((word >> 9) & 7) != 5 || (word & 0x01A00000) == 0) return no_memory;
        return access(load, rn, MODEL_DECODE_NO_REGISTER, 0);
    default:
        return no_memory;
    }
}

ModelMemoryDecode t16_memory(uint16_t half)
{
    unsigned low = half & 7, rn = (half >> 3) & 7, high = (half >> 8) & 7;
    bool load = (half & 0x0800) != 0;
    if ((half & 0xF800) == 0x4800) return access(true, 15, MODEL_DECODE_NO_REGISTER, 1u << high);  // LDR literal
    if ((half & 0xF000) == 0x5000) {  // register offset: STR, STRH, STRB, then the loads
        bool loads = ((half >> 9) & 7) >= 3;
        return access(loads, rn, (half >> 6) & 7, 1u << low);
    }
    if ((half & 0xE000) == 0x6000 || (half & 0xF000) == 0x8000)  // word, byte, halfword with an immediate
        return access(load, rn, MODEL_DECODE_NO_REGISTER, 1u << low);
    if ((half & 0xF000) == 0x9000) return access(load, 13, MODEL_DECODE_NO_REGISTER, 1u << high);  // sp-relative
    if ((half & 0xFE00) == 0xB400) return access(false, 13, MODEL_DECODE_NO_REGISTER, 0);          // PUSH
    if ((half & 0xFE00) == 0xBC00)                                                                 // POP
        return access(true, 13, MODEL_DECODE_NO_REGISTER, (half & 0xFF) | ((half & 0x100) != 0 ? 0x8000 : 0));
    if ((half & 0xF000) == 0xC000) return access(load, high, MODEL_DECODE_NO_REGISTER, half & 0xFF);  // LDM, STM
    return no_memory;
}

/* T32 LDRD, STRD, the exclusives and TBB, TBH (first halfword 0b1110100xx1xx). */
ModelMemoryDecode t32_dual_memory(uint16_t first, uint16_t second)
{
    unsigned rn = first & 15, rt = second >> 12, rt2 = (second >> 8) & 15;
    unsigned op1 = (first >> 7) & 3, op2 = (first >> 4) & 3;
    bool load = (first & 0x10) != 0;
    if ((op1 & 2) != 0 || (op2 & 2) != 0) return access(load, rn, MODEL_DECODE_NO_REGISTER, 1u << rt | 1u << rt2);
    if (op1 == 0) return access(load, rn, MODEL_DECODE_NO_REGISTER, 1u << rt);  // LDREX, STREX
    if (!load) return access(false, rn, MODEL_DECODE_NO_REGISTER, 0);           // STREXB, STREXH, STREXD
    switch ((second >> 4) & 15) {
    case 0:
    case 1:  // TBB, TBH: the table's entry goes to the pc through an addition
        return access(true, rn, second & 15, 0);
    case 4:
    case 5:  // LDREXB, LDREXH
        return access(true, rn, MODEL_DECODE_NO_REGISTER, 1u << rt);
    case 7:  // LDREXD
        return access(true, rn, MODEL_DECODE_NO_REGISTER, 1u << rt | 1u << rt2);
    default:
        return no_memory;
    }
}

/* T32 32-bit single loads and stores (first halfword 0b1111100x). */
ModelMemoryDecode t32_single_memory(uint16_t first, uint16_t second)
{
    unsigned rn = first & 15, rt = second >> 12, size = (first >> 5) & 3;
    bool load = (first & 0x10) != 0;
    if ((first & 0x0100) != 0 && !load) return no_memory;  // Advanced SIMD, decoded apart
    if (size == 3) return no_memory;
    // A byte or halfword load into the pc is a hint: PLD, PLDW, PLI.
    if (load && size != 2 && rt == 15) return no_memory;
    unsigned index = MODEL_DECODE_NO_REGISTER;
    if (rn != 15 && (first & 0x80) == 0 && (second & 0x0FC0) == 0) index = second & 15;  // register offset
    return access(load, rn, index, 1u << rt);
}

ModelMemoryDecode t32_wide_memory(uint16_t first, uint16_t second)
{
    unsigned rn = first & 15;
    bool load = (first & 0x10) != 0;
    if ((first & 0xFE40) == 0xE800) {  // LDM, STM, increment after or decrement before
        unsigned mode = (first >> 7) & 3;
        if (mode != 1 && mode != 2) return no_memory;
        return access(load, rn, MODEL_DECODE_NO_REGISTER, second);
    }
    if ((first & 0xFE40) == 0xE840) return t32_dual_memory(first, second);
    if ((first & 0xFF10) == 0xF900)  // Advanced SIMD element and structure, L in bit 5
        return access((first & 0x20) != 0, rn, MODEL_DECODE_NO_REGISTER, 0);
    if ((first & 0xFE00) == 0xF800) return t32_single_memory(first, second);
    // VLDR, VSTR, VLDM, VSTM: coprocessors 10 and 11, less the 64-bit moves (P, U and W all 0).
    if ((first & 0xFE00) == 0xEC00 && ((second >> 9) & 7) == 5 && (first & 0x01A0) != 0)
        return access(load, rn, MODEL_DECODE_NO_REGISTER, 0);
    return no_memory;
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

ModelMemoryDecode model_decode_memory_a32(uint32_t word)
{
    return a32_memory(word);
}

ModelMemoryDecode model_decode_memory_t32(uint16_t first, uint16_t second, unsigned size)
{
    if (size == 2) return t16_memory(first);
    if (!model_decode_t32_is_wide(first)) return no_memory;
    return t32_wide_memory(first, second);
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
                        ModelBranchKind *kinds, ModelMemoryDecode *memory)
{
    bool thumb = block_is_thumb(bytes, sizes, count, first_address);
    unsigned it_left = 0;  // instructions still to come in the IT block
    bool it_conditional = false;
    for (size_t i = 0; i < count; i++) {
        if (!thumb) {
            const uint8_t *b = bytes[i];
            uint32_t word = uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
            kinds[i] = sizes[i] == 4 ? model_decode_a32(word) : MODEL_BRANCH_NONE;
            if (memory) memory[i] = sizes[i] == 4 ? model_decode_memory_a32(word) : no_memory;
            continue;
        }
        uint16_t first = halfword(bytes[i]);
        uint16_t second = sizes[i] == 4 ? halfword(bytes[i] + 2) : 0;
        ModelBranchKind kind = model_decode_t32(first, second, sizes[i]);
        if (memory) memory[i] = model_decode_memory_t32(first, second, sizes[i]);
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
