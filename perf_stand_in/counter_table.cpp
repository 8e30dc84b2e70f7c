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
    int fd;
    int leader;  // slot of its group's leader; a leader names its own slot
    unsigned int type;
    unsigned long long config;
    bool enabled;
    long long count;
};

static SiCounter siCounters[SI_CAPACITY];
static int siCounterTotal;
static long siOpenOrdinal;  // perf_event_open calls of this process, refused ones included

/*
 * The slot of a descriptor, or -1. The newest slot wins, so a descriptor
 * number that was closed and handed out again by a later open names the
 * later counter.
 */
static int siFindSlot(int fd) {
    for (int slot = siCounterTotal - 1; slot >= 0; slot--)
        if (siCounters[slot].fd == fd) return slot;
    return -1;
}

int siIsCounter(int fd) {
    return fd >= 0 && siFindSlot(fd) >= 0;
}

int siOpenCounter(const perf_event_attr *attr, int groupFd, int *error) {
    long ordinal = ++siOpenOrdinal;
    if (!attr) {
        *error = EFAULT;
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
    if (siCounterTotal == SI_CAPACITY) {
        *error = EMFILE;
        return -1;
    }
    /* A real descriptor of our own, so no other open can ever return its number. */
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    int slot = siCounterTotal++;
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
static void siCloseWindow(int leader) {
    for (int slot = leader; slot < siCounterTotal; slot++) {
        SiCounter &counter = siCounters[slot];
        if (counter.leader != leader || !counter.enabled) continue;
        /* Unsigned addition wraps where a signed one would be undefined. */
        unsigned long long gain = siScriptedGain(counter.type, counter.config);
        counter.count = static_cast<long long>(static_cast<unsigned long long>(counter.count) + gain);
    }
}

static void siApply(int slot, unsigned long request) {
    SiCounter &counter = siCounters[slot];
    if (request == PERF_EVENT_IOC_RESET) {
        counter.count = 0;
        return;
    }
    bool enable = request == PERF_EVENT_IOC_ENABLE;
    if (!enable && counter.leader == slot && counter.enabled) siCloseWindow(slot);
    counter.enabled = enable;
}

static const char *siRequestName(unsigned long request) {
    switch (request) {
    case PERF_EVENT_IOC_RESET: return "reset";
    case PERF_EVENT_IOC_ENABLE: return "enable";
    case PERF_EVENT_IOC_DISABLE: return "disable";
    default: return nullptr;
    }
}

int siControlCounter(int fd, unsigned long request, unsigned long argument) {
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
     * The whole group, leader first: a leader is always opened before its
     * members, so its slot is the lowest, and a group disable closes the
     * window while the members are still enabled, as a kernel stops them all
     * at the same moment.
     */
    int leader = siCounters[slot].leader;
    for (int member = leader; member < siCounterTotal; member++)
        if (siCounters[member].leader == leader) siApply(member, request);
    return 0;
}

ssize_t siReadCounter(int fd, void *buffer, size_t length, int *error) {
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
