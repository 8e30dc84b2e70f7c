// The repeats' summary: the median, minimum and maximum of the repeats that
// counted, exact for whole numbers beyond a double's precision, and a figure
// that no repeat counted, as the results files show it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runner_repeats.h"
#include "runner_reports.h"
#include "runner_results.h"
#include "test_support.h"

namespace {

// A run of one figure per repeat, as the summary reads them; a shared
// figure ran half its window.
RunRecord run_of(int repeat, const std::string &text, Provenance provenance)
{
    RunRecord run;
    run.program = "link_hop";
    run.arguments = "32";
    run.repeat = repeat;
    run.status = 0;
    run.seconds = 0;
    Figure figure;
    figure.label = "Instructions";
    figure.unit = "count";
    figure.kind = FIGURE_COUNT;
    figure.text = text;
    figure.integer = text.find('.') == std::string::npos;
    figure.provenance = provenance;
    figure.share = provenance == PROVENANCE_SHARED ? 0.5 : runner_is_measurement(provenance) ? 1 : -1;
    if (!runner_is_measurement(provenance)) figure.reason = "reason " + std::to_string(repeat);
    run.figures.push_back(figure);
    return run;
}

const Provenance whole = PROVENANCE_WHOLE, shared = PROVENANCE_SHARED;

struct SummaryCase {
    const char *name;
    std::vector<std::pair<const char *, Provenance>> values;  // per repeat: text, provenance
    int repeats;
    const char *median, *min, *max;
    Provenance provenance;
    double share;
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name;
}

const SummaryCase summary_cases[] = {
    {"Odd", {{"30", whole}, {"10", whole}, {"20", whole}}, 3, "20", "10", "30", whole, 1},
    {"EvenWhole", {{"10", whole}, {"30", whole}}, 2, "20", "10", "30", whole, 1},
    {"EvenHalf", {{"10", whole}, {"11", whole}}, 2, "10.5", "10", "11", whole, 1},
    // Beyond a double's 53 bits: exact.
    {"Large",
     {{"9000000000000000001", whole}, {"9000000000000000003", whole}},
     2,
     "9000000000000000002",
     "9000000000000000001",
     "9000000000000000003",
     whole,
     1},
    {"NegativeHalf", {{"-3", whole}, {"2", whole}}, 2, "-0.5", "-3", "2", whole, 1},
    // A repeat that was not counted is left out, never averaged in.
    {"UncountedLeftOut",
     {{"100", whole}, {"0", PROVENANCE_NOT_COUNTED}, {"102", whole}},
     2,
     "101",
     "100",
     "102",
     whole,
     1},
    {"Decimals", {{"1.250", whole}, {"1.500", whole}, {"0.750", whole}}, 3, "1.250", "0.750", "1.500", whole, 1},
    {"DecimalHalf", {{"1.250", whole}, {"1.255", whole}}, 2, "1.2525", "1.250", "1.255", whole, 1},
    // A -1 that had nothing to divide by is no ratio: the median is the
    // one real ratio's, not halfway to -1.
    {"NoValueLeftOut", {{"-1.000", PROVENANCE_NO_VALUE}, {"0.333", whole}}, 1, "0.333", "0.333", "0.333", whole, 1},
    // One shared repeat makes the figure shared, with its share.
    {"SharedRepeat", {{"10", whole}, {"6", shared}, {"12", whole}}, 3, "10", "6", "12", shared, 0.5},
};

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, GivesTheMedianMinimumAndMaximumOfTheCountedRepeats)
{
    const SummaryCase &c = GetParam();
    std::vector<RunRecord> runs;
    for (size_t i = 0; i < c.values.size(); i++)
        runs.push_back(run_of(static_cast<int>(i) + 1, c.values[i].first, c.values[i].second));
    std::vector<FigureSummary> summary = runner_summarise(runs);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].provenance, c.provenance);
    EXPECT_EQ(summary[0].share, c.share);
    EXPECT_EQ(summary[0].repeats, c.repeats);
    EXPECT_EQ(summary[0].runs, static_cast<int>(c.values.size()));
    EXPECT_EQ(summary[0].reason, "");
    EXPECT_EQ(summary[0].median_text, c.median);
    EXPECT_EQ(summary[0].min_text, c.min);
    EXPECT_EQ(summary[0].max_text, c.max);
}

