// Tests of the sweep plots: gnuplot's PNGs are of the stated size, a plot
// draws every series it is given, texts from outside cannot become gnuplot
// commands, a plot that cannot be made says why and leaves no file, a
// sweep's pictures are chosen by where it ran and what it measured, and a
// results folder's sweep reads into a series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runner_compare_folders.h"
#include "runner_plot_support.h"
#include "runner_sweep_plot.h"
#include "runner_sweep_points.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A new empty folder for a test's files.
std::string fresh_dir(const char *stem)
{
    std::string dir = temp_path(stem);
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    return dir;
}

// The names of the files in a folder.
std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A pointer chase's sweep from 2 KiB to 32 MiB, its times scaled by speed;
// its counts measured if counted is true, else never counted; the miss
// ratios rising past the L1 and the L2.
SweepSeries known_sweep(const std::string &name, double speed, bool counted)
{
    SweepSeries series{name, {}};
    for (long long nodes = 32; nodes <= 512 * 1024; nodes *= 4) {
        double bytes = nodes * 64.0;
        double l1 = bytes <= 32 * 1024 ? 0.01 : 0.9, l2 = bytes <= 1024 * 1024 ? 0.02 : 0.8;
        double time = (1 + 20 * l1 + 80 * l1 * l2) / speed;
        auto count = [counted](double value) {
            return counted ? SweepValue{value, PROVENANCE_WHOLE} : SweepValue{NAN, PROVENANCE_NOT_COUNTED};
        };
        series.points.push_back(
            {nodes, bytes, {{time, PROVENANCE_WHOLE}, count(time * 1.5), count(l1), count(l2)}, counted ? 1.0 : -1});
    }
    return series;
}

bool plot_time(const std::vector<SweepSeries> &series, const std::string &title, const std::string &png,
               std::string &error)
{
    return runner_plot_sweep(series, runner_time_plot, title, png, error);
}

TEST(TimePerLoad, MakesAPngOfTheStatedSize)
{
    std::string dir = fresh_dir("sweep-plot"), png = dir + "/time.png";
    std::string error;
    ASSERT_TRUE(plot_time({known_sweep("runs/a", 1, false)}, "link_hop: time per load", png, error)) << error;
    expect_png_of_size(png, runner_plot_width, runner_plot_height);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"time.png"});
    fs::remove_all(dir);
}

// The plot of two series is neither of the plots of one: the second is
// drawn too. The same plot made twice is the same file, so a difference
// comes from what is drawn.
TEST(TimePerLoad, DrawsEverySeriesOnOnePlot)
{
    std::string dir = fresh_dir("sweep-plot"), error;
    SweepSeries a = known_sweep("runs/a", 1, false), b = known_sweep("runs/b", 2, false);
    struct Plot {
        std::vector<SweepSeries> series;
        std::string path;
    } plots[] = {{{a}, dir + "/a.png"}, {{a}, dir + "/a_again.png"}, {{b}, dir + "/b.png"}, {{a, b}, dir + "/ab.png"}};
    for (const Plot &plot : plots) {
        ASSERT_TRUE(plot_time(plot.series, "link_hop", plot.path, error)) << error;
        expect_png_of_size(plot.path, runner_plot_width, runner_plot_height);
    }
    EXPECT_EQ(read_file(dir + "/a.png"), read_file(dir + "/a_again.png"));
    EXPECT_NE(read_file(dir + "/ab.png"), read_file(dir + "/a.png"));
    EXPECT_NE(read_file(dir + "/ab.png"), read_file(dir + "/b.png"));
    fs::remove_all(dir);
}

TEST(MissRatios, MakesAPngOfTheStatedSize)
{
    std::string dir = fresh_dir("sweep-plot"), png = dir + "/ratios.png", error;
    // One sweep counted, one not: the plot holds the one that counted, whose
    // counters gave nothing to divide by at one point.
    SweepSeries board = known_sweep("board", 1, true);
    board.points[1].values[SWEEP_L2_MISS_RATIO] = {NAN, PROVENANCE_NO_VALUE};
    ASSERT_TRUE(runner_plot_sweep(
        {board, known_sweep("stand-in", 1, false)}, runner_miss_plot, "link_hop: miss ratios", png, error))
        << error;
    expect_png_of_size(png, runner_plot_width, runner_plot_height);
    fs::remove_all(dir);
}

