// The runner's jobs, one after the other or on boards side by side, with
// their progress on standard error (runner_progress.h), and each finished
// job recorded: its report read, and every way it failed said.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "pe_recipes.h"
#include "runner_guests.h"
#include "runner_model.h"
#include "runner_progress.h"
#include "runner_reports.h"
#include "runner_results.h"
#include "runner_session.h"

namespace {

double jobs_seconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

std::string jobs_joined_arguments(const Job &job)
{
    std::string arguments;
    for (const std::string &arg : job.arguments) arguments += (arguments.empty() ? "" : " ") + arg;
    return arguments;
}

// The stem a job's files would have: program, arguments (blanks and
// slashes made underscores) and repeat, with -2, -3... after the arguments
// for the second, third... to want the same.
std::string jobs_stem(const Job &job, int number)
{
    std::string arguments = jobs_joined_arguments(job);
    std::string files = job.program + (arguments.empty() ? "" : "." + arguments) +
                        (number > 1 ? "-" + std::to_string(number) : "") + "." + std::to_string(job.repeat);
    std::replace(files.begin(), files.end(), ' ', '_');
    std::replace(files.begin(), files.end(), '/', '_');
    return files;
}

// Where a job runs: on the board, on the processor its program's check
// chose.
RunPlace jobs_place(const Session &session, const Job &job)
{
    RunPlace place = session.place;
    place.board_cpu = runner_program_check(session, job.program).board_cpu;
    return place;
}

// Where the jobs run, for the line as each starts: "on processor 3, ".
std::string jobs_where(const Session &session)
{
    return session.place.cpu >= 0 ? "on processor " + std::to_string(session.place.cpu) + ", " : "";
}

// The session's jobs as the progress names them, each with the times of
// the same job in the earlier results folders beside this one.
Progress jobs_progress(const Session &session, const std::vector<Job> &jobs)
{
    std::vector<ProgressJob> named;
    for (const Job &job : jobs) {
        std::string arguments = jobs_joined_arguments(job);
        std::string board = session.place.where == WHERE_BOARD ? jobs_place(session, job).board_cpu : "";
        named.push_back({job.program + (arguments.empty() ? "" : " " + arguments),
                         job.repeat,
                         runner_timing_key(job.program, arguments, board)});
    }
    TimedPlace place = {
        runner_where_name(session.place.where), session.place.model, session.place.beside, session.place.under};
    return runner_progress_begin(named,
                                 session.repeats,
                                 runner_earlier_seconds(session.parent, session.folder, place),
                                 static_cast<size_t>(std::max(session.jobs, 1)));
}

// A run as the list of those that did not complete names it: with its
// arguments, and its repeat when there are more than one.
std::string jobs_listed_name(const Session &session, const Job &job)
{
    std::string name = job.program + (job.arguments.empty() ? "" : " " + jobs_joined_arguments(job));
    if (session.repeats > 1) name += " (repeat " + std::to_string(job.repeat) + ")";
    return name;
}

// The event a counter library's "Error opening leader N" or "Error opening
// event N" line names, as the check names it: " (instructions retired,
// 4:0x8)". N is the event's config in hexadecimal without 0x, as
// peAddLeader and peAddEvent print it; a leader is a group's first event,
// an event any other. It is looked up in the recipes the check says the
// program opens. Of several selectors of that config, the one the check
// found refused, where it found only one; else all are told, the line not
// telling which. "" for another line, or where the check tells no recipes
// or none has it. The programs' own lines stay as they are.
std::string jobs_opening_event(const Session &session, const Job &job, const std::string &line)
{
    char role[8];
    unsigned config;
    int consumed = 0;
    if (sscanf(line.c_str(), "Error opening %7s %x%n", role, &config, &consumed) != 2 ||
        static_cast<size_t>(consumed) != line.size() || line.find("0x") != std::string::npos)
        return "";
    bool leader = strcmp(role, "leader") == 0;
    if (!leader && strcmp(role, "event") != 0) return "";
    const nlohmann::ordered_json &preflight = runner_program_check(session, job.program).json;
    std::vector<std::string> named, refused;
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const std::string &function : runner_checked_recipes(preflight, job.program))
        for (const peRecipe *recipe : runner_recipes()) {
            if (function != recipe->function) continue;
            for (int k = leader ? 0 : 1; k < (leader ? 1 : PE_RECIPE_EVENTS); k++) {
                const peRecipeEvent &event = recipe->events[k];
                if (event.config != config || !seen.insert({event.type, event.config}).second) continue;
                char selector[32];
                snprintf(selector, sizeof selector, "%u:0x%x", event.type, event.config);
                named.push_back(std::string(event.name) + ", " + selector);
                if (runner_check_refused(preflight, event.type, event.config)) refused.push_back(named.back());
            }
        }
    if (named.empty()) return "";
    if (named.size() == 1) return " (" + named[0] + ")";
    if (refused.size() == 1)
        return " (" + refused[0] + ": the one of " + std::to_string(named.size()) + " events of config " +
               line.substr(line.rfind(' ') + 1) + " in its groups that the pre-flight check found refused)";
    std::string all;
    for (const std::string &one : named) all += (all.empty() ? "" : " or ") + one;
    return " (" + all + ": the line does not tell which)";
}

