// suite_runner compare [--plot FILE.png] DIR_A DIR_B
//
// Reads the summary of each folder's results.json and prints, under a
// header naming where each ran, its commit, processor, date and repeats,
// one row per figure, matched by program, arguments, section and label:
// its unit; A's median, provenance and repeats; B's; B/A; and a mark. The
// figures of both come first in A's order, then those only in A, then
// those only in B. A folder whose run was interrupted is compared as far
// as it ran, and its header says so; one without results.json, which the
// runner writes last, is a run that did not complete. A folder that
// contradicts itself is refused, naming the entry and field
// (runner_compare_folders.h). Under the table, the programs that completed
// in one folder only, and how they ended in the other.
//
// Only measurements (counted whole or while shared; the programs' own
// settings and results "as printed" and their clock "its clock", as the
// summary words them) have a median and a ratio; a side that is none
// shows "-" and its provenance, and the row says "no ratio" and why. A
// modelled figure (the Cortex-A72 model's, run with --model) is a row of
// its own, its label followed by "(modelled)": modelled medians and ratios
// are set against modelled ones alone. Medians print as the runner wrote
// them, whole numbers exactly at any size, decimals as the shortest text
// that reads back as the same number. B/A has 4 significant digits, and
// more where 4 would round a ratio that is not 1
// to 1, so that 1.0004 never reads "1.000".
//
// The mark "*" says that the ranges [min, max] of the two sides'
// repeats do not overlap, and is given only where both have 3 or more
// repeats of measurements; with fewer the row says "too few repeats to
// tell". Were all nA + nB repeats drawn from one distribution, each order
// of them would be as likely, and the two ranges would lie apart only in
// the 2 orders of the C(nA + nB, nA) that put one side wholly above the
// other: 1 in 10 with 3 repeats each, 1 in 35 with 4, 1 in 126 with 5.
// The legend line under the table says so.
//
// Sides of different provenance (counted whole against counted while
// shared) say so after their ratio, with the ratio of their scaled
// estimates where one is a shared count. Under a row, a line gives each
// side's sample standard deviation, CV and scaled estimate, and, where
// both kept 3 or more repeats' values, the Mann-Whitney U test's
// two-sided p-value (runner_statistics.h); a second legend line says so.
//
// With --plot, both folders' sweeps of one program on one plot, each curve
// named by the side, where it ran and its commit: cycles per load when
// either ran on the emulated board, whose clock is the emulator's, and
// time per load otherwise.
#include "runner_compare.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "runner_compare_folders.h"
#include "runner_provenance.h"
#include "runner_statistics.h"
#include "runner_sweep_plot.h"
#include "tool_options.h"
#include "tool_text.h"

const char runner_compare_usage[] = "usage: suite_runner compare [--plot FILE.png] DIR_A DIR_B\n";
const char runner_compare_description[] =
    "Sets two results folders side by side, figure by figure: each side's provenance and\n"
    "repeats, the ratio of their medians where both are measurements, and a mark where their\n"
    "repeats' ranges do not overlap; under each row, each side's standard deviation and CV\n"
    "and the Mann-Whitney U test's p-value; with --plot, both folders' sweeps on one plot.\n"
    "Exit status: 0 when done, 1 when a folder's results cannot be read or the plot cannot be\n"
    "made, 2 for bad usage.\n";

