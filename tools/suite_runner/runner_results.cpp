// Writing a run down: the folder, the CSV and the JSON.
#include "runner_results.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "runner_statistics.h"
#include "tool_text.h"

namespace {

// mkdir -p for the parent of the results.
bool results_make_parents(const std::string &path, std::string &error)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make " + prefix + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

// A figure's value as JSON: a whole number stays exact, whatever its size;
// null when it is no measurement.
nlohmann::ordered_json results_figure_json_value(const Figure &figure)
{
    if (!runner_has_value(figure.provenance)) return nullptr;
    if (figure.integer) return strtoll(figure.text.c_str(), nullptr, 10);
    return figure_value(figure);
}

// A median, minimum or maximum from its text: whole numbers stay exact.
nlohmann::ordered_json results_summary_value(const FigureSummary &summary, const std::string &text)
{
    if (!runner_has_value(summary.provenance)) return nullptr;
    if (text.find('.') == std::string::npos) return strtoll(text.c_str(), nullptr, 10);
    return strtod(text.c_str(), nullptr);
}

// A statistic or estimate, null where there is none (NaN).
nlohmann::ordered_json results_number_json(double value)
{
    if (std::isnan(value)) return nullptr;
    return value;
}

// A whole-number estimate from its text ("806355034", a median's
// "806355034.5"); null for none.
nlohmann::ordered_json results_estimate_json(const std::string &text)
{
    if (text.empty()) return nullptr;
    if (text.find('.') == std::string::npos) return strtoll(text.c_str(), nullptr, 10);
    return strtod(text.c_str(), nullptr);
}

std::string results_number_text(double value)
{
    return std::isnan(value) ? "" : runner_number_text(value);
}

nlohmann::ordered_json results_share_json(double share)
{
    if (share < 0) return nullptr;
    return share;
}

std::string results_share_text(double share)
{
    if (share < 0) return "";
    return tool_formatted("%.4f", share);
}

nlohmann::ordered_json results_reason_json(const std::string &reason)
{
    if (reason.empty()) return nullptr;
    return reason;
}

}  // namespace

std::string runner_make_results_folder(const std::string &parent, std::string &error)
{
    if (!results_make_parents(parent, error)) return "";
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &utc);
    for (int n = 1; n < 1000; n++) {
        std::string path = parent + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        if (mkdir(path.c_str(), 0755) == 0) return path;
        if (errno != EEXIST) {
            error = "cannot make " + path + ": " + strerror(errno);
            return "";
        }
    }
    error = "too many results folders named " + std::string(stamp) + " in " + parent;
    return "";
}

std::string runner_csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

namespace {

// One line of the CSV, its fields in the columns' order.
struct CsvRow {
    std::string program, arguments, section, label, unit, repeat, value;
    Provenance provenance;
    double share;
    std::string repeats, reason;
    bool computed;
    std::string estimate, stddev, cv, window;
};

// The row as a line; its window only where the model counted. A figure
// that has no value leaves the value empty.
std::string results_csv_line(const CsvRow &row, bool modelled)
{
    std::vector<std::string> fields = {row.program,
                                       row.arguments,
                                       row.section,
                                       row.label,
                                       row.unit,
                                       row.repeat,
                                       runner_has_value(row.provenance) ? row.value : "",
                                       runner_provenance_name(row.provenance),
                                       results_share_text(row.share),
                                       row.repeats,
                                       row.reason,
                                       row.computed ? "yes" : "",
                                       row.estimate,
                                       row.stddev,
                                       row.cv,
                                       row.window};
    if (!modelled) fields.pop_back();
    std::string line;
    for (const std::string &field : fields) line += (line.empty() ? "" : ",") + runner_csv_field(field);
    return line + "\n";
}

}  // namespace

