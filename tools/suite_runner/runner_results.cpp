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
    // Begins at 1 so that a leading slash is never taken as an empty prefix, and runs on to
    // path.size() so that the last component is made without a trailing slash: "/a/b" gives "/a",
    // then "/a/b". A relative path works the same way from the current directory. An empty path
    // makes nothing and succeeds.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        // A parent that already exists is the usual case, so EEXIST counts as success. Any other
        // failure stops the walk at once, and the error names the prefix that failed, not the
        // whole path. Prefixes made before it stay.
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
    // The provenance is tested before the text is read, as a figure that is no measurement can
    // still hold printed digits. They are kept apart, under the "printed" key of
    // runner_results_json.
    if (!runner_has_value(figure.provenance)) return nullptr;
    // Going through a double would round whole numbers above 2^53: 9007199254740993 would come out
    // as 9007199254740992.
    if (figure.integer) return strtoll(figure.text.c_str(), nullptr, 10);
    return figure_value(figure);
}

// A median, minimum or maximum from its text: whole numbers stay exact.
nlohmann::ordered_json results_summary_value(const FigureSummary &summary, const std::string &text)
{
    if (!runner_has_value(summary.provenance)) return nullptr;
    // A summary carries no integer flag, so the decimal point decides: "12" becomes a JSON
    // integer, "12.5" a double.
    if (text.find('.') == std::string::npos) return strtoll(text.c_str(), nullptr, 10);
    return strtod(text.c_str(), nullptr);
}

// A statistic or estimate, null where there is none (NaN).
nlohmann::ordered_json results_number_json(double value)
{
    // JSON has no way to write NaN, so a missing number must become null here.
    if (std::isnan(value)) return nullptr;
    return value;
}

// A whole-number estimate from its text ("806355034", a median's
// "806355034.5"); null for none.
nlohmann::ordered_json results_estimate_json(const std::string &text)
{
    // Having no estimate is told by the empty text alone; no provenance is consulted, unlike in
    // results_summary_value.
    if (text.empty()) return nullptr;
    if (text.find('.') == std::string::npos) return strtoll(text.c_str(), nullptr, 10);
    return strtod(text.c_str(), nullptr);
}

// The CSV's counterpart of results_number_json: NaN leaves the field empty where the JSON has
// null.
std::string results_number_text(double value)
{
    return std::isnan(value) ? "" : runner_number_text(value);
}

// A negative share, such as the default -1 of Figure, means not measured. 0 is a real share, of
// counters that never ran, and is written as a number.
nlohmann::ordered_json results_share_json(double share)
{
    if (share < 0) return nullptr;
    return share;
}

std::string results_share_text(double share)
{
    if (share < 0) return "";
    // The CSV rounds to four decimals, 1/3 giving "0.3333", while the JSON keeps the whole double.
    return tool_formatted("%.4f", share);
}

// Serves every text for which empty means none, not just reasons: runner_results_json also passes
// events, windows and printed values through it.
nlohmann::ordered_json results_reason_json(const std::string &reason)
{
    if (reason.empty()) return nullptr;
    return reason;
}

}  // namespace

