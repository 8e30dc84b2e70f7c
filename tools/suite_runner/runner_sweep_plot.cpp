// The sweep plots. Each plot is one gnuplot script, its data inline as
// datablocks, fed to gnuplot's standard input through a pipe; no shell runs.
// gnuplot draws into a temporary file beside the PNG, renamed over it once
// gnuplot succeeds, so that a failed plot leaves no half-written PNG and
// spares an older one.
#include "runner_sweep_plot.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_files.h"
#include "tool_process.h"

namespace {

struct QuantityText {
    const char *name;
    const char *words;
};

const QuantityText quantity_texts[runner_sweep_quantity_count] = {
    {"time_per_load_ns", "time per load"},
    {"cycles_per_load", "cycles per load"},
    {"l1_miss_ratio", "L1 miss ratio"},
    {"l2_miss_ratio", "L2 miss ratio"},
    {"modelled_cycles_per_load", "modelled cycles per load"},
    {"modelled_l1_refills_per_load", "modelled L1 refills per load"},
    {"modelled_l2_refills_per_load", "modelled L2 refills per load"},
    {"modelled_l1_miss_ratio", "modelled L1 miss ratio"},
    {"modelled_l2_miss_ratio", "modelled L2 miss ratio"},
};

// The Cortex-A72's sizes that shape a sweep's curve, drawn as dashed
// vertical lines: its 32 KiB L1 data cache; the reach of its 32-entry L1
// data TLB with 4 KiB pages; and its L2, 512 KiB to 4 MiB by the chip's
// choice, 1 MiB on a typical board.
struct SizeMark {
    double bytes;
    const char *label;
};
const SizeMark size_marks[] = {
    {32.0 * 1024, "L1D 32 KiB"},
    {128.0 * 1024, "L1 DTLB reach 128 KiB"},
    {1024.0 * 1024, "L2 1 MiB"},
};

// At most this many labelled tics on the size axis, so that labels such
// as "512 KiB" stay apart at the plot's width.
const int most_size_tics = 10;

const char *const mark_colour = "gray40";

// The colours of the curves, one each in the order drawn: the Okabe-Ito
// palette's, which stay apart for the colour-blind and in greyscale print
// (its yellow, too pale on white, left out), then black.
const char *const curve_colours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
const int curve_colour_count = sizeof curve_colours / sizeof curve_colours[0];

// A logarithmic axis's tics stand at mantissa * 10^exponent for the
// mantissas of one of these steps, coarsest first; the last counts its
// mantissas in tenths, 10 to 99 at one exponent lower.
struct TicStep {
    std::vector<int> mantissas;
};
const TicStep tic_steps[] = {{{1}}, {{1, 2, 5}}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {{}}};
const int fewest_tics = 4, most_tics = 12;

// The exact decimal of mantissa * 10^exponent: plain from 1e-4 to below
// 1e6, else as "2.5e+06" (gnuplot's own way), with no trailing zeros.
std::string plot_tic_label(long long mantissa, int exponent)
{
    while (mantissa % 10 == 0 && mantissa != 0) {
        mantissa /= 10;
        exponent++;
    }
    std::string digits = std::to_string(mantissa);
    int magnitude = exponent + static_cast<int>(digits.size()) - 1;  // of the leading digit
    if (magnitude < -4 || magnitude >= 6) {
        std::string power = std::to_string(magnitude < 0 ? -magnitude : magnitude);
        if (power.size() < 2) power = "0" + power;
        std::string rest = digits.substr(1);
        return digits.substr(0, 1) + (rest.empty() ? "" : "." + rest) + "e" + (magnitude < 0 ? "-" : "+") + power;
    }
    if (exponent >= 0) return digits + std::string(exponent, '0');
    int whole = static_cast<int>(digits.size()) + exponent;  // digits before the point
    if (whole > 0) return digits.substr(0, whole) + "." + digits.substr(whole);
    return "0." + std::string(-whole, '0') + digits;
}

double plot_tic_value(long long mantissa, int exponent)
{
    return exponent >= 0 ? mantissa * std::pow(10.0, exponent) : mantissa / std::pow(10.0, -exponent);
}

// The tics of one step over the range: every candidate from the last at or
// below smallest to the first at or above largest.
std::vector<PlotTic> plot_step_tics(const TicStep &step, double smallest, double largest)
{
    bool tenths = step.mantissas.empty();
    std::vector<int> mantissas = step.mantissas;
    if (tenths)
        for (int m = 10; m <= 99; m++) mantissas.push_back(m);
    int low = static_cast<int>(std::floor(std::log10(smallest))) - 1;
    int high = static_cast<int>(std::floor(std::log10(largest))) + 1;
    std::vector<PlotTic> candidates;
    for (int exponent = low; exponent <= high; exponent++)
        for (int m : mantissas) {
            int e = tenths ? exponent - 1 : exponent;
            candidates.push_back({plot_tic_value(m, e), plot_tic_label(m, e)});
        }
    // A relative slack, so that a value a rounding off a tic counts as on it.
    const double slack = 1e-9;
    size_t first = 0, last = candidates.size() - 1;
    for (size_t i = 0; i < candidates.size(); i++)
        if (candidates[i].value <= smallest * (1 + slack)) first = i;
    for (size_t i = candidates.size(); i-- > 0;)
        if (candidates[i].value >= largest * (1 - slack)) last = i;
    return std::vector<PlotTic>(candidates.begin() + first, candidates.begin() + last + 1);
}

// A gnuplot string literal that can only ever be a string: in single quotes
// gnuplot expands no backquotes or macros, a quote is written doubled, and a
// control character (a newline would end the command) is dropped.
std::string plot_gnuplot_string(const std::string &text)
{
    std::string literal = "'";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

bool plot_has_control_character(const std::string &text)
{
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// The shortest text that reads back as the same double, whatever the
// process's locale; gnuplot reads NaN as a missing value.
std::string plot_number(double value)
{
    if (std::isnan(value)) return "NaN";
    // The shortest text of a double takes at most 24 characters.
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return end.ec == std::errc() ? std::string(text, end.ptr) : "NaN";
}

// "512 B", "4 KiB", "1 MiB", "2 GiB": the size 2^exponent in its unit.
std::string plot_size_label(int exponent)
{
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = exponent / 10;
    if (unit > 4) unit = 4;
    return std::to_string(1LL << (exponent - 10 * unit)) + " " + units[unit];
}

// The terminal, the title and the size axis common to both plots. The axis
// spans every point and every mark, from the power of 2 below the smallest
// to the one above the largest, so that no point sits on the border.
std::string plot_axis_commands(const std::vector<SweepSeries> &series, const std::string &title_expression,
                               const std::string &output_path)
{
    double smallest = size_marks[0].bytes, largest = size_marks[0].bytes;
    for (const SizeMark &mark : size_marks) {
        smallest = std::fmin(smallest, mark.bytes);
        largest = std::fmax(largest, mark.bytes);
    }
    for (const SweepSeries &one : series)
        for (const SweepPoint &point : one.points) {
            smallest = std::fmin(smallest, point.size_bytes);
            largest = std::fmax(largest, point.size_bytes);
        }
    int low = static_cast<int>(std::ceil(std::log2(smallest))) - 1;
    int high = static_cast<int>(std::floor(std::log2(largest))) + 1;
    if (low < 0) low = 0;
    if (high > 62) high = 62;

    std::string script;
    script += "set terminal pngcairo noenhanced size " + std::to_string(runner_plot_width) + "," +
              std::to_string(runner_plot_height) + " font 'sans,10'\n";
    script += "set output " + plot_gnuplot_string(output_path) + "\n";
    script += "set title " + title_expression + "\n";
    script += "set xlabel 'Working set size'\n";
    script += "set logscale x 2\n";
    script += "set xrange [" + plot_number(std::ldexp(1.0, low)) + ":" + plot_number(std::ldexp(1.0, high)) + "]\n";
    int step = 1 + (high - low) / most_size_tics;
    std::string tics;
    for (int exponent = low; exponent <= high; exponent += step)
        tics += (tics.empty() ? "" : ", ") + plot_gnuplot_string(plot_size_label(exponent)) + " " +
                plot_number(std::ldexp(1.0, exponent));
    script += "set xtics (" + tics + ")\n";
    script += "set grid\n";
    script += "set key outside bottom center horizontal\n";
    // The marks' labels stand on a box of the background, so that a curve
    // crossing one does not hide the gap between its words.
    script += "set style textbox opaque noborder\n";
    for (const SizeMark &mark : size_marks) {
        script += "set arrow from " + plot_number(mark.bytes) + ", graph 0 to " + plot_number(mark.bytes) +
                  ", graph 1 nohead dashtype 2 linecolor rgb '" + mark_colour + "'\n";
        script += "set label " + plot_gnuplot_string(mark.label) + " at " + plot_number(mark.bytes) +
                  ", graph 0.98 right rotate by 90 offset -1.5,0 textcolor rgb '" + mark_colour + "' front boxed\n";
    }
    return script;
}

// The series' checks common to both plots: something to draw, and sizes a
// logarithmic axis can hold.
bool plot_series_plottable(const std::vector<SweepSeries> &series, const std::string &png_path, std::string &error)
{
    if (png_path.empty() || plot_has_control_character(png_path)) {
        error = "the PNG's path is empty or holds a control character";
        return false;
    }
    if (series.empty()) {
        error = "no sweep to plot";
        return false;
    }
    for (const SweepSeries &one : series) {
        if (one.points.empty()) {
            error = "the sweep " + one.name + " has no points";
            return false;
        }
        for (const SweepPoint &point : one.points)
            if (!(point.size_bytes > 0) || !std::isfinite(point.size_bytes)) {
                error = "the sweep " + one.name + " has a size of " + plot_number(point.size_bytes) +
                        " bytes, which a logarithmic axis cannot show";
                return false;
            }
    }
    return true;
}

// gnuplot's first line that tells something: it echoes the failing command
// and a caret under it before the message proper ("line 0: ..."), so those
// and blank lines are skipped, and the runs of spaces it pads with are cut.
std::string plot_first_message_line(const std::string &messages)
{
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        std::string line = messages.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 8, "gnuplot>") == 0 || line.find_first_not_of(" \t^\r") == std::string::npos) continue;
        std::string tidy;
        for (char c : line) {
            bool space = c == ' ' || c == '\t' || c == '\r';
            if (space && (tidy.empty() || tidy.back() == ' ')) continue;
            tidy += space ? ' ' : c;
        }
        if (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
        return tidy;
    }
    return "";
}

// Runs gnuplot on the script and waits for it; its standard output, where
// nothing is expected, goes to /dev/null. A failed exec is told apart from
// a gnuplot that failed, whose first message is told, and no_gnuplot says
// whether the exec found none on PATH.
bool plot_run_gnuplot(const std::string &script, std::string &error, bool &no_gnuplot)
{
    ToolCommand command;
    command.argv = {"gnuplot"};
    command.search_path = true;
    command.stdout_path = "/dev/null";
    ToolFedRun run = tool_run_fed(command, script);
    if (run.failed_to) {
        error = std::string("cannot ") + run.failed_to + " gnuplot: " + strerror(run.failed_errno);
        return false;
    }
    const ToolEnd &end = run.end;
    if (end.seen && end.failed != TOOL_STEP_NONE) {
        no_gnuplot = end.failed == TOOL_STEP_EXEC && end.failed_errno == ENOENT;
        error =
            std::string("cannot run gnuplot: ") + strerror(end.failed_errno) + " (Debian's gnuplot-nox provides it)";
        return false;
    }
    if (!end.seen || end.signalled || end.code != 0) {
        if (!end.seen)
            error = "gnuplot's end was not seen";
        else if (end.signalled)
            error = "gnuplot was killed by signal " + std::to_string(end.code);
        else
            error = "gnuplot exited with status " + std::to_string(end.code);
        std::string message = plot_first_message_line(run.messages);
        if (!message.empty()) error += ": " + message;
        return false;
    }
    if (run.write_errno != 0) {
        error = std::string("gnuplot did not read its whole script: ") + strerror(run.write_errno);
        return false;
    }
    return true;
}

// Draws the axes and then the rest of the script (the data and the plot
// command) into a temporary file beside png_path, which replaces png_path
// when gnuplot succeeds.
bool plot_draw_png(const std::vector<SweepSeries> &series, const std::string &title_expression, const std::string &rest,
                   const std::string &png_path, std::string &error, bool &no_gnuplot)
{
    std::string drawing = png_path + ".XXXXXX";
    int fd = mkstemp(&drawing[0]);
    if (fd < 0) {
        error = "cannot write beside " + png_path + ": " + strerror(errno);
        return false;
    }
    // mkstemp's file is private to its owner; the PNG gets the permissions
    // any new file of this process would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);

    std::string script = plot_axis_commands(series, title_expression, drawing) + rest;
    struct stat drawn;
    bool done = plot_run_gnuplot(script, error, no_gnuplot);
    if (done && (stat(drawing.c_str(), &drawn) != 0 || drawn.st_size == 0)) {
        error = "gnuplot wrote no PNG to " + drawing;
        done = false;
    }
    if (done && rename(drawing.c_str(), png_path.c_str()) != 0) {
        error = "cannot write " + png_path + ": " + strerror(errno);
        done = false;
    }
    if (!done) unlink(drawing.c_str());
    return done;
}

// A datablock named $name of the rows given, one per line.
std::string plot_datablock(const std::string &name, const std::vector<std::string> &rows)
{
    std::string block = "$" + name + " << EOD\n";
    for (const std::string &row : rows) block += row + "\n";
    return block + "EOD\n";
}

// Whether any point of the series has a measurement of the quantity.
bool plot_has_measurement(const SweepSeries &one, SweepQuantity quantity)
{
    for (const SweepPoint &point : one.points)
        if (runner_sweep_measured(point.values[quantity])) return true;
    return false;
}

}  // namespace