// What cannot be plotted is refused before gnuplot runs, and leaves no file.
struct Refusal {
    const char *name;
    bool miss_ratios;  // which plot
    std::vector<SweepSeries> series;
    const char *png_name;
    const char *error;
};

SweepSeries with_size(double bytes)
{
    SweepSeries series = known_sweep("odd", 1, true);
    series.points[2].size_bytes = bytes;
    return series;
}

class PlotRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PlotRefusal, SaysWhyAndLeavesNoFile)
{
    const Refusal &refusal = GetParam();
    std::string dir = fresh_dir("sweep-plot"), png = dir + "/" + refusal.png_name, error;
    bool made = refusal.miss_ratios ? runner_plot_sweep(refusal.series, runner_miss_plot, "title", png, error)
                                    : plot_time(refusal.series, "title", png, error);
    EXPECT_FALSE(made);
    EXPECT_EQ(error, refusal.error);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotRefusal,
    testing::Values(Refusal{"NothingCounted",
                            true,
                            {known_sweep("a", 1, false), known_sweep("b", 1, false)},
                            "p.png",
                            "no point has a measured L1 miss ratio or L2 miss ratio (not counted)"},
                    Refusal{"NoSeries", false, {}, "p.png", "no sweep to plot"},
                    Refusal{"NoPoints", false, {{"empty", {}}}, "p.png", "the sweep empty has no points"},
                    Refusal{"SizeZero",
                            false,
                            {with_size(0)},
                            "p.png",
                            "the sweep odd has a size of 0 bytes, which a logarithmic axis cannot show"},
                    Refusal{"SizeNaN",
                            true,
                            {with_size(NAN)},
                            "p.png",
                            "the sweep odd has a size of NaN bytes, which a logarithmic axis cannot show"},
                    Refusal{"NewlineInPath",
                            false,
                            {known_sweep("a", 1, false)},
                            "p\n.png",
                            "the PNG's path is empty or holds a control character"}),
    row_name<Refusal>);

// Texts that would run a command if they reached gnuplot as they are, each
// past a different one of the quoting's defences.
struct Injection {
    const char *name;
    const char *text;
};

class PlotInjection : public testing::TestWithParam<Injection> {};

// The text is the title, the series' name and, where a file name can hold
// it, the PNG's name. Run in a child working in a fresh folder, so that the
// command would touch a file there; the folder must end with the PNGs alone.
TEST_P(PlotInjection, TextsStayText)
{
    std::string text = GetParam().text;
    bool fits_a_name = text.find_first_of("\n\r/") == std::string::npos;
    std::string stem = fits_a_name ? text : "plot", dir = fresh_dir("sweep-plot");
    ChildRun run = run_in_child([&] {
        if (chdir(dir.c_str()) != 0) exit(3);
        std::string error;
        std::vector<SweepSeries> series = {known_sweep(text, 1, true)};
        if (!plot_time(series, text, stem + ".time.png", error) ||
            !runner_plot_sweep(series, runner_miss_plot, text, stem + ".ratios.png", error)) {
            printf("%s\n", error.c_str());
            exit(1);
        }
    });
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{stem + ".ratios.png", stem + ".time.png"}));
    expect_png_of_size(dir + "/" + stem + ".time.png", runner_plot_width, runner_plot_height);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlotInjection,
                         testing::Values(Injection{"QuoteThenConcatenation", "x' . system(\"touch injected\") . '"},
                                         Injection{"QuoteThenCommand", "x'; system(\"touch injected\"); print '"},
                                         Injection{"NewlineThenCommand", "x\nsystem(\"touch injected\")\n"},
                                         Injection{"Backquotes", "x `touch injected` y"},
                                         Injection{"QuoteNewlineAndCommand", "it's\nsystem(\"touch injected\")\n'"}),
                         row_name<Injection>);

// A gnuplot of the test's own, first on PATH: a shell script that answers
// as a failing gnuplot would. The plot's script is longer than a pipe
// holds, so that one that does not read it all leaves the plot writing into
// a pipe that nobody reads any more.
struct GnuplotFailure {
    const char *name;
    const char *script;  // the fake gnuplot's body; empty for none on PATH
    const char *error;   // how the error must begin
    bool no_gnuplot;     // whether the plot tells it as no gnuplot on PATH
    mode_t mode;         // the fake's permissions
};

