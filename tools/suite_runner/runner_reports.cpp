// The formats of every line the suite's programs print, and the parse that
// goes through a report with them.
#include "runner_reports.h"

#include "pe_recipes.h"
#include "runner_sources.h"
#include "whole_group.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// How the value after a label is written.
enum ValueShape {
    SHAPE_INTEGER,  // 5000, -3
    SHAPE_DECIMAL,  // 1.250, -1.000
    SHAPE_CLOCK,    // "0.840 sec (0.000001 resolution)"
    SHAPE_SIZE      // "256B", "2KB", "4MB", "1GB": whole units, rounded down
};

// The units a size is printed in, and what the figures call them.
struct SizeUnit {
    const char *suffix;
    const char *unit;
};
const SizeUnit size_units[] = {{"B", "bytes"}, {"KB", "KiB"}, {"MB", "MiB"}, {"GB", "GiB"}};

struct LineFormat {
    std::string label;  // the line's text up to its value, as printed
    ValueShape shape;
    FigureKind kind;
    const char *unit;
};

// The lines the programs print themselves, around the reports. A label is
// matched whole and followed by at least one blank, so "Instructions:"
// never takes "Instructions per cycle:".
const LineFormat program_formats[] = {
    // Settings, before the work.
    {"Number of list elements:", SHAPE_INTEGER, FIGURE_SETTING, "records"},
    {"Number of iterations:", SHAPE_INTEGER, FIGURE_SETTING, "passes"},
    {"Size of CacheLine:", SHAPE_INTEGER, FIGURE_SETTING, "bytes"},
    {"Storage array size:", SHAPE_SIZE, FIGURE_SETTING, nullptr},
    {"Number of array elements:", SHAPE_INTEGER, FIGURE_SETTING, "elements"},
    {"Stride:", SHAPE_INTEGER, FIGURE_SETTING, "elements"},
    {"Number of steps:", SHAPE_INTEGER, FIGURE_SETTING, "steps"},
    // The example of a program of one's own (examples/array_sum).
    {"Elements:", SHAPE_INTEGER, FIGURE_SETTING, "elements"},
    // The processor-time clock around the work.
    {"Clock() time:", SHAPE_CLOCK, FIGURE_TIME, "s"},
    // What the work computed, printed so that it cannot be left out.
    {"Sum:", SHAPE_INTEGER, FIGURE_RESULT, "value"},
    {"Sigma:", SHAPE_INTEGER, FIGURE_RESULT, "value"},
};

// A report line of a recipe, read from its format: the label is the text
// before the conversion, without the blanks that align the values; a
// conversion ending in f is a decimal, any other an integer. A count's unit
// is "count", a ratio's "ratio", and a per-thousand figure's (PTI in the
// labels) "per 1000 instructions"; a metric whose divisor read 0 prints
// -1.000.
LineFormat report_format(const peReportLine &line)
{
    std::string format = line.format;
    std::string label = format.substr(0, format.find('%'));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    size_t end = format.find_first_of("dfi", format.find('%'));
    ValueShape shape = end != std::string::npos && format[end] == 'f' ? SHAPE_DECIMAL : SHAPE_INTEGER;
    if (line.kind == PE_COUNT) return {label, shape, FIGURE_COUNT, "count"};
    return {label, shape, FIGURE_RATIO, line.kind == PE_RATIO ? "ratio" : "per 1000 instructions"};
}

// Every line format: the programs' own, then each line of every recipe's
// report (PE_RECIPES) whose label no earlier line has.
const std::vector<LineFormat> &line_formats()
{
    static const std::vector<LineFormat> formats = [] {
        std::vector<LineFormat> all(std::begin(program_formats), std::end(program_formats));
        for (const peRecipe *recipe : runner_recipes())
            for (int n = 0; n < recipe->reportLines; n++) {
                LineFormat format = report_format(recipe->report[n]);
                bool known = false;
                for (const LineFormat &other : all) known = known || other.label == format.label;
                if (!known) all.push_back(format);
            }
        return all;
    }();
    return formats;
}

