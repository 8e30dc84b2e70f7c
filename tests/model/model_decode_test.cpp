// Branch kinds and memory accesses from instruction bytes. The encodings
// are written from the architecture's encoding rules; those marked "as"
// were checked against arm-linux-gnueabihf-as and arm-linux-gnueabihf-objdump -d.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_decode.h"
#include "model_test_support.h"

namespace {

struct A32Case {
    const char *instruction;
    uint32_t word;
    ModelBranchKind kind;
};

const A32Case a32_cases[] = {
    {"b", 0xEA000000, MODEL_BRANCH_DIRECT},         // as
    {"beq", 0x0AFFFFFF, MODEL_BRANCH_CONDITIONAL},  // as
    {"bne", 0x1A00000F, MODEL_BRANCH_CONDITIONAL},
    {"bl", 0xEB000001, MODEL_BRANCH_CALL_DIRECT},  // as
    {"blne", 0x1B000000, MODEL_BRANCH_CALL_DIRECT},
    {"blx imm", 0xFA000000, MODEL_BRANCH_CALL_DIRECT},
    {"blx imm, H set", 0xFB000000, MODEL_BRANCH_CALL_DIRECT},
    {"bx lr", 0xE12FFF1E, MODEL_BRANCH_RETURN},                                                // as
    {"bxeq lr", 0x012FFF1E, MODEL_BRANCH_RETURN},                                              // as
    {"bx r3", 0xE12FFF13, MODEL_BRANCH_INDIRECT},                                              // as
    {"blx r3", 0xE12FFF33, MODEL_BRANCH_CALL_INDIRECT},                                        // as
    {"pop {r4, pc}", 0xE8BD8010, MODEL_BRANCH_RETURN},                                         // as
    {"pop {r4, lr}", 0xE8BD4010, MODEL_BRANCH_NONE},                                           // as
    {"ldmdb fp, {fp, sp, pc}", 0xE91BA800, MODEL_BRANCH_RETURN},                               // as
    {"ldm r0, {r1, r2}", 0xE8900006, MODEL_BRANCH_NONE},                                       // as
    {"ldr pc, [sp], #4", 0xE49DF004, MODEL_BRANCH_RETURN},                                     // as
    {"ldr r0, [sp], #4", 0xE49D0004, MODEL_BRANCH_NONE},                                       // as
    {"ldr pc, [r3, #4]", 0xE593F004, MODEL_BRANCH_INDIRECT},                                   // as
    {"ldrls pc, [pc, r0, lsl #2]", 0x979FF100, MODEL_BRANCH_INDIRECT},                         // as
    {"ldr r0, [pc, #8]", 0xE59F0008, MODEL_BRANCH_NONE},                                       // as
    {"sdiv r0, r1, r2 (a media word with 15 in bits 15..12)", 0xE710F211, MODEL_BRANCH_NONE},  // as
    {"mov pc, lr", 0xE1A0F00E, MODEL_BRANCH_RETURN},                                           // as
    {"mov pc, r3", 0xE1A0F003, MODEL_BRANCH_INDIRECT},                                         // as
    {"add pc, pc, r0, lsl #2", 0xE08FF100, MODEL_BRANCH_INDIRECT},                             // as
    {"mov r0, r1", 0xE1A00001, MODEL_BRANCH_NONE},                                             // as
    {"mul r0, r1, r2", 0xE0000291, MODEL_BRANCH_NONE},                                         // as
    {"movw pc, #0 (not a branch: MOVW's space)", 0xE300F000, MODEL_BRANCH_NONE},
    {"svc 0", 0xEF000000, MODEL_BRANCH_NONE},     // as
    {"pld [r0]", 0xF5D0F000, MODEL_BRANCH_NONE},  // as
};

TEST(ModelDecode, A32Kinds)
{
    for (const A32Case &row : a32_cases)
        EXPECT_EQ(model_decode_a32(row.word), row.kind) << row.instruction << " " << std::hex << row.word;
}

struct T32Case {
    const char *instruction;
    uint16_t first, second;
    unsigned size;
    ModelBranchKind kind;
};

const T32Case t32_cases[] = {
    {"b.n", 0xE7F2, 0, 2, MODEL_BRANCH_DIRECT},                // as
    {"beq.n", 0xD0F3, 0, 2, MODEL_BRANCH_CONDITIONAL},         // as
    {"udf #0", 0xDE00, 0, 2, MODEL_BRANCH_NONE},               // as
    {"svc 0", 0xDF00, 0, 2, MODEL_BRANCH_NONE},                // as
    {"cbz r0", 0xB108, 0, 2, MODEL_BRANCH_CONDITIONAL},        // as
    {"cbnz r0", 0xB900, 0, 2, MODEL_BRANCH_CONDITIONAL},       // as
    {"bx lr", 0x4770, 0, 2, MODEL_BRANCH_RETURN},              // as
    {"bx r3", 0x4718, 0, 2, MODEL_BRANCH_INDIRECT},            // as
    {"blx r3", 0x4798, 0, 2, MODEL_BRANCH_CALL_INDIRECT},      // as
    {"pop {r4, pc}", 0xBD10, 0, 2, MODEL_BRANCH_RETURN},       // as
    {"pop {r4}", 0xBC10, 0, 2, MODEL_BRANCH_NONE},             // as
    {"push {r4, lr}", 0xB510, 0, 2, MODEL_BRANCH_NONE},        // as
    {"mov pc, lr", 0x46F7, 0, 2, MODEL_BRANCH_RETURN},         // as
    {"mov pc, r3", 0x469F, 0, 2, MODEL_BRANCH_INDIRECT},       // as
    {"add pc, r3", 0x449F, 0, 2, MODEL_BRANCH_INDIRECT},       // as
    {"mov r0, r1", 0x4608, 0, 2, MODEL_BRANCH_NONE},           // as
    {"it eq", 0xBF08, 0, 2, MODEL_BRANCH_NONE},                // as
    {"bl", 0xF7FF, 0xFFFE, 4, MODEL_BRANCH_CALL_DIRECT},       // as
    {"blx imm", 0xF7FF, 0xEFFA, 4, MODEL_BRANCH_CALL_DIRECT},  // as
    {"b.w", 0xF7FF, 0xBFFA, 4, MODEL_BRANCH_DIRECT},           // as
    {"bne.w", 0xF47F, 0xAFF5, 4, MODEL_BRANCH_CONDITIONAL},    // as
    {"beq.w", 0xF000, 0x8000, 4, MODEL_BRANCH_CONDITIONAL},
    {"mrs r0, apsr", 0xF3EF, 0x8000, 4, MODEL_BRANCH_NONE},                    // as
    {"nop.w", 0xF3AF, 0x8000, 4, MODEL_BRANCH_NONE},                           // as
    {"mov.w r0, #0", 0xF04F, 0x0000, 4, MODEL_BRANCH_NONE},                    // as
    {"ldr.w pc, [sp], #4", 0xF85D, 0xFB04, 4, MODEL_BRANCH_RETURN},            // as
    {"ldr.w pc, [r0, r1, lsl #2]", 0xF850, 0xF021, 4, MODEL_BRANCH_INDIRECT},  // as
    {"ldr.w pc, [r3, #4]", 0xF8D3, 0xF004, 4, MODEL_BRANCH_INDIRECT},          // as
    {"ldr.w pc, [pc, #0]", 0xF8DF, 0xF000, 4, MODEL_BRANCH_INDIRECT},          // as
    {"ldr.w r0, [r1, #4]", 0xF8D1, 0x0004, 4, MODEL_BRANCH_NONE},              // as
    {"pld [r0]", 0xF890, 0xF000, 4, MODEL_BRANCH_NONE},                        // as
    {"pop.w {r4-r11, pc}", 0xE8BD, 0x8FF0, 4, MODEL_BRANCH_RETURN},            // as
    {"pop.w {r4, r5}", 0xE8BD, 0x0030, 4, MODEL_BRANCH_NONE},                  // as
    {"ldmdb r0, {r1, pc}", 0xE910, 0x8002, 4, MODEL_BRANCH_RETURN},            // as
    {"tbb [pc, r0]", 0xE8DF, 0xF000, 4, MODEL_BRANCH_INDIRECT},                // as
    {"tbh [pc, r0, lsl #1]", 0xE8DF, 0xF010, 4, MODEL_BRANCH_INDIRECT},        // as
    {"ldrex r0, [r1]", 0xE851, 0x0F00, 4, MODEL_BRANCH_NONE},                  // as
    {"a 4-byte word whose first halfword is 16-bit", 0x4770, 0x4770, 4, MODEL_BRANCH_NONE},
};

TEST(ModelDecode, T32Kinds)
{
    for (const T32Case &row : t32_cases) {
        EXPECT_EQ(model_decode_t32(row.first, row.second, row.size), row.kind)
            << row.instruction << " " << std::hex << row.first << " " << row.second;
    }
}

// What each load and store instruction reads or writes: its kind, base,
// index and the core registers it loads. Every word here is the
// assembler's (arm-linux-gnueabihf-as, objdump -d); each of these, however
// QEMU splits it, is one access of the model (model_core_test).
constexpr uint8_t N = MODEL_DECODE_NO_REGISTER;
constexpr ModelMemoryKind LD = MODEL_MEMORY_LOAD, ST = MODEL_MEMORY_STORE, NO = MODEL_MEMORY_NONE;

struct MemoryCase {
    const char *instruction;
    uint16_t first, second;  // an A32 word is first:second, high half first
    unsigned size;           // 4 for A32 or T32 32-bit, 2 for T32 16-bit; 0 marks A32
    ModelMemoryKind kind;
    uint8_t base, index;
    uint16_t loaded;
};

const MemoryCase memory_cases[] = {
    // A32
    {"ldr r0, [r1, #4]", 0xE591, 0x0004, 0, LD, 1, N, 1u << 0},
    {"ldr r0, [r0]", 0xE590, 0x0000, 0, LD, 0, N, 1u << 0},
    {"ldrb r2, [r3, r4]", 0xE7D3, 0x2004, 0, LD, 3, 4, 1u << 2},
    {"ldr r5, [r6], r7 (post-indexed: r7 moves the base after)", 0xE696, 0x5007, 0, LD, 6, N, 1u << 5},
    {"ldr r0, [pc, #8]", 0xE59F, 0x0008, 0, LD, 15, N, 1u << 0},
    {"str r1, [r2, #-4]!", 0xE522, 0x1004, 0, ST, 2, N, 0},
    {"ldrh r1, [r2, r3]", 0xE192, 0x10B3, 0, LD, 2, 3, 1u << 1},
    {"ldrsb r1, [r2, #1]", 0xE1D2, 0x10D1, 0, LD, 2, N, 1u << 1},
    {"ldrsh r6, [r7, -r8]", 0xE117, 0x60F8, 0, LD, 7, 8, 1u << 6},
    {"strh r1, [r2], r3", 0xE082, 0x10B3, 0, ST, 2, N, 0},
    {"ldrd r2, r3, [r4, #8]", 0xE1C4, 0x20D8, 0, LD, 4, N, 3u << 2},
    {"ldrd r2, r3, [r4, r5]", 0xE184, 0x20D5, 0, LD, 4, 5, 3u << 2},
    {"strd r0, r1, [sp, #-8]!", 0xE16D, 0x00F8, 0, ST, 13, N, 0},
    {"ldrd r0, r1, [pc, #16]", 0xE1CF, 0x01D0, 0, LD, 15, N, 3u << 0},
    {"ldm r0, {r1, r2, r3}", 0xE890, 0x000E, 0, LD, 0, N, 0x000E},
    {"push {r4, r5, lr}", 0xE92D, 0x4030, 0, ST, 13, N, 0},
    {"pop {r4, pc}", 0xE8BD, 0x8010, 0, LD, 13, N, 0x8010},
    {"ldmib r0!, {r4, r6}", 0xE9B0, 0x0050, 0, LD, 0, N, 0x0050},
    {"vldr d0, [r1, #8]", 0xED91, 0x0B02, 0, LD, 1, N, 0},
    {"vstr s2, [r3]", 0xED83, 0x1A00, 0, ST, 3, N, 0},
    {"vldmia r0!, {d0-d3}", 0xECB0, 0x0B08, 0, LD, 0, N, 0},
    {"vpush {d8-d9}", 0xED2D, 0x8B04, 0, ST, 13, N, 0},
    {"vpop {d8-d9}", 0xECBD, 0x8B04, 0, LD, 13, N, 0},
    {"ldrex r0, [r1]", 0xE191, 0x0F9F, 0, LD, 1, N, 1u << 0},
    {"strex r2, r0, [r1] (r2 is a status, not loaded)", 0xE181, 0x2F90, 0, ST, 1, N, 0},
    {"ldrexd r4, r5, [r6]", 0xE1B6, 0x4F9F, 0, LD, 6, N, 3u << 4},
    {"vld1.32 {d0}, [r1], r2", 0xF421, 0x0782, 0, LD, 1, N, 0},
    {"vst1.8 {d0}, [r3]", 0xF403, 0x070F, 0, ST, 3, N, 0},
    {"mul r0, r1, r2", 0xE000, 0x0291, 0, NO, N, N, 0},
    {"swp r0, r1, [r2]", 0xE102, 0x0091, 0, NO, N, N, 0},
    {"pld [r0]", 0xF5D0, 0xF000, 0, NO, N, N, 0},
    {"vmov d0, r0, r1 (the 64-bit move, in VLDM's space)", 0xEC41, 0x0B10, 0, NO, N, N, 0},
    {"mov r0, r1", 0xE1A0, 0x0001, 0, NO, N, N, 0},
    // T32 16-bit
    {"ldr r0, [r1, #4]", 0x6848, 0, 2, LD, 1, N, 1u << 0},
    {"ldr r0, [r1, r2]", 0x5888, 0, 2, LD, 1, 2, 1u << 0},
    {"strb r0, [r1, r2]", 0x5488, 0, 2, ST, 1, 2, 0},
    {"ldr r3, [pc, #8]", 0x4B02, 0, 2, LD, 15, N, 1u << 3},
    {"ldr r1, [sp, #4]", 0x9901, 0, 2, LD, 13, N, 1u << 1},
    {"str r1, [sp, #4]", 0x9101, 0, 2, ST, 13, N, 0},
    {"ldrh r1, [r2, #2]", 0x8851, 0, 2, LD, 2, N, 1u << 1},
    {"push {r4, lr}", 0xB510, 0, 2, ST, 13, N, 0},
    {"pop {r4, pc}", 0xBD10, 0, 2, LD, 13, N, 0x8010},
    {"ldmia r0!, {r1, r2}", 0xC806, 0, 2, LD, 0, N, 0x0006},
    {"stmia r0!, {r1, r2}", 0xC006, 0, 2, ST, 0, N, 0},
    {"adds r0, r0, r1", 0x1840, 0, 2, NO, N, N, 0},
    // T32 32-bit
    {"ldr.w r0, [r1, #4]", 0xF8D1, 0x0004, 4, LD, 1, N, 1u << 0},
    {"ldr.w r0, [r1, r2, lsl #2]", 0xF851, 0x0022, 4, LD, 1, 2, 1u << 0},
    {"ldr.w r0, [r1], #4", 0xF851, 0x0B04, 4, LD, 1, N, 1u << 0},
    {"ldr.w r0, [pc, #8]", 0xF8DF, 0x0008, 4, LD, 15, N, 1u << 0},
    {"strb.w r0, [r1, #4]", 0xF881, 0x0004, 4, ST, 1, N, 0},
    {"ldrsh.w r0, [r1, r2]", 0xF931, 0x0002, 4, LD, 1, 2, 1u << 0},
    {"ldrd r2, r3, [r4, #8]", 0xE9D4, 0x2302, 4, LD, 4, N, 3u << 2},
    {"strd r2, r3, [sp, #-8]!", 0xE96D, 0x2302, 4, ST, 13, N, 0},
    {"ldmia.w r0, {r1, r2, r8}", 0xE890, 0x0106, 4, LD, 0, N, 0x0106},
    {"stmdb sp!, {r4-r8, lr}", 0xE92D, 0x41F0, 4, ST, 13, N, 0},
    {"pop.w {r4-r8, pc}", 0xE8BD, 0x81F0, 4, LD, 13, N, 0x81F0},
    {"vldr d0, [r1, #8]", 0xED91, 0x0B02, 4, LD, 1, N, 0},
    {"vstr s2, [r3]", 0xED83, 0x1A00, 4, ST, 3, N, 0},
    {"vldmia r0!, {d0-d3}", 0xECB0, 0x0B08, 4, LD, 0, N, 0},
    {"vpush {d8-d9}", 0xED2D, 0x8B04, 4, ST, 13, N, 0},
    {"vpop {d8-d9}", 0xECBD, 0x8B04, 4, LD, 13, N, 0},
    {"ldrex r0, [r1]", 0xE851, 0x0F00, 4, LD, 1, N, 1u << 0},
    {"strex r2, r0, [r1]", 0xE841, 0x0200, 4, ST, 1, N, 0},
    {"ldrexb r0, [r1]", 0xE8D1, 0x0F4F, 4, LD, 1, N, 1u << 0},
    {"tbb [pc, r0]", 0xE8DF, 0xF000, 4, LD, 15, 0, 0},
    {"vld1.32 {d0}, [r1], r2", 0xF921, 0x0782, 4, LD, 1, N, 0},
    {"vst1.8 {d0}, [r3]", 0xF903, 0x070F, 4, ST, 3, N, 0},
    {"pld [r0]", 0xF890, 0xF000, 4, NO, N, N, 0},
    {"pld [r0, #8]", 0xF890, 0xF008, 4, NO, N, N, 0},
    {"mov.w r0, #0", 0xF04F, 0x0000, 4, NO, N, N, 0},
};

TEST(ModelDecode, MemoryAccesses)
{
    for (const MemoryCase &row : memory_cases) {
        ModelMemoryDecode decoded = row.size == 0 ? model_decode_memory_a32(uint32_t(row.first) << 16 | row.second)
                                                  : model_decode_memory_t32(row.first, row.second, row.size);
        std::string where = std::string(row.size == 0 ? "A32 " : "T32 ") + row.instruction;
        EXPECT_EQ(decoded.kind, row.kind) << where;
        EXPECT_EQ(decoded.base, row.base) << where;
        EXPECT_EQ(decoded.index, row.index) << where;
        EXPECT_EQ(decoded.loaded, row.loaded) << where;
    }
}

// The block fills each instruction's memory decode in its state: the same
// LDRD bytes in an Arm block and, as ldr.w r0, [r1, #4] in a Thumb one.
TEST(ModelDecode, BlockFillsMemoryInItsState)
{
    const uint8_t arm[2][4] = {{0xD8, 0x20, 0xC4, 0xE1}, {0x1E, 0xFF, 0x2F, 0xE1}};  // ldrd r2, r3, [r4, #8]; bx lr
    const uint8_t thumb[2][4] = {{0xD1, 0xF8, 0x04, 0x00}, {0x70, 0x47}};            // ldr.w r0, [r1, #4]; bx lr
    const uint8_t *arm_bytes[] = {arm[0], arm[1]};
    const uint8_t *thumb_bytes[] = {thumb[0], thumb[1]};
    const unsigned arm_sizes[] = {4, 4}, thumb_sizes[] = {4, 2};
    ModelBranchKind kinds[2];
    ModelMemoryDecode memory[2];
    EXPECT_FALSE(model_decode_block(arm_bytes, arm_sizes, 2, 0x1000, kinds, memory));
    EXPECT_EQ(memory[0].kind, MODEL_MEMORY_LOAD);
    EXPECT_EQ(memory[0].loaded, 3u << 2);
    EXPECT_EQ(memory[1].kind, MODEL_MEMORY_NONE);
    EXPECT_TRUE(model_decode_block(thumb_bytes, thumb_sizes, 2, 0x1000, kinds, memory));
    EXPECT_EQ(memory[0].kind, MODEL_MEMORY_LOAD);
    EXPECT_EQ(memory[0].base, 1u);
    EXPECT_EQ(memory[0].loaded, 1u << 0);
    EXPECT_EQ(memory[1].kind, MODEL_MEMORY_NONE);
    EXPECT_EQ(kinds[1], MODEL_BRANCH_RETURN);
}

/* An instruction's bytes in memory. */
using Bytes = std::vector<uint8_t>;

Bytes a32(uint32_t word)
{
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

Bytes t16(uint16_t half)
{
    return {uint8_t(half), uint8_t(half >> 8)};
}

Bytes t32(uint16_t first, uint16_t second)
{
    return {uint8_t(first), uint8_t(first >> 8), uint8_t(second), uint8_t(second >> 8)};
}

struct BlockCase {
    std::string name;
    uint64_t first_address;
    std::vector<Bytes> instructions;
    bool thumb;
    std::vector<ModelBranchKind> kinds;
};

const BlockCase block_cases[] = {
    // mov r0, r1's first halfword, 0x0001, starts no 32-bit T32
    // instruction: Arm, though bx lr's first halfword, 0xFF1E, would.
    {"ArmSettledByAWordThatCannotBeT32",
     0x1000,
     {a32(0xE1A00001), a32(0xE12FFF1E)},
     false,
     {MODEL_BRANCH_NONE, MODEL_BRANCH_RETURN}},
    // The same bytes at an address 2 mod 4 are Thumb: 0x0001 is no
    // 32-bit instruction, and 0xFF1E 0xE12F no branch.
    {"ThumbSettledByTheAddress",
     0x1002,
     {a32(0xE1A00001), a32(0xE12FFF1E)},
     true,
     {MODEL_BRANCH_NONE, MODEL_BRANCH_NONE}},
    {"ThumbSettledByA16BitInstruction",
     0x1000,
     {t32(0xF7FF, 0xFFFE), t16(0x2800), t16(0xBD10)},
     true,
     {MODEL_BRANCH_CALL_DIRECT, MODEL_BRANCH_NONE, MODEL_BRANCH_RETURN}},
    // bl and b.w alone, 4-aligned: both first halfwords could be T32, so
    // nothing settles it and the block is Thumb.
    {"ThumbWhenNothingSettlesIt",
     0x1000,
     {t32(0xF7FF, 0xFFFE), t32(0xF7FF, 0xBFFA)},
     true,
     {MODEL_BRANCH_CALL_DIRECT, MODEL_BRANCH_DIRECT}},
    // it eq; beq.n: the B encoding with no condition, made conditional by the IT (as).
    {"BranchInsideItIsConditional",
     0x2000,
     {t16(0xBF08), t16(0xE008)},
     true,
     {MODEL_BRANCH_NONE, MODEL_BRANCH_CONDITIONAL}},
    // itt ne; movne r0, #1; popne {r4, pc}: a conditional return stays a return (as).
    {"ReturnInsideItStaysAReturn",
     0x2000,
     {t16(0xBF1C), t16(0x2001), t16(0xBD10)},
     true,
     {MODEL_BRANCH_NONE, MODEL_BRANCH_NONE, MODEL_BRANCH_RETURN}},
    // itttt eq covers four instructions: the fourth, beq.w as B.W (as), is
    // conditional; the b.n after the block is not.
    {"ItCoversFourAndNoMore",
     0x2000,
     {t16(0xBF01), t16(0x2001), t16(0x2001), t16(0x2001), t32(0xF000, 0xB800), t16(0xE7FE)},
     true,
     {MODEL_BRANCH_NONE,
      MODEL_BRANCH_NONE,
      MODEL_BRANCH_NONE,
      MODEL_BRANCH_NONE,
      MODEL_BRANCH_CONDITIONAL,
      MODEL_BRANCH_DIRECT}},
    // it eq covers one: the b.n after its one instruction is unconditional.
    {"ItOfOneCoversOne",
     0x2000,
     {t16(0xBF08), t16(0x2001), t16(0xE7FE)},
     true,
     {MODEL_BRANCH_NONE, MODEL_BRANCH_NONE, MODEL_BRANCH_DIRECT}},
    // In Arm state 0xBF08 is no IT: the b after it stays unconditional.
    {"NoItInArm", 0x3000, {a32(0xE1A0BF08), a32(0xEA000000)}, false, {MODEL_BRANCH_NONE, MODEL_BRANCH_DIRECT}},
};

class ModelDecodeBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(ModelDecodeBlock, StateAndKinds)
{
    const BlockCase &row = GetParam();
    std::vector<const uint8_t *> bytes;
    std::vector<unsigned> sizes;
    for (const Bytes &instruction : row.instructions) {
        bytes.push_back(instruction.data());
        sizes.push_back(unsigned(instruction.size()));
    }
    std::vector<ModelBranchKind> kinds(row.instructions.size(), MODEL_BRANCH_INDIRECT);
    EXPECT_EQ(model_decode_block(bytes.data(), sizes.data(), bytes.size(), row.first_address, kinds.data()), row.thumb);
    EXPECT_EQ(kinds, row.kinds);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModelDecodeBlock, testing::ValuesIn(block_cases), model_test_row_name<BlockCase>);

}  // namespace