class GnuplotFails : public testing::TestWithParam<GnuplotFailure> {};

TEST_P(GnuplotFails, SaysWhatFailedAndLeavesNoFile)
{
    const GnuplotFailure &failure = GetParam();
    std::string bin = fresh_dir("sweep-plot-bin"), dir = fresh_dir("sweep-plot");
    if (*failure.script) {
        std::string fake = bin + "/gnuplot";
        FILE *file = fopen(fake.c_str(), "w");
        ASSERT_NE(file, nullptr) << fake;
        fprintf(file, "#!/bin/sh\n%s", failure.script);
        fclose(file);
        ASSERT_EQ(chmod(fake.c_str(), failure.mode), 0);
    }
    ChildRun run = run_in_child([&] {
        setenv("PATH", bin.c_str(), 1);
        std::string error;
        SweepSeries series = known_sweep("a", 1, true);
        while (series.points.size() < 10000) series.points.push_back(series.points.back());
        bool no_gnuplot = !failure.no_gnuplot;
        bool made = runner_plot_sweep({series}, runner_time_plot, "title", dir + "/p.png", error, &no_gnuplot);
        printf("%s", error.c_str());
        exit(made ? 0 : no_gnuplot ? 2 : 1);
    });
    EXPECT_EQ(run.status, failure.no_gnuplot ? 2 : 1);
    EXPECT_EQ(run.out.substr(0, strlen(failure.error)), failure.error) << run.out;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
    fs::remove_all(dir);
    fs::remove_all(bin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GnuplotFails,
    testing::Values(GnuplotFailure{"Missing", "", "cannot run gnuplot: No such file or directory", true, 0755},
                    // On PATH but not executable: there, and not run.
                    GnuplotFailure{"NotExecutable", "exit 0\n", "cannot run gnuplot: Permission denied", false, 0644},
                    // gnuplot's own shape: the command, a caret, then the message.
                    GnuplotFailure{"ExitStatus",
                                   "echo 'gnuplot> plot $sweep0' >&2\necho '              ^' >&2\n"
                                   "echo '         line 0:    no such thing' >&2\necho 'more' >&2\nexit 3\n",
                                   "gnuplot exited with status 3: line 0: no such thing",
                                   false,
                                   0755},
                    GnuplotFailure{"Silent", "exit 4\n", "gnuplot exited with status 4", false, 0755},
                    GnuplotFailure{"Killed", "kill -9 $$\n", "gnuplot was killed by signal 9", false, 0755},
                    GnuplotFailure{
                        "DrawsNothing", "while read -r line; do :; done\n", "gnuplot wrote no PNG to ", false, 0755}),
    row_name<GnuplotFailure>);

// A failed plot leaves an older PNG at its path as it was.
TEST(TimePerLoad, FailureSparesAnOlderPng)
{
    std::string bin = fresh_dir("sweep-plot-bin"), dir = fresh_dir("sweep-plot"), png = dir + "/p.png", error;
    ASSERT_TRUE(plot_time({known_sweep("a", 1, false)}, "older", png, error)) << error;
    std::string older = read_file(png);
    ChildRun run = run_in_child([&] {
        setenv("PATH", bin.c_str(), 1);
        std::string child_error;
        exit(plot_time({known_sweep("b", 2, false)}, "newer", png, child_error) ? 0 : 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(png), older);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"p.png"});
    fs::remove_all(dir);
    fs::remove_all(bin);
}

// ---- the axis and the curves ----

// A logarithmic axis's tics: readable values, at least four wherever the
// data allows it, never more than a dozen, and bounding the data.
struct TicsCase {
    const char *name;
    double smallest, largest;
    const char *labels;  // the tics' labels, a space between
};

class LogTics : public testing::TestWithParam<TicsCase> {};

TEST_P(LogTics, AreReadableAndBoundTheData)
{
    const TicsCase &tics = GetParam();
    std::vector<PlotTic> got = runner_plot_log_tics(tics.smallest, tics.largest);
    std::string labels;
    for (const PlotTic &tic : got) {
        labels += (labels.empty() ? "" : " ") + tic.label;
        // Each label reads back as its own place.
        EXPECT_NEAR(strtod(tic.label.c_str(), nullptr) / tic.value, 1, 1e-12) << tic.label;
    }
    EXPECT_EQ(labels, tics.labels);
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.front().value, tics.smallest);
    EXPECT_GE(got.back().value, tics.largest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogTics,
    testing::Values(TicsCase{"ThreeDecades", 1, 1000, "1 10 100 1000"},
                    TicsCase{"TwoDecadesInOnesTwosAndFives", 0.15, 3.1, "0.1 0.2 0.5 1 2 5"},
                    TicsCase{"UnderADecadeInDigits", 0.52, 2, "0.5 0.6 0.7 0.8 0.9 1 2"},
                    TicsCase{"UnderADigitInTenths", 3.05, 4.95, "3 3.2 3.4 3.6 3.8 4 4.2 4.4 4.6 4.8 5"},
                    TicsCase{"OneValueAlone", 3, 3, "2.7 2.8 2.9 3 3.1 3.2 3.3"},
                    TicsCase{"TinyValues", 2e-5, 6.5e-5, "2e-05 3e-05 4e-05 5e-05 6e-05 7e-05"},
                    TicsCase{"ManyDecadesThinned", 1e-3, 1e12, "0.001 0.1 10 1000 100000 1e+07 1e+09 1e+11 1e+12"}),
    row_name<TicsCase>);

// The script one plot is drawn from, through the recording gnuplot.
std::string recorded_script(const std::vector<SweepSeries> &series, const SweepPlot &plot)
{
    std::string dir = fresh_dir("sweep-plot"), bin = fresh_dir("sweep-plot-bin"), why;
    std::string script = bin + "/script.gp";
    EXPECT_TRUE(make_recording_gnuplot(bin, script, why)) << why;
    ChildRun run = run_in_child([&] {
        setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
        std::string error;
        bool done = runner_plot_sweep(series, plot, "title", dir + "/p.png", error);
        printf("%s", error.c_str());
        exit(done ? 0 : 1);
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string text = read_file(script);
    fs::remove_all(dir);
    fs::remove_all(bin);
    return text;
}

// The colours of the plot command's curves that have a title in the key.
std::vector<std::string> curve_colours_of(const std::string &script)
{
    std::vector<std::string> colours;
    std::string plot = script.substr(script.find("\nplot "));
    for (size_t at = plot.find(" with linespoints"); at != std::string::npos;
         at = plot.find(" with linespoints", at + 1)) {
        size_t colour = plot.find("linecolor rgb '", at) + strlen("linecolor rgb '");
        colours.push_back(plot.substr(colour, plot.find('\'', colour) - colour));
    }
    return colours;
}

// Two series of two quantities: four curves, four colours; the time plot's
// axis has the tics of the values drawn, not gnuplot's decades.
TEST(Curves, EachHasAColourOfItsOwn)
{
    std::string script = recorded_script({known_sweep("a", 1, true), known_sweep("b", 2, true)}, runner_miss_plot);
    std::vector<std::string> colours = curve_colours_of(script);
    ASSERT_EQ(colours.size(), 4u) << script;
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end()) << script;
    // known_sweep's times run from 1.03 to 73.2 ns.
    script = recorded_script({known_sweep("a", 1, true)}, runner_time_plot);
    EXPECT_NE(script.find("set yrange [1:100]\nset ytics ('1' 1, '2' 2, '5' 5, '10' 10, '20' 20, '50' 50, '100' "
                          "100)\n"),
              std::string::npos)
        << script;
}

// A miss ratio of fewer reads than the threshold is a hollow mark of its
// curve's colour, not a point of the line, and the key says what it is;
// with enough reads everywhere there is no such mark.
TEST(Curves, ARatioOfFewReadsIsMarkedOffTheLine)
{
    SweepSeries series = known_sweep("a", 1, true);
    for (SweepPoint &point : series.points) point.values[SWEEP_L2_MISS_RATIO].divisor = 5000;
    std::string plenty = recorded_script({series}, runner_miss_plot);
    EXPECT_EQ(plenty.find("with points"), std::string::npos) << plenty;
    EXPECT_EQ(plenty.find("hollow"), std::string::npos) << plenty;
    // The first point, 2 KiB: its L2 ratio of 0.02 rests on 99 reads.
    series.points[0].values[SWEEP_L2_MISS_RATIO].divisor = runner_few_reads - 1;
    std::string few = recorded_script({series}, runner_miss_plot);
    EXPECT_NE(few.find("\n2048 0.01 NaN NaN 0.02\n"), std::string::npos) << few;
    EXPECT_NE(few.find("\n8192 0.01 NaN 0.02 NaN\n"), std::string::npos) << few;
    std::vector<std::string> colours = curve_colours_of(few);
    ASSERT_EQ(colours.size(), 2u) << few;
    EXPECT_NE(few.find("$sweep0 using 1:5 with points pointtype 4 linecolor rgb '" + colours[1] + "' notitle"),
              std::string::npos)
        << few;
    EXPECT_NE(few.find("keyentry with points pointtype 6 linecolor rgb 'gray40' title 'hollow: a ratio of under 100 "
                       "reads'"),
              std::string::npos)
        << few;
    // Exactly the threshold is enough.
    series.points[0].values[SWEEP_L2_MISS_RATIO].divisor = runner_few_reads;
    EXPECT_EQ(recorded_script({series}, runner_miss_plot).find("hollow"), std::string::npos);
}

// ---- a sweep's pictures ----

// A summary of link_hop 8 and 16 as a board or a machine with counters
// gives it: the settings, the clock, the cycles measured; the miss ratios
// measured, or not implemented as on the board.
std::vector<FigureSummary> summary_of(bool ratios)
{
    std::vector<FigureSummary> summary;
    auto add = [&](const std::string &arguments, const char *label, const std::string &median, Provenance provenance) {
        FigureSummary figure = {};
        figure.program = "link_hop";
        figure.arguments = arguments;
        figure.label = label;
        figure.provenance = provenance;
        figure.share = -1;
        figure.repeats = figure.runs = 1;
        if (runner_is_measurement(provenance)) figure.median_text = figure.min_text = figure.max_text = median;
        summary.push_back(figure);
    };
    for (long long records : {8, 16}) {
        std::string arguments = std::to_string(records);
        add(arguments, "Number of list elements", arguments, PROVENANCE_WHOLE);
        add(arguments, "Size of CacheLine", "64", PROVENANCE_WHOLE);
        add(arguments, "Number of iterations", "1000", PROVENANCE_WHOLE);
        add(arguments, "Clock() time", "0.250", PROVENANCE_WHOLE);
        // 3 cycles per load at 8 records, 5 at 16.
        add(arguments, "CPU cycles", std::to_string(records * 1000 * (records == 8 ? 3 : 5)), PROVENANCE_WHOLE);
        Provenance ratio = ratios ? PROVENANCE_WHOLE : PROVENANCE_NOT_IMPLEMENTED;
        add(arguments, "L1 D-cache miss ratio", "0.250", ratio);
        add(arguments, "L2 cache miss ratio", "0.500", ratio);
    }
    return summary;
}

const char board_title[] =
    "'link_hop on a test' . \"\\n\" . 'emulated board: one cycle per instruction, not a Cortex-A72''s timing'";

// What a sweep's pictures are where it ran: on the board the cycles per
// load, with the board's note under the title, and no picture at all of
// miss ratios it never measured; with counters, the time per load and the
// miss ratios. The PNGs are drawn from the script the test reads back.
struct PicturesCase {
    const char *name;
    bool board, ratios;
    std::vector<std::string> files;  // the folder's files after
    const char *title, *ylabel;      // sweep.png's, as gnuplot reads them
    const char *first_row;           // its first point as drawn
    std::vector<std::string> notes;
};

class SweepPictures : public testing::TestWithParam<PicturesCase> {};

TEST_P(SweepPictures, AreChosenByWhereTheSweepRan)
{
    const PicturesCase &pictures = GetParam();
    const SweepProgram *link_hop = runner_find_sweep_program("link_hop");
    ASSERT_NE(link_hop, nullptr);
    SweepSeries series = {"link_hop", runner_sweep_points(*link_hop, {8, 16}, summary_of(pictures.ratios))};
    std::string dir = fresh_dir("sweep-pictures"), bin = fresh_dir("sweep-plot-bin"), why;
    std::string script = bin + "/script.gp";
    ASSERT_TRUE(make_recording_gnuplot(bin, script, why)) << why;
    ChildRun run = run_in_child([&] {
        setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
        std::vector<std::string> drawn, notes;
        std::string error;
        bool done = runner_draw_sweep(
                        series, runner_per_load_plot(pictures.board), "link_hop on a test", dir, drawn, notes, error) ==
                    SWEEP_DRAWN;
        for (const std::string &png : drawn) printf("drawn %s\n", png.substr(png.rfind('/') + 1).c_str());
        for (const std::string &note : notes) printf("%s\n", note.c_str());
        printf("%s", error.c_str());
        exit(done ? 0 : 1);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    std::string expected;
    for (const std::string &file : pictures.files) expected += "drawn " + file + "\n";
    for (const std::string &note : pictures.notes) expected += note + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(files_in(dir), pictures.files);
    expect_png_of_size(dir + "/sweep.png", runner_plot_width, runner_plot_height);
    std::string drawn = read_file(script), first = drawn.substr(0, drawn.find("\nplot "));
    EXPECT_NE(first.find(std::string("set title ") + pictures.title + "\n"), std::string::npos) << first;
    EXPECT_NE(first.find(std::string("set ylabel ") + pictures.ylabel + "\n"), std::string::npos) << first;
    EXPECT_NE(first.find(std::string("$sweep0 << EOD\n") + pictures.first_row + "\n"), std::string::npos) << first;
    fs::remove_all(dir);
    fs::remove_all(bin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepPictures,
    testing::Values(
        // 0.25 s over 8000 loads, 31250 ns; 3 cycles per load.
        PicturesCase{"Counters",
                     false,
                     true,
                     {"sweep.png", "sweep_miss.png"},
                     "'link_hop on a test'",
                     "'Time per load (ns)'",
                     "512 31250 NaN",
                     {}},
        PicturesCase{"Board",
                     true,
                     false,
                     {"sweep.png"},
                     board_title,
                     "'Cycles per load'",
                     "512 3 NaN",
                     {"sweep: no miss-ratio picture: no point has a measured L1 miss ratio or L2 miss ratio (not "
                      "implemented here)"}},
        PicturesCase{"BoardWithRatios",
                     true,
                     true,
                     {"sweep.png", "sweep_miss.png"},
                     board_title,
                     "'Cycles per load'",
                     "512 3 NaN",
                     {}}),
    row_name<PicturesCase>);

// With the model on the board: the cycles per load, and the model's two
// pictures (its refills per load beside the cycles, its miss ratios); the
// counted miss ratios, not implemented there, still have none.
TEST(SweepPictures, TheModelsBesideTheBoards)
{
    std::vector<FigureSummary> summary = summary_of(false);
    for (long long records : {8, 16}) {
        const char *labels[][2] = {{"CPU cycles", "400000"},
                                   {"L1 D-cache misses", "4000"},
                                   {"L2 cache read misses", "100"},
                                   {"L1 D-cache miss ratio", "0.5"},
                                   {"L2 cache miss ratio", "0.025"}};
        for (const auto &label : labels) {
            FigureSummary figure = {};
            figure.program = "link_hop";
            figure.arguments = std::to_string(records);
            figure.label = label[0];
            figure.provenance = PROVENANCE_MODELLED;
            figure.share = -1;
            figure.repeats = figure.runs = 1;
            figure.median_text = figure.min_text = figure.max_text = label[1];
            summary.push_back(figure);
        }
    }
    const SweepProgram *link_hop = runner_find_sweep_program("link_hop");
    ASSERT_NE(link_hop, nullptr);
    SweepSeries series = {"link_hop", runner_sweep_points(*link_hop, {8, 16}, summary)};
    std::string dir = fresh_dir("sweep-pictures"), error;
    std::vector<std::string> drawn, notes;
    ASSERT_EQ(runner_draw_sweep(series, runner_board_plot, "title", dir, drawn, notes, error), SWEEP_DRAWN) << error;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"sweep.png", "sweep_model.png", "sweep_model_miss.png"}));
    expect_png_of_size(dir + "/sweep_model.png", runner_plot_width, runner_plot_height);
    EXPECT_EQ(notes,
              std::vector<std::string>{"sweep: no miss-ratio picture: no point has a measured L1 miss ratio or L2 "
                                       "miss ratio (not implemented here)"});
    // The model's picture draws the cycles and both refills; it is not
    // drawn from counted refills that do not exist.
    EXPECT_EQ(runner_plot_nothing_to_draw({series}, runner_model_plot), "");
    EXPECT_EQ(runner_plot_nothing_to_draw({series}, runner_model_miss_plot), "");
    // Its curves: the model's own cycles per load (400000 over 8000 loads)
    // and refills, and the board's cycles, each in a colour of its own,
    // named by their quantity alone, as the title names the one sweep.
    std::string script = recorded_script({series}, runner_model_plot);
    for (const char *curve : {"'modelled cycles per load'",
                              "'modelled L1 refills per load'",
                              "'modelled L2 refills per load'",
                              "'cycles per load'"})
        EXPECT_NE(script.find(std::string(" title ") + curve), std::string::npos) << curve << "\n" << script;
    EXPECT_NE(script.find("\n512 50 NaN 0.5 NaN 0.0125 NaN 3 NaN\n"), std::string::npos) << script;
    std::vector<std::string> colours = curve_colours_of(script);
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end()) << script;
    fs::remove_all(dir);
}

// Nothing measured: no picture, a line each, and no PNG.
TEST(SweepPictures, NoneWithoutMeasurements)
{
    SweepSeries series = known_sweep("link_hop", 1, false);
    for (SweepPoint &point : series.points) point.values[SWEEP_TIME_PER_LOAD] = {NAN, PROVENANCE_NO_VALUE};
    series.points[0].values[SWEEP_TIME_PER_LOAD] = {NAN, -1};
    std::string dir = fresh_dir("sweep-pictures"), error;
    std::vector<std::string> drawn, notes;
    ASSERT_EQ(runner_draw_sweep(series, runner_time_plot, "title", dir, drawn, notes, error), SWEEP_DRAWN) << error;
    EXPECT_EQ(drawn, std::vector<std::string>{});
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "sweep: no time-per-load picture: no point has a measured time per load (no value, no such figure)",
                  "sweep: no miss-ratio picture: no point has a measured L1 miss ratio or L2 miss ratio (not "
                  "counted)"}));
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
    fs::remove_all(dir);
}

