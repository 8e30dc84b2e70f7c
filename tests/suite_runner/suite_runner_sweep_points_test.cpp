// A sweep's arguments and the arithmetic of its points: sizes from the
// programs' own settings, time and cycles per load, and the figures a point
// cannot have (a clock below its resolution, counters that never counted, a
// ratio with nothing to divide by) left empty rather than made 0 or -1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner_sweep_points.h"
#include "test_support.h"

namespace {

// One figure of the point link_hop ARGUMENT, as the summary of its runs
// gives it: a measurement counted whole unless another provenance is given.
FigureSummary figure(const char *arguments, const char *label, const char *median,
                     Provenance provenance = PROVENANCE_WHOLE, double share = -1)
{
    FigureSummary summary = {};
    summary.program = "link_hop";
    summary.arguments = arguments;
    summary.label = label;
    summary.integer = std::string(median).find('.') == std::string::npos;
    bool measured = runner_is_measurement(provenance);
    summary.repeats = measured ? 1 : 0;
    summary.runs = 1;
    summary.provenance = provenance;
    summary.share = share;
    summary.median_text = summary.min_text = summary.max_text = measured ? median : "";
    return summary;
}

const SweepProgram &link_hop()
{
    const SweepProgram *program = runner_find_sweep_program("link_hop");
    EXPECT_NE(program, nullptr);
    return *program;
}

TEST(SweepArguments, ArePowersOfTwoWithinTheBytesAndTheProgramsBound)
{
    EXPECT_EQ(runner_find_sweep_program("grid_generic"), nullptr);
    // 64-byte records: 16 of them are 1 KiB, 32 would pass it.
    EXPECT_EQ(runner_sweep_arguments(link_hop(), 1024), (std::vector<long long>{4, 8, 16}));
    EXPECT_EQ(runner_sweep_arguments(link_hop(), 255), std::vector<long long>{});
    // stride_scan stops at its own bound of 8388608 steps, whatever the bytes.
    const SweepProgram *stride_scan = runner_find_sweep_program("stride_scan");
    ASSERT_NE(stride_scan, nullptr);
    std::vector<long long> arguments = runner_sweep_arguments(*stride_scan, 1LL << 50);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.front(), 4);
    EXPECT_EQ(arguments.back(), 8388608);
}

const char csv_header[] = "program,argument,size_bytes,time_per_load_ns,time_per_load_ns_provenance,cycles_per_load,"
                          "cycles_per_load_provenance,l1_miss_ratio,l1_miss_ratio_provenance,l2_miss_ratio,"
                          "l2_miss_ratio_provenance,share\n";

// link_hop 8: 8 records of 64 bytes, 1000 passes, 8000 loads.
std::vector<FigureSummary> settings_of_8()
{
    return {figure("8", "Number of list elements", "8"),
            figure("8", "Size of CacheLine", "64"),
            figure("8", "Number of iterations", "1000")};
}