// A line's label as the figures carry it: without its colon.
std::string bare_label(std::string label)
{
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// The line above and below a banner's title lines.
const char banner_rule[] = "*************************************";

// Reads digits from at, up to end; returns the position after them, or
// null if there are none.
const char *skip_digits(const char *at, const char *end)
{
    const char *start = at;
    while (at < end && *at >= '0' && *at <= '9') at++;
    return at == start ? nullptr : at;
}

// Whether the bytes from at to end begin with text, or are text exactly.
// A line is its bytes up to its line break, NUL bytes among them.
bool starts_with(const char *at, const char *end, const char *text)
{
    size_t length = strlen(text);
    return static_cast<size_t>(end - at) >= length && memcmp(at, text, length) == 0;
}

bool rest_is(const char *at, const char *end, const char *text)
{
    return starts_with(at, end, text) && static_cast<size_t>(end - at) == strlen(text);
}

// What reading a line's value found: the value, a line in another format,
// or a value in the format beyond what the programs can print, a whole
// number beyond their long long or a decimal beyond a double.
enum ValueRead { VALUE_READ, VALUE_NOT_IN_FORMAT, VALUE_OUT_OF_RANGE };

ValueRead value_in_range(const std::string &text, bool integer)
{
    if (integer) {
        errno = 0;
        strtoll(text.c_str(), nullptr, 10);
        return errno == ERANGE ? VALUE_OUT_OF_RANGE : VALUE_READ;
    }
    // Only a decimal too large is out of range: one too small reads as 0.
    return std::isinf(strtod(text.c_str(), nullptr)) ? VALUE_OUT_OF_RANGE : VALUE_READ;
}

// Reads a value of the given shape, which must fill the rest of the line,
// from at to end; sets text to the number and integer to whether it is
// whole, and unit for a size, which carries its own.
ValueRead read_value(const char *at, const char *end, ValueShape shape, std::string &text, bool &integer,
                     const char *&unit)
{
    const char *start = at;
    if (at < end && *at == '-') at++;
    at = skip_digits(at, end);
    if (!at) return VALUE_NOT_IN_FORMAT;
    integer = true;
    if (shape == SHAPE_DECIMAL || shape == SHAPE_CLOCK) {
        if (at == end || *at != '.') return VALUE_NOT_IN_FORMAT;
        at = skip_digits(at + 1, end);
        if (!at) return VALUE_NOT_IN_FORMAT;
        integer = false;
    }
    text.assign(start, at);
    bool whole_line = false;
    if (shape == SHAPE_SIZE) {
        for (const SizeUnit &size : size_units)
            if (rest_is(at, end, size.suffix)) {
                unit = size.unit;
                whole_line = text[0] != '-';
            }
    } else if (shape == SHAPE_CLOCK) {
        const char *tail = " sec (";
        if (!starts_with(at, end, tail)) return VALUE_NOT_IN_FORMAT;
        at = skip_digits(at + strlen(tail), end);
        if (!at || at == end || *at != '.') return VALUE_NOT_IN_FORMAT;
        at = skip_digits(at + 1, end);
        whole_line = at && rest_is(at, end, " resolution)") && text[0] != '-';
    } else
        whole_line = at == end;
    return whole_line ? value_in_range(text, integer) : VALUE_NOT_IN_FORMAT;
}

// The format a line is in, with its value read: VALUE_READ with the
// figure, VALUE_OUT_OF_RANGE (integer saying which range) when a format
// fits but its value is beyond the programs', VALUE_NOT_IN_FORMAT when
// none fits.
ValueRead match_line(const std::string &line, Figure &figure)
{
    ValueRead found = VALUE_NOT_IN_FORMAT;
    const char *end = line.data() + line.size();
    for (const LineFormat &format : line_formats()) {
        size_t length = format.label.size();
        if (line.compare(0, length, format.label) != 0 || line.size() <= length || line[length] != ' ') continue;
        const char *at = line.data() + length;
        while (at < end && *at == ' ') at++;
        std::string text;
        bool integer;
        const char *unit = format.unit;
        ValueRead read = read_value(at, end, format.shape, text, integer, unit);
        if (read == VALUE_NOT_IN_FORMAT) continue;
        figure.integer = integer;
        if (read == VALUE_OUT_OF_RANGE) {
            found = read;
            continue;
        }
        figure.label = bare_label(format.label);
        figure.unit = unit;
        figure.kind = format.kind;
        figure.text = text;
        return VALUE_READ;
    }
    return found;
}

// The length of the UTF-8 character at text[at], or 0 where its bytes are
// none: no overlong forms, surrogates or code points beyond U+10FFFF.
size_t utf8_length(const std::string &text, size_t at)
{
    unsigned lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                    : lead >= 0xe0 && lead <= 0xef ? 3
                    : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The second byte's range narrows after E0, ED, F0 and F4.
    unsigned second = static_cast<unsigned char>(text[at + 1]);
    unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) return 0;
    for (size_t i = 2; i < length; i++)
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return 0;
    return length;
}

