/*
 * The copy of a caller's attribute record that the watch opens with. The
 * record may be unreadable (a null or unmapped pointer, a size that reaches
 * past readable memory), which the kernel answers with EFAULT; the watch
 * must find that out without touching the bytes, so it has the kernel copy
 * them: written into a pipe of its own and read back. A write from memory
 * that cannot be read fails with EFAULT or stops short, on Linux and under
 * qemu's user mode alike.
 */
#include <cerrno>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <unistd.h>

#include "watch.h"

static_assert(PW_RECORD_MAX >= sizeof(perf_event_attr), "the copy holds every field the watch reads");

/* Moves length bytes from memory through the pipe into to; false if any could not be read. */
static bool pwPassThrough(const int fds[2], const void *from, unsigned char *to, size_t length)
{
    int error = 0;
    return write(fds[1], from, length) == static_cast<ssize_t>(length) &&
           pwNextRead(fds[0], to, length, &error) == static_cast<ssize_t>(length);
}

/*
 * First the type and size, whose size tells the record's length; then the
 * rest. Together they fit the smallest pipe a kernel makes, one page, so
 * no write can block.
 */
bool pwCopyRecord(const perf_event_attr *attr, PwRecord *copy)
{
    static const size_t head = 8;
    static_assert(PW_RECORD_MAX < 4096, "a record fits one pipe page");
    if (!attr) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bool copied = pwPassThrough(fds, attr, copy->bytes, head);
    size_t length = copied && copy->attr.size ? copy->attr.size : PERF_ATTR_SIZE_VER0;
    copied =
        copied && length >= PERF_ATTR_SIZE_VER0 && length <= PW_RECORD_MAX &&
        pwPassThrough(fds, reinterpret_cast<const unsigned char *>(attr) + head, copy->bytes + head, length - head);
    close(fds[0]);
    close(fds[1]);
    return copied;
}
