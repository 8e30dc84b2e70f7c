// Shared helpers of the GoogleTest binaries that run on the stand-in: a
// child run under chosen stand-in settings in a chosen locale, the
// stand-in's log read back as requests, the attribute records in it, and
// the locales the reports are checked under.
#ifndef STAND_IN_SUPPORT_H
#define STAND_IN_SUPPORT_H

#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <linux/perf_event.h>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// One line of the stand-in's log: "open", "ioctl" or "read" (or a kind a
// test adds itself), and its key=value fields.
struct Request {
    std::string kind;
    std::map<std::string, std::string> field;
};

// The lines of a log file's text, in order.
std::vector<Request> parse_log(const std::string &text);

// A field read as a number (decimal, or hexadecimal with 0x); a missing
// field fails the current test and reads as -999.
long long num(const Request &r, const char *key);

// A field as written; empty if missing.
std::string text(const Request &r, const char *key);

// The requests of one kind, in order.
std::vector<Request> of_kind(const std::vector<Request> &log, const char *kind);

// The attribute record of an open line, byte by byte.
std::vector<unsigned> attr_bytes(const Request &open);

// A 32-bit field of the record, in the little-endian order of both targets.
uint32_t attr_u32(const std::vector<unsigned> &bytes, size_t offset);

// Checks an open of the stand-in's log as the counter library makes it:
// a 112-byte record with the selector, user mode only (exclude_kernel and
// exclude_hv), disabled for a leader only, every other byte 0; opened for
// this process on any CPU without flags, in the group of the descriptor
// group (-1 for a leader), and granted.
void expect_counter_open(const Request &open, unsigned type, unsigned config, long long group);

// The record a counter library hands the kernel: 112 bytes, the selector,
// user mode only, disabled if asked, read_format 0.
struct perf_event_attr make_record(unsigned type, unsigned long long config, bool disabled);

// The stand-in's settings for one child, each the value of its variable;
// a null one is unset in the child.
struct StandInSettings {
    const char *counts = nullptr;    // PERF_STAND_IN_COUNTS
    const char *refuse = nullptr;    // PERF_STAND_IN_REFUSE
    const char *fail = nullptr;      // PERF_STAND_IN_FAIL
    const char *log = nullptr;       // PERF_STAND_IN_LOG
    const char *schedule = nullptr;  // PERF_STAND_IN_SCHEDULE
};

// Runs body in a child with the given stand-in settings and no other, and
// with locale (null for the POSIX locale) as the numeric locale of its
// environment; the child's own locale stays "C", so the code under test
// must take the environment's itself. The locale must exist under LOCPATH:
// the build makes it, so a missing one fails the child with status 3.
ChildRun run_with_stand_in(const StandInSettings &settings, const char *locale, const std::function<void()> &body);

// The requests of a log file, which is removed after reading.
std::vector<Request> take_log(const std::string &path);

// One measurement as a program makes it: open the recipe's group, one
// counting window, the report to standard output (status 4 if Print does
// not return 1).
void measure_and_print(int (*measure)(), int (*print)(FILE *));

// The numeric locales the reports are checked under, named for the rows of
// parameterised tests; null is the POSIX locale.
struct TestLocale {
    const char *name;
    const char *locale;
};

extern const TestLocale kTestLocales[3];

// A case of a table run under each of the locales above, and the name of
// its row: the case's name and the locale's.
template <typename Case>
using InLocale = std::tuple<Case, TestLocale>;

template <typename Case>
std::string row_name_in_locale(const testing::TestParamInfo<InLocale<Case>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// en_US.UTF-8's text as the given locale prints it: de_DE.UTF-8 exchanges
// the separators, the POSIX locale drops the thousands separators. The
// texts hold ',' and '.' only in numbers.
std::string in_locale(const std::string &en_us, const char *locale);

// The ways a program gives up a counter's descriptor number, for the tests
// of what the preloaded libraries forget: close (a copy of the pipe's end
// then takes the lowest free number, the counter's), dup2 and dup3 of the
// pipe's end onto it, and three that close nothing.
struct ReleaseCase {
    const char *name;
    // Gives up the counter's number in some way; returns the number that now
    // holds the pipe's read end, or the counter's number if it is kept.
    int (*release)(int counter, int pipeEnd);
    bool kept;  // whether the counter must still answer on its number
};

extern const ReleaseCase kReleaseCases[6];

void PrintTo(const ReleaseCase &c, std::ostream *out);

#endif