// A line as an error quotes it, in double quotes: every byte that does not
// print (a control byte, NUL among them, or one that is no part of a UTF-8
// character) as a backslash and its three octal digits, and a quote or a
// backslash after a backslash, so that the quote shows what the line holds.
std::string quoted_line(const std::string &line)
{
    std::string quoted = "\"";
    for (size_t at = 0; at < line.size();) {
        unsigned byte = static_cast<unsigned char>(line[at]);
        size_t length = byte < 0x80 ? (byte < 0x20 || byte == 0x7f ? 0 : 1) : utf8_length(line, at);
        if (length == 0) {
            quoted += {'\\',
                       static_cast<char>('0' + (byte >> 6)),
                       static_cast<char>('0' + (byte >> 3 & 7)),
                       static_cast<char>('0' + (byte & 7))};
            at++;
            continue;
        }
        if (byte == '"' || byte == '\\') quoted += '\\';
        quoted.append(line, at, length);
        at += length;
    }
    return quoted + "\"";
}

// Each recipe's report among the figures: a run of lines whose labels are
// all of its report's, in order, under one banner. Their figures learn the
// recipe, the report's number and the events they read.
void mark_reports(std::vector<Figure> &figures)
{
    int reports = 0;
    for (size_t start = 0; start < figures.size(); start++)
        for (const peRecipe *recipe : runner_recipes()) {
            size_t lines = static_cast<size_t>(recipe->reportLines);
            if (start + lines > figures.size()) continue;
            bool whole = true;
            for (size_t n = 0; n < lines && whole; n++)
                whole = figures[start + n].section == figures[start].section &&
                        figures[start + n].label == bare_label(report_format(recipe->report[n]).label);
            if (!whole) continue;
            for (size_t n = 0; n < lines; n++) {
                const peReportLine &line = recipe->report[n];
                Figure &figure = figures[start + n];
                figure.recipe = recipe;
                figure.report = reports;
                figure.first_event = line.first;
                figure.second_event = line.kind == PE_COUNT ? -1 : line.second;
            }
            reports++;
            start += lines - 1;
            break;
        }
}

// A report's ratio as its program prints it from the counts of its line's
// events, with the line's own arithmetic and conversion: "-1.000" when the
// divisor is 0.
std::string printed_ratio(const peReportLine &line, long long numerator, long long divisor)
{
    double value = line.kind == PE_RATIO ? peEventRatio(numerator, divisor) : peEventPTI(numerator, divisor);
    std::string format = line.format;
    size_t percent = format.find('%');
    std::string conversion = format.substr(percent, format.find('f', percent) + 1 - percent);
    char text[512];
    snprintf(text, sizeof text, conversion.c_str(), value);
    std::string printed = text;
    return printed.substr(printed.find_first_not_of(' '));
}

// The line of a recipe's report that a marked ratio figure is.
const peReportLine *ratio_line(const Figure &figure)
{
    for (int n = 0; n < figure.recipe->reportLines; n++) {
        const peReportLine &line = figure.recipe->report[n];
        if (line.kind != PE_COUNT && line.first == figure.first_event && line.second == figure.second_event &&
            bare_label(report_format(line).label) == figure.label)
            return &line;
    }
    return nullptr;
}

// The figure of a report's count of an event, by its place among the
// figures, or -1 when the report prints no count of it.
int count_figure(const std::vector<Figure> &figures, int report, int event)
{
    for (size_t n = 0; n < figures.size(); n++)
        if (figures[n].report == report && figures[n].kind == FIGURE_COUNT && figures[n].first_event == event)
            return static_cast<int>(n);
    return -1;
}

