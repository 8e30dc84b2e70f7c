/*
 * The table of the numbers a preloaded library has taken (see
 * slot_table.h): a search of the slots ever used, the slot found last
 * first.
 */
#include "slot_table.h"

int slotFind(SlotTable *table, int fd)
{
    if (fd < 0) return -1;
    if (table->lastFound < table->total && table->fds[table->lastFound] == fd) return table->lastFound;
    for (int slot = 0; slot < table->total; slot++)
        if (table->fds[slot] == fd) return table->lastFound = slot;
    return -1;
}

int slotFree(const SlotTable *table)
{
    for (int slot = 0; slot < table->total; slot++)
        if (table->fds[slot] < 0) return slot;
    return table->total < table->capacity ? table->total : -1;
}

void slotTake(SlotTable *table, int slot, int fd)
{
    if (slot == table->total) table->total++;
    table->fds[slot] = fd;
}

void slotRelease(SlotTable *table, int slot)
{
    table->fds[slot] = -1;
}

bool slotInUse(const SlotTable *table, int slot)
{
    return table->fds[slot] >= 0;
}