INSTANTIATE_TEST_SUITE_P(Cases, Summary, testing::ValuesIn(summary_cases), row_name<SummaryCase>);

// A decimal as large as a report may print one, within a double: its
// median, minimum and maximum are written whole, never cut short.
TEST(Summary, ADecimalOfAnySizeIsWrittenWhole)
{
    const std::string huge = "1" + std::string(300, '0') + ".000";
    std::vector<FigureSummary> summary = runner_summarise({run_of(1, huge, whole), run_of(2, huge, whole)});
    ASSERT_EQ(summary.size(), 1u);
    for (const std::string *text : {&summary[0].median_text, &summary[0].min_text, &summary[0].max_text}) {
        EXPECT_EQ(text->size(), huge.size()) << *text;
        EXPECT_EQ(strtod(text->c_str(), nullptr), 1e300) << *text;
    }
}

// A ratio computed from its counts sums up from its computed values in
// full, whatever its text: per-thousand rates that print 0.000, and the
// model's 5e-06 that prints 0.000005, keep their size; the spread is the
// sample's; a count counted while shared gives perf's scaled estimate
// (count / share) beside it, a whole repeat's count its own; the results
// label them.
struct ComputedCase {
    const char *name;
    FigureKind kind;
    std::vector<std::pair<double, Provenance>> values;  // per repeat: computed value (NaN: as its text), provenance
    const char *text;                                   // each repeat's text
    const char *median, *min, *max;
    double stddev, cv;
    const char *estimate;  // the median estimate, "" for none
};

void PrintTo(const ComputedCase &c, std::ostream *os)
{
    *os << c.name;
}

const ComputedCase computed_cases[] = {
    {"PerThousandBelowItsDecimals",
     FIGURE_RATIO,
     {{1.46e-4, whole}, {2.46e-4, whole}, {0.46e-4, whole}},
     "0.000",
     "0.000146",
     "0.000046",
     "0.000246",
     1e-4,
     1e-4 / 1.46e-4,
     ""},
    {"ModelledMillionths",
     FIGURE_RATIO,
     {{5e-06, PROVENANCE_MODELLED}, {5e-06, PROVENANCE_MODELLED}},
     "0.000005",
     "0.000005",
     "0.000005",
     "0.000005",
     0,
     0,
     ""},
    {"CountsSpread",
     FIGURE_COUNT,
     {{NAN, whole}, {NAN, whole}, {NAN, whole}},
     "",
     "110",
     "100",
     "120",
     10,
     10.0 / 110,
     ""},
    {"SharedEstimate",
     FIGURE_COUNT,
     {{NAN, shared}, {NAN, whole}, {NAN, shared}},
     "",
     "110",
     "100",
     "120",
     10,
     10.0 / 110,
     "220"},
};

class SummaryComputed : public testing::TestWithParam<ComputedCase> {};

