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

// Runs the runner as a child process and turns what it leaves behind into values a test can
// compare. The child's two output streams go to temporary files; once it has ended they are read
// back and deleted, and the results folder's path is cut out of the standard output. The other
// helpers pick that output, the folder's CSV and its JSON apart. Most problems are recorded as
// test failures without stopping the test, so callers still get a value back.
const char scripted_counts[] = "0:1=5,0:0=2,1:2=161,4:8=5000000000,4:17=4000000000,4:4=1073741824,4:3=268435456,"
                               "4:80=250000000,4:82=12500000,4:27=30000000000";

// The child leaves this function only through execv or _exit, so the code after the if runs in the
// parent alone. Exit status 126 means that the setup before execv failed, 127 that execv itself
// did. A failed fork is recorded and returned as pid -1, which wait_runner accepts.
RunnerChild start_runner(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                         const std::vector<int> &cpus)
{
    RunnerChild child = {-1, temp_path("runner_out"), temp_path("runner_err")};
    // Empties the buffers before the fork, so that the child's copy holds no pending test output.
    fflush(stdout);
    fflush(stderr);
    child.pid = fork();
    if (child.pid == 0) {
        int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
        for (const auto &entry : env) setenv(entry.first.c_str(), entry.second.c_str(), 1);
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            // The processor mask survives execv, so the runner starts out confined to these
            // processors.
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        }
        // The pointers borrow the strings of args, which is enough because execv copies them; the
        // list must end with a null pointer.
        std::vector<char *> argv = {const_cast<char *>(SUITE_RUNNER)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(SUITE_RUNNER, argv.data());
        _exit(127);
    }
    EXPECT_GT(child.pid, 0) << "fork: " << strerror(errno);
    return child;
}

RunnerRun wait_runner(const RunnerChild &child)
{
    // Status -1 stays if there was no child or waitpid failed.
    RunnerRun run = {-1, "", "", ""};
    int wstatus = 0;
    if (child.pid <= 0) return run;
    if (waitpid(child.pid, &wstatus, 0) != child.pid) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return run;
    }
    // A death by signal becomes 128 plus its number, so SIGKILL (9) gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = read_file(child.out_path);
    run.err = read_file(child.err_path);
    unlink(child.out_path.c_str());
    unlink(child.err_path.c_str());
    // The last match counts. For "results: /tmp/r" with its newline at offset 15, the length is 15
    // - 0 - 9 = 6; without a newline the rest of the text is taken.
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
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); i++) {
            char c = line[i];
            // Must come before the plain quote's case, which would end the quoted part. "x ""y"",
            // z" in quotes reads as the single field x "y", z.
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
        // Rows are split at newlines first, so a quoted field must not span lines.
        EXPECT_FALSE(quoted) << line;
        rows.push_back(fields);
    }
    return rows;
}

// The value of a figure in the CSV for one repeat ("1", or "median"...),
// and its provenance; "" if absent.
std::string csv_value(const std::vector<std::vector<std::string>> &rows, const std::string &program,
                      const std::string &section, const std::string &label, const std::string &repeat,
                      std::string *provenance)
{
    // The arguments column is not compared: if a program ran with several, the first matching row
    // wins.
    for (const auto &row : rows)
        if (row.size() == csv_columns && row[0] == program && row[2] == section && row[3] == label &&
            row[5] == repeat) {
            if (provenance) *provenance = row[7];
            return row[6];
        }
    return "";
}

json read_json(const std::string &path)
{
    // With exceptions off, malformed text gives a discarded value, which fails the check below.
    json parsed = json::parse(read_file(path), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << path;
    return parsed;
}

// The summary table's line of a figure, its columns split at blanks.
std::vector<std::string> screen_line(const std::string &out, const std::string &start, const std::string &label)
{
    for (const std::string &line : lines_of(out))
        if (line.compare(0, start.size(), start) == 0 && line.find(" " + label + " ") != std::string::npos) {
            std::vector<std::string> words;
            // The 2 skips the blanks on either side of the label.
            std::istringstream in(line.substr(line.find(" " + label + " ") + label.size() + 2));
            std::string word;
            while (in >> word) words.push_back(word);
            return words;
        }
    return {};
}

std::string fresh_folder(const char *stem)
{
    std::string path = temp_path(stem);
    mkdir(path.c_str(), 0755);
    return path;
}
