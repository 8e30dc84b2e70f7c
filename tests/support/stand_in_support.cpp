#include "stand_in_support.h"

#include "pe_assist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::vector<Request> parse_log(const std::string &log_text)
{
    std::vector<Request> log;
    size_t start = 0;
    while (start < log_text.size()) {
        size_t end = log_text.find('\n', start);
        if (end == std::string::npos) end = log_text.size();
        std::string line = log_text.substr(start, end - start);
        // Without a final newline, end is the text's size, so start passes it and the loop stops
        // after that last line.
        start = end + 1;
        Request r;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t space = line.find(' ', pos);
            if (space == std::string::npos) space = line.size();
            std::string word = line.substr(pos, space - pos);
            pos = space + 1;
            size_t eq = word.find('=');
            // The first word without '=' becomes the kind and later bare words are ignored: "open
            // pid=0 cpu=-1" gives kind "open" with pid "0" and cpu "-1". A repeated key keeps its
            // last value.
            if (r.kind.empty() && eq == std::string::npos)
                r.kind = word;
            else if (eq != std::string::npos)
                r.field[word.substr(0, eq)] = word.substr(eq + 1);
        }
        // Blank lines, and lines that hold fields but no kind, leave no request.
        if (!r.kind.empty()) log.push_back(r);
    }
    return log;
}

long long num(const Request &r, const char *key)
{
    auto it = r.field.find(key);
    EXPECT_NE(it, r.field.end()) << "no " << key << " in a " << r.kind << " line";
    // EXPECT_NE records the failure but lets the function go on, so the end iterator must be
    // tested again before it is used. Base 0 also reads a leading 0 as octal: "010" gives 8.
    return it == r.field.end() ? -999 : strtoll(it->second.c_str(), nullptr, 0);
}

std::string text(const Request &r, const char *key)
{
    auto it = r.field.find(key);
    return it == r.field.end() ? "" : it->second;
}

std::vector<Request> of_kind(const std::vector<Request> &log, const char *kind)
{
    std::vector<Request> chosen;
    for (const Request &r : log)
        if (r.kind == kind) chosen.push_back(r);
    return chosen;
}

std::vector<unsigned> attr_bytes(const Request &open)
{
    std::string hex = text(open, "attr");
    std::vector<unsigned> bytes;
    // Two digits make one byte, so "7000" gives 0x70 and 0x00; an odd digit at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((unsigned)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

uint32_t attr_u32(const std::vector<unsigned> &bytes, size_t offset)
{
    uint32_t v = 0;
    // Bytes past the end count as 0. The bytes 01 02 00 00 give 0x0201, which is 513.
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); i++) v |= (uint32_t)bytes[offset + i] << (8 * i);
    return v;
}

void expect_counter_open(const Request &open, unsigned type, unsigned config, long long group)
{
    std::vector<unsigned> bytes = attr_bytes(open);
    // The assertion leaves this function before bytes[40] is indexed in a short record; the
    // calling test itself goes on.
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(attr_u32(bytes, 0), type) << "type";
    EXPECT_EQ(attr_u32(bytes, 4), 112u) << "size";
    EXPECT_EQ(attr_u32(bytes, 8), config) << "config";
    EXPECT_EQ(attr_u32(bytes, 12), 0u) << "the high half of config";
    // disabled (bit 0) for a leader only; exclude_kernel and exclude_hv
    // (bits 5 and 6) for all, exclude_user (bit 4) for none.
    EXPECT_EQ(bytes[40], group == -1 ? 0x61u : 0x60u);
    // Bytes 0 to 15 are checked field by field above, and byte 40 holds the flags, so the loop
    // covers the rest.
    for (size_t b = 16; b < bytes.size(); b++) {
        if (b != 40) {
            EXPECT_EQ(bytes[b], 0u) << "byte " << b;
        }
    }
    EXPECT_EQ(num(open, "pid"), 0);
    EXPECT_EQ(num(open, "cpu"), -1);
    EXPECT_EQ(num(open, "group"), group);
    EXPECT_EQ(num(open, "flags"), 0);
    EXPECT_GE(num(open, "result"), 0);
}

