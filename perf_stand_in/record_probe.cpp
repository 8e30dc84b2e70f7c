/*
 * Whether the stand-in can read an attribute record. The kernel answers a
 * record it cannot read with EFAULT, so the stand-in must find out without
 * touching the bytes: it asks the kernel to read them, by writing them into
 * a pipe of its own. A write from memory that cannot be read fails with
 * EFAULT or stops short, on Linux and under qemu's user mode alike (which
 * has no process_vm_readv to ask instead).
 */
#include <cerrno>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <unistd.h>

#include "stand_in.h"

size_t siRecordLength(const perf_event_attr *attr)
{
    size_t size = attr->size ? attr->size : PERF_ATTR_SIZE_VER0;
    return size < SI_RECORD_MAX ? size : static_cast<size_t>(SI_RECORD_MAX);
}

static bool siWritesWhole(int fd, const void *bytes, size_t length)
{
    return write(fd, bytes, length) == static_cast<ssize_t>(length);
}

/*
 * First the type and size, the size tells how long the record is; then the
 * record as far as the stand-in reads it: the fields it takes lie in the
 * first 64 bytes, and the log shows the record's own length. Both writes fit
 * the smallest pipe a kernel makes, one page, so neither can block.
 */
int siProbeRecord(const perf_event_attr *attr)
{
    if (!attr) return EFAULT;
    int fds[2];
    /* Without two free descriptors the open is refused as one without any would be. */
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    bool readable = siWritesWhole(fds[1], attr, 8);
    if (readable) {
        size_t length = siRecordLength(attr);
        readable = siWritesWhole(fds[1], attr, length > PERF_ATTR_SIZE_VER0 ? length : PERF_ATTR_SIZE_VER0);
    }
    close(fds[0]);
    close(fds[1]);
    return readable ? 0 : EFAULT;
}
