// suite_runner compare [--plot FILE.png] DIR_A DIR_B
//
// Reads the summary of each folder's results.json and prints one row per
// figure, matched by program, arguments, section and label: A's median, B's
// median, B/A, and "*" where the ranges [min, max] of the two do not
// overlap, that is where the repeats disagree beyond their own spread. The
// figures of both come first in A's order, then those only in A, then those
// only in B. Numbers print as integers when they are whole, with 3 decimals
// otherwise, and with 3 significant digits below 0.001, where 3 decimals
// would show nothing.
#include "runner_compare.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "runner_sweep_plot.h"
#include "tool_options.h"

const char runner_compare_usage[] = "usage: suite_runner compare [--plot FILE.png] DIR_A DIR_B\n";

namespace {

using Key = std::tuple<std::string, std::string, std::string, std::string>;

// One entry of a summary; median, min and max only if it counted.
struct Figure {
    Key key;  // program, arguments, section, label
    bool counted;
    double median, min, max;
    std::string median_whole;  // a whole median exactly, beyond a double's 53 bits; "" for others
};

struct Folder {
    std::string dir;
    std::string file;  // dir's results.json, as messages name it
    nlohmann::ordered_json results;
    std::vector<Figure> figures;
};

// The entry's text or number under key; false if it has none of that type.
bool compare_entry_string(const nlohmann::ordered_json &entry, const char *key, std::string &value)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}

bool compare_entry_number(const nlohmann::ordered_json &entry, const char *key, double &value)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number()) return false;
    value = found->get<double>();
    return true;
}

// Reads one summary entry; names what it lacks in error.
bool compare_figure_from_json(const nlohmann::ordered_json &entry, Figure &figure, std::string &error)
{
    static const char *const text_keys[] = {"program", "arguments", "section", "label"};
    std::string text[4];
    if (!entry.is_object()) {
        error = "is not an object";
        return false;
    }
    for (int i = 0; i < 4; i++)
        if (!compare_entry_string(entry, text_keys[i], text[i])) {
            error = std::string("has no text \"") + text_keys[i] + "\"";
            return false;
        }
    figure.key = Key(text[0], text[1], text[2], text[3]);
    auto counted = entry.find("counted");
    if (counted == entry.end() || !counted->is_boolean()) {
        error = "has no \"counted\" true or false";
        return false;
    }
    figure.counted = counted->get<bool>();
    figure.median = figure.min = figure.max = NAN;
    if (!figure.counted) return true;
    static const char *const number_keys[] = {"median", "min", "max"};
    double *numbers[] = {&figure.median, &figure.min, &figure.max};
    for (int i = 0; i < 3; i++)
        if (!compare_entry_number(entry, number_keys[i], *numbers[i])) {
            error = std::string("counted but has no number \"") + number_keys[i] + "\"";
            return false;
        }
    const nlohmann::ordered_json &median = entry["median"];
    if (median.is_number_unsigned())
        figure.median_whole = std::to_string(median.get<unsigned long long>());
    else if (median.is_number_integer())
        figure.median_whole = std::to_string(median.get<long long>());
    return true;
}

// Reads dir's results.json and its summary; says why not on standard error.
bool compare_load_folder(const std::string &dir, Folder &folder)
{
    folder.dir = dir;
    folder.file = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "results.json";
    FILE *in = fopen(folder.file.c_str(), "rb");
    if (!in) {
        fprintf(stderr, "suite_runner compare: cannot read %s: %s\n", folder.file.c_str(), strerror(errno));
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    bool read_failed = ferror(in);
    int read_error = errno;
    fclose(in);
    if (read_failed) {
        fprintf(stderr, "suite_runner compare: cannot read %s: %s\n", folder.file.c_str(), strerror(read_error));
        return false;
    }
    folder.results = nlohmann::ordered_json::parse(text, nullptr, false);
    if (folder.results.is_discarded()) {
        fprintf(stderr, "suite_runner compare: %s is not valid JSON\n", folder.file.c_str());
        return false;
    }
    auto summary = folder.results.is_object() ? folder.results.find("summary") : folder.results.end();
    if (summary == folder.results.end() || !summary->is_array()) {
        fprintf(stderr, "suite_runner compare: %s has no \"summary\" list\n", folder.file.c_str());
        return false;
    }
    for (size_t i = 0; i < summary->size(); i++) {
        Figure figure;
        std::string error;
        if (!compare_figure_from_json((*summary)[i], figure, error)) {
            fprintf(
                stderr, "suite_runner compare: %s: summary entry %zu %s\n", folder.file.c_str(), i + 1, error.c_str());
            return false;
        }
        folder.figures.push_back(figure);
    }
    return true;
}

std::string compare_fixed_3(double value)
{
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

// A median as people read it; see the top of the file.
std::string compare_number_text(double value)
{
    char text[64];
    std::to_chars_result end;
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        end = std::to_chars(text, text + sizeof text, static_cast<long long>(value));
    else if (value != 0 && std::fabs(value) < 0.001)
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3);
    else
        return compare_fixed_3(value);
    return std::string(text, end.ptr);
}

std::string compare_median_text(const Figure &figure)
{
    if (!figure.counted) return "not counted";
    return figure.median_whole.empty() ? compare_number_text(figure.median) : figure.median_whole;
}

// The columns of the table; the numbers' columns align to the right.
const char *const headings[] = {"program", "section", "label", "A", "B", "B/A", ""};
const int columns = 7;
const bool right_aligned[columns] = {false, false, false, true, true, true, false};

using Row = std::vector<std::string>;

// The first columns of a figure's row: the program with its arguments, the
// section and the label.
Row compare_row_of(const Figure &figure)
{
    const std::string &program = std::get<0>(figure.key), &arguments = std::get<1>(figure.key);
    return {arguments.empty() ? program : program + " " + arguments, std::get<2>(figure.key), std::get<3>(figure.key)};
}

Row compare_both_row(const Figure &a, const Figure &b)
{
    Row row = compare_row_of(a);
    bool both = a.counted && b.counted;
    row.push_back(compare_median_text(a));
    row.push_back(compare_median_text(b));
    row.push_back(both && a.median != 0 ? compare_fixed_3(b.median / a.median) : "-");
    row.push_back(both && (a.max < b.min || b.max < a.min) ? "*" : "");
    return row;
}

Row compare_one_side_row(const Figure &figure, bool in_a)
{
    Row row = compare_row_of(figure);
    row.push_back(in_a ? compare_median_text(figure) : "-");
    row.push_back(in_a ? "-" : compare_median_text(figure));
    row.push_back("-");
    row.push_back(in_a ? "only in A" : "only in B");
    return row;
}

// Characters on the screen rather than bytes, so that a section's "×" or
// "µs" keeps the columns aligned: UTF-8's continuation bytes do not count.
size_t compare_display_width(const std::string &text)
{
    size_t width = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) width++;
    return width;
}

