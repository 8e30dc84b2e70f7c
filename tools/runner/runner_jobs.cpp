// The runner's jobs, one after the other or on boards side by side, with
// their progress on standard error, and each finished job recorded: its
// report read, and every way it failed said.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "runner_results.h"
#include "runner_session.h"

namespace {

std::string jobs_minutes_seconds(double seconds)
{
    long whole = std::lround(seconds);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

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

// The stem of a job's files: program, arguments and repeat.
std::string jobs_job_files(const Job &job)
{
    std::string arguments = jobs_joined_arguments(job);
    std::string files = job.program + (arguments.empty() ? "" : "." + arguments) + "." + std::to_string(job.repeat);
    std::replace(files.begin(), files.end(), ' ', '_');
    std::replace(files.begin(), files.end(), '/', '_');
    return files;
}

// The jobs' progress: which job, which repeat, the time so far, and an
// estimate of what is left from the times the same program took before,
// or the mean of every job so far.
struct Progress {
    timespec begin;
    std::map<std::string, double> last;
    std::vector<double> all;
};

void jobs_show_progress(const Session &session, const Progress &progress, const std::vector<Job> &jobs, size_t n,
                        size_t running)
{
    std::string left = "time left unknown";
    if (!progress.all.empty()) {
        double mean = 0, estimate = 0;
        for (double d : progress.all) mean += d / progress.all.size();
        for (size_t m = n; m < jobs.size(); m++) {
            auto known = progress.last.find(jobs[m].program);
            estimate += known != progress.last.end() ? known->second : mean;
        }
        left = "about " + jobs_minutes_seconds(estimate / static_cast<double>(running)) + " left";
    }
    std::string arguments = jobs_joined_arguments(jobs[n]);
    fprintf(stderr,
            "suite_runner: [%zu/%zu] %s%s, repeat %d of %d; %s elapsed, %s\n",
            n + 1,
            jobs.size(),
            jobs[n].program.c_str(),
            arguments.empty() ? "" : (" " + arguments).c_str(),
            jobs[n].repeat,
            session.repeats,
            jobs_minutes_seconds(jobs_seconds_since(progress.begin)).c_str(),
            left.c_str());
}

// How a run that did not complete is told at the end: a group that could
// not be opened ends with status 1 and the counter library's or the
// recipe's own text; status 1 also ends a lost report or a failed
// allocation, which are told as any other status. Its standard error is
// joined into the line, each line break a "; ".
std::string jobs_incomplete_line(const Session &session, const Job &job, int status, const std::string &errors)
{
    std::string name = job.program + (job.arguments.empty() ? "" : " " + jobs_joined_arguments(job));
    if (session.repeats > 1) name += " (repeat " + std::to_string(job.repeat) + ")";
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
        message += (start ? ";" : "") + line;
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

// A finished job into the session: its report read, and every way it
// failed said.
void jobs_record_run(Session &session, const Job &job, int status, const std::string &error, double seconds)
{
    RunRecord run;
    run.program = job.program;
    run.arguments = jobs_joined_arguments(job);
    run.repeat = job.repeat;
    run.files = jobs_job_files(job);
    run.status = status;
    run.seconds = seconds;
    if (run.status < 0) {
        fprintf(stderr, "suite_runner: %s did not run: %s\n", job.program.c_str(), error.c_str());
        run.incomplete = jobs_incomplete_line(session, job, status, "");
        session.failed = true;
        session.runs.push_back(run);
        return;
    }
    ParsedReport report = parse_report(tool_read_text_file(session.folder + "/" + run.files + ".stdout"));
    run.figures = report.figures;
    if (!report.error.empty()) {
        run.parse_error = report.error;
        run.figures.clear();
        fprintf(stderr,
                "suite_runner: %s (repeat %d): its report cannot be read: %s\n",
                job.program.c_str(),
                job.repeat,
                report.error.c_str());
        session.failed = true;
    }
    if (run.status != 0) {
        std::string errors = tool_read_text_file(session.folder + "/" + run.files + ".stderr");
        std::string err = tool_trimmed(errors);
        fprintf(stderr,
                "suite_runner: %s (repeat %d) ended with exit status %d%s%s\n",
                job.program.c_str(),
                job.repeat,
                run.status,
                err.empty() ? "" : ": ",
                err.c_str());
        run.incomplete = jobs_incomplete_line(session, job, run.status, errors);
        session.failed = true;
    }
    // What each figure is: the watch's record of its window, the program's
    // messages of failed reads, and what this machine counts nothing for.
    WatchRecord watch;
    const WatchRecord *watched = nullptr;
    if (session.watched) {
        std::string watch_error;
        if (runner_read_watch(tool_read_text_file(session.folder + "/" + run.files + ".watch"), watch, watch_error))
            watched = &watch;
        else {
            run.watch_error = watch_error;
            fprintf(stderr, "suite_runner: %s (repeat %d): %s\n", job.program.c_str(), job.repeat, watch_error.c_str());
        }
    }
    runner_judge_figures(
        run.figures, tool_read_text_file(session.folder + "/" + run.files + ".stderr"), watched, session.missing);
    jobs_tell_non_measurements(run);
    session.runs.push_back(run);
}

// Boards side by side, at most session.jobs at once, each a child of the
// runner; a board's counts do not depend on what else runs on this
// machine. Each is written down as it ends.
void jobs_run_side_by_side(Session &session, const std::vector<Job> &jobs, Progress &progress)
{
    std::vector<ToolChild> children;
    std::vector<RunnerProgram> running;
    std::vector<size_t> job_of;
    std::vector<timespec> started;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < static_cast<size_t>(session.jobs)) {
            const Job &job = jobs[next];
            jobs_show_progress(session, progress, jobs, next, static_cast<size_t>(session.jobs));
            timespec start;
            clock_gettime(CLOCK_MONOTONIC, &start);
            RunnerProgram program;
            std::string error;
            if (!runner_start_program(session.place,
                                      job.program,
                                      job.arguments,
                                      session.folder,
                                      jobs_job_files(job),
                                      session.watched,
                                      program,
                                      error)) {
                jobs_record_run(session, job, -1, error, 0);
                next++;
                continue;
            }
            running.push_back(program);
            children.push_back(program.child);
            job_of.push_back(next);
            started.push_back(start);
            next++;
        }
        size_t which;
        ToolEnd end;
        if (!tool_wait_any(children, which, end)) break;
        size_t n = job_of[which];
        RunnerProgram program = running[which];
        double seconds = jobs_seconds_since(started[which]);
        children.erase(children.begin() + static_cast<long>(which));
        running.erase(running.begin() + static_cast<long>(which));
        job_of.erase(job_of.begin() + static_cast<long>(which));
        started.erase(started.begin() + static_cast<long>(which));
        progress.last[jobs[n].program] = seconds;
        progress.all.push_back(seconds);
        std::string error;
        int status = runner_finish_program(program, end, error);
        fprintf(stderr,
                "suite_runner: done: %s%s, repeat %d (%s)\n",
                jobs[n].program.c_str(),
                jobs[n].arguments.empty() ? "" : (" " + jobs_joined_arguments(jobs[n])).c_str(),
                jobs[n].repeat,
                jobs_minutes_seconds(seconds).c_str());
        jobs_record_run(session, jobs[n], status, error, seconds);
    }
    // The runs in the jobs' order, whatever order they ended in.
    std::vector<RunRecord> ordered;
    for (const Job &job : jobs)
        for (const RunRecord &run : session.runs)
            if (run.files == jobs_job_files(job)) ordered.push_back(run);
    session.runs = ordered;
}

}  // namespace

void runner_run_jobs(Session &session, const std::vector<Job> &jobs)
{
    Progress progress;
    clock_gettime(CLOCK_MONOTONIC, &progress.begin);
    if (session.jobs > 1) {
        jobs_run_side_by_side(session, jobs, progress);
        return;
    }
    for (size_t n = 0; n < jobs.size(); n++) {
        const Job &job = jobs[n];
        jobs_show_progress(session, progress, jobs, n, 1);
        std::string error;
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int status = runner_run_program(
            session.place, job.program, job.arguments, session.folder, jobs_job_files(job), session.watched, error);
        double seconds = jobs_seconds_since(start);
        progress.last[job.program] = seconds;
        progress.all.push_back(seconds);
        jobs_record_run(session, job, status, error, seconds);
    }
}