namespace {

// The fewest repeats of measurements on each side that a mark needs.
const int repeats_to_tell = 3;

const char legend[] =
    "*: the ranges [min, max] of A's and B's repeats do not overlap, given where both have 3 or more repeats "
    "of measurements; for two runs of one distribution that happens by chance 2 / C(nA + nB, nA) of the time: "
    "1 in 10 with 3 repeats each, 1 in 35 with 4, 1 in 126 with 5\n";

// Under the table where a row has a line of statistics.
const char statistics_legend[] =
    "sd: the repeats' sample standard deviation, CV: sd over the mean; U test p: the Mann-Whitney U test's "
    "two-sided p-value that A's and B's repeats come from one distribution, given where both have 3 or more "
    "(exact without ties and up to 20 repeats a side, else the normal approximation with the tie correction)\n";

bool compare_on_board(const CompareFolder &folder)
{
    return runner_compare_metadata_text(folder, "where") == "board";
}

std::string compare_or_unknown(const std::string &text)
{
    return text.empty() ? "unknown" : text;
}

// Where a side's figures came from, as the runner named each run's
// place, each once in the runs' order and joined by "; "; "" for a folder
// whose runs name none (written by an older runner).
std::string compare_places(const CompareFolder &folder)
{
    std::vector<std::string> places;
    auto runs = folder.results.find("runs");
    if (runs != folder.results.end() && runs->is_array())
        for (const auto &run : *runs) {
            auto place = run.is_object() ? run.find("place") : run.end();
            if (place == run.end() || !place->is_string()) continue;
            std::string name = place->get<std::string>();
            if (std::find(places.begin(), places.end(), name) == places.end()) places.push_back(name);
        }
    std::string joined;
    for (const std::string &place : places) joined += (joined.empty() ? "" : "; ") + place;
    return joined;
}

// The header's lines of a side: its folder; where it ran (its runs'
// places, or the metadata's words of an older runner's folder); its
// commit, processor, date and repeats.
void compare_print_side(const char *side, const CompareFolder &folder)
{
    std::string where = compare_places(folder);
    if (where.empty()) where = runner_compare_metadata_text(folder, "where_text");
    if (where.empty()) where = runner_compare_metadata_text(folder, "where");
    std::string repeats = "repeats unknown";
    auto metadata = folder.results.find("metadata");
    int count;
    if (metadata != folder.results.end() && metadata->is_object() &&
        runner_compare_entry_count(*metadata, "repeats", count))
        repeats = std::to_string(count) + (count == 1 ? " repeat" : " repeats");
    printf("%s: %s\n", side, folder.dir.c_str());
    // A run the runner did not finish, marked so in its metadata.
    if (metadata != folder.results.end() && metadata->is_object()) {
        auto complete = metadata->find("complete");
        if (complete != metadata->end() && complete->is_boolean() && !complete->get<bool>()) {
            std::string why = runner_compare_metadata_text(folder, "incomplete_because");
            printf("   incomplete: %s; compared as far as it ran\n", why.empty() ? "reason not recorded" : why.c_str());
        }
    }
    printf("   on %s\n", where.empty() ? "a place not recorded" : where.c_str());
    printf("   commit %s, processor %s, date %s, %s\n",
           compare_or_unknown(runner_compare_metadata_text(folder, "commit")).c_str(),
           compare_or_unknown(runner_compare_metadata_text(folder, "processor")).c_str(),
           compare_or_unknown(runner_compare_metadata_text(folder, "date")).c_str(),
           repeats.c_str());
}

// A number in fixed notation, with the decimals given, or with as many as
// read back as the same number when decimals is -1. A double's whole part
// takes at most 309 digits, and a ratio asks for at most 17 significant
// digits of a normal number, 324 decimals: the buffer holds them with room
// to spare, and were it short, the shortest general text takes its place.
std::string compare_fixed(double value, int decimals)
{
    char text[512];
    std::to_chars_result end = decimals < 0
                                   ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                   : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (end.ec != std::errc()) end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ec == std::errc() ? end.ptr : text);
}

// A median as the runner wrote it: the shortest decimal that reads back as
// the same number.
std::string compare_number_text(double value)
{
    return compare_fixed(value, -1);
}

// B/A with 4 significant digits, in fixed notation, and with more while
// those would show a ratio that is not 1 as 1; a normal number or 0.
std::string compare_ratio_text(double ratio)
{
    if (ratio == 0) return compare_fixed(0, 3);
    int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(ratio))));
    for (int digits = 4;; digits++) {
        int decimals = std::max(0, digits - 1 - magnitude);
        std::string text = compare_fixed(ratio, decimals);
        if (ratio == 1 || strtod(text.c_str(), nullptr) != 1 || digits >= 17) return text;
    }
}

// A side's provenance in words, a shared one with its lowest share. The
// programs' own lines are whole by nature, and the summary words them so:
// a setting or result "as printed", the processor-time clock "its clock";
// only the counters' counts and ratios are "counted". The results carry a
// figure's kind in its unit.
std::string compare_provenance_text(const CompareFigure &figure)
{
    static const char *const counted_units[] = {"count", "ratio", "per 1000 instructions"};
    bool counted =
        std::find(std::begin(counted_units), std::end(counted_units), figure.unit) != std::end(counted_units);
    if (figure.provenance == PROVENANCE_WHOLE && !counted) return figure.unit == "s" ? "its clock" : "as printed";
    std::string words = runner_provenance_words(figure.provenance);
    if (figure.provenance == PROVENANCE_SHARED && figure.share >= 0)
        words += " (" + runner_share_text(figure.share) + ")";
    return words;
}