perf_event_attr make_record(unsigned type, unsigned long long config, bool disabled)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.type = type;
    // The constant keeps the record at 112 bytes, whereas sizeof attr grows with newer kernel
    // headers.
    attr.size = PERF_ATTR_SIZE_VER5;
    attr.config = config;
    attr.disabled = disabled;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return attr;
}

namespace {

// Unsetting on null keeps a value inherited from the caller's environment from reaching the child.
void set_or_unset(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

}  // namespace

ChildRun run_with_stand_in(const StandInSettings &settings, const char *locale, const std::function<void()> &body)
{
    // The variables change in the child alone, so one test's settings cannot leak into the next.
    // Capturing by reference works because the child has its own copy of the stack.
    return run_in_child([&] {
        set_or_unset("PERF_STAND_IN_COUNTS", settings.counts);
        set_or_unset("PERF_STAND_IN_REFUSE", settings.refuse);
        set_or_unset("PERF_STAND_IN_FAIL", settings.fail);
        set_or_unset("PERF_STAND_IN_LOG", settings.log);
        set_or_unset("PERF_STAND_IN_SCHEDULE", settings.schedule);
        const char *name = locale ? locale : "C";
        // LC_ALL takes precedence over LC_NUMERIC and LANG, whatever the test was started with.
        setenv("LC_ALL", name, 1);
        if (!setlocale(LC_NUMERIC, "")) {
            fprintf(stderr, "locale %s missing under LOCPATH\n", name);
            exit(3);
        }
        // Back to "C": the code under test must take the locale itself.
        setlocale(LC_NUMERIC, "C");
        body();
    });
}

std::vector<Request> take_log(const std::string &path)
{
    // Call this after the child has ended, since the file is gone afterwards. A missing file reads
    // as an empty log.
    std::vector<Request> log = parse_log(read_file(path));
    unlink(path.c_str());
    return log;
}

// Belongs in the body of a child run, because exit(4) would end the test binary itself.
void measure_and_print(int (*measure)(), int (*print)(FILE *))
{
    measure();
    peStartCounting();
    peStopCounting();
    if (print(stdout) != 1) exit(4);
}

// The name goes into a row's name, where GoogleTest takes letters, digits and underscores but no
// '-' or '.'.
const TestLocale kTestLocales[3] = {
    {"Posix", nullptr},
    {"EnUS", "en_US.UTF-8"},
    {"DeDE", "de_DE.UTF-8"},
};

std::string in_locale(const std::string &en_us, const char *locale)
{
    std::string text = en_us;
    if (!locale) {
        text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    } else if (std::string(locale) == "de_DE.UTF-8") {
        // Both exchanges happen in one pass, so a replaced character is not changed back:
        // "1,234.5" becomes "1.234,5".
        for (char &c : text) c = c == ',' ? '.' : c == '.' ? ',' : c;
    }
    return text;
}

namespace {

int release_by_close(int counter, int pipeEnd)
{
    // Closing must come first, or dup could not be given the counter's number. Any lower number
    // must be in use, or dup returns that one instead.
    close(counter);
    return dup(pipeEnd);  // the lowest free number: the counter's
}

int release_by_dup2(int counter, int pipeEnd)
{
    return dup2(pipeEnd, counter);
}

int release_by_dup3(int counter, int pipeEnd)
{
    return dup3(pipeEnd, counter, O_CLOEXEC);
}

int dup2_onto_itself(int counter, int)
{
    return dup2(counter, counter);
}

int dup3_onto_itself(int counter, int)
{
    dup3(counter, counter, 0);  // EINVAL: nothing is closed
    return counter;
}

int dup2_from_a_closed_number(int counter, int)
{
    // Relies on descriptor 999 not being open in the process.
    dup2(999, counter);  // EBADF: the target is left open
    return counter;
}

}  // namespace

const ReleaseCase kReleaseCases[6] = {
    {"Close", release_by_close, false},
    {"Dup2Onto", release_by_dup2, false},
    {"Dup3Onto", release_by_dup3, false},
    {"Dup2OntoItself", dup2_onto_itself, true},
    {"Dup3OntoItself", dup3_onto_itself, true},
    {"FailedDup2Onto", dup2_from_a_closed_number, true},
};

void PrintTo(const ReleaseCase &c, std::ostream *out)
{
    *out << c.name;
}
