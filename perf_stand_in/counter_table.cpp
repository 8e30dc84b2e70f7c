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
 * Times. A window lasts from the moment the leader became enabled (its
 * enable, or its open if it was opened enabled) to its disable, measured on
 * CLOCK_MONOTONIC in nanoseconds. When it closes, each counter that gains a
 * count also adds the window's length to its enabled time, and the part of
 * it that PERF_STAND_IN_SCHEDULE lets it run to its running time; its count
 * is scaled by the same share, as a kernel counts an event only while it is
 * on the counters. A reset clears the count and leaves both times, as the
 * kernel's does. A read delivers, as the kernel's does for a counter read on
 * its own, the count and then what the record's read_format asks for: the
 * enabled time, the running time and an identifier, in that order. Group
 * reads are not answered: a read_format with PERF_FORMAT_GROUP, or with any
 * bit beyond the three above, is refused at open.
 *
 * A counter lives as long as its descriptor: closing the number, or putting
 * another file on it with dup2 or dup3, frees its slot, so that whatever the
 * number names next reaches the C library.
 */
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/perf_event.h>

#include "slot_table.h"
#include "stand_in.h"

/*
 * A program of the suite opens one group of six per measurement and makes a
 * handful of measurements; 256 leaves a wide margin. Beyond it the stand-in
 * refuses the open as a kernel out of descriptors would.
 */
enum { SI_CAPACITY = 256 };

/*
 * A read delivers up to four 8-byte values whatever the caller's buffer: the
 * count, then the enabled time, the running time and the identifier if the
 * read_format asks for them. A short read delivers the count's first 4 bytes.
 */
enum { SI_VALUE_SIZE = 8, SI_VALUES_MAX = 4, SI_SHORT_READ_SIZE = 4 };

/* The read formats the stand-in answers; any other bit is refused at open. */
static const unsigned long long siAcceptedFormat =
    PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING | PERF_FORMAT_ID;

/* A counter, in the slot of its number in siSlots. */
struct SiCounter {
    int leader;  // slot of its group's leader; a leader names its own slot
    unsigned int type;
    unsigned long long config;
    unsigned long long readFormat;
    unsigned long long id;  // unique among the counters of the process
    bool enabled;
    long long count;
    unsigned long long timeEnabled;  // nanoseconds, from the closed windows
    unsigned long long timeRunning;
    unsigned long long windowStart;  // for an enabled leader, when its window opened
};

static SiCounter siCounters[SI_CAPACITY];
static int siFds[SI_CAPACITY];
static SlotTable siSlots = {siFds, SI_CAPACITY, 0, 0};
static long siOpenOrdinal;           // perf_event_open calls of this process, refused ones included
static unsigned long long siLastId;  // the identifier of the latest counter opened

/*
 * CLOCK_MONOTONIC in nanoseconds. The clock cannot fail for a valid
 * timespec; should it, the reading is 0, and a window closed at 0 counts as
 * empty.
 */
static unsigned long long siNow(void)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec);
}

/*
 * value * share / 100, rounded down, for a share of 0 to 100: split at a
 * multiple of 100 so that no product can overflow, whatever the value.
 */
static unsigned long long siScale(unsigned long long value, int share)
{
    unsigned long long percent = static_cast<unsigned long long>(share);
    return value / 100 * percent + value % 100 * percent / 100;
}

/*
 * A scripted gain scaled by a share: its magnitude is scaled and rounded
 * down, so that a negative gain scales as its positive counterpart does,
 * with its sign kept. Negated as unsigned, so that -2^63 needs no signed
 * overflow; a full share gives the gain back as it was.
 */
static unsigned long long siScaleGain(long long gain, int share)
{
    unsigned long long magnitude = static_cast<unsigned long long>(gain);
    if (gain < 0) magnitude = 0 - magnitude;
    unsigned long long scaled = siScale(magnitude, share);
    return gain < 0 ? 0 - scaled : scaled;
}

