// Each program run in a child of its own: pinned to one processor, under
// the POSIX locale (the reports are read back by their formats), with its
// output into files. On the board, scripts/board.sh boots one board for it.
#include "runner_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_files.h"

namespace {

// The stand-in is preloaded by its file name and found through
// LD_LIBRARY_PATH: the loader splits LD_PRELOAD at blanks, so a full path
// with a blank in it would break.
const char stand_in_library[] = "libperf_stand_in.so";

// The child's side: files in place, pinned, the environment set, then exec.
// Only async-signal-safe calls would be strictly right after fork in a
// threaded parent; the runner has no threads.
[[noreturn]] void exec_child(const RunPlace &place, const std::string &path, const std::vector<std::string> &argv,
                             const std::string &out, const std::string &err, bool pin, bool stand_in)
{
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (pin && place.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(place.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            fprintf(stderr, "suite_runner: cannot pin to processor %d: %s\n", place.cpu, strerror(errno));
            _exit(126);
        }
    }
    setenv("LC_ALL", "C", 1);
    if (stand_in) {
        const char *old = getenv("LD_LIBRARY_PATH");
        std::string paths = place.stand_in_dir + (old && *old ? std::string(":") + old : "");
        setenv("LD_LIBRARY_PATH", paths.c_str(), 1);
        setenv("LD_PRELOAD", stand_in_library, 1);
    }
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    fprintf(stderr, "suite_runner: cannot run %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
}

// Runs argv (argv[0] the file to run) in a child; its status, or -1.
int run_child(const RunPlace &place, const std::vector<std::string> &argv, const std::string &out,
              const std::string &err, bool pin, bool stand_in, std::string &error)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        error = std::string("fork: ") + strerror(errno);
        return -1;
    }
    if (child == 0) exec_child(place, argv[0], argv, out, err, pin, stand_in);
    int status;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            error = std::string("waitpid: ") + strerror(errno);
            return -1;
        }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The board's results of its one program, moved into the results folder.
int take_board_results(const std::string &board_out, const std::string &name, const std::string &base,
                       std::string &error)
{
    const char *parts[] = {"stdout", "stderr", "status"};
    for (const char *part : parts) {
        std::string from = board_out + "/1." + name + "." + part;
        std::string to = base + "." + part;
        if (rename(from.c_str(), to.c_str()) != 0) {
            error = "the board handed back no " + std::string(part) + " for " + name;
            return -1;
        }
    }
    rename((board_out + "/console.log").c_str(), (base + ".console.log").c_str());
    rmdir(board_out.c_str());
    return atoi(read_text_file(base + ".status").c_str());
}

}  // namespace

const char *where_name(Where where)
{
    static const char *const names[] = {"native", "stand-in", "board"};
    return names[where];
}

const char *where_words(Where where)
{
    static const char *const words[] = {
        "this machine's counters",
        "the stand-in for the kernel's counters: scripted counts, real clock times",
        "the emulated board: QEMU's virt board with a Cortex-A15, not a Cortex-A72, under Debian's armhf kernel; "
        "instructions and cycles exact, no cache, TLB or branch events"};
    return words[where];
}

int run_program(const RunPlace &place, const std::string &program, const std::vector<std::string> &arguments,
                const std::string &folder, const std::string &stem, std::string &error)
{
    std::string base = folder + "/" + stem;
    if (place.where == WHERE_BOARD) {
        std::string board_out = base + ".board";
        std::vector<std::string> argv = {
            "/bin/bash", place.board_script, "--build", place.arm_build, "--out", board_out, program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int board = run_child(place, argv, base + ".board.stdout", base + ".board.stderr", false, false, error);
        if (board < 0) return -1;
        if (board != 0 && board != 1) {
            error = "the board failed (scripts/board.sh exit status " + std::to_string(board) +
                    "): " + read_text_file(base + ".board.stderr");
            return -1;
        }
        unlink((base + ".board.stdout").c_str());
        unlink((base + ".board.stderr").c_str());
        std::string name = program.substr(program.rfind('/') + 1);
        return take_board_results(board_out, name, base, error);
    }
    std::string path = program.find('/') == std::string::npos ? place.programs_dir + "/" + program : program;
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = run_child(place, argv, base + ".stdout", base + ".stderr", true, place.where == WHERE_STAND_IN, error);
    if (status >= 0 && !write_text_file(base + ".status", std::to_string(status) + "\n", error)) return -1;
    return status;
}
