/*
 * The record file: when PERF_WATCH_FILE names one, a line is appended for
 * every window of a watched group and for every failed read of a watched
 * counter, in the formats perf_watch.cpp describes; the runner parses them,
 * so they stay exactly as written here. Each line is written with one
 * write on a descriptor opened for appending and closed again, so that it
 * is in the file even if the program ends with _exit right after, lines of
 * several processes do not tear, and the program never meets a descriptor
 * of ours. The lines are made by hand, without stdio, whose buffers and
 * locale belong to the program.
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "watch.h"

/* The longest line: its words and six numbers of at most 20 digits. */
enum { PW_LINE_SIZE = 256 };

struct PwLine {
    char text[PW_LINE_SIZE];
    size_t length;
};

static void pwAddText(PwLine *line, const char *text)
{
    for (; *text && line->length < PW_LINE_SIZE; text++) line->text[line->length++] = *text;
}

/* A number in base 10 or 16, lower-case digits, no leading zeros. */
static void pwAddNumber(PwLine *line, unsigned long long value, unsigned base)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (count > 0 && line->length < PW_LINE_SIZE) line->text[line->length++] = digits[--count];
}

/*
 * The line of a format as printf would write it, for the few conversions
 * the lines use: %d an int, %u and %x an unsigned long long in decimal and
 * in hexadecimal, %s a string.
 */
static void pwFormat(PwLine *line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    for (const char *c = format; *c; c++) {
        if (*c != '%' || !c[1]) {
            if (line->length < PW_LINE_SIZE) line->text[line->length++] = *c;
            continue;
        }
        switch (*++c) {
        case 'd': {
            int value = va_arg(args, int);
            if (value < 0) pwAddText(line, "-");
            pwAddNumber(line, value < 0 ? 0 - static_cast<unsigned long long>(value) : value, 10);
            break;
        }
        case 'u':
            pwAddNumber(line, va_arg(args, unsigned long long), 10);
            break;
        case 'x':
            pwAddNumber(line, va_arg(args, unsigned long long), 16);
            break;
        case 's':
            pwAddText(line, va_arg(args, const char *));
            break;
        }
    }
    va_end(args);
}

static void pwAppend(const PwLine *line)
{
    const char *path = getenv("PERF_WATCH_FILE");
    if (!path || !*path) return;
    /*
     * Opened without blocking, so that a FIFO or a device never holds the
     * program up, and written only if it is a regular file: anything else
     * is no record, and the program goes on as if none were named.
     */
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return;
    }
    if (write(fd, line->text, line->length) < 0) {
        /* A record that cannot be written must not change what the program sees. */
    }
    close(fd);
}

void pwRecordWindow(int group, int window, int index, unsigned int type, unsigned long long config,
                    unsigned long long enabled, unsigned long long running)
{
    PwLine line = {{0}, 0};
    pwFormat(&line,
             "window %d.%d counter %d type %u config 0x%x enabled %u running %u pid %d\n",
             group,
             window,
             index,
             static_cast<unsigned long long>(type),
             config,
             enabled,
             running,
             static_cast<int>(getpid()));
    pwAppend(&line);
}

/* The error by its name (EIO), or by its number where the C library knows no name. */
void pwRecordReadFailure(int group, int index, int error)
{
    PwLine line = {{0}, 0};
    const char *name = strerrorname_np(error);
    if (name)
        pwFormat(&line, "read-failed %d counter %d errno %s\n", group, index, name);
    else
        pwFormat(&line, "read-failed %d counter %d errno %d\n", group, index, error);
    pwAppend(&line);
}