int siIsCounter(int fd)
{
    return slotFind(&siSlots, fd) >= 0;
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
    int slot = slotFind(&siSlots, fd);
    if (slot < 0) return;
    /* A member's own window opens with its leader's, or now if the leader was disabled. */
    unsigned long long windowStart = siCounters[slot].enabled ? siCounters[slot].windowStart : siNow();
    for (int member = 0; member < siSlots.total; member++) {
        if (!slotInUse(&siSlots, member) || siCounters[member].leader != slot) continue;
        siCounters[member].leader = member;
        siCounters[member].windowStart = windowStart;
    }
    slotRelease(&siSlots, slot);
}

int siOpenCounter(const perf_event_attr *attr, int recordError, int groupFd, int *error)
{
    long ordinal = ++siOpenOrdinal;
    if (recordError) {
        *error = recordError;
        return -1;
    }
    /* A record the kernel would reject comes before any scripted refusal. */
    if (attr->read_format & ~siAcceptedFormat) {
        *error = EINVAL;
        return -1;
    }
    int refusal = siOpenRefusal(attr->type, attr->config, ordinal);
    if (refusal) {
        *error = refusal;
        return -1;
    }
    int leader = -1;
    if (groupFd != -1) {
        leader = slotFind(&siSlots, groupFd);
        if (leader < 0 || siCounters[leader].leader != leader) {
            *error = EBADF;
            return -1;
        }
    }
    int slot = slotFree(&siSlots);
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
    slotTake(&siSlots, slot, fd);
    SiCounter &counter = siCounters[slot];
    counter.leader = leader < 0 ? slot : leader;
    counter.type = attr->type;
    counter.config = attr->config;
    counter.readFormat = attr->read_format;
    counter.id = ++siLastId;
    counter.enabled = !attr->disabled;
    counter.count = 0;
    counter.timeEnabled = 0;
    counter.timeRunning = 0;
    /* A leader opened enabled has its window open from now on. */
    counter.windowStart = siNow();
    return fd;
}

/*
 * The window of a leader's group closes: each enabled counter adds the
 * window's length to its enabled time, and its share of both the length and
 * its scripted gain to its running time and its count.
 */
static void siCloseWindow(int leader)
{
    unsigned long long now = siNow();
    unsigned long long start = siCounters[leader].windowStart;
    unsigned long long length = now > start ? now - start : 0;
    for (int slot = 0; slot < siSlots.total; slot++) {
        SiCounter &counter = siCounters[slot];
        if (!slotInUse(&siSlots, slot) || counter.leader != leader || !counter.enabled) continue;
        int share = siRunningShare(counter.type, counter.config);
        /* Unsigned additions wrap where signed ones would be undefined. */
        unsigned long long gain = siScaleGain(siScriptedGain(counter.type, counter.config), share);
        counter.count = static_cast<long long>(static_cast<unsigned long long>(counter.count) + gain);
        counter.timeEnabled += length;
        counter.timeRunning += siScale(length, share);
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
    /* Enabling an enabled leader changes nothing, so its window goes on. */
    if (enable && !counter.enabled) counter.windowStart = siNow();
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

    int slot = slotFind(&siSlots, fd);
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
    for (int member = 0; member < siSlots.total; member++)
        if (member != leader && slotInUse(&siSlots, member) && siCounters[member].leader == leader)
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
    const SiCounter &counter = siCounters[slotFind(&siSlots, fd)];
    unsigned long long values[SI_VALUES_MAX];
    size_t total = 0;
    values[total++] = static_cast<unsigned long long>(counter.count);
    if (counter.readFormat & PERF_FORMAT_TOTAL_TIME_ENABLED) values[total++] = counter.timeEnabled;
    if (counter.readFormat & PERF_FORMAT_TOTAL_TIME_RUNNING) values[total++] = counter.timeRunning;
    if (counter.readFormat & PERF_FORMAT_ID) values[total++] = counter.id;
    /* The kernel delivers all of it or nothing: a buffer too short for the whole gets ENOSPC. */
    size_t size = total * SI_VALUE_SIZE;
    if (length < size) {
        *error = ENOSPC;
        return -1;
    }
    size_t delivered = siShortReads() ? static_cast<size_t>(SI_SHORT_READ_SIZE) : size;
    memcpy(buffer, values, delivered);
    return static_cast<ssize_t>(delivered);
}
