// Each program run in a child of its own: pinned to one processor, under
// the POSIX locale (the reports are read back by their formats), with its
// output into files. On the board, board.sh boots one board for it.
#include "runner_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "pe_recipes.h"
#include "runner_guests.h"
#include "runner_reports.h"
#include "tool_files.h"
#include "tool_layout.h"

namespace {

// The stand-in is preloaded by its file name and found through
// LD_LIBRARY_PATH: the loader splits LD_PRELOAD at blanks, so a full path
// with a blank in it would break.
const char stand_in_library[] = "libperf_stand_in.so";

// The folder of the watch where the programs run: the running build's
// tools, the Arm build's on the board.
std::string programs_watch_folder(const RunPlace &place)
{
    if (place.where == WHERE_BOARD) return place.arm_build + "/" + tool_tools_folder;
    return place.tools_dir;
}

// Exit statuses of a child that never reached its program, as a shell
// gives them: 126 when it could not be set up, 127 when the exec failed.
const int status_not_set_up = 126, status_not_run = 127;

// Moves one of the board's files into the results folder. A file the
// board did not hand back is missing, and only an optional one may be; a
// move that fails otherwise is the runner's own failure, said in not_kept.
bool programs_move_board_file(const std::string &from, const std::string &to, bool optional, std::string &missing,
                              std::string &not_kept)
{
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    struct stat info;
    if (errno == ENOENT && stat(from.c_str(), &info) != 0) {
        if (!optional) missing = from.substr(from.rfind('.') + 1);
        return optional;
    }
    if (not_kept.empty()) not_kept = "cannot move " + from + " to " + to + ": " + strerror(errno);
    return false;
}

// The board's results of its one program, moved into the results folder.
RunnerEnd programs_take_board_results(const std::string &board_out, const std::string &name, const std::string &beside,
                                      const std::string &base)
{
    RunnerEnd end = {-1, "", ""};
    std::string missing;
    const char *parts[] = {"stdout", "stderr", "status"};
    for (const char *part : parts)
        programs_move_board_file(
            board_out + "/1." + name + "." + part, base + "." + part, false, missing, end.not_kept);
    if (!missing.empty()) {
        end.not_run = "the board handed back no " + missing + " for " + name;
        return end;
    }
    // The watch's and the model's records, when the board was asked to keep them, and the
    // files of the program beside the job, if one ran.
    programs_move_board_file(board_out + "/1." + name + ".watch", base + ".watch", true, missing, end.not_kept);
    programs_move_board_file(board_out + "/1." + name + ".model", base + ".model", true, missing, end.not_kept);
    if (!beside.empty())
        for (const char *part : parts)
            programs_move_board_file(
                board_out + "/0." + beside + "." + part, base + ".beside." + part, true, missing, end.not_kept);
    programs_move_board_file(board_out + "/console.log", base + ".console.log", true, missing, end.not_kept);
    // The kernel the board booted, as board.sh names it (one from before
    // kernel.txt names none).
    programs_move_board_file(board_out + "/kernel.txt", base + ".kernel.txt", true, missing, end.not_kept);
    if (end.not_kept.empty()) rmdir(board_out.c_str());
    // The status where it is, moved or not.
    std::string status = tool_read_text_file(base + ".status");
    if (status.empty()) status = tool_read_text_file(board_out + "/1." + name + ".status");
    end.status = atoi(status.c_str());
    return end;
}

// A child that failed before its program ran says so where the program's
// standard error would have gone, and ends as a shell's would.
int programs_not_run(const RunnerProgram &started, const ToolEnd &end, const std::string &stderr_path)
{
    std::string message;
    if (end.failed == TOOL_STEP_PIN)
        message =
            "suite_runner: cannot pin to processor " + std::to_string(started.cpu) + ": " + strerror(end.failed_errno);
    else if (end.failed == TOOL_STEP_EXEC)
        message = "suite_runner: cannot run " + started.path + ": " + strerror(end.failed_errno);
    if (!message.empty()) {
        FILE *err = fopen(stderr_path.c_str(), "a");
        if (err) {
            fprintf(err, "%s\n", message.c_str());
            fclose(err);
        }
    }
    return end.failed == TOOL_STEP_EXEC ? status_not_run : status_not_set_up;
}

// The launcher and its words before the program: its events, if chosen.
std::vector<std::string> programs_launcher_words(const RunPlace &place, const std::string &launcher)
{
    std::vector<std::string> words = {launcher};
    if (!place.events.empty()) words.insert(words.end(), {"--events", place.events});
    words.push_back("--");
    return words;
}

// The command that runs a program on the board: board.sh with the
// board's settings, the board's own standard output and error kept only
// if it fails.
void programs_board_command(const RunPlace &place, const std::string &program, bool watched, RunnerProgram &started,
                            ToolCommand &command)
{
    started.path = "/bin/bash";
    command.argv = {started.path,
                    place.board_script,
                    "--build",
                    place.arm_build,
                    "--cpu",
                    place.board_cpu,
                    "--out",
                    started.base + ".board"};
    if (watched) command.argv.push_back("--watch");
    if (place.model) command.argv.insert(command.argv.end(), {"--model", "--model-plugin", place.model_plugin});
    if (!place.model_l2.empty()) command.argv.insert(command.argv.end(), {"--model-l2", place.model_l2});
    if (!place.model_prefetch.empty())
        command.argv.insert(command.argv.end(), {"--model-prefetch", place.model_prefetch});
    if (!place.beside.empty()) command.argv.insert(command.argv.end(), {"--beside", place.beside});
    std::string under = place.under;
    // Counted whole, the job runs under the launcher of the Arm build,
    // which runs where the program does (the runner refuses --under beside
    // it).
    if (runner_counts_whole(place, program)) {
        under.clear();
        for (const std::string &word :
             programs_launcher_words(place, place.arm_build + "/" + tool_tools_folder + "/" + runner_launcher))
            under += (under.empty() ? "" : " ") + word;
    }
    if (!under.empty()) command.argv.insert(command.argv.end(), {"--under", under});
    command.argv.push_back(program);
    command.stdout_path = started.base + ".board.stdout";
    command.stderr_path = started.base + ".board.stderr";
}

// The command that runs a program here, pinned to the place's processor.
// The libraries are preloaded by their file names and found through
// LD_LIBRARY_PATH, the watch ahead of the stand-in, whose answers it then
// watches.
void programs_local_command(const RunPlace &place, const std::string &program, bool watched, RunnerProgram &started,
                            ToolCommand &command)
{
    started.path = program.find('/') == std::string::npos ? place.programs_dir + "/" + program : program;
    command.argv = {started.path};
    if (runner_counts_whole(place, program)) {
        command.argv = programs_launcher_words(place, place.tools_dir + "/" + runner_launcher);
        command.argv.push_back(program);
        started.path = command.argv[0];
    }
    command.stdout_path = started.base + ".stdout";
    command.stderr_path = started.base + ".stderr";
    command.cpu = place.cpu;
    std::string preload, folders;
    if (watched) {
        preload = runner_watch_library;
        folders = programs_watch_folder(place);
        command.environment.push_back({"PERF_WATCH_FILE", started.base + ".watch"});
    }
    if (place.where == WHERE_STAND_IN) {
        preload += (preload.empty() ? "" : " ") + std::string(stand_in_library);
        folders += (folders.empty() ? "" : ":") + place.stand_in_dir;
    }
    if (preload.empty()) return;
    const char *old = getenv("LD_LIBRARY_PATH");
    command.environment.push_back({"LD_LIBRARY_PATH", folders + (old && *old ? std::string(":") + old : "")});
    command.environment.push_back({"LD_PRELOAD", preload});
}

}  // namespace