// Returns the path of a folder that this call itself made, or "" with error set. Missing parents
// are made first, since mkdir makes one level only.
std::string runner_make_results_folder(const std::string &parent, std::string &error)
{
    if (!results_make_parents(parent, error)) return "";
    time_t now = time(nullptr);
    struct tm utc;
    // UTC keeps the names in order of time whatever the time zone, with no hour repeated when
    // clocks go back.
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &utc);
    // The first try has the bare stamp, the next ones end in "-2", "-3" and so on up to "-999",
    // for runs that start within the same second.
    for (int n = 1; n < 1000; n++) {
        std::string path = parent + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        // mkdir is both the test and the claim: it fails if the name exists, so two runners
        // starting together can't be given the same folder. Looking first and making afterwards
        // would lose that.
        if (mkdir(path.c_str(), 0755) == 0) return path;
        // Only a taken name is worth another number. Any other failure, such as a missing
        // permission, would just repeat for each suffix.
        if (errno != EEXIST) {
            error = "cannot make " + path + ": " + strerror(errno);
            return "";
        }
    }
    error = "too many results folders named " + std::string(stamp) + " in " + parent;
    return "";
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""". Other text, the empty one included, passes unchanged.
std::string runner_csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

namespace {

// Fields as one line of a CSV.
std::string results_csv_line(const std::vector<std::string> &fields)
{
    std::string line;
    // The comma goes before every field but the first, so an empty field still holds its column.
    for (size_t n = 0; n < fields.size(); n++) line += (n ? "," : "") + runner_csv_field(fields[n]);
    return line + "\n";
}

// A value where the figure has one, else empty.
std::string results_csv_value(Provenance provenance, const std::string &text)
{
    // The field stays empty rather than 0, which a reader would take for a measured value. The
    // provenance and reason columns of the same row say why.
    return runner_has_value(provenance) ? text : "";
}

}  // namespace

// The names must stay in step with the list of fields in runner_results_csv, as nothing checks one
// against the other. A column added to one side only shifts all that follow it.
const char runner_results_csv_header[] =
    "program,arguments,place,section,label,event,unit,repeat,value,provenance,share,reason,window,computed,estimate";

// Tied in the same way to the fields of runner_summary_csv. The two literals join into one line,
// so the first must keep its final comma.
const char runner_summary_csv_header[] =
    "program,arguments,place,section,label,event,unit,provenance,share,repeats,runs,median,min,max,reason,computed,"
    "stddev,cv,estimate_median,estimate_min,estimate_max";

// One row for each figure of each run, in the order given. A run without figures leaves no row;
// its status and errors are found only in the JSON. A computed ratio is written at its computed
// value, with "yes" under computed, in place of the rounded text the program printed.
std::string runner_results_csv(const std::vector<RunRecord> &runs)
{
    std::string csv = std::string(runner_results_csv_header) + "\n";
    for (const RunRecord &run : runs)
        for (const Figure &f : run.figures)
            csv += results_csv_line(
                {run.program,
                 run.arguments,
                 run.place,
                 f.section,
                 f.label,
                 runner_figure_event(f),
                 f.unit,
                 std::to_string(run.repeat),
                 results_csv_value(f.provenance, std::isnan(f.computed) ? f.text : runner_number_text(f.computed)),
                 runner_provenance_name(f.provenance),
                 results_share_text(f.share),
                 f.reason,
                 f.window,
                 std::isnan(f.computed) ? "" : "yes",
                 std::isnan(figure_estimate(f)) ? "" : tool_formatted("%.0f", figure_estimate(f))});
    return csv;
}

// Only the median, minimum and maximum are blanked by provenance. The deviations are blank when
// NaN, and the estimates are written as their texts stand.
std::string runner_summary_csv(const std::vector<FigureSummary> &summary)
{
    std::string csv = std::string(runner_summary_csv_header) + "\n";
    for (const FigureSummary &s : summary)
        csv += results_csv_line({s.program,
                                 s.arguments,
                                 s.place,
                                 s.section,
                                 s.label,
                                 s.event,
                                 s.unit,
                                 runner_provenance_name(s.provenance),
                                 results_share_text(s.share),
                                 std::to_string(s.repeats),
                                 std::to_string(s.runs),
                                 results_csv_value(s.provenance, s.median_text),
                                 results_csv_value(s.provenance, s.min_text),
                                 results_csv_value(s.provenance, s.max_text),
                                 s.reason,
                                 s.computed ? "yes" : "",
                                 results_number_text(s.stddev),
                                 results_number_text(s.cv),
                                 s.estimate_median_text,
                                 s.estimate_min_text,
                                 s.estimate_max_text});
    return csv;
}

nlohmann::ordered_json runner_results_json(const nlohmann::ordered_json &metadata, const std::vector<RunRecord> &runs,
                                           const std::vector<FigureSummary> &summary)
{
    // The ordered type keeps keys as they are inserted, so the order of the statements below is
    // the order in the file.
    nlohmann::ordered_json json;
    json["metadata"] = metadata;
    // Set before the loop so that a call with no runs still gives empty arrays instead of missing
    // keys.
    json["runs"] = nlohmann::ordered_json::array();
    json["figures"] = nlohmann::ordered_json::array();
    for (const RunRecord &run : runs) {
        nlohmann::ordered_json entry = {{"program", run.program},
                                        {"arguments", run.arguments},
                                        {"repeat", run.repeat},
                                        {"place", run.place},
                                        {"status", run.status},
                                        {"seconds", run.seconds},
                                        {"stdout", run.files + ".stdout"},
                                        {"stderr", run.files + ".stderr"}};
        // These keys are present only when there is something to say, unlike the null used for
        // figures, so a reader must test for the key itself.
        if (!run.board.empty()) entry["board"] = run.board;
        if (!run.watch_error.empty()) entry["watch_error"] = run.watch_error;
        if (!run.model_error.empty()) entry["model_error"] = run.model_error;
        if (!run.parse_error.empty()) entry["parse_error"] = run.parse_error;
        if (!run.files_error.empty()) entry["files_error"] = run.files_error;
        if (!run.interrupted_by.empty()) entry["interrupted_by"] = run.interrupted_by;
        json["runs"].push_back(entry);
        // Each figure repeats its run's program, arguments, place and repeat, so it can be read
        // without looking up the run. A count of 1000 with a share of 0.25 has the estimate 4000.
        for (const Figure &figure : run.figures)
            json["figures"].push_back({{"program", run.program},
                                       {"arguments", run.arguments},
                                       {"place", run.place},
                                       {"section", figure.section},
                                       {"label", figure.label},
                                       {"event", results_reason_json(runner_figure_event(figure))},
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
        // Made an object at once, as a default value with nothing added would be written as null
        // instead of {}.
        nlohmann::ordered_json by = nlohmann::ordered_json::object();
        // The index is both the place in by_provenance and the enum's value, so the enum must run
        // from 0 without gaps. Provenances that no repeat had are left out.
        for (int p = 0; p < runner_provenance_count; p++)
            if (s.by_provenance[p]) by[runner_provenance_name(static_cast<Provenance>(p))] = s.by_provenance[p];
        json["summary"].push_back({{"program", s.program},
                                   {"arguments", s.arguments},
                                   {"place", s.place},
                                   {"section", s.section},
                                   {"label", s.label},
                                   {"event", results_reason_json(s.event)},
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
