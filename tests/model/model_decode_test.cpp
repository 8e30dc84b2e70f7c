// Branch kinds from instruction bytes. The encodings are written from the
// architecture's encoding rules; those marked "as" were checked against
// arm-linux-gnueabihf-as and arm-linux-gnueabihf-objdump -d.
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
