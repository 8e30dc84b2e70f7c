// The repeats of each figure summed up: median, minimum and maximum of its
// measurements, so that a repeat that never counted, or a -1 that had
// nothing to divide by, is never averaged in.
#include "runner_repeats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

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
// two of an even count.
void repeats_decimal_texts(std::vector<double> values, FigureSummary &summary)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    summary.median_text = repeats_decimal_text(median);
    summary.min_text = repeats_decimal_text(values.front());
    summary.max_text = repeats_decimal_text(values.back());
}

}  // namespace

std::vector<FigureSummary> runner_summarise(const std::vector<RunRecord> &runs)
{
    // A modelled figure sums up apart from the counted one of its label.
    using Key = std::tuple<std::string, std::string, std::string, std::string, bool>;
    std::vector<Key> order;
    std::map<Key, FigureSummary> summaries;
    std::map<Key, std::vector<std::string>> texts;
    std::map<Key, std::vector<std::string>> reasons;  // per provenance, the first repeat's reason
    for (const RunRecord &run : runs)
        for (const Figure &figure : run.figures) {
            Key key{run.program, run.arguments, figure.section, figure.label, runner_is_modelled(figure.provenance)};
            if (!summaries.count(key)) {
                order.push_back(key);
                FigureSummary fresh = {};
                fresh.program = run.program;
                fresh.arguments = run.arguments;
                fresh.section = figure.section;
                fresh.label = figure.label;
                fresh.unit = figure.unit;
                fresh.kind = figure.kind;
                fresh.integer = figure.integer;
                fresh.share = -1;
                summaries[key] = fresh;
            }
            FigureSummary &summary = summaries[key];
            summary.runs++;
            summary.by_provenance[figure.provenance]++;
            std::vector<std::string> &first = reasons[key];
            first.resize(runner_provenance_count);
            if (first[figure.provenance].empty()) first[figure.provenance] = figure.reason;
            if (runner_has_value(figure.provenance)) {
                texts[key].push_back(figure.text);
                if (figure.share >= 0 && (summary.share < 0 || figure.share < summary.share))
                    summary.share = figure.share;
            }
        }
    std::vector<FigureSummary> result;
    for (const Key &key : order) {
        FigureSummary summary = summaries[key];
        const std::vector<std::string> &measured = texts[key];
        summary.repeats = static_cast<int>(measured.size());
        if (!measured.empty()) {
            summary.provenance = std::get<4>(key)                           ? PROVENANCE_MODELLED
                                 : summary.by_provenance[PROVENANCE_SHARED] ? PROVENANCE_SHARED
                                                                            : PROVENANCE_WHOLE;
            if (summary.integer)
                repeats_integer_texts(measured, summary);
            else {
                std::vector<double> values;
                for (const std::string &text : measured) values.push_back(strtod(text.c_str(), nullptr));
                repeats_decimal_texts(values, summary);
            }
        } else {
            // The provenance most repeats had, the first in the list on a tie.
            int most = PROVENANCE_NOT_IMPLEMENTED;
            for (int p = 0; p < runner_provenance_count; p++)
                if (summary.by_provenance[p] > summary.by_provenance[most]) most = p;
            summary.provenance = static_cast<Provenance>(most);
            summary.reason = reasons[key][most];
        }
        result.push_back(summary);
    }
    return result;
}
