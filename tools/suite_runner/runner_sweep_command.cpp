// suite_runner sweep: link_hop or stride_scan run over sizes, their
// points written and drawn.
#include <cstdio>
#include <string>
#include <vector>

#include "runner_commands.h"
#include "runner_sweep_plot.h"
#include "runner_sweep_points.h"
#include "tool_files.h"
#include "tool_process.h"
#include "tool_text.h"

namespace {

const char sweep_description[] =
    "Runs link_hop or stride_scan over sizes, up to --max-bytes, and writes a results folder\n"
    "with the sweep's points and plots; on the board with --model, the model's refills per\n"
    "load and miss ratios beside them.\n";

// The default upper size of a sweep: 16 MiB, well past a Cortex-A72's 1 MiB L2.
const long long default_max_bytes = 16LL << 20;

// A fact of the machine as the check saw it ("processor"), "" where its
// JSON holds none.
std::string runner_sweep_machine_fact(const Session &session, const char *key)
{
    const nlohmann::ordered_json &check = session.checks.front().json;
    if (!check.is_object() || !check.contains("machine") || !check["machine"].is_object()) return "";
    const nlohmann::ordered_json &machine = check["machine"];
    return machine.contains(key) && machine[key].is_string() ? machine[key].get<std::string>() : "";
}

// The machine a sweep ran on, for its plot's title: the processor as the
// check saw it, and where.
std::string runner_sweep_machine(const Session &session)
{
    std::string processor = runner_sweep_machine_fact(session, "processor");
    if (processor.empty()) processor = "an unknown processor";
    const char *where[] = {"its counters", "the stand-in, real clock times", "the emulated board"};
    return processor + " (" + where[session.place.where] + ")";
}

// The sweep's per-load plot: on the emulated board its cycles; elsewhere
// its time, marked where the check saw QEMU's virt board, whose clock may
// be QEMU's.
const SweepPlot &runner_sweep_per_load_plot(const Session &session)
{
    if (session.place.where == WHERE_BOARD) return runner_per_load_plot(true);
    bool virt = runner_sweep_machine_fact(session, "virtualisation").rfind(tool_virt_board_words, 0) == 0;
    return virt ? runner_virt_time_plot : runner_per_load_plot(false);
}

// The sweep's curve in the plots' key: the program and where its points
// ran, the place every summary names.
std::string runner_sweep_series_name(const std::string &program, const Session &session)
{
    for (const RunRecord &run : session.runs)
        if (!run.place.empty()) return program + " on " + run.place;
    return program;
}

}  // namespace

int runner_sweep_command(int argc, char *argv[])
{
    Session session;
    int next = 2;
    int usage_status = runner_command_options(argc, argv, next, session, runner_sweep_usage, sweep_description);
    if (usage_status >= 0) return usage_status;
    if (next != argc - 1) return runner_bad_usage(runner_sweep_usage, "a sweep names one program");
    const SweepProgram *program = runner_find_sweep_program(argv[next]);
    if (!program) return runner_bad_usage(runner_sweep_usage, std::string("not a program a sweep runs: ") + argv[next]);
    long long max_bytes = session.max_bytes >= 0 ? session.max_bytes : default_max_bytes;
    std::vector<long long> arguments = runner_sweep_arguments(*program, max_bytes);
    if (arguments.empty()) return runner_bad_usage(runner_sweep_usage, "--max-bytes leaves no point to run");

    std::vector<std::vector<std::string>> points_to_run;
    for (long long argument : arguments) points_to_run.push_back({program->name, std::to_string(argument)});
    if (!runner_run_rounds(session, points_to_run)) return 1;

    // The sweep's own files first, so that results.json comes last.
    std::vector<FigureSummary> summary = runner_summarise(session.runs);
    std::vector<SweepPoint> points = runner_sweep_points(*program, arguments, summary);
    nlohmann::ordered_json extra = {{"sweep", runner_sweep_json(*program, points)}};
    int status = 0;
    std::string error;
    std::string files = session.folder + "/sweep.csv";
    if (!tool_write_text_file(files, runner_sweep_csv(*program, points), error)) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        status = 1;
    }
    // An interrupted sweep is not drawn. gnuplot is only recommended by
    // the package: without it the sweep is its CSV and JSON, and says how
    // to get the pictures.
    std::string title = std::string(program->name) + " on " + runner_sweep_machine(session);
    std::vector<std::string> drawn, notes;
    SweepDrawing drawing = SWEEP_DRAWN;
    if (tool_signal_received())
        notes.push_back("sweep: no pictures: the sweep was interrupted");
    else
        drawing = runner_draw_sweep({runner_sweep_series_name(program->name, session), points},
                                    runner_sweep_per_load_plot(session),
                                    title,
                                    session.folder,
                                    drawn,
                                    notes,
                                    error);
    if (drawing == SWEEP_NO_GNUPLOT)
        fprintf(stderr,
                "suite_runner: warning: the sweep drew no pictures: no gnuplot is on PATH (Debian's gnuplot-nox "
                "provides it: sudo apt-get install gnuplot-nox); its points are in sweep.csv\n");
    if (drawing == SWEEP_DRAW_FAILED) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        status = 1;
    }
    int ended = runner_end_session(session, summary, extra);
    for (const std::string &note : notes) printf("%s\n", note.c_str());
    for (const std::string &png : drawn) files += ", " + png;
    printf("sweep: %s\n", files.c_str());
    return ended != 0 ? ended : status;
}
