// What the stand-in's tests share. Each scenario runs in a child process, so
// it starts with an empty counter table, open number 1 and no settings, and
// prints what it saw for the test to check; the helpers make the calls a
// program makes, raw perf_event_open system calls, control requests and
// reads.
#ifndef STAND_IN_SCENARIO_H
#define STAND_IN_SCENARIO_H

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

#include "stand_in_support.h"

// The expected bytes of records and counts in the tests are those of a
// little-endian machine, as both targets are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order of the expected data");

// A scenario runs in a child that starts with no stand-in setting, in the
// POSIX locale; it sets what it needs itself.
ChildRun run_scenario(const std::function<void()> &body);

// pid, cpu and group go in as int, as a C caller passes them. The read
// format is 0, as the counter library opens, unless one is asked for.
int open_counter(unsigned type, unsigned long long config, int group, bool disabled, unsigned long long format = 0);
int open_leader(unsigned type, unsigned long long config);
int open_member(int leader, unsigned type, unsigned long long config);

// "ok" for a success, otherwise the name of the error it left.
std::string outcome(long result);

// The count of a descriptor, or the error of its read.
std::string count_of(int fd);

// A line of the label and each descriptor's count_of.
void print_counts(const char *label, std::initializer_list<int> fds);

// One counting window: the leader enabled, then disabled.
void run_window(int leader);

// The bytes in hexadecimal, two digits each.
std::string hex_of(const void *data, size_t size);

#endif
