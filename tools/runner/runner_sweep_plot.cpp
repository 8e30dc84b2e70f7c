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

#include "tool_process.h"

namespace {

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
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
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
std::string plot_axis_commands(const std::vector<SweepSeries> &series, const std::string &title,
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
    script += "set title " + plot_gnuplot_string(title) + "\n";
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
    for (const SizeMark &mark : size_marks) {
        script += "set arrow from " + plot_number(mark.bytes) + ", graph 0 to " + plot_number(mark.bytes) +
                  ", graph 1 nohead dashtype 2 linecolor rgb '" + mark_colour + "'\n";
        script += "set label " + plot_gnuplot_string(mark.label) + " at " + plot_number(mark.bytes) +
                  ", graph 0.98 right rotate by 90 offset -1.5,0 textcolor rgb '" + mark_colour + "'\n";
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

std::string plot_read_all(FILE *file)
{
    std::string text;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// Writes the whole script to the pipe. SIGPIPE is ignored meanwhile, so that
// a gnuplot that ends early shows as its own failure rather than killing
// this process.
bool plot_write_script(int fd, const std::string &script, int &write_error)
{
    struct sigaction ignore, previous;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    size_t done = 0;
    write_error = 0;
    while (done < script.size()) {
        ssize_t n = write(fd, script.data() + done, script.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            write_error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return write_error == 0;
}

// Runs gnuplot on the script and waits for it. Its standard error goes to a
// temporary file, which cannot fill and stall it as a pipe could; its
// standard output, where nothing is expected, to /dev/null. A failed exec
// is told apart from a gnuplot that failed.
bool plot_run_gnuplot(const std::string &script, std::string &error)
{
    FILE *messages = tmpfile();
    int script_pipe[2];
    if (!messages || pipe2(script_pipe, O_CLOEXEC) != 0) {
        error = std::string("cannot prepare to run gnuplot: ") + strerror(errno);
        if (messages) fclose(messages);
        return false;
    }
    ToolCommand command;
    command.argv = {"gnuplot"};
    command.search_path = true;
    command.stdin_fd = script_pipe[0];
    command.stdout_path = "/dev/null";
    command.stderr_fd = fileno(messages);
    ToolChild child;
    std::string start_error;
    bool started = tool_start(command, child, start_error);
    int start_errno = errno;
    close(script_pipe[0]);
    if (!started) {
        error = std::string("cannot start gnuplot: ") + strerror(start_errno);
        close(script_pipe[1]);
        fclose(messages);
        return false;
    }
    int write_error;
    plot_write_script(script_pipe[1], script, write_error);
    close(script_pipe[1]);
    ToolEnd end = tool_wait(child);
    std::string message = plot_first_message_line(plot_read_all(messages));
    fclose(messages);

    if (end.seen && end.failed != TOOL_STEP_NONE) {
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
        if (!message.empty()) error += ": " + message;
        return false;
    }
    if (write_error != 0) {
        error = std::string("gnuplot did not read its whole script: ") + strerror(write_error);
        return false;
    }
    return true;
}

// Draws the axes and then the rest of the script (the data and the plot
// command) into a temporary file beside png_path, which replaces png_path
// when gnuplot succeeds.
bool plot_draw_png(const std::vector<SweepSeries> &series, const std::string &title, const std::string &rest,
                   const std::string &png_path, std::string &error)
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

    std::string script = plot_axis_commands(series, title, drawing) + rest;
    struct stat drawn;
    bool done = plot_run_gnuplot(script, error);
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

}  // namespace

bool runner_plot_time_per_load(const std::vector<SweepSeries> &series, const std::string &title,
                               const std::string &png_path, std::string &error)
{
    if (!plot_series_plottable(series, png_path, error)) return false;
    // Logarithmic: the times of the L1, the L2 and memory lie a hundredfold
    // apart. A point whose time could not be told (NaN) is left out.
    std::string script = "set ylabel 'Time per load (ns)'\nset logscale y 10\nset yrange [*:*]\n";
    std::string plot;
    for (size_t n = 0; n < series.size(); n++) {
        std::vector<std::string> rows;
        for (const SweepPoint &point : series[n].points)
            rows.push_back(plot_number(point.size_bytes) + " " + plot_number(point.time_per_load_ns));
        std::string block = "sweep" + std::to_string(n);
        script += plot_datablock(block, rows);
        plot += (plot.empty() ? "plot " : ", ") + ("$" + block) + " using 1:2 with linespoints pointtype 7 title " +
                plot_gnuplot_string(series[n].name);
    }
    return plot_draw_png(series, title, script + plot + "\n", png_path, error);
}

bool runner_plot_miss_ratios(const std::vector<SweepSeries> &series, const std::string &title,
                             const std::string &png_path, std::string &error)
{
    if (!plot_series_plottable(series, png_path, error)) return false;
    std::string script = "set ylabel 'Miss ratio'\nset yrange [0:1]\n";
    std::string plot;
    for (size_t n = 0; n < series.size(); n++) {
        std::vector<std::string> rows;
        for (const SweepPoint &point : series[n].points)
            if (point.counted)
                rows.push_back(plot_number(point.size_bytes) + " " + plot_number(point.l1_miss_ratio) + " " +
                               plot_number(point.l2_miss_ratio));
        if (rows.empty()) continue;
        std::string block = "sweep" + std::to_string(n), colour = " linecolor " + std::to_string(n + 1);
        script += plot_datablock(block, rows);
        plot += (plot.empty() ? "plot " : ", ") + ("$" + block) + " using 1:2 with linespoints pointtype 7" + colour +
                " title " + plot_gnuplot_string(series[n].name + ": L1 miss ratio");
        plot += ", $" + block + " using 1:3 with linespoints pointtype 5 dashtype 2" + colour + " title " +
                plot_gnuplot_string(series[n].name + ": L2 miss ratio");
    }
    if (plot.empty()) {
        error = "no point of the sweep counted";
        return false;
    }
    return plot_draw_png(series, title, script + plot + "\n", png_path, error);
}

namespace {

// A sweep point's key as a number: required, or (allow_null) null for NaN.
bool plot_point_number(const nlohmann::ordered_json &point, const char *key, bool allow_null, double &value,
                       std::string &error)
{
    auto found = point.find(key);
    if (found != point.end() && found->is_number()) {
        value = found->get<double>();
        return true;
    }
    if (found != point.end() && found->is_null() && allow_null) {
        value = NAN;
        return true;
    }
    error = std::string("\"") + key + "\" is " + (found == point.end() ? "missing" : "not a number");
    return false;
}

bool plot_point_from_json(const nlohmann::ordered_json &json, SweepPoint &point, std::string &error)
{
    if (!json.is_object()) {
        error = "not an object";
        return false;
    }
    auto argument = json.find("argument");
    auto counted = json.find("counted");
    if (argument == json.end() || !argument->is_number_integer()) {
        error = "\"argument\" is not an integer";
        return false;
    }
    if (counted == json.end() || !counted->is_boolean()) {
        error = "\"counted\" is not true or false";
        return false;
    }
    point.argument = argument->get<long long>();
    point.counted = counted->get<bool>();
    if (!plot_point_number(json, "size_bytes", false, point.size_bytes, error) ||
        !plot_point_number(json, "time_per_load_ns", false, point.time_per_load_ns, error))
        return false;
    point.cycles_per_load = point.l1_miss_ratio = point.l2_miss_ratio = NAN;
    if (!point.counted) return true;
    return plot_point_number(json, "cycles_per_load", true, point.cycles_per_load, error) &&
           plot_point_number(json, "l1_miss_ratio", true, point.l1_miss_ratio, error) &&
           plot_point_number(json, "l2_miss_ratio", true, point.l2_miss_ratio, error);
}

}  // namespace

bool runner_series_from_json(const nlohmann::ordered_json &results, const std::string &name, SweepSeries &series,
                             std::string &error)
{
    auto sweep = results.is_object() ? results.find("sweep") : results.end();
    if (sweep == results.end() || !sweep->is_object()) {
        error = "no sweep in the results";
        return false;
    }
    auto points = sweep->find("points");
    if (points == sweep->end() || !points->is_array()) {
        error = "the sweep has no list of points";
        return false;
    }
    series.name = name;
    series.points.clear();
    for (size_t n = 0; n < points->size(); n++) {
        SweepPoint point;
        if (!plot_point_from_json((*points)[n], point, error)) {
            error = "sweep point " + std::to_string(n + 1) + ": " + error;
            return false;
        }
        series.points.push_back(point);
    }
    return true;
}