// ---- a results folder's sweep ----

const char sweep_json[] = R"({
  "metadata": {"where": "board"},
  "sweep": {"program": "link_hop", "points": [
    {"argument": 32, "size_bytes": 2048, "time_per_load_ns": 0.62, "time_per_load_ns_provenance": "whole",
     "cycles_per_load": null, "cycles_per_load_provenance": "not_counted",
     "l1_miss_ratio": null, "l1_miss_ratio_provenance": "not_counted",
     "l2_miss_ratio": null, "l2_miss_ratio_provenance": "absent", "share": null},
    {"argument": 65536, "size_bytes": 4194304, "time_per_load_ns": 95.5, "time_per_load_ns_provenance": "whole",
     "cycles_per_load": 143, "cycles_per_load_provenance": "shared",
     "l1_miss_ratio": 0.97, "l1_miss_ratio_provenance": "whole",
     "l2_miss_ratio": null, "l2_miss_ratio_provenance": "no_value", "share": 0.5}]}
})";

TEST(SeriesFromJson, ReadsEveryPoint)
{
    SweepSeries series;
    std::string error;
    ASSERT_TRUE(runner_series_from_json(nlohmann::ordered_json::parse(sweep_json), "runs/a", series, error)) << error;
    EXPECT_EQ(series.name, "runs/a");
    ASSERT_EQ(series.points.size(), 2u);
    const SweepPoint &small = series.points[0], &large = series.points[1];
    EXPECT_EQ(small.argument, 32);
    EXPECT_EQ(small.size_bytes, 2048);
    EXPECT_EQ(small.share, -1);
    EXPECT_EQ(large.argument, 65536);
    EXPECT_EQ(large.size_bytes, 4194304);
    EXPECT_EQ(large.share, 0.5);
    // Per quantity, the small point's and the large one's: value and provenance.
    const struct {
        SweepQuantity quantity;
        double small, large;
        int small_provenance, large_provenance;
    } expected[] = {
        {SWEEP_TIME_PER_LOAD, 0.62, 95.5, PROVENANCE_WHOLE, PROVENANCE_WHOLE},
        {SWEEP_CYCLES_PER_LOAD, NAN, 143, PROVENANCE_NOT_COUNTED, PROVENANCE_SHARED},
        {SWEEP_L1_MISS_RATIO, NAN, 0.97, PROVENANCE_NOT_COUNTED, PROVENANCE_WHOLE},
        {SWEEP_L2_MISS_RATIO, NAN, NAN, -1, PROVENANCE_NO_VALUE},
    };
    for (const auto &quantity : expected) {
        const SweepValue &a = small.values[quantity.quantity], &b = large.values[quantity.quantity];
        const char *name = runner_sweep_quantity_name(quantity.quantity);
        EXPECT_EQ(a.provenance, quantity.small_provenance) << name;
        EXPECT_EQ(b.provenance, quantity.large_provenance) << name;
        EXPECT_TRUE(std::isnan(quantity.small) ? std::isnan(a.value) : a.value == quantity.small) << name;
        EXPECT_TRUE(std::isnan(quantity.large) ? std::isnan(b.value) : b.value == quantity.large) << name;
    }
}

