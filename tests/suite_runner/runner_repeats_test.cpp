// The repeats' summary: the median, minimum and maximum of the repeats that
// counted, exact for whole numbers beyond a double's precision, and a figure
// that no repeat counted, as the results files show it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner_repeats.h"
#include "runner_reports.h"
#include "runner_results.h"
#include "test_support.h"

namespace {

// A run of one figure per repeat, as the summary reads them.
RunRecord run_of(int repeat, const std::string &text, bool counted)
{
    RunRecord run;
    run.program = "link_hop";
    run.arguments = "32";
    run.repeat = repeat;
    run.status = 0;
    run.seconds = 0;
    Figure figure = {"", "Instructions", "count", FIGURE_COUNT, text, text.find('.') == std::string::npos, counted};
    run.figures.push_back(figure);
    return run;
}

struct SummaryCase {
    const char *name;
    std::vector<std::pair<const char *, bool>> values;  // per repeat: text, counted
    int repeats;
    const char *median, *min, *max;
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name;
}

const SummaryCase summary_cases[] = {
    {"Odd", {{"30", true}, {"10", true}, {"20", true}}, 3, "20", "10", "30"},
    {"EvenWhole", {{"10", true}, {"30", true}}, 2, "20", "10", "30"},
    {"EvenHalf", {{"10", true}, {"11", true}}, 2, "10.5", "10", "11"},
    // Beyond a double's 53 bits: exact.
    {"Large",
     {{"9000000000000000001", true}, {"9000000000000000003", true}},
     2,
     "9000000000000000002",
     "9000000000000000001",
     "9000000000000000003"},
    {"NegativeHalf", {{"-3", true}, {"2", true}}, 2, "-0.5", "-3", "2"},
    // A repeat that was not counted is left out, never averaged in.
    {"UncountedLeftOut", {{"100", true}, {"0", false}, {"102", true}}, 2, "101", "100", "102"},
    {"Decimals", {{"1.250", true}, {"1.500", true}, {"0.750", true}}, 3, "1.250", "0.750", "1.500"},
    {"DecimalHalf", {{"1.250", true}, {"1.255", true}}, 2, "1.2525", "1.250", "1.255"},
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
    EXPECT_TRUE(summary[0].counted);
    EXPECT_EQ(summary[0].repeats, c.repeats);
    EXPECT_EQ(summary[0].median_text, c.median);
    EXPECT_EQ(summary[0].min_text, c.min);
    EXPECT_EQ(summary[0].max_text, c.max);
}

INSTANTIATE_TEST_SUITE_P(Cases, Summary, testing::ValuesIn(summary_cases), row_name<SummaryCase>);

TEST(Summary, AFigureNoRepeatCountedIsNotCounted)
{
    std::vector<FigureSummary> summary = runner_summarise({run_of(1, "0", false), run_of(2, "0", false)});
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_FALSE(summary[0].counted);
    EXPECT_EQ(summary[0].repeats, 0);
    std::string csv = runner_results_csv({run_of(1, "0", false)}, summary);
    EXPECT_EQ(csv,
              "program,arguments,section,label,unit,repeat,value,counted\n"
              "link_hop,32,,Instructions,count,1,0,no\n"
              "link_hop,32,,Instructions,count,median,,no\n"
              "link_hop,32,,Instructions,count,min,,no\n"
              "link_hop,32,,Instructions,count,max,,no\n");
    nlohmann::ordered_json json = runner_results_json(nlohmann::ordered_json::object(), {}, summary);
    EXPECT_TRUE(json["summary"][0]["median"].is_null());
    EXPECT_EQ(json["summary"][0]["counted"], false);
}

}  // namespace
