// The sweeps' programs and the arithmetic of their points.
#include "runner_sweep_points.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool_text.h"

namespace {

// link_hop chases a list of 64-byte records 2^28 times in all, in passes
// that each restart at the head; stride_scan walks 128-byte steps of a
// 1 GiB array, 128 passes. Both print the settings that give a point's
// size and its loads, which are read from the report, not assumed.
const SweepProgram sweep_programs[] = {
    {"link_hop", "Number of list elements", "Size of CacheLine", "Number of iterations", 64, 4, 33554431},
    {"stride_scan", "Number of steps", "Stride", "Number of iterations", 128, 4, 8388608},
};

// The summary of a figure of the point's runs, counted or modelled, or null.
const FigureSummary *points_figure(const std::vector<FigureSummary> &summary, const std::string &program,
                                   const std::string &arguments, const char *label, bool modelled = false)
{
    for (const FigureSummary &s : summary)
        if (s.program == program && s.arguments == arguments && s.label == label &&
            runner_is_modelled(s.provenance) == modelled)
            return &s;
    return nullptr;
}

double points_median(const FigureSummary &figure)
{
    return strtod(figure.median_text.c_str(), nullptr);
}

// A quantity of a point from its figures (see the header): the value
// numerator / (items * passes) * scale when all are measurements, or the
// numerator a modelled figure; modelled then.
SweepValue points_per_load(const FigureSummary *numerator, const FigureSummary *items, const FigureSummary *passes,
                           double scale, double &share)
{
    const FigureSummary *figures[] = {numerator, items, passes};
    for (const FigureSummary *figure : figures) {
        if (!figure) return {NAN, -1};
        if (!runner_has_value(figure->provenance)) return {NAN, figure->provenance};
    }
    double loads = points_median(*items) * points_median(*passes);
    if (numerator->provenance == PROVENANCE_MODELLED)
        return {points_median(*numerator) / loads * scale, PROVENANCE_MODELLED};
    bool shared = false;
    for (const FigureSummary *figure : figures) {
        shared = shared || figure->provenance == PROVENANCE_SHARED;
        if (figure->share >= 0 && (share < 0 || figure->share < share)) share = figure->share;
    }
    return {points_median(*numerator) / loads * scale, shared ? PROVENANCE_SHARED : PROVENANCE_WHOLE};
}

// A ratio the program printed: the figure itself, its share the point's
// if lower, and the median of the reads it divides by where they are a
// measurement of the same kind (counted, or modelled).
SweepValue points_ratio(const FigureSummary *ratio, const FigureSummary *reads, double &share)
{
    if (!ratio) return {NAN, -1};
    if (!runner_has_value(ratio->provenance)) return {NAN, ratio->provenance};
    if (ratio->share >= 0 && (share < 0 || ratio->share < share)) share = ratio->share;
    double divisor = reads && runner_has_value(reads->provenance) ? points_median(*reads) : -1;
    return {points_median(*ratio), ratio->provenance, divisor};
}

std::string points_csv_number(double value, const char *format)
{
    if (std::isnan(value)) return "";
    return tool_formatted(format, value);
}

nlohmann::ordered_json points_json_number(double value)
{
    if (std::isnan(value)) return nullptr;
    return value;
}

}  // namespace

const SweepProgram *runner_find_sweep_program(const std::string &name)
{
    for (const SweepProgram &program : sweep_programs)
        if (name == program.name) return &program;
    return nullptr;
}