struct BadSweep {
    const char *name;
    std::string json;
    std::string error;
};

class SeriesFromBadJson : public testing::TestWithParam<BadSweep> {};

TEST_P(SeriesFromBadJson, SaysWhatIsWrong)
{
    SweepSeries series;
    std::string error;
    EXPECT_FALSE(runner_series_from_json(nlohmann::ordered_json::parse(GetParam().json), "a", series, error));
    EXPECT_EQ(error, GetParam().error);
}

// A good point's keys, which the cases below spoil one at a time.
std::string good()
{
    return R"("argument": 1, "size_bytes": 64, "share": null, "time_per_load_ns": 1,
        "time_per_load_ns_provenance": "whole", "cycles_per_load": 3, "cycles_per_load_provenance": "whole",
        "l1_miss_ratio": null, "l1_miss_ratio_provenance": "not_implemented", "l2_miss_ratio": null,
        "l2_miss_ratio_provenance": "no_value")";
}

std::string points_of(const std::string &first, const std::string &second)
{
    return R"({"sweep": {"points": [{)" + first + "}, {" + second + "}]}}";
}

// The good point with one key's value replaced, or the key left out.
std::string with(const char *key, const char *value)
{
    std::string point = good(), quoted = std::string("\"") + key + "\": ";
    size_t at = point.find(quoted) + quoted.size();
    return point.replace(at, point.find_first_of(",", at) - at, value);
}

