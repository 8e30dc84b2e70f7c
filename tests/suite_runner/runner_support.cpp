// Helpers of the runner's tests.
#include "runner_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The two literals join into one string, so the comma that ends the first must stay. The last
// entry of the first literal, 268435456, is a quarter of the 1073741824 before it.
const char scripted_counts[] = "0:1=5,0:0=2,1:2=161,4:8=5000000000,4:17=4000000000,4:4=1073741824,4:3=268435456,"
                               "4:80=250000000,4:82=12500000,4:27=30000000000";

// Forks, then execs SUITE_RUNNER in the child with its output sent to two files. The parent
// returns at once, and wait_runner must be given the result to reap the process and remove the
// files.
RunnerChild start_runner(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                         const std::vector<int> &cpus)
{
    // Named before the fork, so that parent and child hold the same paths.
    RunnerChild child = {-1, temp_path("runner_out"), temp_path("runner_err")};
    fflush(stdout);
    fflush(stderr);
    child.pid = fork();
    if (child.pid == 0) {
        int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit ends the child without running the test program's exit handlers. Status 126 means
        // the set-up failed, 127 below that the exec did.
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
        // The last argument lets an entry replace an inherited variable; the others are inherited
        // as they are.
        for (const auto &entry : env) setenv(entry.first.c_str(), entry.second.c_str(), 1);
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            // The processor mask survives execv, so the runner starts with it already in force.
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        }
        // execv wants mutable pointers and a null at the end. They point into args, which outlives
        // the call.
        std::vector<char *> argv = {const_cast<char *>(SUITE_RUNNER)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(SUITE_RUNNER, argv.data());
        _exit(127);
    }
    // Only the parent gets here. After a failed fork the pid is -1, which wait_runner turns into a
    // status of -1.
    EXPECT_GT(child.pid, 0) << "fork: " << strerror(errno);
    return child;
}

RunnerRun wait_runner(const RunnerChild &child)
{
    RunnerRun run = {-1, "", "", ""};
    int wstatus = 0;
    // waitpid takes 0 or a negative pid to mean a group of children or any child, so it could reap
    // another test's process.
    if (child.pid <= 0) return run;
    if (waitpid(child.pid, &wstatus, 0) != child.pid) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return run;
    }
    // A death by signal is told as a shell does: signal 9 gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // Read only after the child has ended, so the output is whole. The files are then removed, so
    // a child can be waited for once.
    run.out = read_file(child.out_path);
    run.err = read_file(child.err_path);
    unlink(child.out_path.c_str());
    unlink(child.err_path.c_str());
    // The last match counts, and 9 is the length of the marker. With "results: /tmp/r" and a
    // newline at 15, the folder is the 15 - 0 - 9 = 6 characters from 9. Without a newline the
    // count is huge and substr stops at the end.
    size_t at = run.out.rfind("results: ");
    if (at != std::string::npos) run.folder = run.out.substr(at + 9, run.out.find('\n', at) - at - 9);
    return run;
}

// Runs the runner with args and the extra environment, its output into
// files; the results folder named on its last line.
RunnerRun run_runner(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                     const std::vector<int> &cpus)
{
    return wait_runner(start_runner(args, env, cpus));
}

// A newline at the end adds no empty line, but an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The CSV's rows as fields: a field in double quotes may hold commas and
// doubled quotes, as the runner writes a reason that has them.
std::vector<std::vector<std::string>> csv_rows(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string &line : lines_of(read_file(path))) {
        // Starts with one empty field, so an empty line gives a row of one field, not of none.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); i++) {
            char c = line[i];
            // Must come before the test for a single quote, which would close the field. The line
            // "a ""b"", c",d gives the two fields a "b", c and d.
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                i++;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        // Rows are split at newlines first, so a quoted field that spans lines fails here.
        EXPECT_FALSE(quoted) << line;
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::map<std::string, std::string>> csv_records(const std::string &path)
{
    std::vector<std::vector<std::string>> rows = csv_rows(path);
    std::vector<std::map<std::string, std::string>> records;
    // Row 0 is the header. An empty file has no rows, so the loop never reads rows[0].
    for (size_t n = 1; n < rows.size(); n++) {
        EXPECT_EQ(rows[n].size(), rows[0].size()) << path << " row " << n;
        std::map<std::string, std::string> record;
        // Stops at the shorter of the two rows, so a row of the wrong length fails the check above
        // without reading out of bounds.
        for (size_t k = 0; k < rows[n].size() && k < rows[0].size(); k++) record[rows[0][k]] = rows[n][k];
        records.push_back(record);
    }
    return records;
}

// The first matching row wins, and rows whose provenance mentions "modelled" are passed over.
// Without a match, provenance is left untouched.
std::string csv_value(const std::string &folder, const std::string &program, const std::string &section,
                      const std::string &label, const std::string &repeat, std::string *provenance)
{
    // A summary row holds the median, min and max as columns, so repeat names the column to read.
    // Otherwise repeat picks the row and the figure is in "value".
    bool summed = repeat == "median" || repeat == "min" || repeat == "max";
    for (auto &row : csv_records(folder + (summed ? "/summary.csv" : "/results.csv")))
        if (row["program"] == program && row["section"] == section && row["label"] == label &&
            (summed || row["repeat"] == repeat) && row["provenance"].find("modelled") == std::string::npos) {
            if (provenance) *provenance = row["provenance"];
            return row[summed ? repeat : "value"];
        }
    return "";
}

json read_json(const std::string &path)
{
    // With exceptions off, bad JSON comes back as a discarded value, which fails the test below
    // instead of throwing.
    json parsed = json::parse(read_file(path), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << path;
    return parsed;
}

// The first two fields are joined by a space to match program, or the first stands alone if the
// second is empty. Of 13 fields the first 5 are dropped and 8 returned.
std::vector<std::string> table_row(const std::string &folder, const std::string &program, const std::string &label)
{
    // The table's rows are CSV: its heading above and its notes below have
    // other fields.
    for (const std::vector<std::string> &row : csv_rows(folder + "/summary.txt"))
        if (row.size() == 13 && row[0] + (row[1].empty() ? "" : " " + row[1]) == program && row[4] == label)
            return std::vector<std::string>(row.begin() + 5, row.end());
    return {};
}

// mkdir makes only the last folder of the path, and nothing here removes it afterwards.
std::string fresh_folder(const char *stem)
{
    std::string path = temp_path(stem);
    mkdir(path.c_str(), 0755);
    return path;
}
