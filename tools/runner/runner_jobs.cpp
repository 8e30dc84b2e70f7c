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
#include <sys/wait.h>
#include <unistd.h>

#include "runner_results.h"
#include "runner_session.h"

namespace {

std::string minutes_seconds(double seconds)
{
    long whole = std::lround(seconds);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

double seconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

std::string joined_arguments(const Job &job)
{
    std::string arguments;
    for (const std::string &arg : job.arguments) arguments += (arguments.empty() ? "" : " ") + arg;
    return arguments;
}

// The stem of a job's files: program, arguments and repeat.
std::string job_files(const Job &job)
{
    std::string arguments = joined_arguments(job);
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

void show_progress(const Session &session, const Progress &progress, const std::vector<Job> &jobs, size_t n,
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
        left = "about " + minutes_seconds(estimate / static_cast<double>(running)) + " left";
    }
    std::string arguments = joined_arguments(jobs[n]);
    fprintf(stderr,
            "suite_runner: [%zu/%zu] %s%s, repeat %d of %d; %s elapsed, %s\n",
            n + 1,
            jobs.size(),
            jobs[n].program.c_str(),
            arguments.empty() ? "" : (" " + arguments).c_str(),
            jobs[n].repeat,
            session.repeats,
            minutes_seconds(seconds_since(progress.begin)).c_str(),
            left.c_str());
}

// A finished job into the session: its report read, and every way it
// failed said.
void record_run(Session &session, const Job &job, int status, const std::string &error, double seconds)
{
    RunRecord run;
    run.program = job.program;
    run.arguments = joined_arguments(job);
    run.repeat = job.repeat;
    run.files = job_files(job);
    run.status = status;
    run.seconds = seconds;
    if (run.status < 0) {
        fprintf(stderr, "suite_runner: %s did not run: %s\n", job.program.c_str(), error.c_str());
        session.failed = true;
        session.runs.push_back(run);
        return;
    }
    ParsedReport report = parse_report(read_text_file(session.folder + "/" + run.files + ".stdout"));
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
        std::string err = trimmed(read_text_file(session.folder + "/" + run.files + ".stderr"));
        fprintf(stderr,
                "suite_runner: %s (repeat %d) ended with exit status %d%s%s\n",
                job.program.c_str(),
                job.repeat,
                run.status,
                err.empty() ? "" : ": ",
                err.c_str());
        session.failed = true;
    }
    for (const Figure &figure : run.figures)
        if (is_instruction_figure(figure) && !figure.counted)
            fprintf(stderr,
                    "suite_runner: %s (repeat %d): %s%snot counted (its instructions read 0)\n",
                    job.program.c_str(),
                    job.repeat,
                    figure.section.c_str(),
                    figure.section.empty() ? "" : ": ");
    session.runs.push_back(run);
}

// Boards side by side: each job in a child of the runner, at most
// session.jobs at once. A board's counts do not depend on what else runs
// on this machine. A child that cannot run its job leaves the reason in
// STEM.error.
void run_jobs_side_by_side(Session &session, const std::vector<Job> &jobs, Progress &progress)
{
    std::map<pid_t, size_t> running;
    std::map<size_t, timespec> started;
    std::vector<bool> done(jobs.size(), false);
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < static_cast<size_t>(session.jobs)) {
            show_progress(session, progress, jobs, next, static_cast<size_t>(session.jobs));
            fflush(nullptr);
            timespec start;
            clock_gettime(CLOCK_MONOTONIC, &start);
            pid_t child = fork();
            if (child == 0) {
                std::string error;
                const Job &job = jobs[next];
                int status =
                    run_program(session.place, job.program, job.arguments, session.folder, job_files(job), error);
                if (status < 0) {
                    std::string why;
                    write_text_file(session.folder + "/" + job_files(job) + ".error", error, why);
                }
                _exit(0);
            }
            if (child < 0) {
                record_run(session, jobs[next], -1, std::string("fork: ") + strerror(errno), 0);
                next++;
                continue;
            }
            running[child] = next;
            started[next] = start;
            next++;
        }
        int status;
        pid_t child = wait(&status);
        if (child < 0) break;
        auto it = running.find(child);
        if (it == running.end()) continue;
        size_t n = it->second;
        running.erase(it);
        double seconds = seconds_since(started[n]);
        progress.last[jobs[n].program] = seconds;
        progress.all.push_back(seconds);
        std::string base = session.folder + "/" + job_files(jobs[n]);
        std::string error = read_text_file(base + ".error");
        int program_status = error.empty() ? atoi(read_text_file(base + ".status").c_str()) : -1;
        unlink((base + ".error").c_str());
        fprintf(stderr,
                "suite_runner: done: %s%s, repeat %d (%s)\n",
                jobs[n].program.c_str(),
                jobs[n].arguments.empty() ? "" : (" " + joined_arguments(jobs[n])).c_str(),
                jobs[n].repeat,
                minutes_seconds(seconds).c_str());
        record_run(session, jobs[n], program_status, error, seconds);
    }
    // The runs in the jobs' order, whatever order they ended in.
    std::vector<RunRecord> ordered;
    for (const Job &job : jobs)
        for (const RunRecord &run : session.runs)
            if (run.files == job_files(job)) ordered.push_back(run);
    session.runs = ordered;
}

}  // namespace

void run_jobs(Session &session, const std::vector<Job> &jobs)
{
    Progress progress;
    clock_gettime(CLOCK_MONOTONIC, &progress.begin);
    if (session.jobs > 1) {
        run_jobs_side_by_side(session, jobs, progress);
        return;
    }
    for (size_t n = 0; n < jobs.size(); n++) {
        const Job &job = jobs[n];
        show_progress(session, progress, jobs, n, 1);
        std::string error;
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int status = run_program(session.place, job.program, job.arguments, session.folder, job_files(job), error);
        double seconds = seconds_since(start);
        progress.last[job.program] = seconds;
        progress.all.push_back(seconds);
        record_run(session, job, status, error, seconds);
    }
}
