// Reading compare's results folders.
#include "runner_compare_folders.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "tool_files.h"

namespace {

// The entry's text or number under key; false if it has none of that type.
bool compare_entry_string(const nlohmann::ordered_json &entry, const char *key, std::string &value)
{
    // find on anything that is not an object gives end(), so a mistyped entry simply fails here.
    // value is written on success alone, and runner_compare_metadata_text relies on that: its
    // empty text survives a missing key.
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}

// Whole numbers are accepted too and converted to double. On failure value keeps what it held,
// which is how an optional statistic that is missing or null stays at the NAN its caller put
// there.
bool compare_entry_number(const nlohmann::ordered_json &entry, const char *key, double &value)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number()) return false;
    value = found->get<double>();
    return true;
}

// A count under key, 0 to INT_MAX: false with the error when it is there
// but is none, or when it is missing and required.
bool compare_count_field(const nlohmann::ordered_json &entry, const char *key, bool required, int &value,
                         std::string &error)
{
    // A missing optional count succeeds without touching value, so the caller has to supply one
    // itself, as compare_figure_from_json does for "runs".
    auto found = entry.find(key);
    if (found == entry.end() && !required) return true;
    if (runner_compare_entry_count(entry, key, value)) return true;
    // What follows just picks the message. A whole number that is not negative can have failed
    // only by passing INT_MAX, so 3000000000 is "too large", while -1, 2.5 or a text is "no
    // count". The unsigned test comes first because a huge unsigned number could read as negative
    // through long long.
    if (found != entry.end() && found->is_number_integer() &&
        (found->is_number_unsigned() || found->get<long long>() >= 0))
        error = std::string("has a \"") + key + "\" too large to be a count: " + found->dump();
    else
        error = std::string("has no count \"") + key + "\"";
    return false;
}

