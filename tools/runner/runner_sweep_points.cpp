// The sweeps' programs and the arithmetic of their points.
#include "runner_sweep_points.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// link_hop chases a list of 64-byte records 2^28 times in all, in passes
// that each restart at the head; stride_scan walks 128-byte steps of a
// 1 GiB array, 128 passes. Both print the settings that give a point's
// size and its loads, which are read from the report, not assumed.
const SweepProgram sweep_programs[] = {
    {"link_hop", "Number of list elements", "Size of CacheLine", "Number of iterations", 64, 4, 33554431},
    {"stride_scan", "Number of steps", "Stride", "Number of iterations", 128, 4, 8388608},
};

// The summary of a figure of the point's runs, or null.
const FigureSummary *points_figure(const std::vector<FigureSummary> &summary, const std::string &program,
                                   const std::string &arguments, const char *label)
{
    for (const FigureSummary &s : summary)
        if (s.program == program && s.arguments == arguments && s.label == label) return &s;
    return nullptr;
}

// Its median; NaN if it is absent or no measurement.
double points_median(const std::vector<FigureSummary> &summary, const std::string &program,
                     const std::string &arguments, const char *label)
{
    const FigureSummary *s = points_figure(summary, program, arguments, label);
    return s && runner_is_measurement(s->provenance) ? strtod(s->median_text.c_str(), nullptr) : NAN;
}

// A ratio the program printed as -1.000 had nothing to divide by.
double points_ratio_or_nan(double ratio)
{
    return std::isnan(ratio) || ratio < 0 ? NAN : ratio;
}

std::string points_csv_number(double value, const char *format)
{
    if (std::isnan(value)) return "";
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

nlohmann::ordered_json points_json_number(double value)
{
    // NaN has no form in JSON, so it becomes an explicit null here.
    if (std::isnan(value)) return nullptr;
    return value;
}

}  // namespace

const SweepProgram *runner_find_sweep_program(const std::string &name)
{
    // The pointer leads into the static table, so it stays valid for the whole run and the caller
    // must not free it.
    for (const SweepProgram &program : sweep_programs)
        if (name == program.name) return &program;
    return nullptr;
}

std::vector<long long> runner_sweep_arguments(const SweepProgram &program, long long max_bytes)
{
    std::vector<long long> arguments;
    // With max_bytes 1024, link_hop gets 4, 8 and 16 (256, 512 and 1024 bytes); below 256 it gets
    // none. Its bound 33554431 is one short of 2^25, so its last argument is 2^24, while
    // stride_scan's bound 8388608 is itself a power of two and is included. Testing the bound
    // first also keeps the product small.
    for (long long n = program.first; n <= program.largest && n * program.unit_bytes <= max_bytes; n *= 2)
        arguments.push_back(n);
    return arguments;
}

std::vector<SweepPoint> runner_sweep_points(const SweepProgram &program, const std::vector<long long> &arguments,
                                            const std::vector<FigureSummary> &summary)
{
    std::vector<SweepPoint> points;
    for (long long argument : arguments) {
        std::string args = std::to_string(argument);
        double items = points_median(summary, program.name, args, program.count_label);
        double unit = points_median(summary, program.name, args, program.unit_label);
        double passes = points_median(summary, program.name, args, program.passes_label);
        double clock = points_median(summary, program.name, args, "Clock() time");
        double loads = items * passes;
        SweepPoint point;
        point.argument = argument;
        point.size_bytes = items * unit;
        // A clock line of 0.000 says the run was shorter than the clock
        // can tell: no time per load.
        point.time_per_load_ns = clock > 0 ? clock / loads * 1e9 : NAN;
        const FigureSummary *instructions = points_figure(summary, program.name, args, "Instructions");
        point.counted = instructions && runner_is_measurement(instructions->provenance);
        point.cycles_per_load = point.counted ? points_median(summary, program.name, args, "CPU cycles") / loads : NAN;
        point.l1_miss_ratio =
            point.counted ? points_ratio_or_nan(points_median(summary, program.name, args, "L1 D-cache miss ratio"))
                          : NAN;
        point.l2_miss_ratio =
            point.counted ? points_ratio_or_nan(points_median(summary, program.name, args, "L2 cache miss ratio"))
                          : NAN;
        points.push_back(point);
    }
    return points;
}

std::string runner_sweep_csv(const SweepProgram &program, const std::vector<SweepPoint> &points)
{
    std::string csv =
        "program,argument,size_bytes,time_per_load_ns,counted,cycles_per_load,l1_miss_ratio,l2_miss_ratio\n";
    for (const SweepPoint &p : points)
        csv += std::string(program.name) + "," + std::to_string(p.argument) + "," +
               points_csv_number(p.size_bytes, "%.0f") + "," + points_csv_number(p.time_per_load_ns, "%.4f") + "," +
               (p.counted ? "yes" : "no") + "," + points_csv_number(p.cycles_per_load, "%.4f") + "," +
               points_csv_number(p.l1_miss_ratio, "%.4f") + "," + points_csv_number(p.l2_miss_ratio, "%.4f") + "\n";
    return csv;
}

nlohmann::ordered_json runner_sweep_json(const SweepProgram &program, const std::vector<SweepPoint> &points)
{
    nlohmann::ordered_json json = {{"program", program.name}, {"points", nlohmann::ordered_json::array()}};
    for (const SweepPoint &p : points)
        json["points"].push_back({{"argument", p.argument},
                                  {"size_bytes", points_json_number(p.size_bytes)},
                                  {"time_per_load_ns", points_json_number(p.time_per_load_ns)},
                                  {"counted", p.counted},
                                  {"cycles_per_load", points_json_number(p.cycles_per_load)},
                                  {"l1_miss_ratio", points_json_number(p.l1_miss_ratio)},
                                  {"l2_miss_ratio", points_json_number(p.l2_miss_ratio)}});
    return json;
}
