// Tests of the sweep plots: gnuplot's PNGs are of the stated size, a plot
// draws every series it is given, texts from outside cannot become gnuplot
// commands, a plot that cannot be made says why and leaves no file, and a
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

#include "runner_sweep_plot.h"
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
// the points counted if counted is true, the miss ratios rising past the L1
// and the L2.
SweepSeries known_sweep(const std::string &name, double speed, bool counted)
{
    SweepSeries series{name, {}};
    for (long long nodes = 32; nodes <= 512 * 1024; nodes *= 4) {
        double bytes = nodes * 64.0;
        double l1 = bytes <= 32 * 1024 ? 0.01 : 0.9, l2 = bytes <= 1024 * 1024 ? 0.02 : 0.8;
        double time = (1 + 20 * l1 + 80 * l1 * l2) / speed;
        series.points.push_back(
            {nodes, bytes, time, counted, counted ? time * 1.5 : NAN, counted ? l1 : NAN, counted ? l2 : NAN});
    }
    return series;
}

TEST(TimePerLoad, MakesAPngOfTheStatedSize)
{
    std::string dir = fresh_dir("sweep-plot"), png = dir + "/time.png";
    std::string error;
    ASSERT_TRUE(runner_plot_time_per_load({known_sweep("runs/a", 1, false)}, "link_hop: time per load", png, error))
        << error;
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
        ASSERT_TRUE(runner_plot_time_per_load(plot.series, "link_hop", plot.path, error)) << error;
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
    board.points[1].l2_miss_ratio = NAN;
    ASSERT_TRUE(
        runner_plot_miss_ratios({board, known_sweep("stand-in", 1, false)}, "link_hop: miss ratios", png, error))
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
    bool made = refusal.miss_ratios ? runner_plot_miss_ratios(refusal.series, "title", png, error)
                                    : runner_plot_time_per_load(refusal.series, "title", png, error);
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
                            "no point of the sweep counted"},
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
        if (!runner_plot_time_per_load(series, text, stem + ".time.png", error) ||
            !runner_plot_miss_ratios(series, text, stem + ".ratios.png", error)) {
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
        ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    }
    ChildRun run = run_in_child([&] {
        setenv("PATH", bin.c_str(), 1);
        std::string error;
        SweepSeries series = known_sweep("a", 1, true);
        while (series.points.size() < 10000) series.points.push_back(series.points.back());
        bool made = runner_plot_time_per_load({series}, "title", dir + "/p.png", error);
        printf("%s", error.c_str());
        exit(made ? 0 : 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, strlen(failure.error)), failure.error) << run.out;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
    fs::remove_all(dir);
    fs::remove_all(bin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GnuplotFails,
    testing::Values(GnuplotFailure{"Missing", "", "cannot run gnuplot: No such file or directory"},
                    // gnuplot's own shape: the command, a caret, then the message.
                    GnuplotFailure{"ExitStatus",
                                   "echo 'gnuplot> plot $sweep0' >&2\necho '              ^' >&2\n"
                                   "echo '         line 0:    no such thing' >&2\necho 'more' >&2\nexit 3\n",
                                   "gnuplot exited with status 3: line 0: no such thing"},
                    GnuplotFailure{"Silent", "exit 4\n", "gnuplot exited with status 4"},
                    GnuplotFailure{"Killed", "kill -9 $$\n", "gnuplot was killed by signal 9"},
                    GnuplotFailure{"DrawsNothing", "while read -r line; do :; done\n", "gnuplot wrote no PNG to "}),
    row_name<GnuplotFailure>);

// A failed plot leaves an older PNG at its path as it was.
TEST(TimePerLoad, FailureSparesAnOlderPng)
{
    std::string bin = fresh_dir("sweep-plot-bin"), dir = fresh_dir("sweep-plot"), png = dir + "/p.png", error;
    ASSERT_TRUE(runner_plot_time_per_load({known_sweep("a", 1, false)}, "older", png, error)) << error;
    std::string older = read_file(png);
    ChildRun run = run_in_child([&] {
        setenv("PATH", bin.c_str(), 1);
        std::string child_error;
        exit(runner_plot_time_per_load({known_sweep("b", 2, false)}, "newer", png, child_error) ? 0 : 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(png), older);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"p.png"});
    fs::remove_all(dir);
    fs::remove_all(bin);
}

// ---- a results folder's sweep ----

const char sweep_json[] = R"({
  "metadata": {"where": "board"},
  "sweep": {"program": "link_hop", "points": [
    {"argument": 32, "size_bytes": 2048, "time_per_load_ns": 0.62, "counted": false,
     "cycles_per_load": null, "l1_miss_ratio": null, "l2_miss_ratio": null},
    {"argument": 65536, "size_bytes": 4194304, "time_per_load_ns": 95.5, "counted": true,
     "cycles_per_load": 143, "l1_miss_ratio": 0.97, "l2_miss_ratio": null}]}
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
    EXPECT_EQ(small.time_per_load_ns, 0.62);
    EXPECT_FALSE(small.counted);
    EXPECT_TRUE(std::isnan(small.cycles_per_load) && std::isnan(small.l1_miss_ratio) &&
                std::isnan(small.l2_miss_ratio));
    EXPECT_EQ(large.argument, 65536);
    EXPECT_EQ(large.size_bytes, 4194304);
    EXPECT_EQ(large.time_per_load_ns, 95.5);
    EXPECT_TRUE(large.counted);
    EXPECT_EQ(large.cycles_per_load, 143);
    EXPECT_EQ(large.l1_miss_ratio, 0.97);
    EXPECT_TRUE(std::isnan(large.l2_miss_ratio));
}

