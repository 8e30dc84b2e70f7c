// The board's list of processors (board/board_cpus.txt) against what must
// agree with it beyond the tables made from it: the pre-flight check's
// names of Arm part numbers, which tell a board's core in its report, and
// the runner's default board, which must be one of the list.
#include <gtest/gtest.h>

#include <string>

#include "check_machine.h"
#include "runner_guests.h"

namespace {

struct ListedCpu {
    const char *name;
    const char *title;
    unsigned part;
};

#define BOARD_CPU(name, title, part, board) {name, title, part},
const ListedCpu listed_cpus[] = {
#include "board_cpus.inc"
};
#undef BOARD_CPU

TEST(BoardCpus, CheckNamesEachListedPartAsTheListDoes)
{
    for (const ListedCpu &cpu : listed_cpus)
        EXPECT_EQ(cpu.title, check_arm_part_name(cpu.part))
            << cpu.name << "'s part 0x" << std::hex << cpu.part << " in the check's table of Arm parts";
}

TEST(BoardCpus, RunnersDefaultIsListed)
{
    bool listed = false;
    for (const ListedCpu &cpu : listed_cpus) listed = listed || std::string(cpu.name) == runner_default_board_processor;
    EXPECT_TRUE(listed) << runner_default_board_processor;
}

}  // namespace