std::string runner_results_csv(const std::vector<RunRecord> &runs, const std::vector<FigureSummary> &summary)
{
    // The window column only where the model counted, so that a run
    // without it keeps the columns it always had.
    bool modelled = false;
    for (const RunRecord &run : runs)
        for (const Figure &figure : run.figures) modelled = modelled || runner_is_modelled(figure.provenance);
    std::string csv =
        std::string("program,arguments,section,label,unit,repeat,value,provenance,share,repeats,reason,computed,"
                    "estimate,stddev,cv") +
        (modelled ? ",window" : "") + "\n";
    for (const RunRecord &run : runs)
        for (const Figure &f : run.figures)
            csv += results_csv_line({run.program,
                                     run.arguments,
                                     f.section,
                                     f.label,
                                     f.unit,
                                     std::to_string(run.repeat),
                                     std::isnan(f.computed) ? f.text : runner_number_text(f.computed),
                                     f.provenance,
                                     f.share,
                                     "",
                                     f.reason,
                                     !std::isnan(f.computed),
                                     std::isnan(figure_estimate(f)) ? "" : tool_formatted("%.0f", figure_estimate(f)),
                                     "",
                                     "",
                                     f.window},
                                    modelled);
    // Each summary's median, min and max, on the repeats it rests on, each
    // with its scaled estimate and the repeats' spread.
    const char *names[] = {"median", "min", "max"};
    for (const FigureSummary &s : summary) {
        const std::string *texts[] = {&s.median_text, &s.min_text, &s.max_text};
        const std::string *estimates[] = {&s.estimate_median_text, &s.estimate_min_text, &s.estimate_max_text};
        for (int i = 0; i < 3; i++)
            csv += results_csv_line({s.program,
                                     s.arguments,
                                     s.section,
                                     s.label,
                                     s.unit,
                                     names[i],
                                     *texts[i],
                                     s.provenance,
                                     s.share,
                                     std::to_string(s.repeats),
                                     s.reason,
                                     s.computed,
                                     *estimates[i],
                                     results_number_text(s.stddev),
                                     results_number_text(s.cv),
                                     ""},
                                    modelled);
    }
    return csv;
}

nlohmann::ordered_json runner_results_json(const nlohmann::ordered_json &metadata, const std::vector<RunRecord> &runs,
                                           const std::vector<FigureSummary> &summary)
{
    nlohmann::ordered_json json;
    json["metadata"] = metadata;
    json["runs"] = nlohmann::ordered_json::array();
    json["figures"] = nlohmann::ordered_json::array();
    for (const RunRecord &run : runs) {
        nlohmann::ordered_json entry = {{"program", run.program},
                                        {"arguments", run.arguments},
                                        {"repeat", run.repeat},
                                        {"status", run.status},
                                        {"seconds", run.seconds},
                                        {"stdout", run.files + ".stdout"},
                                        {"stderr", run.files + ".stderr"}};
        if (!run.board.empty()) entry["board"] = run.board;
        if (!run.watch_error.empty()) entry["watch_error"] = run.watch_error;
        if (!run.model_error.empty()) entry["model_error"] = run.model_error;
        if (!run.parse_error.empty()) entry["parse_error"] = run.parse_error;
        if (!run.files_error.empty()) entry["files_error"] = run.files_error;
        if (!run.interrupted_by.empty()) entry["interrupted_by"] = run.interrupted_by;
        json["runs"].push_back(entry);
        for (const Figure &figure : run.figures)
            json["figures"].push_back({{"program", run.program},
                                       {"arguments", run.arguments},
                                       {"section", figure.section},
                                       {"label", figure.label},
                                       {"unit", figure.unit},
                                       {"repeat", run.repeat},
                                       {"value", results_figure_json_value(figure)},
                                       {"computed", !std::isnan(figure.computed)},
                                       {"printed", results_reason_json(figure.text)},
                                       {"estimate", results_number_json(figure_estimate(figure))},
                                       {"provenance", runner_provenance_name(figure.provenance)},
                                       {"share", results_share_json(figure.share)},
                                       {"reason", results_reason_json(figure.reason)},
                                       {"window", results_reason_json(figure.window)}});
    }
    json["summary"] = nlohmann::ordered_json::array();
    for (const FigureSummary &s : summary) {
        nlohmann::ordered_json by = nlohmann::ordered_json::object();
        for (int p = 0; p < runner_provenance_count; p++)
            if (s.by_provenance[p]) by[runner_provenance_name(static_cast<Provenance>(p))] = s.by_provenance[p];
        json["summary"].push_back({{"program", s.program},
                                   {"arguments", s.arguments},
                                   {"section", s.section},
                                   {"label", s.label},
                                   {"unit", s.unit},
                                   {"provenance", runner_provenance_name(s.provenance)},
                                   {"share", results_share_json(s.share)},
                                   {"repeats", s.repeats},
                                   {"runs", s.runs},
                                   {"repeats_by_provenance", by},
                                   {"median", results_summary_value(s, s.median_text)},
                                   {"min", results_summary_value(s, s.min_text)},
                                   {"max", results_summary_value(s, s.max_text)},
                                   {"computed", s.computed},
                                   {"stddev", results_number_json(s.stddev)},
                                   {"cv", results_number_json(s.cv)},
                                   {"values", s.values},
                                   {"estimate_median", results_estimate_json(s.estimate_median_text)},
                                   {"estimate_min", results_estimate_json(s.estimate_min_text)},
                                   {"estimate_max", results_estimate_json(s.estimate_max_text)},
                                   {"reason", results_reason_json(s.reason)}});
    }
    return json;
}