// How a run that did not complete is told at the end: a group that could
// not be opened ends with status 1 and the counter library's or the
// recipe's own text; status 1 also ends a lost report or a failed
// allocation, which are told as any other status. Its standard error is
// joined into the line, each line break a "; ".
std::string jobs_incomplete_line(const Session &session, const Job &job, int status, const std::string &errors)
{
    std::string name = jobs_listed_name(session, job);
    if (status < 0) return name + ": it did not run (see the runner's message above)";
    if (status == 0) return "";
    std::string message;
    bool could_not_open = false;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        for (const char *opening : {"Error opening", "Couldn't add", "Couldn't make"})
            could_not_open = could_not_open || line.compare(0, strlen(opening), opening) == 0;
        message += (start ? ";" : "") + line + (status == 1 ? jobs_opening_event(session, job, line) : "");
        start = end + 1;
    }
    std::string joined;
    for (char c : message) joined += c == ';' ? std::string("; ") : std::string(1, c);
    if (joined.empty()) joined = "no message";
    if (status == 1 && could_not_open) return name + " could not open its counters: " + joined;
    return name + " ended with exit status " + std::to_string(status) + ": " + joined;
}

// Says once per report of a run that it never counted or that a read
// failed, with the reason: its counts are no measurements.
void jobs_tell_non_measurements(const RunRecord &run)
{
    std::vector<std::string> told;
    for (const Figure &figure : run.figures) {
        if (figure.provenance != PROVENANCE_NOT_COUNTED && figure.provenance != PROVENANCE_READ_FAILED) continue;
        std::string line = figure.section + (figure.section.empty() ? "" : ": ") +
                           runner_provenance_words(figure.provenance) + " (" + figure.reason + ")";
        if (std::find(told.begin(), told.end(), line) != told.end()) continue;
        told.push_back(line);
        fprintf(stderr, "suite_runner: %s (repeat %d): %s\n", run.program.c_str(), run.repeat, line.c_str());
    }
}

// A finished run's report read into its figures; a report that cannot
// be read, or a run that ended well without one, is said and fails the
// session.
void jobs_read_report(Session &session, const std::string &name, const std::string &named, RunRecord &run)
{
    // A program that prints no reports of its own has its output kept as
    // it is; its figures are the launcher's counts of its whole process.
    ParsedReport report;
    if (!runner_counts_whole(session.place, run.program))
        report = parse_report(tool_read_text_file(session.folder + "/" + run.files + ".stdout"));
    else
        runner_read_whole_counts(
            tool_read_text_file(session.folder + "/" + run.files + ".stderr"), report.figures, report.error);
    run.figures = report.figures;
    if (!report.error.empty()) {
        run.parse_error = report.error;
        run.figures.clear();
        fprintf(stderr, "suite_runner: %s: its report cannot be read: %s\n", named.c_str(), report.error.c_str());
        session.failed = true;
    } else if (run.status == 0 && run.figures.empty()) {
        // A program that ends well but prints nothing measured nothing.
        run.parse_error = "it printed no report: its standard output holds no figure";
        fprintf(stderr, "suite_runner: %s ended with exit status 0 but printed no report\n", named.c_str());
        run.incomplete = name + " printed no report";
        session.failed = true;
    }
}