TEST(SweepPoints, TakeSizeAndLoadsFromTheSettingsTheProgramPrinted)
{
    // 8000 loads in 0.004 s and 24000 cycles, counted while shared for 80%
    // of the window; the L1 ratio's window shared for 75%.
    std::vector<FigureSummary> summary = settings_of_8();
    summary.insert(summary.end(),
                   {
                       figure("8", "Clock() time", "0.004"),
                       figure("8", "Instructions", "30000", PROVENANCE_SHARED, 0.8),
                       figure("8", "CPU cycles", "24000", PROVENANCE_SHARED, 0.8),
                       figure("8", "L1 D-cache reads", "8000", PROVENANCE_SHARED, 0.75),
                       figure("8", "L1 D-cache miss ratio", "0.250", PROVENANCE_SHARED, 0.75),
                       figure("8", "L2 cache reads", "", PROVENANCE_NO_VALUE),
                       figure("8", "L2 cache miss ratio", "", PROVENANCE_NO_VALUE),
                   });
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].argument, 8);
    EXPECT_DOUBLE_EQ(points[0].size_bytes, 512);
    EXPECT_DOUBLE_EQ(points[0].values[SWEEP_TIME_PER_LOAD].value, 500);
    EXPECT_DOUBLE_EQ(points[0].values[SWEEP_CYCLES_PER_LOAD].value, 3);
    EXPECT_DOUBLE_EQ(points[0].values[SWEEP_L1_MISS_RATIO].value, 0.25);
    EXPECT_TRUE(std::isnan(points[0].values[SWEEP_L2_MISS_RATIO].value)) << "nothing to divide by is no ratio";
    // A ratio keeps the reads it divides by; the other quantities have none.
    EXPECT_DOUBLE_EQ(points[0].values[SWEEP_L1_MISS_RATIO].divisor, 8000);
    EXPECT_EQ(points[0].values[SWEEP_CYCLES_PER_LOAD].divisor, -1);
    EXPECT_EQ(runner_sweep_csv(link_hop(), points),
              std::string(csv_header) + "link_hop,8,512,500.0000,whole,3.0000,shared,0.2500,shared,,no_value,0.7500\n");
    nlohmann::ordered_json json = runner_sweep_json(link_hop(), points);
    EXPECT_EQ(json["points"][0]["cycles_per_load"], 3.0);
    EXPECT_EQ(json["points"][0]["cycles_per_load_provenance"], "shared");
    EXPECT_TRUE(json["points"][0]["l2_miss_ratio"].is_null());
    EXPECT_EQ(json["points"][0]["l2_miss_ratio_provenance"], "no_value");
    EXPECT_EQ(json["points"][0]["share"], 0.75);
}