std::string without(const char *key)
{
    std::string point = good();
    size_t at = point.find(std::string("\"") + key + "\": ");
    return point.erase(at, point.find(',', at) + 1 - at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesFromBadJson,
    testing::Values(
        BadSweep{"NoSweep", R"({"summary": []})", "no sweep in the results"},
        BadSweep{"NotAnObject", R"([1, 2])", "no sweep in the results"},
        BadSweep{"NoPoints", R"({"sweep": {"program": "link_hop"}})", "the sweep has no list of points"},
        BadSweep{"NoSize", points_of(good(), without("size_bytes")), "sweep point 2: \"size_bytes\" is missing"},
        BadSweep{"ArgumentNotInteger",
                 points_of(with("argument", "1.5"), good()),
                 "sweep point 1: \"argument\" is not an integer"},
        BadSweep{"TimeText",
                 points_of(good(), with("time_per_load_ns", "\"1\"")),
                 "sweep point 2: \"time_per_load_ns\" is not a number"},
        // A sweep of a runner from before the provenances.
        BadSweep{"NoProvenance",
                 points_of(without("cycles_per_load_provenance"), good()),
                 "sweep point 1: \"cycles_per_load_provenance\" is missing"},
        BadSweep{"UnknownProvenance",
                 points_of(good(), with("l1_miss_ratio_provenance", "\"counted\"")),
                 "sweep point 2: \"l1_miss_ratio_provenance\" is no provenance: \"counted\""},
        BadSweep{"ValueOfNoMeasurement",
                 points_of(good(), with("l1_miss_ratio", "0.5")),
                 "sweep point 2: \"l1_miss_ratio\" has a value but is not implemented here"},
        BadSweep{"ShareText", points_of(good(), with("share", "\"all\"")), "sweep point 2: \"share\" is not a number"}),
    row_name<BadSweep>);

}  // namespace