// A run that failed, said with its standard error and listed as not
// complete.
void jobs_tell_failure(Session &session, const Job &job, const std::string &named, RunRecord &run)
{
    std::string errors = tool_read_text_file(session.folder + "/" + run.files + ".stderr");
    std::string err = tool_trimmed(errors);
    fprintf(stderr,
            "suite_runner: %s ended with exit status %d%s%s\n",
            named.c_str(),
            run.status,
            err.empty() ? "" : ": ",
            err.c_str());
    run.incomplete = jobs_incomplete_line(session, job, run.status, errors);
    session.failed = true;
}

// What each figure is: the watch's record of its window, the program's
// messages of failed reads, and what this machine counts nothing for;
// then the model's figures of the same windows, after the kernel's. A
// watch that could not be loaded, or a damaged record of it, is an error
// of the run: its figures' times are unknown and the session fails.
void jobs_judge_run(Session &session, const Job &job, const std::string &named, RunRecord &run)
{
    WatchRecord watch;
    const WatchRecord *watched = nullptr;
    std::string errors = tool_read_text_file(session.folder + "/" + run.files + ".stderr");
    if (session.watched) {
        std::string load_failure = runner_watch_load_failure(errors), watch_error;
        if (!load_failure.empty())
            run.watch_error = "the watch library could not be loaded: " + load_failure;
        else if (runner_read_watch(
                     tool_read_text_file(session.folder + "/" + run.files + ".watch"), watch, watch_error))
            watched = &watch;
        else
            run.watch_error = watch_error;
        if (!run.watch_error.empty()) {
            fprintf(stderr, "suite_runner: %s: %s\n", named.c_str(), run.watch_error.c_str());
            session.failed = true;
        }
    }
    runner_judge_figures(run.figures, errors, watched, runner_program_check(session, job.program).missing);
    jobs_tell_non_measurements(run);
    if (session.place.model) {
        runner_add_modelled_figures(run,
                                    session.folder,
                                    watched,
                                    session.model_settings,
                                    runner_model_window_bound(runner_program_check(session, job.program).board_cpu));
        if (!run.model_error.empty()) fprintf(stderr, "suite_runner: %s: %s\n", named.c_str(), run.model_error.c_str());
    }
}

// Where a job's figures came from: on the board, its processor and the
// kernel its own board booted (STEM.kernel.txt), or where that file names
// none, the kernel its check's board booted.
std::string jobs_place_name(const Session &session, const Job &job, const std::string &stem)
{
    const Preflight &check = runner_program_check(session, job.program);
    BoardKernel kernel;
    std::string why;
    if (session.place.where == WHERE_BOARD &&
        !runner_read_board_kernel(tool_read_text_file(session.folder + "/" + stem + ".kernel.txt"), kernel, why))
        kernel = check.kernel;
    return runner_place_name(session.place.where, check.board_cpu, kernel);
}

// A finished job written down: its report read, and every way it failed
// said. A run the runner's interruption cut short, or whose files the
// runner could not keep, gives no figures.
RunRecord jobs_record_run(Session &session, const Job &job, const std::string &stem, const RunnerEnd &end,
                          double seconds)
{
    RunRecord run;
    run.program = job.program;
    run.arguments = jobs_joined_arguments(job);
    run.repeat = job.repeat;
    run.files = stem;
    run.status = end.status;
    run.seconds = seconds;
    run.place = jobs_place_name(session, job, stem);
    if (session.place.where == WHERE_BOARD) run.board = runner_program_check(session, job.program).board_cpu;
    std::string named = job.program + " (repeat " + std::to_string(job.repeat) + ")";
    if (run.status < 0) {
        fprintf(stderr, "suite_runner: %s did not run: %s\n", job.program.c_str(), end.not_run.c_str());
        run.incomplete = jobs_incomplete_line(session, job, run.status, "");
        session.failed = true;
        return run;
    }
    std::string name = jobs_listed_name(session, job);
    int signal = tool_signal_received();
    if (signal && run.status != 0) {
        run.interrupted_by = tool_signal_name(signal);
        run.incomplete = name + ": interrupted by " + run.interrupted_by;
        return run;
    }
    if (!end.not_kept.empty()) {
        run.files_error = "the runner could not write its results: " + end.not_kept;
        fprintf(stderr, "suite_runner: %s: %s\n", named.c_str(), run.files_error.c_str());
        run.incomplete = name + ": " + run.files_error;
        session.failed = true;
        return run;
    }
    jobs_read_report(session, name, named, run);
    if (run.status != 0) jobs_tell_failure(session, job, named, run);
    jobs_judge_run(session, job, named, run);
    return run;
}

