// The statistics of a figure's repeats: the spread that perf stat -r
// prints, and the rank test that compare sets two runs' repeats against
// each other with; and a number as the shortest text that reads back.
#ifndef RUNNER_STATISTICS_H
#define RUNNER_STATISTICS_H

#include <string>
#include <vector>

// The sample standard deviation (divided by n - 1); NaN below 2 values.
double runner_sample_stddev(const std::vector<double> &values);

// The coefficient of variation, the sample standard deviation over the
// mean's magnitude; NaN below 2 values or for a mean of 0.
double runner_cv(const std::vector<double> &values);

// The two-sided p-value of the Mann-Whitney U test that a and b come from
// one distribution; NaN when either is empty. Without ties and with at most
// runner_u_exact_limit values a side, the exact distribution of U, counted;
// otherwise the normal approximation with the tie correction of its
// variance and a continuity correction of 1/2.
double runner_u_test_p(const std::vector<double> &a, const std::vector<double> &b);
const int runner_u_exact_limit = 20;

// A number in fixed notation with the fewest decimals that read back as
// the same double: 0.000146, 1.25, 806355034.
std::string runner_number_text(double value);

#endif