// Reads one summary entry; names what it lacks or what contradicts itself
// in error.
bool compare_figure_from_json(const nlohmann::ordered_json &entry, CompareFigure &figure, std::string &error)
{
    // The order matters: the first four fill the CompareKey by position and the fifth is the unit.
    static const char *const text_keys[] = {"program", "arguments", "section", "label", "unit"};
    std::string text[5];
    if (!entry.is_object()) {
        error = "is not an object";
        return false;
    }
    for (int i = 0; i < 5; i++)
        if (!compare_entry_string(entry, text_keys[i], text[i])) {
            error = std::string("has no text \"") + text_keys[i] + "\"";
            return false;
        }
    figure.key = CompareKey(text[0], text[1], text[2], text[3]);
    figure.unit = text[4];
    std::string provenance;
    // The texts are read before the provenance so that this message can name the figure by its
    // program, arguments and label instead of by its entry number alone.
    if (!compare_entry_string(entry, "provenance", provenance)) {
        error = "(" + text[0] + (text[1].empty() ? "" : " " + text[1]) + ", \"" + text[3] +
                "\") has no \"provenance\": it was written by a runner from before figures carried one";
        return false;
    }
    // A negative result marks a name that is no provenance, so it must be ruled out before the
    // cast to the enum below.
    int known = runner_provenance_of_name(provenance);
    if (known < 0) {
        error = "has an unknown \"provenance\": \"" + provenance + "\"";
        return false;
    }
    figure.provenance = static_cast<Provenance>(known);
    // A modelled figure is a row of its own, so that modelled meets
    // modelled and counted meets counted, never one the other.
    if (runner_is_modelled(figure.provenance)) std::get<3>(figure.key) += " (modelled)";
    // From here the order is repeats, then runs, then their comparison, as each step uses the one
    // before it.
    if (!compare_count_field(entry, "repeats", true, figure.repeats, error)) return false;
    if (!compare_count_field(entry, "runs", false, figure.runs, error)) return false;
    // compare_count_field left runs unset for a missing key. Taking the repeats for it makes the
    // comparison below pass, and compare_runs_agree then holds the repeats against the program's
    // listed runs.
    if (entry.find("runs") == entry.end()) figure.runs = figure.repeats;
    if (figure.repeats > figure.runs) {
        error = "has \"repeats\" " + std::to_string(figure.repeats) + " above \"runs\" " + std::to_string(figure.runs) +
                ": more repeats than the runs that gave them";
        return false;
    }
    // A share is the part of its window a counter ran, 0 to 1, or null.
    auto share = entry.find("share");
    // -1 lies outside the valid range, so it can stand for "no share", whether the key is missing
    // or null, without being mistaken for a share of 0.
    figure.share = -1;
    if (share != entry.end() && !share->is_null()) {
        if (!share->is_number() || !(share->get<double>() >= 0 && share->get<double>() <= 1)) {
            error = "has a \"share\" outside 0 to 1: " + share->dump();
            return false;
        }
        figure.share = share->get<double>();
    }
    // Set before the early return below, so that a figure without a value carries NAN in its
    // numbers and not whatever the memory held.
    figure.median = figure.min = figure.max = NAN;
    figure.stddev = figure.cv = figure.estimate = NAN;
    auto computed = entry.find("computed");
    // get<bool> throws on another type, so is_boolean has to come first. A missing or mistyped
    // "computed" counts as false.
    figure.computed = computed != entry.end() && computed->is_boolean() && computed->get<bool>();
    // A provenance that carries no value ends the reading here: its median, min, max and values
    // are not looked at even if the entry has them, and "repeats" may be 0.
    if (!runner_has_value(figure.provenance)) return true;
    static const char *const statistic_keys[] = {"stddev", "cv", "estimate_median"};
    double *statistics[] = {&figure.stddev, &figure.cv, &figure.estimate};
    // The two arrays are paired by index. The result is ignored on purpose, since these statistics
    // are optional and stay NAN when the entry lacks them.
    for (int i = 0; i < 3; i++) compare_entry_number(entry, statistic_keys[i], *statistics[i]);
    auto values = entry.find("values");
    if (values != entry.end()) {
        // Iterating a JSON object or a single number also yields values, so passing this loop does
        // not prove a list; is_array below does. The list must also hold one value a repeat: 3
        // values pass with "repeats" 3 and are refused with "repeats" 4.
        for (const auto &value : *values) {
            if (!value.is_number()) {
                error = "has a \"values\" that is not a list of numbers: " + values->dump();
                return false;
            }
            figure.values.push_back(value.get<double>());
        }
        if (!values->is_array() || figure.values.size() != static_cast<size_t>(figure.repeats)) {
            error = "has " + std::to_string(figure.values.size()) + " \"values\" for its " +
                    std::to_string(figure.repeats) + " repeats";
            return false;
        }
    }
    // An empty "values" list agrees with 0 repeats and so passes the check above; a figure that
    // claims a value is refused here instead.
    if (figure.repeats == 0) {
        error = "has a value but \"repeats\" 0: no repeat gave it";
        return false;
    }
    static const char *const number_keys[] = {"median", "min", "max"};
    double *numbers[] = {&figure.median, &figure.min, &figure.max};
    // Unlike the statistics above, these three are required. Once the loop is done each key is
    // known to exist, which entry["min"] and its like below depend on: operator[] on a const
    // object must not be given a missing key.
    for (int i = 0; i < 3; i++)
        if (!compare_entry_number(entry, number_keys[i], *numbers[i])) {
            error = std::string("is a measurement but has no number \"") + number_keys[i] + "\"";
            return false;
        }
    if (figure.min > figure.max) {
        error = "has \"min\" " + entry["min"].dump() + " above \"max\" " + entry["max"].dump();
        return false;
    }
    // With min 10 and max 20, a median of 25 is refused; a median equal to either end is accepted.
    if (figure.median < figure.min || figure.median > figure.max) {
        error = "has \"median\" " + entry["median"].dump() + " outside \"min\" " + entry["min"].dump() +
                " to \"max\" " + entry["max"].dump();
        return false;
    }
    // The double in figure.median rounds large counts: 9007199254740993 becomes 9007199254740992.
    // The digits are therefore kept as text as well. Unsigned is tested first because
    // is_number_integer holds for it too, and long long would turn its largest values negative. A
    // median written with a fraction, even 3.0, leaves the text empty.
    const nlohmann::ordered_json &median = entry["median"];
    if (median.is_number_unsigned())
        figure.median_whole = std::to_string(median.get<unsigned long long>());
    else if (median.is_number_integer())
        figure.median_whole = std::to_string(median.get<long long>());
    return true;
}