std::vector<PlotTic> runner_plot_log_tics(double smallest, double largest)
{
    // One value alone gets an axis a tenth either side of it.
    if (!(largest > smallest)) {
        smallest /= 1.1;
        largest *= 1.1;
    }
    std::vector<PlotTic> tics;
    for (const TicStep &step : tic_steps) {
        tics = plot_step_tics(step, smallest, largest);
        if (static_cast<int>(tics.size()) >= fewest_tics) break;
    }
    // Too many (decades over a wide range, tenths over a few digits): every
    // stride-th, from the first, and the last kept so that the axis still
    // spans the data.
    int count = static_cast<int>(tics.size());
    if (count <= most_tics) return tics;
    int stride = (count - 1 + most_tics - 2) / (most_tics - 1);
    std::vector<PlotTic> thinned;
    for (int i = 0; i < count; i += stride) thinned.push_back(tics[i]);
    if ((count - 1) % stride != 0) thinned.push_back(tics[count - 1]);
    return thinned;
}

bool runner_sweep_few_reads(const SweepValue &value)
{
    return value.divisor >= 0 && value.divisor < runner_few_reads;
}

const char *runner_sweep_quantity_name(SweepQuantity quantity)
{
    return quantity_texts[quantity].name;
}

const char *runner_sweep_quantity_words(SweepQuantity quantity)
{
    return quantity_texts[quantity].words;
}