const char runner_watch_library[] = "libperf_watch.so";
const char runner_launcher[] = "whole_count";

bool runner_program_reports(const std::string &program)
{
    if (program.find('/') == std::string::npos) return true;
    std::string bytes = tool_read_text_file(program);
    for (const peRecipe *recipe : runner_recipes())
        for (int n = 0; n < recipe->reportLines; n++)
            if (bytes.find(recipe->report[n].format) != std::string::npos) return true;
    return false;
}

bool runner_counts_whole(const RunPlace &place, const std::string &program)
{
    for (const std::string &whole : place.counted_whole)
        if (whole == program) return true;
    return false;
}

bool runner_has_watch(const RunPlace &place)
{
    struct stat info;
    return stat((programs_watch_folder(place) + "/" + runner_watch_library).c_str(), &info) == 0;
}

const char *runner_where_name(Where where)
{
    static const char *const names[] = {"native", "stand-in", "board"};
    return names[where];
}

std::string runner_where_words(const RunPlace &place)
{
    static const char *const words[] = {"this machine's counters",
                                        "the stand-in for the kernel's counters: scripted counts, real clock times"};
    if (place.where != WHERE_BOARD) return words[place.where];
    const BoardProcessor *processor = runner_find_board_processor(place.board_cpu);
    return processor ? processor->words : "the emulated board with a " + place.board_cpu;
}

