// Shared helpers of the GoogleTest binaries that run on the stand-in: the
// stand-in's log read back as requests, the attribute records in it, and a
// child run with scripted counts in a given locale.
#ifndef STAND_IN_SUPPORT_H
#define STAND_IN_SUPPORT_H

#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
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

// Runs body in a child whose numeric locale in the environment is locale
// (null for the POSIX locale), with the given scripted counts and no other
// stand-in setting. The locale must exist under LOCPATH: the build makes
// it, so a missing one fails the child with status 3.
ChildRun run_with_counts(const char *counts, const char *locale, const std::function<void()> &body);

// One measurement as a program makes it: open the recipe's group, one
// counting window, the report to standard output (status 4 if Print does
// not return 1).
void measure_and_print(int (*measure)(), int (*print)(FILE *));

#endif
