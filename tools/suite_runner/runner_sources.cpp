// Judging a run's figures: which reports counted, over what share of their
// windows, which events were read, which are missing here, and which
// metrics had nothing to divide by.
#include "runner_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/perf_event.h>
#include <sstream>

#include "pe_recipes.h"

namespace {

// QEMU's emulated PMU counts instructions retired and cycles and nothing
// else of the hardware's; the kernel's software events count as anywhere.
struct Selector {
    unsigned type;
    unsigned long long config;
};
const Selector board_counted[] = {
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES},
    {PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS},
    {PERF_TYPE_RAW, 0x08},  // INST_RETIRED
    {PERF_TYPE_RAW, 0x11},  // CPU_CYCLES
};
const char board_limit_reason[] =
    "the emulated board's PMU counts only instructions and cycles (QEMU models no caches, TLBs or branch predictor)";

bool sources_board_counts(const peRecipeEvent &event)
{
    if (event.type == PERF_TYPE_SOFTWARE) return true;
    for (const Selector &selector : board_counted)
        if (event.type == selector.type && event.config == selector.config) return true;
    return false;
}

// The program's messages of failed reads, in order: the event's place in
// its group and the message, the system's error line joined to it.
struct ReadFailure {
    int event;
    std::string message;
};

std::vector<ReadFailure> sources_read_failures(const std::string &errors)
{
    static const char marker[] = "Error when reading event count ";
    std::vector<ReadFailure> failures;
    std::istringstream lines(errors);
    std::string line, previous;
    while (std::getline(lines, line)) {
        if (line.compare(0, strlen(marker), marker) == 0) {
            // The system's error line that perror wrote just before it.
            static const char system_line[] = "peReadCount:";
            std::string message =
                previous.compare(0, strlen(system_line), system_line) == 0 ? previous + "; " + line : line;
            failures.push_back({atoi(line.c_str() + strlen(marker)), message});
        }
        previous = line;
    }
    return failures;
}

// The last window of a group, one entry per counter; empty where the watch
// recorded none.
std::vector<const WatchedCounter *> sources_last_window(const WatchRecord &watch, int group)
{
    int last = 0;
    for (const WatchedCounter &c : watch.counters)
        if (c.group == group) last = std::max(last, c.window);
    std::vector<const WatchedCounter *> counters(PE_RECIPE_EVENTS, nullptr);
    for (const WatchedCounter &c : watch.counters)
        if (c.group == group && c.window == last && c.counter >= 0 && c.counter < PE_RECIPE_EVENTS)
            counters[c.counter] = &c;
    return counters;
}

// What one report's window tells: whether the watch saw it, whether its
// group ran, each event's share, and which events' reads failed or are
// missing here.
struct ReportWindow {
    bool watched = false;
    std::string not_counted;  // why its group never counted; "" when it did
    double shares[PE_RECIPE_EVENTS] = {};
    std::string read_failed[PE_RECIPE_EVENTS];
    std::string missing[PE_RECIPE_EVENTS];
    std::string never_ran[PE_RECIPE_EVENTS];  // why an event's counter never counted; "" when it did
    std::string unwatched = "the watch recorded no times for its window, so whether it was shared is unknown";
};

// The window of the report numbered report: the watch's group of the same
// number, if its counters are the recipe's events in its order.
void sources_watch_window(const peRecipe &recipe, int report, const WatchRecord &watch, ReportWindow &window)
{
    std::vector<const WatchedCounter *> counters = sources_last_window(watch, report + 1);
    for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
        const WatchedCounter *c = counters[k];
        if (!c || c->type != recipe.events[k].type || c->config != recipe.events[k].config) return;
    }
    window.watched = true;
    unsigned long long enabled = counters[0]->enabled;
    if (enabled == 0 || counters[0]->running == 0) {
        window.not_counted = "its group never ran: it was on the counters for none of its window";
        return;
    }
    for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
        window.shares[k] = std::min(1.0, static_cast<double>(counters[k]->running) / static_cast<double>(enabled));
        if (counters[k]->running == 0)
            window.never_ran[k] = "its counter never ran: it was on the counters for none of its window";
    }
}

// The reads that failed, each told to the report and event it belongs to:
// the watch's record names the group of each, in the order the program
// read them; without it, an event's failure is told to every report.
void sources_failed_reads(const std::vector<ReadFailure> &failures, const WatchRecord *watch,
                          std::vector<ReportWindow> &windows)
{
    std::vector<std::pair<int, int>> failed;
    if (watch)
        for (const auto &read : watch->failed_reads)
            if (std::find(failed.begin(), failed.end(), read) == failed.end()) failed.push_back(read);
    bool matched = failed.size() == failures.size();
    for (size_t i = 0; matched && i < failed.size(); i++) matched = failed[i].second == failures[i].event;
    for (size_t i = 0; i < failures.size(); i++) {
        const ReadFailure &failure = failures[i];
        if (failure.event < 0 || failure.event >= PE_RECIPE_EVENTS) continue;
        for (size_t report = 0; report < windows.size(); report++)
            if (!matched || failed[i].first == static_cast<int>(report) + 1) {
                std::string &message = windows[report].read_failed[failure.event];
                if (message.empty()) message = failure.message;
            }
    }
}