std::string runner_place_name(Where where, const std::string &board_cpu, const BoardKernel &kernel)
{
    if (where == WHERE_BOARD) {
        const BoardProcessor *processor = runner_find_board_processor(board_cpu);
        std::string board = "the " + (processor ? std::string(processor->title) : board_cpu) + " board";
        if (kernel.package.empty()) return board + " (kernel not known)";
        return board + " (Debian's " + kernel.package + " " + kernel.version + ")";
    }
    static const char *const places[] = {"this machine's counters", "the stand-in"};
    struct utsname machine;
    if (uname(&machine) != 0) return std::string(places[where]) + " (processor and kernel not known)";
    // As uname -srm prints them: no comma, so that a CSV field of it needs
    // no quotes.
    return std::string(places[where]) + " (" + machine.sysname + " " + machine.release + " " + machine.machine + ")";
}

bool runner_start_program(const RunPlace &place, const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &folder, const std::string &stem, bool watched, RunnerProgram &started,
                          std::string &error)
{
    started.where = place.where;
    started.base = folder + "/" + stem;
    started.name = program.substr(program.rfind('/') + 1);
    // The beside program's name: its first word's file name.
    std::string beside = place.beside.substr(0, place.beside.find(' '));
    started.beside = beside.substr(beside.rfind('/') + 1);
    ToolCommand command;
    command.stdin_path = "/dev/null";
    command.environment.push_back({"LC_ALL", "C"});
    if (place.where == WHERE_BOARD)
        programs_board_command(place, program, watched, started, command);
    else
        programs_local_command(place, program, watched, started, command);
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    started.cpu = command.cpu;
    return tool_start(command, started.child, error);
}

RunnerEnd runner_finish_program(RunnerProgram &started, const ToolEnd &end)
{
    const std::string &base = started.base;
    if (!end.seen) return {-1, end.error, ""};
    if (started.where == WHERE_BOARD) {
        int board = end.failed == TOOL_STEP_NONE ? end.status : programs_not_run(started, end, base + ".board.stderr");
        if (board != 0 && board != 1) {
            // Ended by the signal the runner passed on, it was interrupted:
            // board.sh stops its board and exits 128+N, or the signal ends
            // it before its traps are set.
            int signal = tool_signal_received();
            if (signal && (end.signalled || board == 128 + signal)) return {board, "", ""};
            return {-1,
                    "the board failed (board/board.sh exit status " + std::to_string(board) +
                        "): " + tool_read_text_file(base + ".board.stderr"),
                    ""};
        }
        unlink((base + ".board.stdout").c_str());
        unlink((base + ".board.stderr").c_str());
        return programs_take_board_results(base + ".board", started.name, started.beside, base);
    }
    RunnerEnd ended = {
        end.failed == TOOL_STEP_NONE ? end.status : programs_not_run(started, end, base + ".stderr"), "", ""};
    tool_write_text_file(base + ".status", std::to_string(ended.status) + "\n", ended.not_kept);
    return ended;
}

RunnerEnd runner_run_program(const RunPlace &place, const std::string &program,
                             const std::vector<std::string> &arguments, const std::string &folder,
                             const std::string &stem, bool watched)
{
    RunnerProgram started;
    std::string error;
    if (!runner_start_program(place, program, arguments, folder, stem, watched, started, error)) return {-1, error, ""};
    return runner_finish_program(started, tool_wait(started.child));
}
