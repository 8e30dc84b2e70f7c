/*
 * The counters the watch has opened with times, and their groups'
 * snapshots.
 *
 * Every watched counter was opened with PERF_FORMAT_TOTAL_TIME_ENABLED and
 * PERF_FORMAT_TOTAL_TIME_RUNNING added to a read_format of 0, so each read
 * of it delivers three values: the count, the enabled time and the running
 * time. The program gets the count alone, as it asked.
 *
 * Snapshots. A group's leader's enabled time grows only while the leader
 * is enabled, and the programs read their counters after disabling it. So
 * at the first whole read of any counter of a group after the leader's
 * enabled time has changed, a counting window has closed: the watch reads
 * every counter of the group and records, for each, the window's length
 * (the growth of the leader's enabled time) and the counter's running time
 * over it (the growth of its own), both since the group's previous
 * snapshot, or since the open for its first.
 *
 * A counter lives as long as its descriptor: closing the number, or putting
 * another file on it with dup2 or dup3, frees its slot. A group whose
 * leader is gone takes no more snapshots, since nothing tells its windows
 * any more; its members are still read as the program asked.
 */
#include <cerrno>
#include <cstring>

#include "slot_table.h"
#include "watch.h"

/*
 * A program of the suite opens one group of six per measurement, a few
 * measurements in all. Beyond 64 the open is passed on untouched and its
 * counter is not watched.
 */
enum { PW_CAPACITY = 64 };

/* The count, the enabled time and the running time, 8 bytes each. */
enum { PW_VALUE_SIZE = 8, PW_VALUES = 3 };

struct PwTimes {
    unsigned long long count, enabled, running;
};
static_assert(sizeof(PwTimes) == PW_VALUES * PW_VALUE_SIZE, "a whole read fills the three values");

/* A watched counter, in the slot of its number in pwSlots. */
struct PwCounter {
    int leader;  // slot of its group's leader (its own for a leader), or -1 once the leader is gone
    int group;   // the group's number in the process, from 1
    int index;   // its place in the group, in open order from 0
    unsigned int type;
    unsigned long long config;
    unsigned long long running;  // its running time at the group's latest snapshot
    /* A leader's: */
    int opened;                  // counters opened into its group so far
    int windows;                 // windows recorded
    unsigned long long enabled;  // its enabled time at the group's latest snapshot
};

static PwCounter pwCounters[PW_CAPACITY];
static int pwGroupTotal;  // groups opened in the process

/*
 * The table tries the slot it found last first: the watch that marks the
 * model's windows looks a leader up at its enable and again after its
 * disable, and the second lookup must cost the same instructions whatever
 * the leader's place in the table, since the model counts it.
 */
static int pwFds[PW_CAPACITY];
static SlotTable pwSlots = {pwFds, PW_CAPACITY, 0, 0};

bool pwIsWatched(int fd)
{
    return slotFind(&pwSlots, fd) >= 0;
}

int pwLeaderGroup(int fd)
{
    int slot = slotFind(&pwSlots, fd);
    return slot >= 0 && pwCounters[slot].leader == slot ? pwCounters[slot].group : 0;
}

void pwForgetCounter(int fd)
{
    int slot = slotFind(&pwSlots, fd);
    if (slot < 0) return;
    for (int member = 0; member < pwSlots.total; member++)
        if (slotInUse(&pwSlots, member) && pwCounters[member].leader == slot) pwCounters[member].leader = -1;
    slotRelease(&pwSlots, slot);
}

/*
 * A new group with group_fd -1 (or with the flag that ignores group_fd);
 * a member only of a watched leader, whose group is known. The kernel
 * refuses a group_fd that names no leader anyway.
 */
bool pwPlanOpen(int groupFd, unsigned long flags, PwOpenPlan *plan)
{
    if (slotFree(&pwSlots) < 0) return false;
    if (groupFd == -1 || (flags & PERF_FLAG_FD_NO_GROUP)) {
        plan->leader = -1;
        plan->group = 0;
        plan->index = 0;
        return true;
    }
    int leader = slotFind(&pwSlots, groupFd);
    if (leader < 0 || pwCounters[leader].leader != leader) return false;
    plan->leader = leader;
    plan->group = pwCounters[leader].group;
    plan->index = pwCounters[leader].opened;
    return true;
}