const char *runner_sweep_provenance_name(int provenance)
{
    return provenance < 0 ? "absent" : runner_provenance_name(static_cast<Provenance>(provenance));
}

const char *runner_sweep_provenance_words(int provenance)
{
    return provenance < 0 ? "no such figure" : runner_provenance_words(static_cast<Provenance>(provenance));
}

bool runner_sweep_modelled_quantity(SweepQuantity quantity)
{
    return quantity >= SWEEP_MODELLED_CYCLES_PER_LOAD;
}

bool runner_sweep_modelled_value(const SweepValue &value)
{
    return value.provenance >= 0 && runner_is_modelled(static_cast<Provenance>(value.provenance));
}

bool runner_sweep_measured(const SweepValue &value)
{
    return value.provenance >= 0 && runner_has_value(static_cast<Provenance>(value.provenance)) &&
           !std::isnan(value.value);
}

// Logarithmic per load: the L1's, the L2's and memory's lie a hundredfold
// apart. The board's cycles are its instructions: QEMU gives every
// instruction one cycle and models no cache.
const SweepPlot runner_time_plot = {"time-per-load", "Time per load (ns)", nullptr, true, 1, {SWEEP_TIME_PER_LOAD}};
// QEMU's virt board may be a virtual machine on a real core, whose clock is
// the core's, or an emulated one, whose clock QEMU makes up (with -icount,
// from the instructions): the check cannot tell which, so the time is
// drawn as it is, marked.
const SweepPlot runner_virt_time_plot = {"time-per-load",
                                         "Time per load (ns)",
                                         "QEMU's virt board, emulated or virtual: its clock may be QEMU's, not a "
                                         "Cortex-A72's timing",
                                         true,
                                         1,
                                         {SWEEP_TIME_PER_LOAD}};