// The runs of the folder's "runs" list, each program's exit statuses;
// a folder without the list (one written before it) has none.
bool compare_programs_from_json(const nlohmann::ordered_json &results, std::vector<CompareProgram> &programs,
                                std::string &error)
{
    auto runs = results.find("runs");
    // programs stays empty here, so compare_runs_agree later finds nothing to hold the figures
    // against and lets them pass.
    if (runs == results.end()) return true;
    if (!runs->is_array()) {
        error = "has a \"runs\" that is not a list";
        return false;
    }
    for (size_t i = 0; i < runs->size(); i++) {
        const nlohmann::ordered_json &run = (*runs)[i];
        std::string program, arguments, where = "runs entry " + std::to_string(i + 1);
        if (!run.is_object() || !compare_entry_string(run, "program", program) ||
            !compare_entry_string(run, "arguments", arguments)) {
            error = where + " has no text \"program\" and \"arguments\"";
            return false;
        }
        auto status = run.find("status");
        // The unsigned test at the end is needed because an unsigned 18446744073709551615 reads as
        // -1 through long long, and would otherwise pass for a run that never started.
        if (status == run.end() || !status->is_number_integer() || status->get<long long>() < -1 ||
            status->get<long long>() > 255 ||
            (status->is_number_unsigned() && status->get<unsigned long long>() > 255)) {
            error = where + " has no exit \"status\" (-1 to 255)";
            return false;
        }
        // Must be built just as compare_runs_agree builds it, since the two are matched as whole
        // strings: "link_hop" with "32" gives "link_hop 32", and no arguments leaves no trailing
        // blank.
        std::string name = arguments.empty() ? program : program + " " + arguments;
        auto known =
            std::find_if(programs.begin(), programs.end(), [&](const CompareProgram &p) { return p.name == name; });
        // Adding at the end keeps the programs in the order of their first runs. The iterator
        // insert returns replaces the old one, which a reallocation would have made invalid.
        if (known == programs.end()) known = programs.insert(programs.end(), {name, {}});
        // One status is added a run, so the length of statuses is the program's number of runs,
        // which compare_runs_agree uses as its limit.
        known->statuses.push_back(static_cast<int>(status->get<long long>()));
    }
    return true;
}

// A figure gathers at most the runs its program had: where the folder
// lists that program's runs, its "runs" may not be more.
bool compare_runs_agree(const CompareFigure &figure, const std::vector<CompareProgram> &programs, std::string &error)
{
    // The " (modelled)" mark is added to the label, not to these two, so a modelled figure is
    // checked against the same program as a counted one.
    const std::string &program = std::get<0>(figure.key), &arguments = std::get<1>(figure.key);
    std::string name = arguments.empty() ? program : program + " " + arguments;
    // With 3 statuses listed, "runs" 5 is refused and "runs" 2 is accepted, as a figure may come
    // from fewer runs. A program that is not in the list passes.
    for (const CompareProgram &listed : programs)
        if (listed.name == name && static_cast<size_t>(figure.runs) > listed.statuses.size()) {
            error = "has \"runs\" " + std::to_string(figure.runs) + ", more than the " +
                    std::to_string(listed.statuses.size()) + " of " + name + " in \"runs\"";
            return false;
        }
    return true;
}

}  // namespace

bool runner_compare_entry_count(const nlohmann::ordered_json &entry, const char *key, int &value)
{
    auto found = entry.find(key);
    // A number written with a fraction, such as 3.0, is not an integer to the JSON library and is
    // refused. value is left unwritten on each failure.
    if (found == entry.end() || !found->is_number_integer()) return false;
    // A number above what a long long holds reads as negative; both are refused.
    long long count = found->get<long long>();
    if (count < 0 || count > INT_MAX || (found->is_number_unsigned() && found->get<unsigned long long>() > INT_MAX))
        return false;
    value = static_cast<int>(count);
    return true;
}