// The first ratio of a recipe's report that is not what its program prints
// from the report's own counts, said with its line and theirs; "" when
// every ratio agrees. Each ratio up to it learns its computed value. numbers and lines hold each figure's line number
// and text.
std::string ratio_disagreement(std::vector<Figure> &figures, const std::vector<int> &numbers,
                               const std::vector<std::string> &lines)
{
    for (size_t n = 0; n < figures.size(); n++) {
        const Figure &figure = figures[n];
        if (figure.kind != FIGURE_RATIO || !figure.recipe) continue;
        const peReportLine *line = ratio_line(figure);
        int first = count_figure(figures, figure.report, figure.first_event);
        int second = count_figure(figures, figure.report, figure.second_event);
        if (!line || first < 0 || second < 0) continue;
        long long numerator = strtoll(figures[static_cast<size_t>(first)].text.c_str(), nullptr, 10);
        long long divisor = strtoll(figures[static_cast<size_t>(second)].text.c_str(), nullptr, 10);
        std::string expected = printed_ratio(*line, numerator, divisor);
        // The ratio at full precision where it is one: -1 says "nothing to
        // divide by", which the sources judge from its text.
        if (divisor != 0)
            figures[n].computed =
                line->kind == PE_RATIO ? peEventRatio(numerator, divisor) : peEventPTI(numerator, divisor);
        if (expected == figure.text) continue;
        return "line " + std::to_string(numbers[n]) + "'s ratio disagrees with its counts, which give " + expected +
               " (lines " + std::to_string(numbers[static_cast<size_t>(first)]) + " and " +
               std::to_string(numbers[static_cast<size_t>(second)]) + "): " + quoted_line(lines[n]);
    }
    return "";
}

// One line of the launcher's, "event TYPE:0xCONFIG[ NAME]: count N
// enabled E running R" or "...: not counted: REASON", into a figure; "" or
// why it cannot be read.
std::string whole_line(const std::string &line, Figure &figure)
{
    static const char event[] = "whole_count: event ";
    if (line.compare(0, strlen(event), event) != 0) return "it is in no known format";
    size_t colon = line.find(": ", strlen(event));
    if (colon == std::string::npos) return "it names no event";
    std::string named = line.substr(strlen(event), colon - strlen(event));
    std::string selector = named.substr(0, named.find(' '));
    std::string rest = line.substr(colon + 2);
    unsigned type;
    unsigned long long config, count, enabled, running;
    int consumed = 0;
    if (sscanf(selector.c_str(), "%u:0x%llx%n", &type, &config, &consumed) != 2 ||
        static_cast<size_t>(consumed) != selector.size())
        return "its selector is not TYPE:0xCONFIG";
    figure.section = whole_section;
    figure.label = named.size() > selector.size() ? named.substr(selector.size() + 1) : selector;
    figure.unit = "count";
    figure.kind = FIGURE_COUNT;
    figure.integer = true;
    figure.whole = true;
    figure.whole_type = type;
    figure.whole_config = config;
    static const char not_counted[] = "not counted: ";
    if (rest.compare(0, strlen(not_counted), not_counted) == 0) {
        figure.text = "0";
        figure.provenance = PROVENANCE_NOT_COUNTED;
        figure.reason = rest.substr(strlen(not_counted));
        return "";
    }
    if (sscanf(rest.c_str(), "count %llu enabled %llu running %llu%n", &count, &enabled, &running, &consumed) != 3 ||
        static_cast<size_t>(consumed) != rest.size())
        return "its reading is in no known format";
    if (running > enabled) return "its running time is above its enabled time";
    figure.text = std::to_string(count);
    if (enabled == 0 || running == 0) {
        figure.provenance = PROVENANCE_NOT_COUNTED;
        figure.reason = "its counter never ran: it was on the counters for none of the process's life";
        return "";
    }
    figure.share = static_cast<double>(running) / static_cast<double>(enabled);
    figure.provenance = running < enabled ? PROVENANCE_SHARED : PROVENANCE_WHOLE;
    return "";
}

}  // namespace

const char whole_section[] = "whole process (whole_count)";

bool runner_read_whole_counts(const std::string &errors, std::vector<Figure> &figures, std::string &error)
{
    // The heading the launcher writes after the program's own lines: the
    // last one, should the program print such a line itself.
    const char *heading = whole_counts_heading;
    size_t at = errors.rfind(std::string("\n") + heading);
    if (at != std::string::npos)
        at++;
    else if (errors.compare(0, strlen(heading), heading) == 0)
        at = 0;
    else
        return true;
    size_t end = errors.find('\n', at);
    std::string rest = end == std::string::npos ? "" : errors.substr(end + 1);
    std::vector<Figure> read;
    bool fine = runner_read_record(
        rest,
        "the launcher's counts",
        [&](const std::string &line) {
            Figure figure;
            std::string why = whole_line(line, figure);
            if (why.empty()) read.push_back(figure);
            return why;
        },
        error);
    if (fine) figures.insert(figures.end(), read.begin(), read.end());
    return fine;
}