const SweepPlot runner_board_plot = {"cycles-per-load",
                                     "Cycles per load",
                                     "emulated board: one cycle per instruction, not a Cortex-A72's timing",
                                     true,
                                     1,
                                     {SWEEP_CYCLES_PER_LOAD}};
const SweepPlot runner_miss_plot = {
    "miss-ratio", "Miss ratio", nullptr, false, 2, {SWEEP_L1_MISS_RATIO, SWEEP_L2_MISS_RATIO}};
const SweepPlot runner_model_miss_plot = {"modelled-miss-ratio",
                                          "Miss ratio",
                                          "modelled: the Cortex-A72 model's miss ratios",
                                          false,
                                          2,
                                          {SWEEP_MODELLED_L1_MISS_RATIO, SWEEP_MODELLED_L2_MISS_RATIO}};
// Logarithmic: a warm cache refills about once a pass, a cold one once a
// load, and the cycles lie above both. The model's cycles are its estimate
// of a Cortex-A72's; the board's, beside them, its instructions.
const SweepPlot runner_model_plot = {"modelled-refills",
                                     "Per load",
                                     "modelled: the Cortex-A72 model's cycles and refills, beside the board's "
                                     "cycles (one per instruction)",
                                     true,
                                     4,
                                     {SWEEP_MODELLED_CYCLES_PER_LOAD,
                                      SWEEP_MODELLED_L1_REFILLS_PER_LOAD,
                                      SWEEP_MODELLED_L2_REFILLS_PER_LOAD,
                                      SWEEP_CYCLES_PER_LOAD}};

