/*
 * The counters the stand-in has opened, and the part of the kernel's group
 * behaviour that programs rely on.
 *
 * Counting model. A counter counts only while both it and its group leader
 * are enabled, and counts are scripted rather than measured: when a counting
 * window closes, that is when the leader is disabled after having been
 * enabled, every counter of the group that is enabled at that moment, the
 * leader included, gains the scripted count of its selector once. A window
 * therefore shows in the counts only after it has closed: a read while the
 * leader is enabled returns what the closed windows have gained. Counts stay
 * readable after the group is disabled, and a reset clears only the counter
 * it names unless the request asks for the whole group.
 *
 * A counter lives as long as its descriptor: closing the number, or putting
 * another file on it with dup2 or dup3, frees its slot, so that whatever the
 * number names next reaches the C library.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>

#include "stand_in.h"

/*
 * A program of the suite opens one group of six per measurement and makes a
 * handful of measurements; 256 leaves a wide margin. Beyond it the stand-in
 * refuses the open as a kernel out of descriptors would.
 */
enum { SI_CAPACITY = 256 };

/* A count is delivered as 8 bytes whatever the caller's buffer. */
enum { SI_COUNT_SIZE = 8, SI_SHORT_READ_SIZE = 4 };

struct SiCounter {
    int fd;      // -1 for a free slot
    int leader;  // slot of its group's leader; a leader names its own slot
    unsigned int type;
    unsigned long long config;
    bool enabled;
    long long count;
};

static SiCounter siCounters[SI_CAPACITY];
static int siSlotTotal;     // slots ever used; those below it may be free again
static long siOpenOrdinal;  // perf_event_open calls of this process, refused ones included

/* The slot of a descriptor, or -1; no two slots in use hold the same number. */
static int siFindSlot(int fd)
{
    if (fd < 0) return -1;
    for (int slot = 0; slot < siSlotTotal; slot++)
        if (siCounters[slot].fd == fd) return slot;
    return -1;
}

/* A slot for a new counter, or -1 if the table is full; it is taken by filling it. */
static int siFreeSlot(void)
{
    for (int slot = 0; slot < siSlotTotal; slot++)
        if (siCounters[slot].fd < 0) return slot;
    return siSlotTotal < SI_CAPACITY ? siSlotTotal : -1;
}

int siIsCounter(int fd)
{
    return siFindSlot(fd) >= 0;
}

/*
 * Forgets the counter on a number that is closed or overwritten, if any.
 * A closed leader's members stay open, as they do in the kernel, which makes
 * each of them a group of its own. So does the stand-in: a member keeps its
 * count and its enabled state, and one that is enabled goes on counting, so
 * the window its leader opened becomes its own and closes when the member is
 * disabled. No group is left without a leader, and a later counter that gets
 * the leader's slot or number joins no group by accident.
 */
void siForgetCounter(int fd)
{
    int slot = siFindSlot(fd);
    if (slot < 0) return;
    for (int member = 0; member < siSlotTotal; member++)
        if (siCounters[member].fd >= 0 && siCounters[member].leader == slot) siCounters[member].leader = member;
    siCounters[slot].fd = -1;
}

int siOpenCounter(const perf_event_attr *attr, int recordError, int groupFd, int *error)
{
    long ordinal = ++siOpenOrdinal;
    if (recordError) {
        *error = recordError;
        return -1;
    }
    int refusal = siOpenRefusal(attr->type, attr->config, ordinal);
    if (refusal) {
        *error = refusal;
        return -1;
    }
    int leader = -1;
    if (groupFd != -1) {
        leader = siFindSlot(groupFd);
        if (leader < 0 || siCounters[leader].leader != leader) {
            *error = EBADF;
            return -1;
        }
    }
    int slot = siFreeSlot();
    if (slot < 0) {
        *error = EMFILE;
        return -1;
    }
    /* A real descriptor of our own, so no other open can ever return its number. */
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    /*
     * A counter already on this number was closed behind the stand-in's back
     * (by a raw system call, say): the number is the new counter's now.
     */
    siForgetCounter(fd);
    if (slot == siSlotTotal) siSlotTotal++;
    SiCounter &counter = siCounters[slot];
    counter.fd = fd;
    counter.leader = leader < 0 ? slot : leader;
    counter.type = attr->type;
    counter.config = attr->config;
    counter.enabled = !attr->disabled;
    counter.count = 0;
    return fd;
}

/* The window of a leader's group closes: each enabled counter gains its script. */
static void siCloseWindow(int leader)
{
    for (int slot = 0; slot < siSlotTotal; slot++) {
        SiCounter &counter = siCounters[slot];
        if (counter.fd < 0 || counter.leader != leader || !counter.enabled) continue;
        /* Unsigned addition wraps where a signed one would be undefined. */
        unsigned long long gain = siScriptedGain(counter.type, counter.config);
        counter.count = static_cast<long long>(static_cast<unsigned long long>(counter.count) + gain);
    }
}

static void siApply(int slot, unsigned long request)
{
    SiCounter &counter = siCounters[slot];
    if (request == PERF_EVENT_IOC_RESET) {
        counter.count = 0;
        return;
    }
    bool enable = request == PERF_EVENT_IOC_ENABLE;
    if (!enable && counter.leader == slot && counter.enabled) siCloseWindow(slot);
    counter.enabled = enable;
}

static const char *siRequestName(unsigned long request)
{
    switch (request) {
    case PERF_EVENT_IOC_RESET:
        return "reset";
    case PERF_EVENT_IOC_ENABLE:
        return "enable";
    case PERF_EVENT_IOC_DISABLE:
        return "disable";
    default:
        return nullptr;
    }
}

int siControlCounter(int fd, unsigned long request, unsigned long argument)
{
    const char *name = siRequestName(request);
    if (!name) return ENOTTY;
    int failure = siRequestFailure(name);
    if (failure) return failure;

    int slot = siFindSlot(fd);
    if (!(argument & PERF_IOC_FLAG_GROUP)) {
        siApply(slot, request);
        return 0;
    }
    /*
     * The whole group, leader first, so that a group disable closes the
     * window while the members are still enabled, as a kernel stops them all
     * at the same moment.
     */
    int leader = siCounters[slot].leader;
    siApply(leader, request);
    for (int member = 0; member < siSlotTotal; member++)
        if (member != leader && siCounters[member].fd >= 0 && siCounters[member].leader == leader)
            siApply(member, request);
    return 0;
}

ssize_t siReadCounter(int fd, void *buffer, size_t length, int *error)
{
    int failure = siRequestFailure("read");
    if (failure) {
        *error = failure;
        return -1;
    }
    if (length < SI_COUNT_SIZE) {
        *error = ENOSPC;
        return -1;
    }
    size_t delivered = siShortReads() ? SI_SHORT_READ_SIZE : SI_COUNT_SIZE;
    memcpy(buffer, &siCounters[siFindSlot(fd)].count, delivered);
    return static_cast<ssize_t>(delivered);
}