// Its repeats of measurements, "N of M" when fewer than the runs that gave it.
std::string compare_repeats_text(const CompareFigure &figure)
{
    std::string text = std::to_string(figure.repeats);
    return figure.repeats == figure.runs ? text : text + " of " + std::to_string(figure.runs);
}

std::string compare_median_text(const CompareFigure &figure)
{
    if (!runner_has_value(figure.provenance)) return "-";
    return figure.median_whole.empty() ? compare_number_text(figure.median) : figure.median_whole;
}

// The columns of the table; the numbers' columns align to the right.
const char *const headings[] = {"program",
                                "section",
                                "label",
                                "unit",
                                "A",
                                "A provenance",
                                "A repeats",
                                "B",
                                "B provenance",
                                "B repeats",
                                "B/A",
                                ""};
const int columns = 12;
const bool right_aligned[columns] = {false, false, false, false, true, false, true, true, false, true, true, false};

// A row's cells, and after them, where the figure has statistics, the
// line printed under it.
using Row = std::vector<std::string>;

// A figure's row: the program with its arguments, the section, the label
// and the unit; then a side's three columns each for A and B.
Row compare_row_of(const CompareFigure &figure)
{
    const std::string &program = std::get<0>(figure.key), &arguments = std::get<1>(figure.key);
    return {arguments.empty() ? program : program + " " + arguments,
            std::get<2>(figure.key),
            std::get<3>(figure.key),
            figure.unit};
}

void compare_add_side(Row &row, const CompareFigure *figure)
{
    if (!figure) {
        row.insert(row.end(), {"-", "-", "-"});
        return;
    }
    row.insert(row.end(),
               {compare_median_text(*figure), compare_provenance_text(*figure), compare_repeats_text(*figure)});
}

// A side's spread and scaled estimate, "" where it has neither.
std::string compare_side_statistics(const char *side, const CompareFigure &figure)
{
    std::string text;
    if (!std::isnan(figure.stddev)) text += "sd " + tool_formatted("%.4g", figure.stddev);
    if (!std::isnan(figure.cv)) text += ", CV " + tool_formatted("%.2f%%", 100 * figure.cv);
    if (!std::isnan(figure.estimate))
        text += std::string(text.empty() ? "" : ", ") + "scaled estimate " + runner_number_text(figure.estimate);
    return text.empty() ? "" : std::string(side) + " " + text;
}

// The line under a row of both sides (b null for a row of one): each
// side's statistics and the U test's p-value where both kept their
// repeats' values, 3 or more each; "" where there is nothing to say.
std::string compare_statistics_line(const CompareFigure &a, const CompareFigure *b)
{
    std::string line = compare_side_statistics(b ? "A" : "", a);
    if (!b) return line.empty() ? "" : line.substr(1);
    std::string other = compare_side_statistics("B", *b);
    if (!other.empty()) line += (line.empty() ? "" : "; ") + other;
    // With fewer, the row's mark says "too few repeats to tell".
    if (static_cast<int>(a.values.size()) < repeats_to_tell || static_cast<int>(b->values.size()) < repeats_to_tell)
        return line;
    line += line.empty() ? "" : "; ";
    double p = runner_u_test_p(a.values, b->values);
    return line + "U test p = " + tool_formatted("%.4g", p) + " (" + std::to_string(a.values.size()) + " and " +
           std::to_string(b->values.size()) + " repeats)";
}

// A row with its line of statistics under it, where it has one.
Row compare_with_statistics(Row row, const std::string &line)
{
    if (!line.empty()) row.push_back(line);
    return row;
}

// Where the sides' provenances differ, the words that say B/A sets
// different things against each other, and the ratio of the counts'
// scaled estimates where either was shared (a whole count's is itself).
std::string compare_provenance_note(const CompareFigure &a, const CompareFigure &b)
{
    if (a.provenance == b.provenance) return "";
    std::string note = "A " + compare_provenance_text(a) + ", B " + compare_provenance_text(b) + ": raw medians";
    double estimate_a = std::isnan(a.estimate) ? a.median : a.estimate;
    double estimate_b = std::isnan(b.estimate) ? b.median : b.estimate;
    if ((!std::isnan(a.estimate) || !std::isnan(b.estimate)) && estimate_a != 0 &&
        std::isnormal(estimate_b / estimate_a))
        note += "; scaled estimates' B/A " + compare_ratio_text(estimate_b / estimate_a);
    return note;
}

