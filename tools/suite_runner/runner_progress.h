// The jobs' progress on standard error: a line as each starts and ends,
// and while they run a heartbeat at a steady interval, a line per running
// job (or, on a terminal, one line rewritten in place) with the time it
// has taken and an estimate of what is left. The estimate comes from the
// times the same job took in the earlier results folders beside this one,
// so that it improves with use; without any, from an earlier repeat of it.
#ifndef RUNNER_PROGRESS_H
#define RUNNER_PROGRESS_H

#include <ctime>
#include <map>
#include <string>
#include <vector>

// What an earlier run must share with a job for its time to stand for the
// job's, beside its program, arguments and board: where the session ran
// ("native", "stand-in", "board"), whether the model counted, and what ran
// beside or over the jobs ("" for nothing).
struct TimedPlace {
    std::string where;
    bool model;
    std::string beside, under;
};

// The key of a job's times: its program, arguments and, on the board, the
// board's processor ("" elsewhere).
std::string runner_timing_key(const std::string &program, const std::string &arguments, const std::string &board);

// The seconds of the runs that completed (exit status 0, not interrupted)
// in the results folders of parent (each a folder with a results.json,
// own left out) whose session matches place, by their timing key, the
// most recent folder's first. Only the latest few folders are read; one
// whose results.json cannot be read is passed over.
std::map<std::string, std::vector<double>> runner_earlier_seconds(const std::string &parent, const std::string &own,
                                                                  const TimedPlace &place);

// An estimate of a job's time and what it rests on, for a person:
// "median of 3 earlier runs"; seconds -1 when unknown.
struct Estimate {
    double seconds;
    std::string from;
};

// The estimate from earlier seconds (most recent first): the median of the
// latest five; unknown without any.
Estimate runner_earlier_estimate(const std::vector<double> &earlier);

// A running job's heartbeat, after "suite_runner: ": its name, the time it
// has taken and what is left, "link_hop 32 (repeat 1): running 0:40, about
// 1:01 left (median of 3 earlier runs)"; once past its estimate, or
// without one, the time left is unknown and says why.
std::string runner_heartbeat_words(const std::string &name, double elapsed, const Estimate &estimate);

// The heartbeat's interval in seconds: SUITE_RUNNER_HEARTBEAT when it is a
// number above 0 (for tests), else 10.
double runner_heartbeat_interval();

// M:SS.
std::string runner_minutes_seconds(double seconds);

// A job as the progress names it: its program with its arguments, its
// repeat and its timing key.
struct ProgressJob {
    std::string title;
    int repeat;
    std::string key;
};

// The progress of a session's jobs: the jobs, the estimates of earlier
// folders, and the times of the jobs done so far.
struct Progress {
    timespec begin;
    size_t width;  // jobs at once
    int repeats;   // the session's
    std::vector<ProgressJob> jobs;
    std::map<std::string, std::vector<double>> earlier;
    std::map<std::string, double> last;  // this session's latest time of each key
    bool terminal;                       // standard error is a terminal: the heartbeat is one line in place
    bool line_shown;                     // that line is on the screen now
};

// The progress of jobs run width at once, begun now.
Progress runner_progress_begin(const std::vector<ProgressJob> &jobs, int repeats,
                               const std::map<std::string, std::vector<double>> &earlier, size_t width);

// The estimate of job n: from earlier folders, else this session's last
// time of its key (an earlier repeat's); else unknown, since another
// program's time says nothing of its own.
Estimate runner_job_estimate(const Progress &progress, size_t n);

// The time left of the jobs running (each given with its seconds so far)
// and of those from next on, each started as a slot of the width frees;
// -1 when one has no estimate or has run past it.
double runner_time_left(const Progress &progress, size_t next, const std::vector<std::pair<size_t, double>> &running);

// Job n starts beside those running: "[n/N] TITLE, repeat R of REPEATS;
// WHERE0:12 elapsed, about 1:40 left", the time left that of the running
// jobs, job n and those after it.
void runner_progress_started(Progress &progress, size_t n, const std::string &where,
                             const std::vector<std::pair<size_t, double>> &running);

// The heartbeat of the jobs running, each given with its seconds so far.
void runner_progress_heartbeat(Progress &progress, const std::vector<std::pair<size_t, double>> &running);

// Job n ended after seconds: "done: TITLE, repeat R (1:41)", its time kept for the
// estimates of the jobs after it.
void runner_progress_ended(Progress &progress, size_t n, double seconds);

#endif
