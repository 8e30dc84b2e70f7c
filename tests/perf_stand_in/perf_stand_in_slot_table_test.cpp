// Tests of the table of descriptor numbers the stand-in and the watch keep
// their counters in, on a table of four slots.
#include <gtest/gtest.h>

#include "slot_table.h"

namespace {

enum { kSlots = 4 };

struct Table {
    int fds[kSlots];
    SlotTable table;
};

// A fresh table of four slots; the numbers' array starts as garbage, which
// the table must never read beyond the slots it has used.
void make_table(Table *t)
{
    for (int &fd : t->fds) fd = 77;
    t->table = {t->fds, kSlots, 0, 0};
}

// Takes the lowest free slot for the number and returns it.
int take(Table *t, int fd)
{
    int slot = slotFree(&t->table);
    if (slot >= 0) slotTake(&t->table, slot, fd);
    return slot;
}

TEST(SlotTable, FindsEachNumberInItsSlotAndReusesTheLowestFreed)
{
    Table t;
    make_table(&t);
    EXPECT_EQ(slotFind(&t.table, 77), -1) << "a slot never used";
    EXPECT_EQ(slotFind(&t.table, -1), -1);
    EXPECT_EQ(take(&t, 10), 0);
    EXPECT_EQ(take(&t, 11), 1);
    EXPECT_EQ(take(&t, 12), 2);
    EXPECT_EQ(slotFind(&t.table, 11), 1);
    EXPECT_EQ(slotFind(&t.table, 10), 0);
    EXPECT_EQ(slotFind(&t.table, 12), 2);
    EXPECT_EQ(slotFind(&t.table, 13), -1);
    slotRelease(&t.table, 1);
    slotRelease(&t.table, 0);
    EXPECT_FALSE(slotInUse(&t.table, 0));
    EXPECT_TRUE(slotInUse(&t.table, 2));
    EXPECT_EQ(slotFind(&t.table, 10), -1) << "a released number";
    EXPECT_EQ(slotFind(&t.table, 11), -1) << "a released number";
    EXPECT_EQ(take(&t, 20), 0) << "the lowest free slot";
    EXPECT_EQ(take(&t, 21), 1);
    EXPECT_EQ(take(&t, 22), 3) << "a slot never used, once none is free";
    EXPECT_EQ(slotFree(&t.table), -1) << "a full table";
    slotRelease(&t.table, 2);
    EXPECT_EQ(slotFree(&t.table), 2);
}

// The slot found last is tried first, but only while it still holds the
// number asked for.
TEST(SlotTable, TheSlotFoundLastAnswersOnlyForItsOwnNumber)
{
    Table t;
    make_table(&t);
    take(&t, 10);
    take(&t, 11);
    EXPECT_EQ(slotFind(&t.table, 11), 1);
    slotRelease(&t.table, 1);
    EXPECT_EQ(slotFind(&t.table, 11), -1) << "its slot was released";
    EXPECT_EQ(take(&t, 12), 1);
    EXPECT_EQ(slotFind(&t.table, 11), -1) << "its slot holds another number";
    EXPECT_EQ(slotFind(&t.table, 12), 1);
    // The number moved to another slot is found there.
    slotRelease(&t.table, 0);
    slotRelease(&t.table, 1);
    EXPECT_EQ(take(&t, 12), 0);
    EXPECT_EQ(slotFind(&t.table, 12), 0);
    EXPECT_EQ(slotFind(&t.table, 12), 0) << "found again from the slot found last";
}

}  // namespace
