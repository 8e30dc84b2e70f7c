// The repeats of each figure summed up: median, minimum and maximum of its
// measurements, so that a repeat that never counted, or a -1 that had
// nothing to divide by, is never averaged in.
#include "runner_repeats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "runner_statistics.h"
#include "tool_text.h"

namespace {

// Decimals as the programs print them, with a fourth place only for a
// median halfway between two printed values.
std::string repeats_decimal_text(double value)
{
    std::string printed = tool_formatted("%.4f", value);
    if (printed.back() == '0') printed.pop_back();
    return printed;
}

// Whole numbers from their text, exact beyond a double's 53 bits: sorted as
// 64-bit integers, the median of an even count halfway between the middle
// two.
void repeats_integer_texts(const std::vector<std::string> &texts, FigureSummary &summary)
{
    std::vector<long long> numbers;
    for (const std::string &text : texts) numbers.push_back(strtoll(text.c_str(), nullptr, 10));
    std::sort(numbers.begin(), numbers.end());
    summary.min_text = std::to_string(numbers.front());
    summary.max_text = std::to_string(numbers.back());
    size_t middle = numbers.size() / 2;
    if (numbers.size() % 2) {
        summary.median_text = std::to_string(numbers[middle]);
        return;
    }
    // a + (b - a) / 2, the difference in unsigned arithmetic, where it
    // cannot overflow: the lower whole number of the two's mean.
    long long a = numbers[middle - 1], b = numbers[middle];
    unsigned long long difference = static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a);
    long long half = static_cast<long long>(static_cast<unsigned long long>(a) + difference / 2);
    if (difference % 2 == 0)
        summary.median_text = std::to_string(half);
    else if (half >= 0)
        summary.median_text = std::to_string(half) + ".5";
    else
        summary.median_text = "-" + std::to_string(-(half + 1)) + ".5";
}

// Decimals: the median of the sorted values, halfway between the middle
// two of an even count, each in the text given.
void repeats_decimal_texts(std::vector<double> values, std::string (*text)(double), std::string &median_text,
                           std::string &min_text, std::string &max_text)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    median_text = text(median);
    min_text = text(values.front());
    max_text = text(values.back());
}

// A scaled estimate, a whole number, with a median halfway between two
// with its .5.
std::string repeats_estimate_text(double value)
{
    return value == std::floor(value) ? tool_formatted("%.0f", value) : tool_formatted("%.1f", value);
}

// A figure's summary as its repeats gather: the summary, the texts of the
// repeats with a value, and each provenance's first reason.
struct Gathered {
    FigureSummary summary;
    std::vector<std::string> texts;
    std::vector<double> estimates;  // each measurement's scaled estimate, or its count when whole
    bool shared_count = false;      // a count that some repeat counted while shared
    std::vector<std::string> reasons;
};

// The summary's fields that every repeat of the figure shares.
Gathered repeats_fresh(const RunRecord &run, const Figure &figure)
{
    Gathered gathered;
    FigureSummary &fresh = gathered.summary;
    fresh = {};
    fresh.program = run.program;
    fresh.arguments = run.arguments;
    fresh.section = figure.section;
    fresh.label = figure.label;
    fresh.unit = figure.unit;
    fresh.place = run.place;
    fresh.event = runner_figure_event(figure);
    fresh.kind = figure.kind;
    fresh.integer = figure.integer;
    fresh.share = -1;
    fresh.stddev = fresh.cv = NAN;
    gathered.reasons.resize(runner_provenance_count);
    return gathered;
}

// One repeat of the figure added: its provenance, its first reason, and
// its value and share where it has a value.
void repeats_add(const Figure &figure, Gathered &gathered)
{
    FigureSummary &summary = gathered.summary;
    summary.runs++;
    summary.by_provenance[figure.provenance]++;
    if (gathered.reasons[figure.provenance].empty()) gathered.reasons[figure.provenance] = figure.reason;
    if (!runner_has_value(figure.provenance)) return;
    gathered.texts.push_back(figure.text);
    summary.values.push_back(figure_value(figure));
    summary.computed = summary.computed || !std::isnan(figure.computed);
    double estimate = figure_estimate(figure);
    gathered.shared_count = gathered.shared_count || !std::isnan(estimate);
    gathered.estimates.push_back(std::isnan(estimate) ? figure_value(figure) : estimate);
    if (figure.share >= 0 && (summary.share < 0 || figure.share < summary.share)) summary.share = figure.share;
}

// The gathered repeats summed up: the median and range of those with a
// value (modelled ones apart); without any, the provenance most repeats
// had, the first in the list on a tie, and its reason.
FigureSummary repeats_sum_up(const Gathered &gathered, bool modelled)
{
    FigureSummary summary = gathered.summary;
    const std::vector<std::string> &measured = gathered.texts;
    summary.repeats = static_cast<int>(measured.size());
    if (measured.empty()) {
        int most = PROVENANCE_NOT_IMPLEMENTED;
        for (int p = 0; p < runner_provenance_count; p++)
            if (summary.by_provenance[p] > summary.by_provenance[most]) most = p;
        summary.provenance = static_cast<Provenance>(most);
        summary.reason = gathered.reasons[most];
        return summary;
    }
    summary.provenance = modelled                                   ? PROVENANCE_MODELLED
                         : summary.by_provenance[PROVENANCE_SHARED] ? PROVENANCE_SHARED
                                                                    : PROVENANCE_WHOLE;
    if (summary.integer)
        repeats_integer_texts(measured, summary);
    else
        repeats_decimal_texts(summary.values,
                              summary.computed ? runner_number_text : repeats_decimal_text,
                              summary.median_text,
                              summary.min_text,
                              summary.max_text);
    summary.stddev = runner_sample_stddev(summary.values);
    summary.cv = runner_cv(summary.values);
    if (gathered.shared_count)
        repeats_decimal_texts(gathered.estimates,
                              repeats_estimate_text,
                              summary.estimate_median_text,
                              summary.estimate_min_text,
                              summary.estimate_max_text);
    return summary;
}

}  // namespace

std::vector<FigureSummary> runner_summarise(const std::vector<RunRecord> &runs)
{
    // A modelled figure sums up apart from the counted one of its label.
    using Key = std::tuple<std::string, std::string, std::string, std::string, bool>;
    std::vector<Key> order;
    std::map<Key, Gathered> gathered;
    for (const RunRecord &run : runs)
        for (const Figure &figure : run.figures) {
            Key key{run.program, run.arguments, figure.section, figure.label, runner_is_modelled(figure.provenance)};
            if (!gathered.count(key)) {
                order.push_back(key);
                gathered[key] = repeats_fresh(run, figure);
            }
            repeats_add(figure, gathered[key]);
        }
    std::vector<FigureSummary> result;
    for (const Key &key : order) result.push_back(repeats_sum_up(gathered[key], std::get<4>(key)));
    return result;
}