// A job that could not start: skipped without a record once the runner is
// interrupted, since it never began; a run that did not run otherwise.
void jobs_not_started(Session &session, const Job &job, const std::string &stem, const std::string &error,
                      std::vector<RunRecord> &runs)
{
    if (tool_signal_received()) return;
    runs.push_back(jobs_record_run(session, job, stem, {-1, error, ""}, 0));
}

// The jobs, at most session.jobs at once (boards side by side), each a
// child of the runner; a board's counts do not depend on what else runs on
// this machine. Each is written down as it ends, and kept in the jobs'
// order; while they run, a heartbeat says how far each is.
void jobs_run_all(Session &session, const std::vector<Job> &jobs, const std::vector<std::string> &stems,
                  Progress &progress)
{
    struct Running {
        RunnerProgram program;
        size_t job;
        timespec started;
    };
    std::vector<ToolChild> children;
    std::vector<Running> running;
    std::vector<std::vector<RunRecord>> by_job(jobs.size());
    auto times = [&running]() {
        std::vector<std::pair<size_t, double>> seconds;
        for (const Running &job : running) seconds.push_back({job.job, jobs_seconds_since(job.started)});
        return seconds;
    };
    // The heartbeat at a steady interval of the jobs' start, whenever
    // jobs end between.
    double interval = runner_heartbeat_interval(), beat = interval;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < progress.width && !tool_signal_received()) {
            const Job &job = jobs[next];
            runner_progress_started(progress, next, jobs_where(session), times());
            Running started;
            started.job = next;
            clock_gettime(CLOCK_MONOTONIC, &started.started);
            std::string error;
            if (!runner_start_program(jobs_place(session, job),
                                      job.program,
                                      job.arguments,
                                      session.folder,
                                      stems[next],
                                      session.watched,
                                      started.program,
                                      error))
                jobs_not_started(session, job, stems[next], error, by_job[next]);
            else {
                running.push_back(started);
                children.push_back(started.program.child);
            }
            next++;
        }
        if (tool_signal_received()) next = jobs.size();
        size_t which;
        ToolEnd end;
        bool timed_out;
        if (!tool_wait_any_for(
                children, std::max(beat - jobs_seconds_since(progress.begin), 0.0), which, end, timed_out)) {
            if (!timed_out) break;
            runner_progress_heartbeat(progress, times());
            while (beat <= jobs_seconds_since(progress.begin)) beat += interval;
            continue;
        }
        Running ended = running[which];
        children.erase(children.begin() + static_cast<long>(which));
        running.erase(running.begin() + static_cast<long>(which));
        const Job &job = jobs[ended.job];
        double seconds = jobs_seconds_since(ended.started);
        RunnerEnd outcome = runner_finish_program(ended.program, end);
        runner_progress_ended(progress, ended.job, seconds);
        by_job[ended.job].push_back(jobs_record_run(session, job, stems[ended.job], outcome, seconds));
    }
    for (const auto &record : by_job) session.runs.insert(session.runs.end(), record.begin(), record.end());
}

}  // namespace

std::vector<std::string> runner_job_stems(const std::vector<Job> &jobs)
{
    std::vector<std::string> stems;
    std::set<std::string> taken;
    for (const Job &job : jobs) {
        std::string stem = jobs_stem(job, 1);
        for (int number = 2; taken.count(stem); number++) stem = jobs_stem(job, number);
        taken.insert(stem);
        stems.push_back(stem);
    }
    return stems;
}

void runner_run_jobs(Session &session, const std::vector<Job> &jobs)
{
    Progress progress = jobs_progress(session, jobs);
    jobs_run_all(session, jobs, runner_job_stems(jobs), progress);
    // Cut short: a job left out, or one that the signal ended.
    bool cut = session.runs.size() < jobs.size();
    for (const RunRecord &run : session.runs) cut = cut || !run.interrupted_by.empty();
    if (cut && tool_signal_received())
        session.incomplete_because = "interrupted by " + tool_signal_name(tool_signal_received());
}