void compare_print_table(const std::vector<Row> &rows)
{
    size_t widths[columns] = {};
    for (const Row &row : rows)
        for (int c = 0; c < columns; c++)
            if (compare_display_width(row[c]) > widths[c]) widths[c] = compare_display_width(row[c]);
    for (const Row &row : rows) {
        std::string line;
        for (int c = 0; c < columns; c++) {
            std::string pad(widths[c] - compare_display_width(row[c]), ' ');
            line += (c ? "  " : "") + (right_aligned[c] ? pad + row[c] : row[c] + pad);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        printf("%s\n", line.c_str());
    }
}

void compare_print_comparison(const Folder &a, const Folder &b)
{
    std::map<Key, size_t> in_b;
    for (size_t i = 0; i < b.figures.size(); i++) in_b.emplace(b.figures[i].key, i);
    std::vector<bool> b_matched(b.figures.size(), false);
    std::vector<Row> rows(1, Row(headings, headings + columns)), only_a;
    for (const Figure &figure : a.figures) {
        auto match = in_b.find(figure.key);
        if (match == in_b.end() || b_matched[match->second]) {
            only_a.push_back(compare_one_side_row(figure, true));
            continue;
        }
        b_matched[match->second] = true;
        rows.push_back(compare_both_row(figure, b.figures[match->second]));
    }
    rows.insert(rows.end(), only_a.begin(), only_a.end());
    for (size_t i = 0; i < b.figures.size(); i++)
        if (!b_matched[i]) rows.push_back(compare_one_side_row(b.figures[i], false));
    printf("A is %s, B is %s\n", a.dir.c_str(), b.dir.c_str());
    compare_print_table(rows);
}

// The program a folder swept, or empty if it holds no sweep.
std::string compare_swept_program(const Folder &folder)
{
    const nlohmann::ordered_json &results = folder.results;
    auto sweep = results.find("sweep");
    if (sweep == results.end() || !sweep->is_object()) return "";
    auto program = sweep->find("program");
    return program != sweep->end() && program->is_string() ? program->get<std::string>() : "";
}

// Both folders' sweeps as two series named after the folders; says why not
// on standard error.
bool compare_sweeps_to_plot(const Folder &a, const Folder &b, std::vector<SweepSeries> &series, std::string &program)
{
    for (const Folder *folder : {&a, &b})
        if (compare_swept_program(*folder).empty()) {
            fprintf(stderr,
                    "suite_runner compare: --plot needs a sweep in both folders, and %s holds none\n",
                    folder->file.c_str());
            return false;
        }
    program = compare_swept_program(a);
    if (compare_swept_program(b) != program) {
        fprintf(stderr,
                "suite_runner compare: --plot needs sweeps of one program, and A swept %s, B %s\n",
                program.c_str(),
                compare_swept_program(b).c_str());
        return false;
    }
    series.resize(2);
    for (int i = 0; i < 2; i++) {
        const Folder &folder = i == 0 ? a : b;
        std::string error;
        if (!runner_series_from_json(folder.results, folder.dir, series[i], error)) {
            fprintf(stderr, "suite_runner compare: %s: %s\n", folder.file.c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int runner_compare_main(int argc, char *argv[])
{
    const char *plot_path = nullptr;
    const std::vector<ToolOption> options = {
        {"--plot",
         true,
         [&](const char *value, std::string &) {
             if (plot_path || !*value) return false;
             plot_path = value;
             return true;
         }},
    };
    std::vector<std::string> operands;
    std::string message;
    int next = 1;
    ToolOptionsOutcome outcome = tool_read_options(argc, argv, next, options, true, operands, message);
    if (outcome == TOOL_OPTIONS_HELP) {
        fputs(runner_compare_usage, stdout);
        return 0;
    }
    if (outcome == TOOL_OPTIONS_BAD || operands.size() != 2) {
        fputs(runner_compare_usage, stderr);
        return 2;
    }

    Folder a, b;
    if (!compare_load_folder(operands[0], a) || !compare_load_folder(operands[1], b)) return 1;
    std::vector<SweepSeries> series;
    std::string program;
    if (plot_path && !compare_sweeps_to_plot(a, b, series, program)) return 1;

    compare_print_comparison(a, b);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("suite_runner compare: cannot write its standard output");
        return 1;
    }
    std::string error;
    if (plot_path && !runner_plot_time_per_load(series, program + ": time per load", plot_path, error)) {
        fprintf(stderr, "suite_runner compare: cannot plot %s: %s\n", plot_path, error.c_str());
        return 1;
    }
    return 0;
}