bool runner_compare_load_folder(const std::string &dir, CompareFolder &folder)
{
    // Expects a fresh folder: programs and figures are appended to and not cleared. The first
    // problem prints one message and returns false, leaving the folder partly filled, so its
    // figures are to be used only after true.
    folder.dir = dir;
    folder.file = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "results.json";
    FILE *in = fopen(folder.file.c_str(), "rb");
    if (!in) {
        // Saved at once, because the stat below can overwrite errno before strerror reads it.
        int open_error = errno;
        struct stat info;
        // "No such file" has two causes, and stat tells them apart: the folder exists but holds no
        // results, or the folder itself is missing, which gets the plain message.
        if (open_error == ENOENT && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            fprintf(stderr, "suite_runner compare: %s has no results.json: the run did not complete\n", dir.c_str());
        else
            fprintf(stderr, "suite_runner compare: cannot read %s: %s\n", folder.file.c_str(), strerror(open_error));
        return false;
    }
    std::string text = tool_read_stream(in);
    // The stream's error state must be read before fclose ends the stream, and errno before fclose
    // can change it.
    bool read_failed = ferror(in);
    int read_error = errno;
    fclose(in);
    if (read_failed) {
        fprintf(stderr, "suite_runner compare: cannot read %s: %s\n", folder.file.c_str(), strerror(read_error));
        return false;
    }
    // The false turns exceptions off: a text that does not parse gives a discarded value, tested
    // next, instead of a throw.
    folder.results = nlohmann::ordered_json::parse(text, nullptr, false);
    if (folder.results.is_discarded()) {
        fprintf(stderr, "suite_runner compare: %s is not valid JSON\n", folder.file.c_str());
        return false;
    }
    // Valid JSON can still be a list or a bare number at the top. Those take end() and get the
    // same message as an object without a "summary".
    auto summary = folder.results.is_object() ? folder.results.find("summary") : folder.results.end();
    if (summary == folder.results.end() || !summary->is_array()) {
        fprintf(stderr, "suite_runner compare: %s has no \"summary\" list\n", folder.file.c_str());
        return false;
    }
    // The header's repeats, which must be a count where there are any.
    auto metadata = folder.results.find("metadata");
    int repeats;
    // The number read here is not kept; the call serves to refuse one that does not fit. A header
    // without "repeats", or no header object, is accepted.
    if (metadata != folder.results.end() && metadata->is_object() && metadata->contains("repeats") &&
        !runner_compare_entry_count(*metadata, "repeats", repeats)) {
        fprintf(stderr,
                "suite_runner compare: %s: metadata has a \"repeats\" that is no count: %s\n",
                folder.file.c_str(),
                (*metadata)["repeats"].dump().c_str());
        return false;
    }
    std::string runs_error;
    // Has to run before the summary loop, as compare_runs_agree needs each program's complete
    // number of runs.
    if (!compare_programs_from_json(folder.results, folder.programs, runs_error)) {
        fprintf(stderr, "suite_runner compare: %s: %s\n", folder.file.c_str(), runs_error.c_str());
        return false;
    }
    for (size_t i = 0; i < summary->size(); i++) {
        // A new figure each time round, so that values and median_whole start empty and nothing
        // carries over from the entry before.
        CompareFigure figure;
        std::string error;
        // The second check relies on the key and runs the first one filled in, and runs only if
        // that succeeded. Error texts start with a verb so that they read on from the entry's
        // number, counted from 1: "summary entry 3 has no text "unit"".
        if (!compare_figure_from_json((*summary)[i], figure, error) ||
            !compare_runs_agree(figure, folder.programs, error)) {
            fprintf(
                stderr, "suite_runner compare: %s: summary entry %zu %s\n", folder.file.c_str(), i + 1, error.c_str());
            return false;
        }
        folder.figures.push_back(figure);
    }
    return true;
}

std::string runner_compare_metadata_text(const CompareFolder &folder, const char *key)
{
    auto metadata = folder.results.find("metadata");
    std::string text;
    if (metadata != folder.results.end() && metadata->is_object()) compare_entry_string(*metadata, key, text);
    return text;
}

namespace {

// A sweep point's key as a number, null for NaN where allowed.
bool compare_point_number(const nlohmann::ordered_json &point, const std::string &key, bool allow_null, double &value,
                          std::string &error)
{
    // Three outcomes: a number is taken, a null becomes NAN where allow_null permits it, and the
    // rest is an error. A missing key is an error even where null is allowed.
    auto found = point.find(key);
    if (found != point.end() && found->is_number()) {
        value = found->get<double>();
        return true;
    }
    if (found != point.end() && found->is_null() && allow_null) {
        value = NAN;
        return true;
    }
    error = "\"" + key + "\" is " + (found == point.end() ? "missing" : "not a number");
    return false;
}

// A quantity and its provenance, QUANTITY and QUANTITY_provenance: null
// unless the provenance is a measurement's or a modelled value's.
bool compare_value_from_json(const nlohmann::ordered_json &point, SweepQuantity quantity, SweepValue &value,
                             std::string &error)
{
    std::string key = runner_sweep_quantity_name(quantity), provenance_key = key + "_provenance";
    auto provenance = point.find(provenance_key);
    // A sweep written before the model's quantities has none of them.
    if (provenance == point.end() && runner_sweep_modelled_quantity(quantity) && point.find(key) == point.end()) {
        value = {NAN, -1};
        return true;
    }
    if (provenance == point.end() || !provenance->is_string()) {
        error = "\"" + provenance_key + "\" is " + (provenance == point.end() ? "missing" : "not a text");
        return false;
    }
    std::string name = provenance->get<std::string>();
    // "absent" is a valid word that shares -1 with a failed lookup, so the next test has to look
    // at the name as well to tell the two apart.
    value.provenance = name == "absent" ? -1 : runner_provenance_of_name(name);
    if (value.provenance < 0 && name != "absent") {
        error = "\"" + provenance_key + "\" is no provenance: \"" + name + "\"";
        return false;
    }
    bool measured = value.provenance >= 0 && runner_has_value(static_cast<Provenance>(value.provenance));
    if (!compare_point_number(point, key, true, value.value, error)) return false;
    // A number needs a provenance that can carry one. The reverse is let through: a quantity with
    // such a provenance and a null value stays NAN.
    if (!measured && !std::isnan(value.value)) {
        error = "\"" + key + "\" has a value but is " + runner_sweep_provenance_words(value.provenance);
        return false;
    }
    return true;
}

bool compare_point_from_json(const nlohmann::ordered_json &json, SweepPoint &point, std::string &error)
{
    if (!json.is_object()) {
        error = "not an object";
        return false;
    }
    auto argument = json.find("argument");
    if (argument == json.end() || !argument->is_number_integer()) {
        error = "\"argument\" is not an integer";
        return false;
    }
    point.argument = argument->get<long long>();
    // A point must have a size, but its share may be null. That arrives as NAN and is turned into
    // -1 below, the same mark for "none" that CompareFigure uses.
    if (!compare_point_number(json, "size_bytes", false, point.size_bytes, error) ||
        !compare_point_number(json, "share", true, point.share, error))
        return false;
    if (std::isnan(point.share)) point.share = -1;
    // The quantities are numbered from 0, so q serves both as the SweepQuantity and as the index
    // into point.values.
    for (int q = 0; q < runner_sweep_quantity_count; q++)
        if (!compare_value_from_json(json, static_cast<SweepQuantity>(q), point.values[q], error)) return false;
    return true;
}

}  // namespace

bool runner_series_from_json(const nlohmann::ordered_json &results, const std::string &name, SweepSeries &series,
                             std::string &error)
{
    auto sweep = results.is_object() ? results.find("sweep") : results.end();
    if (sweep == results.end() || !sweep->is_object()) {
        error = "no sweep in the results";
        return false;
    }
    auto points = sweep->find("points");
    if (points == sweep->end() || !points->is_array()) {
        error = "the sweep has no list of points";
        return false;
    }
    // The series is changed only once the list of points is found. A bad point after that leaves
    // the name and the points before it in place, so the series is usable only when true is
    // returned.
    series.name = name;
    series.points.clear();
    for (size_t n = 0; n < points->size(); n++) {
        SweepPoint point;
        if (!compare_point_from_json((*points)[n], point, error)) {
            error = "sweep point " + std::to_string(n + 1) + ": " + error;
            return false;
        }
        series.points.push_back(point);
    }
    return true;
}
