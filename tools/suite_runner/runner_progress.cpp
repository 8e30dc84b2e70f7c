// The jobs' progress: their times in earlier results folders, estimates,
// and the lines on standard error.
#include "runner_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tool_files.h"

namespace {

using json = nlohmann::ordered_json;

// The earlier folders read for times: the latest, enough for a median and
// few enough that the start stays quick however many the parent holds.
const size_t folders_read = 20;
// The earlier runs of a job a median rests on: the latest, since the build
// and the machine change.
const size_t runs_used = 5;
// Used when SUITE_RUNNER_HEARTBEAT is unset or holds no positive number.
const double default_heartbeat_seconds = 10;

// A field that is missing, null or of another type reads as "", so metadata without a "beside" or
// "under" matches a place that has none.
std::string progress_text_or_empty(const json &value)
{
    return value.is_string() ? value.get<std::string>() : "";
}

// Whether an earlier folder's session ran as place does.
bool progress_same_place(const json &meta, const TimedPlace &place)
{
    // value() throws on anything but an object, so other metadata is turned away first.
    if (!meta.is_object()) return false;
    // Metadata with no "model" object counts as a session run without the model.
    bool model = meta.contains("model") && meta["model"].is_object() && meta["model"].value("ran", false) == true;
    return progress_text_or_empty(meta.value("where", json())) == place.where && model == place.model &&
           progress_text_or_empty(meta.value("beside", json())) == place.beside &&
           progress_text_or_empty(meta.value("under", json())) == place.under;
}

// The monotonic clock does not jump when the date is set. The nanoseconds' difference may be
// negative: from 1.9 s to 3.1 s it is 2 - 0.8 = 1.2.
double progress_seconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// The terminal's width, for a line rewritten in place that must not wrap.
size_t progress_columns()
{
    // One column is left free, as a full line could wrap and then \r would return only to its last
    // row. Without a usable size, 80 columns are assumed.
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

// On a terminal, the line in place cleared before another line is written.
void progress_clear_line(Progress &progress)
{
    // Does nothing unless a heartbeat left its line, so output to a file or pipe gets no escape
    // codes.
    if (!progress.line_shown) return;
    fputs("\r\033[K", stderr);
    progress.line_shown = false;
}

std::string progress_name(const Progress &progress, size_t n)
{
    return progress.jobs[n].title + " (repeat " + std::to_string(progress.jobs[n].repeat) + ")";
}

}  // namespace

// The newlines keep the parts apart, so that program "a b" with "c" and program "a" with "b c" get
// different keys. A job finds its earlier times only if its key is built the same way.
std::string runner_timing_key(const std::string &program, const std::string &arguments, const std::string &board)
{
    return program + '\n' + arguments + '\n' + board;
}

// Each key's times come out latest first, since the folders are read in that order;
// runner_earlier_estimate relies on it when it takes the first few.
std::map<std::string, std::vector<double>> runner_earlier_seconds(const std::string &parent, const std::string &own,
                                                                  const TimedPlace &place)
{
    std::map<std::string, std::vector<double>> seconds;
    std::vector<std::string> listed, folders;
    tool_folder_names(parent, listed);
    for (const std::string &name : listed)
        if (parent + "/" + name != own) folders.push_back(name);
    // Named after the date and time they began: the latest last.
    std::sort(folders.rbegin(), folders.rend());
    size_t read = 0;
    for (const std::string &folder : folders) {
        // Every folder with a non-empty results.json counts towards the limit, even one from
        // another place or one that does not parse, so the limit bounds the reading and not the
        // matches.
        if (read == folders_read) break;
        std::string text = tool_read_text_file(parent + "/" + folder + "/results.json");
        if (text.empty()) continue;
        read++;
        // With exceptions off, malformed text gives a discarded value instead of throwing.
        json results = json::parse(text, nullptr, false);
        if (results.is_discarded() || !results.is_object() || !progress_same_place(results["metadata"], place) ||
            !results["runs"].is_array())
            continue;
        for (const json &run : results["runs"]) {
            // Only runs that ended with status 0 and were not interrupted count: one that stopped
            // early would pull the median down. A run without a status reads as -1 and is left
            // out.
            if (!run.is_object() || run.value("status", -1) != 0 || run.contains("interrupted_by") ||
                !run["seconds"].is_number() || !run["program"].is_string())
                continue;
            std::string key = runner_timing_key(run["program"].get<std::string>(),
                                                progress_text_or_empty(run.value("arguments", json())),
                                                progress_text_or_empty(run.value("board", json())));
            seconds[key].push_back(run["seconds"].get<double>());
        }
    }
    return seconds;
}

// Expects the times latest first. From 10, 12, 30, 11, 9, 100 the first five are kept, sorted to
// 9, 10, 11, 12, 30, and the median is 11; the oldest, 100, has no say. With no times, seconds is
// -1, which callers take as unknown.
Estimate runner_earlier_estimate(const std::vector<double> &earlier)
{
    if (earlier.empty()) return {-1, "no earlier run of it"};
    std::vector<double> latest(earlier.begin(),
                               earlier.begin() + static_cast<long>(std::min(earlier.size(), runs_used)));
    std::sort(latest.begin(), latest.end());
    size_t half = latest.size() / 2;
    double median = latest.size() % 2 ? latest[half] : (latest[half - 1] + latest[half]) / 2;
    if (latest.size() == 1) return {median, "1 earlier run"};
    return {median, "median of " + std::to_string(latest.size()) + " earlier runs"};
}

// Rounds before splitting, so the seconds never show as 60: 59.6 gives "1:00". Minutes do not roll
// over into hours: 3725 gives "62:05".
std::string runner_minutes_seconds(double seconds)
{
    long whole = std::lround(seconds);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string runner_heartbeat_words(const std::string &name, double elapsed, const Estimate &estimate)
{
    std::string words = name + ": running " + runner_minutes_seconds(elapsed) + ", ";
    if (estimate.seconds < 0) return words + "time left unknown (" + estimate.from + ")";
    // Past its estimate a job has no meaningful remainder, so the estimate is shown instead of a
    // negative time.
    if (elapsed > estimate.seconds)
        return words + "time left unknown: it has run past its estimate of " +
               runner_minutes_seconds(estimate.seconds) + " (" + estimate.from + ")";
    return words + "about " + runner_minutes_seconds(estimate.seconds - elapsed) + " left (" + estimate.from + ")";
}

double runner_heartbeat_interval()
{
    const char *given = getenv("SUITE_RUNNER_HEARTBEAT");
    char *end = nullptr;
    double seconds = given ? strtod(given, &end) : 0;
    // The whole text must be a number above 0: "5s", "" and "0" all fall back to the default.
    if (given && end != given && *end == '\0' && seconds > 0) return seconds;
    return default_heartbeat_seconds;
}

Progress runner_progress_begin(const std::vector<ProgressJob> &jobs, int repeats,
                               const std::map<std::string, std::vector<double>> &earlier, size_t width)
{
    Progress progress;
    clock_gettime(CLOCK_MONOTONIC, &progress.begin);
    // At least one slot, because runner_time_left divides by the number of slots and takes the
    // least and greatest of them.
    progress.width = std::max<size_t>(width, 1);
    progress.repeats = repeats;
    progress.jobs = jobs;
    progress.earlier = earlier;
    progress.terminal = isatty(STDERR_FILENO);
    progress.line_shown = false;
    return progress;
}

// Plays the remaining jobs onto width slots, each going to the slot that frees first; the fullest
// slot is the answer. With width 2, a running job with 20 s left and jobs of 15 and 40 s to come,
// the slots go 20/0, 20/15, 20/55: 55 s. Jobs from next on must not also be in running, or they
// count twice.
double runner_time_left(const Progress &progress, size_t next, const std::vector<std::pair<size_t, double>> &running)
{
    std::vector<double> slots(progress.width, 0);
    size_t slot = 0;
    for (const auto &job : running) {
        Estimate estimate = runner_job_estimate(progress, job.first);
        // Catches both an overrun job and an unknown estimate, whose -1 is below any elapsed time.
        // One such job makes the whole answer unknown.
        if (estimate.seconds < job.second) return -1;
        slots[slot++ % slots.size()] += estimate.seconds - job.second;
    }
    for (size_t m = next; m < progress.jobs.size(); m++) {
        Estimate estimate = runner_job_estimate(progress, m);
        if (estimate.seconds < 0) return -1;
        *std::min_element(slots.begin(), slots.end()) += estimate.seconds;
    }
    return *std::max_element(slots.begin(), slots.end());
}

// Times from earlier folders win over this run's own; the latter serve a job's later repeats when
// no folder knows it.
Estimate runner_job_estimate(const Progress &progress, size_t n)
{
    const std::string &key = progress.jobs[n].key;
    auto earlier = progress.earlier.find(key);
    if (earlier != progress.earlier.end() && !earlier->second.empty()) return runner_earlier_estimate(earlier->second);
    auto last = progress.last.find(key);
    if (last != progress.last.end()) return {last->second, "its time in this run"};
    return runner_earlier_estimate({});
}

void runner_progress_started(Progress &progress, size_t n, const std::string &where,
                             const std::vector<std::pair<size_t, double>> &running)
{
    progress_clear_line(progress);
    // Counts job n itself as still to come, so running must hold only the others.
    double left = runner_time_left(progress, n, running);
    const ProgressJob &job = progress.jobs[n];
    fprintf(stderr,
            "suite_runner: [%zu/%zu] %s, repeat %d of %d; %s%s elapsed, %s\n",
            n + 1,
            progress.jobs.size(),
            job.title.c_str(),
            job.repeat,
            progress.repeats,
            where.c_str(),
            runner_minutes_seconds(progress_seconds_since(progress.begin)).c_str(),
            left < 0 ? "time left unknown" : ("about " + runner_minutes_seconds(left) + " left").c_str());
}

// Away from a terminal each running job gets a line of its own; on one, a single line is rewritten
// in place.
void runner_progress_heartbeat(Progress &progress, const std::vector<std::pair<size_t, double>> &running)
{
    if (!progress.terminal) {
        for (const auto &job : running)
            fprintf(stderr,
                    "suite_runner: %s\n",
                    runner_heartbeat_words(
                        progress_name(progress, job.first), job.second, runner_job_estimate(progress, job.first))
                        .c_str());
        return;
    }
    // One line for all of them, cut to the terminal's width.
    std::string line = "suite_runner: " + runner_minutes_seconds(progress_seconds_since(progress.begin)) + " elapsed";
    size_t after = 0;
    for (const auto &job : running) {
        Estimate estimate = runner_job_estimate(progress, job.first);
        line += "; " + progress_name(progress, job.first) + " " + runner_minutes_seconds(job.second);
        if (estimate.seconds >= job.second) line += " of about " + runner_minutes_seconds(estimate.seconds);
        // Jobs are taken to start in order, so those after the highest running index are the ones
        // still to come.
        after = std::max(after, job.first + 1);
    }
    double left = runner_time_left(progress, after, running);
    if (left >= 0) line += "; about " + runner_minutes_seconds(left) + " left in all";
    line.resize(std::min(line.size(), progress_columns()));
    fprintf(stderr, "\r\033[K%s", line.c_str());
    fflush(stderr);
    // Tells the next started or ended message to wipe this line first.
    progress.line_shown = true;
}

void runner_progress_ended(Progress &progress, size_t n, double seconds)
{
    progress_clear_line(progress);
    const ProgressJob &job = progress.jobs[n];
    // Kept for runner_job_estimate; a later repeat with the same key replaces it.
    progress.last[job.key] = seconds;
    fprintf(stderr,
            "suite_runner: done: %s, repeat %d (%s)\n",
            job.title.c_str(),
            job.repeat,
            runner_minutes_seconds(seconds).c_str());
}