const SweepPlot &runner_per_load_plot(bool board)
{
    return board ? runner_board_plot : runner_time_plot;
}

std::string runner_plot_nothing_to_draw(const std::vector<SweepSeries> &series, const SweepPlot &plot)
{
    // The provenances the plot's quantities had instead, in their own
    // order, "no such figure" last.
    bool had[runner_provenance_count + 1] = {};
    std::string quantities;
    for (int q = 0; q < plot.count; q++) {
        SweepQuantity quantity = plot.quantities[q];
        quantities += std::string(q ? " or " : "") + runner_sweep_quantity_words(quantity);
        for (const SweepSeries &one : series) {
            if (plot_has_measurement(one, quantity)) return "";
            for (const SweepPoint &point : one.points) {
                int provenance = point.values[quantity].provenance;
                had[provenance < 0 ? runner_provenance_count : provenance] = true;
            }
        }
    }
    std::string why;
    for (int p = 0; p <= runner_provenance_count; p++)
        if (had[p])
            why += (why.empty() ? "" : ", ") +
                   std::string(runner_sweep_provenance_words(p == runner_provenance_count ? -1 : p));
    return "no point has a measured " + quantities + (why.empty() ? "" : " (" + why + ")");
}

bool runner_plot_sweep(const std::vector<SweepSeries> &series, const SweepPlot &plot, const std::string &title,
                       const std::string &png_path, std::string &error, bool *no_gnuplot)
{
    bool none_on_path = false;
    if (no_gnuplot) *no_gnuplot = false;
    if (!plot_series_plottable(series, png_path, error)) return false;
    // Per curve a colour, per quantity a point and dash type; a value that
    // is no measurement is NaN, which gnuplot leaves out. Each quantity has
    // two columns: its value on the curve, and a ratio of few reads, drawn
    // as a hollow mark of the curve's colour instead.
    static const char *const styles[] = {
        " pointtype 7", " pointtype 5 dashtype 2", " pointtype 9 dashtype 3", " pointtype 13 dashtype 4"};
    static const char *const hollow[] = {" pointtype 6", " pointtype 4", " pointtype 8", " pointtype 12"};
    std::string data, draw;
    double smallest = INFINITY, largest = -INFINITY;
    bool few_reads = false;
    int curves = 0;
    for (size_t n = 0; n < series.size(); n++) {
        std::vector<std::string> rows;
        for (const SweepPoint &point : series[n].points) {
            std::string row = plot_number(point.size_bytes);
            for (int q = 0; q < plot.count; q++) {
                const SweepValue &value = point.values[plot.quantities[q]];
                double drawn = runner_sweep_measured(value) ? value.value : NAN;
                bool few = runner_sweep_few_reads(value);
                row += " " + plot_number(few ? NAN : drawn) + " " + plot_number(few ? drawn : NAN);
                // A logarithmic axis shows only what lies above 0.
                if (!std::isnan(drawn) && (!plot.logarithmic || drawn > 0)) {
                    smallest = std::fmin(smallest, drawn);
                    largest = std::fmax(largest, drawn);
                }
            }
            rows.push_back(row);
        }
        std::string block = "$sweep" + std::to_string(n);
        bool used = false;
        for (int q = 0; q < plot.count; q++) {
            if (!plot_has_measurement(series[n], plot.quantities[q])) continue;
            // One sweep's curves are named by their quantity alone (the
            // title names the sweep): a key of long names does not fit
            // below the plot, and gnuplot then draws none.
            std::string name = series[n].name;
            if (plot.count > 1)
                name = series.size() == 1 ? runner_sweep_quantity_words(plot.quantities[q])
                                          : name + ": " + runner_sweep_quantity_words(plot.quantities[q]);
            std::string colour = std::string(" linecolor rgb '") + curve_colours[curves % curve_colour_count] + "'";
            std::string column = std::to_string(2 * q + 2), marks = std::to_string(2 * q + 3);
            draw += (draw.empty() ? "plot " : ", ") + block + " using 1:" + column + " with linespoints" + styles[q] +
                    colour + " title " + plot_gnuplot_string(name);
            bool any_few = false;
            for (const SweepPoint &point : series[n].points) {
                const SweepValue &value = point.values[plot.quantities[q]];
                any_few = any_few || (runner_sweep_measured(value) && runner_sweep_few_reads(value));
            }
            if (any_few) draw += ", " + block + " using 1:" + marks + " with points" + hollow[q] + colour + " notitle";
            few_reads = few_reads || any_few;
            used = true;
            curves++;
        }
        if (used) data += plot_datablock(block.substr(1), rows);
    }
    if (draw.empty()) {
        error = runner_plot_nothing_to_draw(series, plot);
        return false;
    }
    std::string script = "set ylabel " + plot_gnuplot_string(plot.ylabel) + "\n";
    if (plot.logarithmic) {
        script += "set logscale y 10\n";
        if (largest > 0) {
            std::vector<PlotTic> tics = runner_plot_log_tics(smallest, largest);
            std::string list;
            for (const PlotTic &tic : tics)
                list += (list.empty() ? "" : ", ") + plot_gnuplot_string(tic.label) + " " + plot_number(tic.value);
            script += "set yrange [" + plot_number(tics.front().value) + ":" + plot_number(tics.back().value) + "]\n";
            script += "set ytics (" + list + ")\nset mytics 1\n";
        }
    } else {
        script += "set yrange [0:1]\n";
    }
    // The key tells what a hollow mark is, once, as a mark of its own.
    if (few_reads)
        draw += ", keyentry with points pointtype 6 linecolor rgb '" + std::string(mark_colour) + "' title " +
                plot_gnuplot_string("hollow: a ratio of under " + plot_number(runner_few_reads) + " reads");
    // A note goes on a line of its own under the title, the newline
    // gnuplot's own "\n" between the two quoted texts.
    std::string title_expression = plot_gnuplot_string(title);
    if (plot.note) title_expression += " . \"\\n\" . " + plot_gnuplot_string(plot.note);
    bool done = plot_draw_png(series, title_expression, script + data + draw + "\n", png_path, error, none_on_path);
    if (no_gnuplot) *no_gnuplot = none_on_path;
    return done;
}

