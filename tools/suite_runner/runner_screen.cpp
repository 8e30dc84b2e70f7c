// The run's summary: the whole table for the results folder, and the
// screen's lines.
#include "runner_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "runner_provenance.h"
#include "runner_results.h"
#include "tool_text.h"

namespace {

// A figure's provenance in the whole table: its words, a shared figure's
// lowest share, and for a figure that is no measurement the number of its
// note under the table, which gives the reason.
std::string screen_provenance_cell(const FigureSummary &s, std::vector<std::string> &notes)
{
    // The program's own lines are whole by nature: what it printed.
    if (s.kind == FIGURE_SETTING || s.kind == FIGURE_RESULT) return "as printed";
    if (s.kind == FIGURE_TIME) return "its clock";
    std::string cell = runner_provenance_words(s.provenance);
    if (s.provenance == PROVENANCE_SHARED) cell += " (" + runner_share_text(s.share) + " at least)";
    if (!s.estimate_median_text.empty()) cell += ", scaled estimate " + s.estimate_median_text;
    if (s.computed && !s.median_text.empty()) cell += ", computed from its counts";
    if (runner_is_measurement(s.provenance) || s.reason.empty()) return cell;
    std::string note = std::string(runner_provenance_words(s.provenance)) + ": " + s.reason;
    size_t n = std::find(notes.begin(), notes.end(), note) - notes.begin();
    if (n == notes.size()) notes.push_back(note);
    return cell + " [" + std::to_string(n + 1) + "]";
}

// A standard deviation, and a CV as perf stat -r prints it ("1.23%");
// "" where there is none.
std::string screen_stddev_text(double stddev)
{
    return std::isnan(stddev) ? "" : tool_formatted("%.4g", stddev);
}

std::string screen_cv_text(double cv)
{
    return std::isnan(cv) ? "" : tool_formatted("%.2f%%", 100 * cv);
}

// Rows of cells as lines, each column as wide as its widest cell; the
// columns numbers marks are aligned on the right, the last one unpadded.
std::string screen_columns(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &numbers,
                           const std::string &indent)
{
    std::vector<size_t> widths(numbers.size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); i++) widths[i] = std::max(widths[i], row[i].size());
    std::string text;
    for (const auto &row : rows) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); i++) {
            std::string pad(widths[i] - row[i].size(), ' ');
            bool last = i + 1 == row.size();
            line += (i ? "  " : "") + (numbers[i] ? pad + row[i] : row[i] + (last ? "" : pad));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

// The heading both forms share: the repeats, and the programs pooled.
std::string screen_repeats(int repeats, const std::string &pooled)
{
    return std::to_string(repeats) + " repeat" + (repeats == 1 ? "" : "s") + pooled;
}

// A section's parts, between " / ".
std::vector<std::string> screen_parts(const std::string &section)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t end = section.find(" / ", start);
        parts.push_back(section.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 3;
    }
}

}  // namespace

std::string runner_summary_table(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled)
{
    std::string text = "Summary over " + screen_repeats(repeats, pooled) +
                       ": median, min and max of the measurements alone (counted whole or while shared), their sample "
                       "standard deviation (sd) and its part of their mean (CV); repeats: those they rest on; a shared "
                       "count's scaled estimate is count x enabled / running, not a measurement\n"
                       "program,arguments,place,section,figure,median,min,max,sd,CV,unit,repeats,what it is\n";
    std::vector<std::string> notes;
    for (const FigureSummary &s : summary) {
        std::string used = std::to_string(s.repeats) + (s.repeats == s.runs ? "" : " of " + std::to_string(s.runs));
        std::string line;
        for (const std::string &field : {s.program,
                                         s.arguments,
                                         s.place,
                                         s.section,
                                         s.label,
                                         s.median_text,
                                         s.min_text,
                                         s.max_text,
                                         screen_stddev_text(s.stddev),
                                         screen_cv_text(s.cv),
                                         s.unit,
                                         used,
                                         screen_provenance_cell(s, notes)})
            line += (line.empty() ? "" : ",") + runner_csv_field(field);
        text += line + "\n";
    }
    for (size_t n = 0; n < notes.size(); n++) text += "[" + std::to_string(n + 1) + "] " + notes[n] + "\n";
    return text;
}

std::string runner_screen_section(const std::vector<std::string> &sections, const std::string &section)
{
    std::vector<std::string> parts = screen_parts(section);
    std::string shown;
    for (size_t n = 0; n < parts.size(); n++) {
        bool shared = true;
        for (const std::string &other : sections) {
            std::vector<std::string> its = screen_parts(other);
            shared = shared && n < its.size() && its[n] == parts[n];
        }
        if (!shared) shown += (shown.empty() ? "" : " / ") + parts[n];
    }
    return shown;
}