// The model's quantities: its cycles and refills per load from the
// modelled counts and its ratios, with the modelled reads they divide by, never from the counted figures of the same labels (here
// not implemented, as on the board); their columns only where the model
// counted, each modelled or what the model could not give.
TEST(SweepPoints, TheModelsRefillsPerLoadAndRatios)
{
    std::vector<FigureSummary> summary = settings_of_8();
    auto model = [](const char *label, const char *median, Provenance provenance = PROVENANCE_MODELLED) {
        FigureSummary s = figure("8", label, "", provenance);
        if (provenance == PROVENANCE_MODELLED) s.median_text = s.min_text = s.max_text = median;
        return s;
    };
    summary.insert(summary.end(),
                   {
                       figure("8", "CPU cycles", "24000", PROVENANCE_WHOLE, 1),
                       figure("8", "L1 D-cache reads", "0", PROVENANCE_WHOLE, 1),
                       figure("8", "L1 D-cache misses", "", PROVENANCE_NOT_IMPLEMENTED),
                       figure("8", "L1 D-cache miss ratio", "", PROVENANCE_NOT_IMPLEMENTED),
                       model("CPU cycles", "400000"),
                       model("L1 D-cache reads", "8000"),
                       model("L1 D-cache misses", "2000"),
                       model("L2 cache read misses", "8"),
                       model("L1 D-cache miss ratio", "0.2500"),
                       model("L2 cache miss ratio", "", PROVENANCE_MODELLED_NO_VALUE),
                   });
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    ASSERT_EQ(points.size(), 1u);
    const SweepValue *values = points[0].values;
    EXPECT_EQ(values[SWEEP_L1_MISS_RATIO].provenance, PROVENANCE_NOT_IMPLEMENTED);
    EXPECT_DOUBLE_EQ(values[SWEEP_CYCLES_PER_LOAD].value, 3);
    EXPECT_EQ(values[SWEEP_MODELLED_CYCLES_PER_LOAD].provenance, PROVENANCE_MODELLED);
    EXPECT_DOUBLE_EQ(values[SWEEP_MODELLED_CYCLES_PER_LOAD].value, 50);
    EXPECT_EQ(values[SWEEP_MODELLED_L1_REFILLS_PER_LOAD].provenance, PROVENANCE_MODELLED);
    EXPECT_DOUBLE_EQ(values[SWEEP_MODELLED_L1_REFILLS_PER_LOAD].value, 0.25);
    EXPECT_DOUBLE_EQ(values[SWEEP_MODELLED_L2_REFILLS_PER_LOAD].value, 0.001);
    EXPECT_DOUBLE_EQ(values[SWEEP_MODELLED_L1_MISS_RATIO].value, 0.25);
    // The modelled ratio divides by the modelled reads, not the counted 0.
    EXPECT_DOUBLE_EQ(values[SWEEP_MODELLED_L1_MISS_RATIO].divisor, 8000);
    EXPECT_EQ(values[SWEEP_MODELLED_L2_MISS_RATIO].provenance, PROVENANCE_MODELLED_NO_VALUE);
    EXPECT_FALSE(runner_sweep_measured(values[SWEEP_MODELLED_L2_MISS_RATIO]));
    std::string csv = runner_sweep_csv(link_hop(), points);
    EXPECT_EQ(csv,
              "program,argument,size_bytes,time_per_load_ns,time_per_load_ns_provenance,cycles_per_load,"
              "cycles_per_load_provenance,l1_miss_ratio,l1_miss_ratio_provenance,l2_miss_ratio,"
              "l2_miss_ratio_provenance,modelled_cycles_per_load,modelled_cycles_per_load_provenance,"
              "modelled_l1_refills_per_load,modelled_l1_refills_per_load_provenance,"
              "modelled_l2_refills_per_load,modelled_l2_refills_per_load_provenance,modelled_l1_miss_ratio,"
              "modelled_l1_miss_ratio_provenance,modelled_l2_miss_ratio,modelled_l2_miss_ratio_provenance,share\n"
              "link_hop,8,512,,absent,3.0000,whole,,not_implemented,,absent,50.0000,modelled,0.2500,modelled,0.0010,"
              "modelled,0.2500,modelled,,modelled_no_value,1.0000\n");
    nlohmann::ordered_json json = runner_sweep_json(link_hop(), points)["points"][0];
    EXPECT_EQ(json["modelled_l1_refills_per_load"], 0.25);
    EXPECT_EQ(json["modelled_l1_refills_per_load_provenance"], "modelled");
    EXPECT_TRUE(json["modelled_l2_miss_ratio"].is_null());
    // Without the model the same point has its old columns alone.
    std::vector<SweepPoint> counted = runner_sweep_points(link_hop(), {8}, settings_of_8());
    EXPECT_EQ(runner_sweep_csv(link_hop(), counted).substr(0, strlen(csv_header)), csv_header);
    EXPECT_EQ(runner_sweep_json(link_hop(), counted)["points"][0]["modelled_l1_miss_ratio_provenance"], "absent");
}

// A point's value of any size a double holds, from a clock as large as a
// report may print one, is written whole, never cut short.
TEST(SweepPoints, AValueOfAnySizeIsWrittenWhole)
{
    std::vector<FigureSummary> summary = settings_of_8();
    const std::string huge = "1" + std::string(300, '0') + ".000";
    summary.push_back(figure("8", "Clock() time", huge.c_str()));
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    ASSERT_EQ(points.size(), 1u);
    std::string csv = runner_sweep_csv(link_hop(), points);
    const std::string start = std::string(csv_header) + "link_hop,8,512,";
    ASSERT_EQ(csv.compare(0, start.size(), start), 0) << csv;
    std::string time = csv.substr(start.size(), csv.find(',', start.size()) - start.size());
    EXPECT_EQ(strtod(time.c_str(), nullptr), points[0].values[SWEEP_TIME_PER_LOAD].value) << time;
    EXPECT_GT(time.size(), 300u) << time;
    EXPECT_EQ(time.substr(time.size() - 5), ".0000") << time;
}