SweepDrawing runner_draw_sweep(const SweepSeries &series, const SweepPlot &per_load, const std::string &title,
                               const std::string &folder, std::vector<std::string> &drawn,
                               std::vector<std::string> &notes, std::string &error)
{
    const struct {
        const SweepPlot *plot;
        const char *file;
    } pictures[] = {{&per_load, "sweep.png"},
                    {&runner_miss_plot, "sweep_miss.png"},
                    {&runner_model_plot, "sweep_model.png"},
                    {&runner_model_miss_plot, "sweep_model_miss.png"}};
    // The model's picture only where the model counted.
    bool modelled = false;
    for (const SweepPoint &point : series.points)
        for (int q = 0; q < runner_sweep_quantity_count; q++)
            modelled = modelled || (runner_sweep_modelled_quantity(static_cast<SweepQuantity>(q)) &&
                                    runner_sweep_modelled_value(point.values[q]));
    for (const auto &picture : pictures) {
        if ((picture.plot == &runner_model_plot || picture.plot == &runner_model_miss_plot) && !modelled) continue;
        std::string nothing = runner_plot_nothing_to_draw({series}, *picture.plot);
        if (!nothing.empty()) {
            notes.push_back(std::string("sweep: no ") + picture.plot->name + " picture: " + nothing);
            continue;
        }
        std::string png = folder + "/" + picture.file;
        bool no_gnuplot = false;
        if (!runner_plot_sweep({series}, *picture.plot, title, png, error, &no_gnuplot)) {
            error = std::string("the ") + picture.plot->name + " picture: " + error;
            return no_gnuplot ? SWEEP_NO_GNUPLOT : SWEEP_DRAW_FAILED;
        }
        drawn.push_back(png);
    }
    return SWEEP_DRAWN;
}
