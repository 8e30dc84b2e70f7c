/*
 * The table of descriptor numbers that a preloaded library has taken for
 * its own: the stand-in's counters, the watch's watched counters. A number
 * sits in a slot; the library keeps what it knows of each in an array of
 * its own beside the table, indexed by the same slot. Each library builds
 * its own copy, hidden inside it, as it does interpose.cpp.
 */
#ifndef SLOT_TABLE_H
#define SLOT_TABLE_H

struct SlotTable {
    int *fds;  // capacity numbers; -1 in a free slot
    int capacity;
    int total;      // slots ever used; those below it may be free again
    int lastFound;  // the slot found last
};

/*
 * The slot of a number, or -1; no two slots in use hold the same number.
 * The slot found last is tried first, so that finding a number again
 * costs the same instructions wherever its slot lies.
 */
int slotFind(SlotTable *table, int fd);

/* A free slot, the lowest, or -1 if the table is full; it is taken by slotTake. */
int slotFree(const SlotTable *table);

/* Puts the number into a slot slotFree gave. */
void slotTake(SlotTable *table, int slot, int fd);

/* Frees a slot in use. */
void slotRelease(SlotTable *table, int slot);

/* Whether a slot below the table's total holds a number. */
bool slotInUse(const SlotTable *table, int slot);

#endif