namespace {

// A figure's key without its provenance, which a modelled figure shares
// with the counted one of its label.
std::string screen_twin_key(const FigureSummary &s)
{
    return s.program + "\n" + s.arguments + "\n" + s.section + "\n" + s.label;
}

// The rows of one program's section on the screen.
struct ScreenBlock {
    std::string heading;
    std::vector<std::vector<std::string>> rows;
};

// A block's rows in aligned columns, the value's on the right.
std::string screen_block_text(const ScreenBlock &block, bool with_model)
{
    return screen_columns(block.rows,
                          with_model ? std::vector<bool>{true, false, false, false, false}
                                     : std::vector<bool>{true, false, false, false},
                          "  ");
}

// What stands in a figure's value column when it has none, as perf stat
// prints "<not supported>": its provenance in words.
std::string screen_no_value(const FigureSummary &s)
{
    return "<" + std::string(runner_provenance_words(s.provenance)) + ">";
}

// A value on the screen: a computed one to 6 significant digits, which
// summary.txt and the results hold in full; others as summed up.
std::string screen_value_text(const FigureSummary &s, const std::string &text)
{
    if (!s.computed || text.empty()) return text;
    double value = strtod(text.c_str(), nullptr);
    int magnitude = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::string shown = tool_formatted("%.*f", std::max(3, 5 - magnitude), value);
    while (shown.back() == '0' && shown[shown.size() - 2] != '.') shown.pop_back();
    return shown;
}

// The spread where there are repeats, but not of the program's own
// settings, which the runner gave it; and a shared figure's share.
std::string screen_note(const FigureSummary &s, int repeats)
{
    std::string note;
    if ((repeats > 1 || s.runs > 1) && s.kind != FIGURE_SETTING)
        note = "(" +
               (s.min_text == s.max_text
                    ? ""
                    : screen_value_text(s, s.min_text) + " to " + screen_value_text(s, s.max_text) + ", ") +
               std::to_string(s.repeats) + (s.repeats == s.runs ? "" : " of " + std::to_string(s.runs)) + " repeats" +
               (std::isnan(s.cv) ? "" : ", +- " + screen_cv_text(s.cv)) + ")";
    if (s.provenance == PROVENANCE_SHARED)
        note += (note.empty() ? "" : " ") + std::string("shared: ran ") + runner_share_text(s.share) + " at least";
    if (!s.estimate_median_text.empty()) note += ", scaled estimate " + s.estimate_median_text;
    return note;
}

// A counted figure's row in its block, with its modelled twin's cell
// beside it (twin null when none, with_model when any figure has one); a
// figure without a value shows what it is in its value's place.
void screen_add_row(const FigureSummary &s, const FigureSummary *twin, bool with_model, int repeats, ScreenBlock &block)
{
    std::string model_cell;
    if (twin)
        model_cell = twin->median_text.empty() ? std::string("model: ") + runner_provenance_words(twin->provenance)
                                               : "modelled " + screen_value_text(*twin, twin->median_text);
    std::string value = s.median_text.empty() ? screen_no_value(s) : screen_value_text(s, s.median_text);
    std::string note = s.median_text.empty() ? "" : screen_note(s, repeats);
    if (with_model)
        block.rows.push_back({value, s.unit, s.label, model_cell, note});
    else
        block.rows.push_back({value, s.unit, s.label, note});
}

}  // namespace

std::string runner_summary_screen(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled,
                                  const std::string &table)
{
    // Each program's sections, for what tells them apart, and the modelled
    // figures, each shown beside the counted one of its label.
    std::map<std::string, std::vector<std::string>> sections;
    std::map<std::string, const FigureSummary *> modelled;
    for (const FigureSummary &s : summary) {
        std::vector<std::string> &its = sections[s.program + " " + s.arguments];
        if (std::find(its.begin(), its.end(), s.section) == its.end()) its.push_back(s.section);
        if (runner_is_modelled(s.provenance)) modelled[screen_twin_key(s)] = &s;
    }
    bool with_model = !modelled.empty();
    std::string text = "Summary over " + screen_repeats(repeats, pooled) + (repeats > 1 ? ", medians" : "") +
                       "; every figure, with what it is, in " + table + "\n";
    if (with_model)
        text += "Beside each count and metric, the Cortex-A72 model's figure for the same window (not a "
                "measurement)\n";
    ScreenBlock block;
    for (const FigureSummary &s : summary) {
        if (runner_is_modelled(s.provenance)) continue;
        std::string program = s.program + (s.arguments.empty() ? "" : " " + s.arguments);
        std::string section = runner_screen_section(sections[s.program + " " + s.arguments], s.section);
        std::string heading = program + " on " + s.place + (section.empty() ? "" : ": " + section);
        if (heading != block.heading) {
            if (!block.heading.empty()) text += screen_block_text(block, with_model);
            block = ScreenBlock{heading, {}};
            text += heading + "\n";
        }
        auto twin = modelled.find(screen_twin_key(s));
        screen_add_row(s, twin == modelled.end() ? nullptr : twin->second, with_model, repeats, block);
    }
    if (!block.heading.empty()) text += screen_block_text(block, with_model);
    return text;
}