const std::vector<const peRecipe *> &runner_recipes()
{
#define RUNNER_RECIPE(table, measure, print) &table,
    static const std::vector<const peRecipe *> recipes = {PE_RECIPES(RUNNER_RECIPE)};
#undef RUNNER_RECIPE
    return recipes;
}

bool is_instruction_figure(const Figure &figure)
{
    return figure.kind == FIGURE_COUNT && (figure.label == "Instructions" || figure.label == "Instructions ret'd");
}

std::string runner_figure_event(const Figure &figure)
{
    char text[48];
    if (figure.whole) {
        snprintf(text, sizeof text, "%u:0x%llx", figure.whole_type, figure.whole_config);
        return text;
    }
    if (figure.kind != FIGURE_COUNT || !figure.recipe || figure.first_event < 0) return "";
    const peRecipeEvent &event = figure.recipe->events[figure.first_event];
    snprintf(text, sizeof text, "%u:0x%x", event.type, event.config);
    return text;
}

double figure_value(const Figure &figure)
{
    return std::isnan(figure.computed) ? strtod(figure.text.c_str(), nullptr) : figure.computed;
}

double figure_estimate(const Figure &figure)
{
    if (figure.kind != FIGURE_COUNT || figure.provenance != PROVENANCE_SHARED || !(figure.share > 0)) return NAN;
    return std::round(figure_value(figure) / figure.share);
}

ParsedReport parse_report(const std::string &output)
{
    ParsedReport report;
    std::string section;
    bool in_banner = false;
    bool banner_has_title = false;
    size_t start = 0;
    int number = 0;
    // Each figure's line number and text, for the errors that name it.
    std::vector<int> numbers;
    std::vector<std::string> lines;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            report.error = "line " + std::to_string(number + 1) + " has no end: " + quoted_line(output.substr(start));
            return report;
        }
        std::string line = output.substr(start, end - start);
        start = end + 1;
        number++;
        if (line == banner_rule) {
            if (!in_banner) {
                section.clear();
                banner_has_title = false;
            } else if (!banner_has_title) {
                report.error = "line " + std::to_string(number) + ": a banner without a title";
                return report;
            }
            in_banner = !in_banner;
            continue;
        }
        if (in_banner) {
            section += (section.empty() ? "" : " / ") + line;
            banner_has_title = true;
            continue;
        }
        Figure figure;
        ValueRead read = match_line(line, figure);
        if (read == VALUE_OUT_OF_RANGE) {
            report.error = "line " + std::to_string(number) + "'s value is out of range (" +
                           (figure.integer ? "a whole number beyond a signed 64-bit" : "a number beyond a double") +
                           "): " + quoted_line(line);
            return report;
        }
        if (read == VALUE_NOT_IN_FORMAT) {
            report.error = "line " + std::to_string(number) + " is in no known format: " + quoted_line(line);
            return report;
        }
        // The counters count events: a count below 0 is no reading of one.
        if (figure.kind == FIGURE_COUNT && figure.text[0] == '-') {
            report.error = "line " + std::to_string(number) + "'s count is below 0: " + quoted_line(line);
            return report;
        }
        figure.section = section;
        // A figure is known by its banner and label: a second line of
        // both is a second reading, never a repeat of the first.
        for (size_t n = 0; n < report.figures.size(); n++)
            if (report.figures[n].section == section && report.figures[n].label == figure.label) {
                report.error = "line " + std::to_string(number) + " repeats the figure of line " +
                               std::to_string(numbers[n]) + ", \"" + figure.label + "\"" +
                               (section.empty() ? "" : " under \"" + section + "\"") + ": " + quoted_line(line);
                return report;
            }
        report.figures.push_back(figure);
        numbers.push_back(number);
        lines.push_back(line);
    }
    if (in_banner) {
        report.error = "the report ends inside a banner";
        return report;
    }
    mark_reports(report.figures);
    report.error = ratio_disagreement(report.figures, numbers, lines);
    if (!report.error.empty()) report.figures.clear();
    return report;
}