struct BadSweep {
    const char *name;
    const char *json;
    const char *error;
};

class SeriesFromBadJson : public testing::TestWithParam<BadSweep> {};

TEST_P(SeriesFromBadJson, SaysWhatIsWrong)
{
    SweepSeries series;
    std::string error;
    EXPECT_FALSE(runner_series_from_json(nlohmann::ordered_json::parse(GetParam().json), "a", series, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesFromBadJson,
    testing::Values(
        BadSweep{"NoSweep", R"({"summary": []})", "no sweep in the results"},
        BadSweep{"NotAnObject", R"([1, 2])", "no sweep in the results"},
        BadSweep{"NoPoints", R"({"sweep": {"program": "link_hop"}})", "the sweep has no list of points"},
        BadSweep{"NoSize",
                 R"({"sweep": {"points": [{"argument": 1, "size_bytes": 64, "time_per_load_ns": 1, "counted": false},
                                           {"argument": 2, "time_per_load_ns": 1, "counted": false}]}})",
                 "sweep point 2: \"size_bytes\" is missing"},
        BadSweep{"ArgumentNotInteger",
                 R"({"sweep": {"points": [{"argument": 1.5, "size_bytes": 64, "time_per_load_ns": 1,
                                           "counted": false}]}})",
                 "sweep point 1: \"argument\" is not an integer"},
        BadSweep{"CountedNotBoolean",
                 R"({"sweep": {"points": [{"argument": 1, "size_bytes": 64, "time_per_load_ns": 1,
                                           "counted": 1}]}})",
                 "sweep point 1: \"counted\" is not true or false"},
        BadSweep{"NullTime",
                 R"({"sweep": {"points": [{"argument": 1, "size_bytes": 64, "time_per_load_ns": null,
                                           "counted": false}]}})",
                 "sweep point 1: \"time_per_load_ns\" is not a number"},
        BadSweep{"CountedRatioText",
                 R"({"sweep": {"points": [{"argument": 1, "size_bytes": 64, "time_per_load_ns": 1, "counted": true,
                                           "cycles_per_load": 3, "l1_miss_ratio": "0.5", "l2_miss_ratio": 0}]}})",
                 "sweep point 1: \"l1_miss_ratio\" is not a number"}),
    row_name<BadSweep>);

}  // namespace