// B/A and the mark, or why there is none.
Row compare_both_row(const CompareFigure &a, const CompareFigure &b)
{
    Row row = compare_row_of(a);
    compare_add_side(row, &a);
    compare_add_side(row, &b);
    std::string no_ratio;
    for (const auto &[side, figure] : {std::make_pair("A", &a), std::make_pair("B", &b)})
        if (!runner_has_value(figure->provenance))
            no_ratio +=
                std::string(no_ratio.empty() ? "" : "; ") + side + " " + runner_provenance_words(figure->provenance);
    if (!no_ratio.empty()) {
        row.insert(row.end(), {"-", "no ratio: " + no_ratio});
        return row;
    }
    std::string mark;
    if (a.repeats < repeats_to_tell || b.repeats < repeats_to_tell)
        mark = "too few repeats to tell";
    else if (a.max < b.min || b.max < a.min)
        mark = "*";
    // Medians far enough apart give a ratio that is infinite, or too small
    // for a double's full precision, or 0 where B is not.
    double ratio = a.median == 0 ? NAN : b.median / a.median;
    const char *no_ratio_because = a.median == 0                            ? "A is 0"
                                   : !std::isnormal(ratio) && b.median != 0 ? "B/A is out of a double's range"
                                                                            : nullptr;
    if (no_ratio_because) {
        row.push_back("-");
        row.push_back(mark + (mark.empty() ? "" : "; ") + "no ratio: " + no_ratio_because);
        return compare_with_statistics(row, compare_statistics_line(a, &b));
    }
    std::string differ = compare_provenance_note(a, b);
    row.insert(row.end(), {compare_ratio_text(ratio), mark + (mark.empty() || differ.empty() ? "" : "; ") + differ});
    return compare_with_statistics(row, compare_statistics_line(a, &b));
}

Row compare_one_side_row(const CompareFigure &figure, bool in_a)
{
    Row row = compare_row_of(figure);
    compare_add_side(row, in_a ? &figure : nullptr);
    compare_add_side(row, in_a ? nullptr : &figure);
    row.insert(row.end(), {"-", in_a ? "only in A" : "only in B"});
    return compare_with_statistics(row, compare_statistics_line(figure, nullptr));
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
        if (row.size() > static_cast<size_t>(columns)) printf("    %s\n", row[columns].c_str());
    }
}

// How a program's runs ended in a folder, for one that never completed
// there: its first failure's exit status, or that it did not run.
std::string compare_not_completed_text(const CompareFolder &folder, const std::string &name)
{
    for (const CompareProgram &program : folder.programs)
        if (program.name == name)
            for (int status : program.statuses)
                if (status > 0) return "ended with exit status " + std::to_string(status);
    return "did not run";
}

bool compare_completed(const CompareFolder &folder, const std::string &name)
{
    for (const CompareProgram &program : folder.programs)
        if (program.name == name)
            return std::find(program.statuses.begin(), program.statuses.end(), 0) != program.statuses.end();
    return false;
}

// The programs that completed (a run with exit status 0) in one folder and
// not in the other, whose figures the other side lacks for that reason.
void compare_print_completed_once(const CompareFolder &a, const CompareFolder &b)
{
    std::vector<std::string> lines;
    for (const auto &[side, folder, other_side, other] :
         {std::make_tuple("A", &a, "B", &b), std::make_tuple("B", &b, "A", &a)})
        for (const CompareProgram &program : folder->programs)
            if (compare_completed(*folder, program.name) && !compare_completed(*other, program.name))
                lines.push_back("   " + program.name + " completed in " + side + " only; in " + other_side + " it " +
                                compare_not_completed_text(*other, program.name) + "\n");
    if (lines.empty()) return;
    fputs("completed in one folder only:\n", stdout);
    for (const std::string &line : lines) fputs(line.c_str(), stdout);
}