std::vector<long long> runner_sweep_arguments(const SweepProgram &program, long long max_bytes)
{
    std::vector<long long> arguments;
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
        auto figure = [&](const char *label) { return points_figure(summary, program.name, args, label); };
        const FigureSummary *items = figure(program.count_label), *unit = figure(program.unit_label);
        const FigureSummary *passes = figure(program.passes_label);
        SweepPoint point;
        point.argument = argument;
        point.size_bytes =
            items && unit && runner_is_measurement(items->provenance) && runner_is_measurement(unit->provenance)
                ? points_median(*items) * points_median(*unit)
                : NAN;
        point.share = -1;
        SweepValue &time = point.values[SWEEP_TIME_PER_LOAD];
        time = points_per_load(figure("Clock() time"), items, passes, 1e9, point.share);
        if (runner_sweep_measured(time) && time.value == 0) time = {NAN, PROVENANCE_NO_VALUE};
        point.values[SWEEP_CYCLES_PER_LOAD] = points_per_load(figure("CPU cycles"), items, passes, 1, point.share);
        point.values[SWEEP_L1_MISS_RATIO] =
            points_ratio(figure("L1 D-cache miss ratio"), figure("L1 D-cache reads"), point.share);
        point.values[SWEEP_L2_MISS_RATIO] =
            points_ratio(figure("L2 cache miss ratio"), figure("L2 cache reads"), point.share);
        // The model's: its cycles, refills of the data-access report's L1
        // and L2 per load, and its miss ratios; absent without --model.
        auto modelled = [&](const char *label) { return points_figure(summary, program.name, args, label, true); };
        point.values[SWEEP_MODELLED_CYCLES_PER_LOAD] =
            points_per_load(modelled("CPU cycles"), items, passes, 1, point.share);
        point.values[SWEEP_MODELLED_L1_REFILLS_PER_LOAD] =
            points_per_load(modelled("L1 D-cache misses"), items, passes, 1, point.share);
        point.values[SWEEP_MODELLED_L2_REFILLS_PER_LOAD] =
            points_per_load(modelled("L2 cache read misses"), items, passes, 1, point.share);
        point.values[SWEEP_MODELLED_L1_MISS_RATIO] =
            points_ratio(modelled("L1 D-cache miss ratio"), modelled("L1 D-cache reads"), point.share);
        point.values[SWEEP_MODELLED_L2_MISS_RATIO] =
            points_ratio(modelled("L2 cache miss ratio"), modelled("L2 cache reads"), point.share);
        points.push_back(point);
    }
    return points;
}

std::string runner_sweep_csv(const SweepProgram &program, const std::vector<SweepPoint> &points)
{
    // The model's columns only where it counted.
    bool modelled = false;
    for (const SweepPoint &p : points)
        for (int q = 0; q < runner_sweep_quantity_count; q++)
            modelled = modelled || (runner_sweep_modelled_quantity(static_cast<SweepQuantity>(q)) &&
                                    runner_sweep_modelled_value(p.values[q]));
    auto shown = [&](int q) { return modelled || !runner_sweep_modelled_quantity(static_cast<SweepQuantity>(q)); };
    std::string csv = "program,argument,size_bytes";
    for (int q = 0; q < runner_sweep_quantity_count; q++) {
        if (!shown(q)) continue;
        std::string name = runner_sweep_quantity_name(static_cast<SweepQuantity>(q));
        csv += "," + name + "," + name + "_provenance";
    }
    csv += ",share\n";
    for (const SweepPoint &p : points) {
        csv += std::string(program.name) + "," + std::to_string(p.argument) + "," +
               points_csv_number(p.size_bytes, "%.0f");
        for (int q = 0; q < runner_sweep_quantity_count; q++) {
            if (!shown(q)) continue;
            const SweepValue &value = p.values[q];
            csv += "," + points_csv_number(runner_sweep_measured(value) ? value.value : NAN, "%.4f") + "," +
                   runner_sweep_provenance_name(value.provenance);
        }
        csv += "," + points_csv_number(p.share < 0 ? NAN : p.share, "%.4f") + "\n";
    }
    return csv;
}

nlohmann::ordered_json runner_sweep_json(const SweepProgram &program, const std::vector<SweepPoint> &points)
{
    nlohmann::ordered_json json = {{"program", program.name}, {"points", nlohmann::ordered_json::array()}};
    for (const SweepPoint &p : points) {
        nlohmann::ordered_json point = {{"argument", p.argument}, {"size_bytes", points_json_number(p.size_bytes)}};
        for (int q = 0; q < runner_sweep_quantity_count; q++) {
            std::string name = runner_sweep_quantity_name(static_cast<SweepQuantity>(q));
            const SweepValue &value = p.values[q];
            point[name] = points_json_number(runner_sweep_measured(value) ? value.value : NAN);
            point[name + "_provenance"] = runner_sweep_provenance_name(value.provenance);
        }
        point["share"] = points_json_number(p.share < 0 ? NAN : p.share);
        json["points"].push_back(point);
    }
    return json;
}
