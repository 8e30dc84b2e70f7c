/*
 * The request log: when PERF_STAND_IN_LOG names a file, one line is appended
 * for every request the stand-in answers. Other tools parse these lines, so
 * their formats stay exactly as written here. Each line is written with one
 * write on a descriptor opened for appending and closed again, so it is on
 * disk even if the process ends with exit() or _exit() right after, and
 * lines of several processes do not tear.
 *
 * The log must be a regular file. A path that cannot be opened, or that
 * names a FIFO, a device or anything else, gets no lines and one warning on
 * standard error for the whole process, not one per request.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stand_in.h"

enum { SI_LINE_SIZE = 2 * SI_RECORD_MAX + 256 };

static const char *siLogPath(void)
{
    const char *path = getenv("PERF_STAND_IN_LOG");
    return path && *path ? path : nullptr;
}

static bool siLogWarned;

static void siWarnOnce(const char *path, const char *reason)
{
    if (siLogWarned) return;
    siLogWarned = true;
    if (reason)
        fprintf(stderr, "perf_stand_in: PERF_STAND_IN_LOG: cannot open \"%s\": %s\n", path, reason);
    else
        fprintf(
            stderr, "perf_stand_in: PERF_STAND_IN_LOG: \"%s\" is not a regular file; nothing is written to it\n", path);
}

static void siAppend(const char *path, const char *line, int length)
{
    if (length <= 0) return;
    if (length >= SI_LINE_SIZE) length = SI_LINE_SIZE - 1;
    /*
     * O_NONBLOCK makes the open of a FIFO without a reader fail (ENXIO)
     * instead of waiting for one; O_NOCTTY keeps a terminal from becoming
     * the program's controlling one. Anything but a regular file is then
     * closed again unwritten, so no write can wait on it either.
     */
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        siWarnOnce(path, strerror(errno));
        return;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        siWarnOnce(path, nullptr);
        close(fd);
        return;
    }
    if (write(fd, line, static_cast<size_t>(length)) < 0) {
        /* A log that cannot be written must not change what the program sees. */
    }
    close(fd);
}

/*
 * The record in memory order, two hex digits a byte, as many bytes as its
 * own size field says; a size of 0 means the first published record of 64
 * bytes, as the kernel reads it. Nothing for a record that cannot be read.
 */
static void siFormatRecord(const perf_event_attr *attr, char *out)
{
    size_t size = attr ? siRecordLength(attr) : 0;
    static const char digits[] = "0123456789abcdef";
    const unsigned char *byte = reinterpret_cast<const unsigned char *>(attr);
    for (size_t i = 0; i < size; i++) {
        out[2 * i] = digits[byte[i] >> 4];
        out[2 * i + 1] = digits[byte[i] & 0xf];
    }
    out[2 * size] = '\0';
}

/* Appends one line, formatted as printf formats it, if there is a log. */
__attribute__((format(printf, 1, 2))) static void siLogLine(const char *format, ...)
{
    const char *path = siLogPath();
    if (!path) return;
    char line[SI_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    siAppend(path, line, length);
}

void siLogOpen(const perf_event_attr *attr, int pid, int cpu, int groupFd, unsigned long flags, int result, int error)
{
    if (!siLogPath()) return;
    char record[2 * SI_RECORD_MAX + 1];
    char spare[16];
    siFormatRecord(attr, record);
    siLogLine("open attr=%s pid=%d cpu=%d group=%d flags=0x%lx result=%d errno=%s\n",
              record,
              pid,
              cpu,
              groupFd,
              flags,
              result,
              siErrnoName(error, spare, sizeof spare));
}

void siLogIoctl(int fd, unsigned long request, unsigned long argument, int result, int error)
{
    char spare[16];
    siLogLine("ioctl fd=%d request=0x%lx arg=%lu result=%d errno=%s\n",
              fd,
              request,
              argument,
              result,
              siErrnoName(error, spare, sizeof spare));
}

void siLogRead(int fd, size_t length, ssize_t result, int error)
{
    char spare[16];
    siLogLine("read fd=%d len=%zu result=%zd errno=%s\n", fd, length, result, siErrnoName(error, spare, sizeof spare));
}