TEST_P(SummaryComputed, KeepsFullPrecisionSpreadAndEstimates)
{
    const ComputedCase &c = GetParam();
    const char *counts[] = {"110", "100", "120"};
    std::vector<RunRecord> runs;
    for (size_t i = 0; i < c.values.size(); i++) {
        bool count = c.kind == FIGURE_COUNT;
        RunRecord run = run_of(static_cast<int>(i) + 1, count ? counts[i] : c.text, c.values[i].second);
        Figure &figure = run.figures[0];
        figure.kind = c.kind;
        figure.integer = count;
        figure.computed = c.values[i].first;
        run.figures[0].label = count ? "Instructions" : "Page faults (PTI)";
        runs.push_back(run);
    }
    std::vector<FigureSummary> summary = runner_summarise(runs);
    ASSERT_EQ(summary.size(), 1u);
    const FigureSummary &s = summary[0];
    EXPECT_EQ(s.median_text, c.median);
    EXPECT_EQ(s.min_text, c.min);
    EXPECT_EQ(s.max_text, c.max);
    EXPECT_EQ(s.computed, c.kind == FIGURE_RATIO);
    EXPECT_NEAR(s.stddev, c.stddev, 1e-12);
    EXPECT_NEAR(s.cv, c.cv, 1e-9);
    EXPECT_EQ(s.estimate_median_text, c.estimate);
    nlohmann::ordered_json json = runner_results_json(nlohmann::ordered_json::object(), runs, summary);
    const nlohmann::ordered_json &entry = json["summary"][0];
    EXPECT_DOUBLE_EQ(entry["median"].get<double>(), strtod(c.median, nullptr));
    EXPECT_EQ(entry["computed"], c.kind == FIGURE_RATIO);
    EXPECT_EQ(entry["values"].size(), c.values.size());
    EXPECT_EQ(json["figures"][0]["printed"], c.kind == FIGURE_COUNT ? "110" : c.text);
    EXPECT_EQ(json["figures"][0]["computed"], c.kind == FIGURE_RATIO);
    if (*c.estimate) {
        // The first repeat's 110 ran half its window; the whole 100 is its own.
        EXPECT_EQ(json["figures"][0]["estimate"], 220);
        EXPECT_EQ(json["figures"][1]["estimate"], nullptr);
        EXPECT_EQ(entry["estimate_min"], 100);
        EXPECT_EQ(entry["estimate_max"], 240);
    } else
        EXPECT_EQ(entry["estimate_median"], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryComputed, testing::ValuesIn(computed_cases), row_name<ComputedCase>);

// No repeat measured it: no median, the provenance most repeats had with
// the first such repeat's reason, and the files leave the values empty.
TEST(Summary, AFigureNoRepeatMeasuredHasNoValue)
{
    std::vector<FigureSummary> summary = runner_summarise({run_of(1, "-1.000", PROVENANCE_NO_VALUE),
                                                           run_of(2, "0", PROVENANCE_READ_FAILED),
                                                           run_of(3, "-1.000", PROVENANCE_NO_VALUE)});
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].provenance, PROVENANCE_NO_VALUE);
    EXPECT_EQ(summary[0].reason, "reason 1");
    EXPECT_EQ(summary[0].repeats, 0);
    EXPECT_EQ(summary[0].by_provenance[PROVENANCE_NO_VALUE], 2);
    EXPECT_EQ(summary[0].by_provenance[PROVENANCE_READ_FAILED], 1);
    std::vector<FigureSummary> one = runner_summarise({run_of(1, "0", PROVENANCE_NOT_COUNTED)});
    EXPECT_EQ(runner_results_csv({run_of(1, "0", PROVENANCE_NOT_COUNTED)}),
              std::string(runner_results_csv_header) +
                  "\nlink_hop,32,,,Instructions,,count,1,,not_counted,,reason 1,,,\n");
    EXPECT_EQ(runner_summary_csv(one),
              std::string(runner_summary_csv_header) +
                  "\nlink_hop,32,,,Instructions,,count,not_counted,,0,1,,,,reason 1,,,,,,\n");
    nlohmann::ordered_json json = runner_results_json(nlohmann::ordered_json::object(), {}, summary);
    EXPECT_TRUE(json["summary"][0]["median"].is_null());
    EXPECT_EQ(json["summary"][0]["provenance"], "no_value");
    EXPECT_EQ(json["summary"][0]["reason"], "reason 1");
    EXPECT_EQ(json["summary"][0]["repeats_by_provenance"],
              (nlohmann::ordered_json{{"read_failed", 1}, {"no_value", 2}}));
}

}  // namespace