void pwAddCounter(int fd, const PwOpenPlan *plan, unsigned int type, unsigned long long config)
{
    /*
     * A leader closed while the member was opened (its number may even be
     * the member's now) leaves the member in a group without one.
     */
    int leader = plan->leader;
    bool alive = leader >= 0 && slotInUse(&pwSlots, leader) && pwFds[leader] != fd &&
                 pwCounters[leader].leader == leader && pwCounters[leader].group == plan->group;
    /* A counter still on this number was closed behind the watch's back: the number is the new counter's. */
    pwForgetCounter(fd);
    /* The plan found a slot free, and only a close could have changed the table since. */
    int slot = slotFree(&pwSlots);
    if (slot < 0) return;
    slotTake(&pwSlots, slot, fd);
    PwCounter &counter = pwCounters[slot];
    memset(&counter, 0, sizeof counter);
    counter.type = type;
    counter.config = config;
    if (leader < 0) {
        counter.leader = slot;
        counter.group = ++pwGroupTotal;
        counter.opened = 1;
        return;
    }
    counter.leader = alive ? leader : -1;
    counter.group = plan->group;
    counter.index = plan->index;
    if (alive) pwCounters[leader].opened++;
}

/* A whole read of a counter's three values; false with the error recorded otherwise. */
static bool pwReadTimes(int slot, PwTimes *times)
{
    const PwCounter &counter = pwCounters[slot];
    int error = 0;
    ssize_t got = pwNextRead(pwFds[slot], times, sizeof *times, &error);
    if (got == static_cast<ssize_t>(sizeof *times)) return true;
    if (got < 0) pwRecordReadFailure(counter.group, counter.index, error);
    return false;
}

/* The slot of the group's counter at an index, or -1 if it is gone. */
static int pwMemberAt(int leader, int index)
{
    for (int slot = 0; slot < pwSlots.total; slot++)
        if (slotInUse(&pwSlots, slot) && pwCounters[slot].leader == leader && pwCounters[slot].index == index)
            return slot;
    return -1;
}

/*
 * After a whole read of slot's counter: a snapshot of its group if the
 * leader's enabled time has changed since the last one. The values already
 * read are used, and every other counter is read once.
 */
static void pwSnapshot(int slot, const PwTimes *read)
{
    int leader = pwCounters[slot].leader;
    if (leader < 0) return;
    PwTimes leaderTimes = *read;
    if (slot != leader && !pwReadTimes(leader, &leaderTimes)) return;
    PwCounter &head = pwCounters[leader];
    if (leaderTimes.enabled == head.enabled) return;
    unsigned long long window = leaderTimes.enabled - head.enabled;
    head.enabled = leaderTimes.enabled;
    head.windows++;
    pwMarkWindow(head.group);
    for (int index = 0; index < head.opened; index++) {
        int member = pwMemberAt(leader, index);
        if (member < 0) continue;
        PwTimes times = member == slot ? *read : leaderTimes;
        if (member != slot && member != leader && !pwReadTimes(member, &times)) continue;
        PwCounter &counter = pwCounters[member];
        pwRecordWindow(head.group,
                       head.windows,
                       counter.index,
                       counter.type,
                       counter.config,
                       window,
                       times.running - counter.running);
        counter.running = times.running;
    }
}

/*
 * The kernel answers a read of a record of read_format 0 with the 8-byte
 * count, and a buffer shorter than that with ENOSPC; a read that delivers
 * fewer bytes than the three values (the stand-in's short reads) gives the
 * program as many of them as it would have got.
 */
ssize_t pwReadCounter(int fd, void *buffer, size_t count, int *error)
{
    int slot = slotFind(&pwSlots, fd);
    const PwCounter &counter = pwCounters[slot];
    if (count < PW_VALUE_SIZE) {
        *error = ENOSPC;
        pwRecordReadFailure(counter.group, counter.index, ENOSPC);
        return -1;
    }
    PwTimes times;
    ssize_t got = pwNextRead(fd, &times, sizeof times, error);
    if (got < 0) {
        pwRecordReadFailure(counter.group, counter.index, *error);
        return -1;
    }
    size_t delivered = got < PW_VALUE_SIZE ? static_cast<size_t>(got) : static_cast<size_t>(PW_VALUE_SIZE);
    memcpy(buffer, &times, delivered);
    if (got == static_cast<ssize_t>(sizeof times)) pwSnapshot(slot, &times);
    return static_cast<ssize_t>(delivered);
}
