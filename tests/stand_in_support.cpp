#include "stand_in_support.h"

#include "pe_assist.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

std::vector<Request> parse_log(const std::string &log_text) {
    std::vector<Request> log;
    size_t start = 0;
    while (start < log_text.size()) {
        size_t end = log_text.find('\n', start);
        if (end == std::string::npos) end = log_text.size();
        std::string line = log_text.substr(start, end - start);
        start = end + 1;
        Request r;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t space = line.find(' ', pos);
            if (space == std::string::npos) space = line.size();
            std::string word = line.substr(pos, space - pos);
            pos = space + 1;
            size_t eq = word.find('=');
            // The first word without "=" names the kind and later bare words are dropped. A field
            // splits at its first "=", so its value may contain more; a repeated key keeps the
            // last value.
            if (r.kind.empty() && eq == std::string::npos)
                r.kind = word;
            else if (eq != std::string::npos)
                r.field[word.substr(0, eq)] = word.substr(eq + 1);
        }
        if (!r.kind.empty()) log.push_back(r);
    }
    return log;
}

long long num(const Request &r, const char *key) {
    auto it = r.field.find(key);
    EXPECT_NE(it, r.field.end()) << "no " << key << " in a " << r.kind << " line";
    // EXPECT_NE records a failure but does not return, so the missing key is handled again here.
    // Base 0 also reads a leading 0 as octal: "010" gives 8.
    return it == r.field.end() ? -999 : strtoll(it->second.c_str(), nullptr, 0);
}

std::string text(const Request &r, const char *key) {
    auto it = r.field.find(key);
    return it == r.field.end() ? "" : it->second;
}

std::vector<Request> of_kind(const std::vector<Request> &log, const char *kind) {
    std::vector<Request> chosen;
    for (const Request &r : log)
        if (r.kind == kind) chosen.push_back(r);
    return chosen;
}

std::vector<unsigned> attr_bytes(const Request &open) {
    std::string hex = text(open, "attr");
    std::vector<unsigned> bytes;
    // Two digits make one byte, so an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((unsigned)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

uint32_t attr_u32(const std::vector<unsigned> &bytes, size_t offset) {
    uint32_t v = 0;
    // Bytes past the end count as zero: {0x01, 0x02} at offset 0 gives 0x0201, or 513.
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); i++) v |= (uint32_t)bytes[offset + i] << (8 * i);
    return v;
}

ChildRun run_with_counts(const char *counts, const char *locale, const std::function<void()> &body) {
    return run_in_child([&] {
        unsetenv("PERF_STAND_IN_REFUSE");
        unsetenv("PERF_STAND_IN_FAIL");
        unsetenv("PERF_STAND_IN_LOG");
        setenv("PERF_STAND_IN_COUNTS", counts, 1);
        if (locale) {
            setenv("LC_ALL", locale, 1);
            // The empty name takes the locale from the environment, so LC_ALL must be set first.
            if (!setlocale(LC_NUMERIC, "")) {
                fprintf(stderr, "locale %s missing under LOCPATH\n", locale);
                exit(3);
            }
            // Back to "C": the code under test must take the locale itself.
            setlocale(LC_NUMERIC, "C");
        }
        body();
    });
}

void measure_and_print(int (*measure)(), int (*print)(FILE *)) {
    measure();
    peStartCounting();
    peStopCounting();
    if (print(stdout) != 1) exit(4);
}