// The count line of an event in a report, or null if none printed it.
const Figure *sources_count_line(const std::vector<Figure> &figures, int report, int event)
{
    for (const Figure &figure : figures)
        if (figure.report == report && figure.kind == FIGURE_COUNT && figure.first_event == event) return &figure;
    return nullptr;
}

void sources_judge_figure(Figure &figure, const ReportWindow &window, const std::vector<Figure> &figures)
{
    int events[2] = {figure.first_event, figure.second_event};
    auto no_measurement = [&](Provenance provenance, const std::string &reason) {
        figure.provenance = provenance;
        figure.reason = reason;
        figure.share = -1;
    };
    if (!window.not_counted.empty()) return no_measurement(PROVENANCE_NOT_COUNTED, window.not_counted);
    for (int event : events)
        if (event >= 0 && !window.read_failed[event].empty())
            return no_measurement(PROVENANCE_READ_FAILED, window.read_failed[event]);
    for (int event : events)
        if (event >= 0 && !window.missing[event].empty())
            return no_measurement(PROVENANCE_NOT_IMPLEMENTED, window.missing[event]);
    for (int event : events)
        if (event >= 0 && !window.never_ran[event].empty())
            return no_measurement(PROVENANCE_NOT_COUNTED, window.never_ran[event]);
    const Figure *divisor =
        figure.kind == FIGURE_RATIO ? sources_count_line(figures, figure.report, figure.second_event) : nullptr;
    if (divisor && figure_value(*divisor) == 0)
        return no_measurement(PROVENANCE_NO_VALUE, "nothing to divide by: " + divisor->label + " read 0");
    if (!window.watched) return no_measurement(PROVENANCE_TIMES_UNKNOWN, window.unwatched);
    double share = window.shares[events[0]];
    if (events[1] >= 0) share = std::min(share, window.shares[events[1]]);
    figure.share = share;
    figure.provenance = share < 1 ? PROVENANCE_SHARED : PROVENANCE_WHOLE;
    figure.reason.clear();
}

// A count of the whole process, judged by its own times when read: an
// event of a recipe that is missing here is not implemented, whatever it
// read.
void sources_judge_whole(Figure &figure, const MissingEvents &missing)
{
    if (!runner_is_measurement(figure.provenance)) return;
    for (const peRecipe *recipe : runner_recipes())
        for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
            const peRecipeEvent &event = recipe->events[k];
            auto found = missing.find({recipe->function, k});
            if (event.type != figure.whole_type || event.config != figure.whole_config || found == missing.end())
                continue;
            figure.provenance = PROVENANCE_NOT_IMPLEMENTED;
            figure.reason = found->second;
            figure.share = -1;
            return;
        }
}

}  // namespace

std::string runner_watch_load_failure(const std::string &errors)
{
    std::istringstream lines(errors);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("ld.so: object '") != std::string::npos &&
            line.find("cannot be preloaded") != std::string::npos && line.find("perf_watch") != std::string::npos)
            return line;
    return "";
}

bool runner_read_record(const std::string &text, const char *what,
                        const std::function<std::string(const std::string &line)> &read_line, std::string &error)
{
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); number++) {
        std::string why = read_line(line);
        if (why.empty()) continue;
        error = "line " + std::to_string(number) + " of " + what + ": " + why + ": \"" + line + "\"";
        return false;
    }
    return true;
}