// A quantity whose figure is no measurement is left empty with the
// figure's provenance, never made a 0 or a -1; a figure the runs did not
// give is absent; a clock of 0.000, shorter than it can tell, is no value.
struct EmptyCase {
    const char *name;
    std::vector<FigureSummary> figures;  // beside link_hop 8's settings
    const char *row;                     // the CSV's row after its size
};

class SweepPointEmpty : public testing::TestWithParam<EmptyCase> {};

TEST_P(SweepPointEmpty, KeepsItsProvenance)
{
    std::vector<FigureSummary> summary = settings_of_8();
    summary.insert(summary.end(), GetParam().figures.begin(), GetParam().figures.end());
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    EXPECT_EQ(runner_sweep_csv(link_hop(), points),
              std::string(csv_header) + "link_hop,8,512," + GetParam().row + "\n");
    nlohmann::ordered_json json = runner_sweep_json(link_hop(), points)["points"][0];
    for (int q = 0; q < runner_sweep_quantity_count; q++) {
        std::string name = runner_sweep_quantity_name(static_cast<SweepQuantity>(q));
        EXPECT_EQ(json[name].is_null(), !runner_sweep_measured(points[0].values[q])) << name;
        EXPECT_EQ(json[name + "_provenance"], runner_sweep_provenance_name(points[0].values[q].provenance)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepPointEmpty,
                         testing::Values(EmptyCase{"NotCounted",
                                                   {figure("8", "Clock() time", "0.004"),
                                                    figure("8", "CPU cycles", "0", PROVENANCE_NOT_COUNTED),
                                                    figure("8", "L1 D-cache miss ratio", "0", PROVENANCE_NOT_COUNTED),
                                                    figure("8", "L2 cache miss ratio", "0", PROVENANCE_NOT_COUNTED)},
                                                   "500.0000,whole,,not_counted,,not_counted,,not_counted,"},
                                         // The board's: cycles counted whole, no cache event implemented.
                                         EmptyCase{
                                             "NotImplemented",
                                             {figure("8", "Clock() time", "0.004"),
                                              figure("8", "CPU cycles", "24000", PROVENANCE_WHOLE, 1),
                                              figure("8", "L1 D-cache miss ratio", "", PROVENANCE_NOT_IMPLEMENTED),
                                              figure("8", "L2 cache miss ratio", "", PROVENANCE_NOT_IMPLEMENTED)},
                                             "500.0000,whole,3.0000,whole,,not_implemented,,not_implemented,1.0000"},
                                         EmptyCase{"ReadFailedAndTimesUnknown",
                                                   {figure("8", "Clock() time", "0.004"),
                                                    figure("8", "CPU cycles", "", PROVENANCE_READ_FAILED),
                                                    figure("8", "L1 D-cache miss ratio", "", PROVENANCE_TIMES_UNKNOWN),
                                                    figure("8", "L2 cache miss ratio", "0.5", PROVENANCE_WHOLE, 1)},
                                                   "500.0000,whole,,read_failed,,times_unknown,0.5000,whole,1.0000"},
                                         EmptyCase{"ClockBelowItsResolution",
                                                   {figure("8", "Clock() time", "0.000")},
                                                   ",no_value,,absent,,absent,,absent,"}),
                         row_name<EmptyCase>);

// A setting the runs did not give leaves the quantities that rest on it
// absent, and the size unknown.
TEST(SweepPoints, WithoutItsSettingsAreAbsent)
{
    std::vector<FigureSummary> summary = {figure("8", "Number of list elements", "8"),
                                          figure("8", "Clock() time", "0.004"),
                                          figure("8", "CPU cycles", "24000")};
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    EXPECT_EQ(runner_sweep_csv(link_hop(), points),
              std::string(csv_header) + "link_hop,8,,,absent,,absent,,absent,,absent,\n");
}

}  // namespace