void compare_print_comparison(const CompareFolder &a, const CompareFolder &b)
{
    std::map<CompareKey, size_t> in_b;
    for (size_t i = 0; i < b.figures.size(); i++) in_b.emplace(b.figures[i].key, i);
    std::vector<bool> b_matched(b.figures.size(), false);
    std::vector<Row> rows(1, Row(headings, headings + columns)), only_a;
    for (const CompareFigure &figure : a.figures) {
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
    compare_print_side("A", a);
    compare_print_side("B", b);
    compare_print_table(rows);
    fputs(legend, stdout);
    bool statistics = false;
    for (const Row &row : rows) statistics = statistics || row.size() > static_cast<size_t>(columns);
    if (statistics) fputs(statistics_legend, stdout);
    compare_print_completed_once(a, b);
}

// The program a folder swept, or empty if it holds no sweep.
std::string compare_swept_program(const CompareFolder &folder)
{
    const nlohmann::ordered_json &results = folder.results;
    auto sweep = results.find("sweep");
    if (sweep == results.end() || !sweep->is_object()) return "";
    auto program = sweep->find("program");
    return program != sweep->end() && program->is_string() ? program->get<std::string>() : "";
}

// A series' name in the plot's key: the side, where it ran (its runs'
// place, or for an older runner's folder the metadata's place) and its
// commit, and the folder's own name ("A: the Cortex-A72 board (Debian's
// linux-image-6.1.0-61-arm64 6.1.197-1), 1a2b3c4 (2026-12-22_09-43-00)").
std::string compare_series_name(const char *side, const CompareFolder &folder)
{
    static const char *const places[][2] = {
        {"native", "this machine's counters"}, {"stand-in", "stand-in"}, {"board", "emulated board"}};
    std::string where = runner_compare_metadata_text(folder, "where"),
                place = where.empty() ? "place not recorded" : where;
    for (const auto &known : places)
        if (where == known[0]) place = known[1];
    if (!compare_places(folder).empty()) place = compare_places(folder);
    std::string commit = runner_compare_metadata_text(folder, "commit");
    std::string dir = folder.dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string base = dir.substr(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);
    return std::string(side) + ": " + place + ", " + (commit.empty() ? "commit unknown" : commit) + " (" + base + ")";
}

// Both folders' sweeps as two series, and the plot that both can be drawn
// on: cycles per load when either ran on the emulated board, whose clock is
// the emulator's, time per load otherwise. Says why not on standard error.
bool compare_sweeps_to_plot(const CompareFolder &a, const CompareFolder &b, std::vector<SweepSeries> &series,
                            std::string &program, const SweepPlot *&plot)
{
    for (const CompareFolder *folder : {&a, &b})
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
        const CompareFolder &folder = i == 0 ? a : b;
        std::string error;
        if (!runner_series_from_json(
                folder.results, compare_series_name(i == 0 ? "A" : "B", folder), series[i], error)) {
            fprintf(stderr, "suite_runner compare: %s: %s\n", folder.file.c_str(), error.c_str());
            return false;
        }
    }
    plot = &runner_per_load_plot(compare_on_board(a) || compare_on_board(b));
    std::string nothing = runner_plot_nothing_to_draw(series, *plot);
    if (!nothing.empty()) {
        fprintf(stderr, "suite_runner compare: --plot: neither sweep can be drawn: %s\n", nothing.c_str());
        return false;
    }
    return true;
}

// A line for a sweep left out of the plot, having nothing it can draw.
void compare_print_left_out(const std::vector<SweepSeries> &series, const SweepPlot &plot)
{
    for (size_t i = 0; i < series.size(); i++) {
        std::string nothing = runner_plot_nothing_to_draw({series[i]}, plot);
        if (!nothing.empty()) printf("plot: %s is left out: %s\n", i == 0 ? "A" : "B", nothing.c_str());
    }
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
        printf("%s\n%s", runner_compare_usage, runner_compare_description);
        return 0;
    }
    if (outcome == TOOL_OPTIONS_BAD || operands.size() != 2) {
        fputs(runner_compare_usage, stderr);
        return 2;
    }

    CompareFolder a, b;
    if (!runner_compare_load_folder(operands[0], a) || !runner_compare_load_folder(operands[1], b)) return 1;
    std::vector<SweepSeries> series;
    std::string program;
    const SweepPlot *plot = nullptr;
    if (plot_path && !compare_sweeps_to_plot(a, b, series, program, plot)) return 1;

    compare_print_comparison(a, b);
    if (plot) compare_print_left_out(series, *plot);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("suite_runner compare: cannot write its standard output");
        return 1;
    }
    std::string error;
    if (plot &&
        !runner_plot_sweep(
            series, *plot, program + ": " + runner_sweep_quantity_words(plot->quantities[0]), plot_path, error)) {
        fprintf(stderr, "suite_runner compare: cannot plot %s: %s\n", plot_path, error.c_str());
        return 1;
    }
    return 0;
}