bool runner_read_watch(const std::string &text, WatchRecord &record, std::string &error)
{
    record = WatchRecord();
    // The watch writes whole lines: one without its newline was cut short,
    // whatever it still reads as.
    if (!text.empty() && text.back() != '\n') {
        size_t start = text.find_last_of('\n');
        std::string last = text.substr(start == std::string::npos ? 0 : start + 1);
        size_t number = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        error =
            "line " + std::to_string(number) + " of the watch's record: it is cut short (no newline): \"" + last + "\"";
        return false;
    }
    int first_pid = 0;
    bool read = runner_read_record(
        text,
        "the watch's record",
        [&](const std::string &line) -> std::string {
            WatchedCounter c;
            char errno_name[32];
            int consumed = 0, pid = 0;
            if (sscanf(line.c_str(),
                       "window %d.%d counter %d type %u config %llx enabled %llu running %llu pid %d%n",
                       &c.group,
                       &c.window,
                       &c.counter,
                       &c.type,
                       &c.config,
                       &c.enabled,
                       &c.running,
                       &pid,
                       &consumed) == 8 &&
                static_cast<size_t>(consumed) == line.size()) {
                if (c.running > c.enabled) return "its running time is above its enabled time";
                // The program is one process: windows of another (a child
                // that inherited the file) are not the report's.
                if (first_pid == 0) first_pid = pid;
                if (pid != first_pid)
                    return "a second process (pid " + std::to_string(pid) + ") recorded windows beside pid " +
                           std::to_string(first_pid);
                for (const WatchedCounter &seen : record.counters)
                    if (seen.group == c.group && seen.window == c.window && seen.counter == c.counter)
                        return "window " + std::to_string(c.group) + "." + std::to_string(c.window) + " counter " +
                               std::to_string(c.counter) + " is recorded twice";
                record.counters.push_back(c);
                return "";
            }
            int group, counter;
            if (sscanf(
                    line.c_str(), "read-failed %d counter %d errno %31s%n", &group, &counter, errno_name, &consumed) ==
                    3 &&
                static_cast<size_t>(consumed) == line.size()) {
                record.failed_reads.push_back({group, counter});
                return "";
            }
            return "it is in no known format";
        },
        error);
    return read;
}

MissingEvents runner_missing_events(const nlohmann::ordered_json &preflight, bool on_emulated_board)
{
    MissingEvents missing;
    if (preflight.is_object() && preflight.contains("recipes") && preflight["recipes"].is_array())
        for (const auto &recipe : preflight["recipes"]) {
            if (!recipe.is_object() || !recipe.contains("function") || !recipe["function"].is_string() ||
                !recipe.contains("events") || !recipe["events"].is_array())
                continue;
            const auto &events = recipe["events"];
            for (size_t k = 0; k < events.size(); k++) {
                const auto &event = events[k];
                if (!event.is_object() || !event.contains("implemented") || event["implemented"] != false) continue;
                std::string because =
                    event.contains("not_implemented_because") && event["not_implemented_because"].is_string()
                        ? event["not_implemented_because"].get<std::string>()
                        : "the pre-flight check found it missing";
                missing[{recipe["function"].get<std::string>(), static_cast<int>(k)}] = because;
            }
        }
    if (on_emulated_board) {
        for (const peRecipe *recipe : runner_recipes())
            for (int k = 0; k < PE_RECIPE_EVENTS; k++)
                if (!sources_board_counts(recipe->events[k]))
                    missing.insert({{recipe->function, k}, board_limit_reason});
    }
    return missing;
}

void runner_judge_figures(std::vector<Figure> &figures, const std::string &errors, const WatchRecord *watch,
                          const MissingEvents &missing)
{
    int reports = 0;
    for (const Figure &figure : figures) reports = std::max(reports, figure.report + 1);
    std::vector<ReportWindow> windows(static_cast<size_t>(reports));
    std::string load_failure = runner_watch_load_failure(errors);
    if (!load_failure.empty())
        for (ReportWindow &window : windows)
            window.unwatched =
                "the watch library could not be loaded, so whether its window was shared is unknown: " + load_failure;
    for (int report = 0; report < reports; report++) {
        const peRecipe *recipe = nullptr;
        for (const Figure &figure : figures)
            if (figure.report == report) recipe = figure.recipe;
        ReportWindow &window = windows[static_cast<size_t>(report)];
        if (watch) sources_watch_window(*recipe, report, *watch, window);
        for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
            auto found = missing.find({recipe->function, k});
            if (found != missing.end()) window.missing[k] = found->second;
        }
    }
    sources_failed_reads(sources_read_failures(errors), watch, windows);
    // Instructions that read 0 say the group never counted, unless their
    // read failed or the machine counts no instructions at all.
    for (const Figure &figure : figures) {
        if (figure.report < 0 || !is_instruction_figure(figure) || figure_value(figure) != 0) continue;
        ReportWindow &window = windows[static_cast<size_t>(figure.report)];
        if (window.missing[figure.first_event].empty() && window.read_failed[figure.first_event].empty() &&
            window.not_counted.empty())
            window.not_counted = "its instructions read 0: its group never counted";
    }
    for (Figure &figure : figures) {
        if (figure.kind != FIGURE_COUNT && figure.kind != FIGURE_RATIO) continue;
        if (figure.whole) {
            sources_judge_whole(figure, missing);
            continue;
        }
        if (figure.report < 0) {
            figure.provenance = PROVENANCE_TIMES_UNKNOWN;
            figure.reason = "its report is not whole, so its window is not known";
            continue;
        }
        sources_judge_figure(figure, windows[static_cast<size_t>(figure.report)], figures);
    }
}
