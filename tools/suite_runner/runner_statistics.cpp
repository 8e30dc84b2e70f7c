// Spread and rank test of repeats.
#include "runner_statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

double statistics_mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double value : values) sum += value;
    return sum / static_cast<double>(values.size());
}

// The number of the C(m + n, m) orders of m values of A and n of B, all
// distinct, in which U (the pairs with A's value above B's) is each of 0
// to m * n. The largest value is either A's, above all n of B's, or B's:
// count(m, n, u) = count(m - 1, n, u - n) + count(m, n - 1, u).
std::vector<double> statistics_u_counts(int m, int n)
{
    // table[j] holds count(i, j, ·) for the current i.
    std::vector<std::vector<double>> table(static_cast<size_t>(n) + 1);
    for (int j = 0; j <= n; j++) table[static_cast<size_t>(j)] = {1};
    for (int i = 1; i <= m; i++) {
        std::vector<std::vector<double>> next(static_cast<size_t>(n) + 1);
        next[0] = {1};
        for (int j = 1; j <= n; j++) {
            std::vector<double> counts(static_cast<size_t>(i * j) + 1, 0);
            const std::vector<double> &above = table[static_cast<size_t>(j)];
            const std::vector<double> &below = next[static_cast<size_t>(j - 1)];
            for (size_t u = 0; u < above.size(); u++) counts[u + static_cast<size_t>(j)] += above[u];
            for (size_t u = 0; u < below.size(); u++) counts[u] += below[u];
            next[static_cast<size_t>(j)] = counts;
        }
        table = next;
    }
    return table[static_cast<size_t>(n)];
}

}  // namespace

double runner_sample_stddev(const std::vector<double> &values)
{
    if (values.size() < 2) return NAN;
    // Values all alike spread by 0, not by the rounding of their mean.
    if (std::equal(values.begin() + 1, values.end(), values.begin())) return 0;
    double mean = statistics_mean(values), squares = 0;
    for (double value : values) squares += (value - mean) * (value - mean);
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

double runner_cv(const std::vector<double> &values)
{
    if (values.size() < 2) return NAN;
    double mean = statistics_mean(values);
    return mean == 0 ? NAN : runner_sample_stddev(values) / std::fabs(mean);
}

double runner_u_test_p(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.empty() || b.empty()) return NAN;
    // The values pooled and ranked, ties given the mean of their ranks;
    // each tie's size t adds t^3 - t to the variance's correction.
    std::vector<std::pair<double, bool>> pooled;
    for (double value : a) pooled.push_back({value, true});
    for (double value : b) pooled.push_back({value, false});
    std::sort(pooled.begin(), pooled.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    double rank_sum_a = 0, ties = 0;
    for (size_t start = 0; start < pooled.size();) {
        size_t end = start;
        while (end < pooled.size() && pooled[end].first == pooled[start].first) end++;
        double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2,
               t = static_cast<double>(end - start);
        for (size_t k = start; k < end; k++)
            if (pooled[k].second) rank_sum_a += rank;
        ties += t * t * t - t;
        start = end;
    }
    double m = static_cast<double>(a.size()), n = static_cast<double>(b.size());
    double u_a = rank_sum_a - m * (m + 1) / 2;
    double u = std::max(u_a, m * n - u_a);
    int limit = runner_u_exact_limit;
    if (ties == 0 && static_cast<int>(a.size()) <= limit && static_cast<int>(b.size()) <= limit) {
        std::vector<double> counts = statistics_u_counts(static_cast<int>(a.size()), static_cast<int>(b.size()));
        double total = 0, at_least = 0;
        for (size_t k = 0; k < counts.size(); k++) {
            total += counts[k];
            if (static_cast<double>(k) >= u) at_least += counts[k];
        }
        return std::min(1.0, 2 * at_least / total);
    }
    double size = m + n;
    double variance = m * n / 12 * ((size + 1) - ties / (size * (size - 1)));
    if (variance <= 0) return 1;
    double z = std::max(0.0, u - m * n / 2 - 0.5) / std::sqrt(variance);
    // Twice the normal distribution's upper tail beyond z.
    return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

std::string runner_number_text(double value)
{
    char text[512];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (end.ec != std::errc()) end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ec == std::errc() ? end.ptr : text);
}
