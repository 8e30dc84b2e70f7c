// What the watch's tests share. Each scenario runs in a child process with
// the watch linked ahead of the stand-in, as they are preloaded, so it starts
// with empty tables and no settings, prints what it saw, and leaves its
// record in a file of the test's own.
#ifndef WATCH_SCENARIO_H
#define WATCH_SCENARIO_H

#include <cstddef>
#include <functional>
#include <linux/perf_event.h>
#include <string>
#include <vector>

#include "stand_in_support.h"

// The expected bytes of the tests' data are those of a little-endian
// machine, as both targets are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order of the expected data");

// A scenario in a child with no stand-in setting, in the POSIX locale, its
// record going to the file record names (none when it is empty).
ChildRun run_watched(const std::string &record, const std::function<void()> &body);

// The lines of a record file, which is removed after reading.
std::vector<std::string> take_record(const std::string &path);

// A window line read back into its numbers; a line that does not print
// back exactly as it was fails the test.
struct WindowLine {
    int group, window, counter;
    unsigned type;
    unsigned long long config, enabled, running;
};

WindowLine window_line(const std::string &line);

// An open of the record for this process on any CPU, in group (-1 for a
// new group), without flags; a counter of the selector opened so, disabled
// if it leads a group.
long open_record(const perf_event_attr *attr, int group);
int open_counter(unsigned type, unsigned long long config, int group, unsigned long long format = 0);

// "ok" for a success, otherwise the name of the error it left.
std::string outcome(long result);

// A read into room for four values, each filled with a mark first: the
// result, then every value as the unsigned number it holds ("-" for one
// that kept its mark).
const unsigned long long kMark = 0xeeeeeeeeeeeeeeeeULL;
std::string read_of(int fd, size_t length = 4 * sizeof(unsigned long long));

// One counting window: the leader enabled, then disabled.
void run_window(int leader);

#endif
