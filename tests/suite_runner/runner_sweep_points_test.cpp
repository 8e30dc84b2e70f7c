// A sweep's arguments and the arithmetic of its points: sizes from the
// programs' own settings, time and cycles per load, and the figures a point
// cannot have (a clock below its resolution, counters that never counted, a
// ratio with nothing to divide by) left empty rather than made 0 or -1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner_sweep_points.h"

namespace {

// One figure of the point link_hop ARGUMENT, as the summary of its runs
// gives it.
FigureSummary figure(const char *arguments, const char *label, const char *median, bool counted = true)
{
    FigureSummary summary;
    summary.program = "link_hop";
    summary.arguments = arguments;
    summary.label = label;
    summary.integer = std::string(median).find('.') == std::string::npos;
    summary.repeats = counted ? 1 : 0;
    summary.provenance = counted ? PROVENANCE_WHOLE : PROVENANCE_NOT_COUNTED;
    summary.median_text = summary.min_text = summary.max_text = counted ? median : "";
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

TEST(SweepPoints, TakeSizeAndLoadsFromTheSettingsTheProgramPrinted)
{
    // 8 records of 64 bytes, 1000 passes: 8000 loads in 0.004 s and 24000 cycles.
    std::vector<FigureSummary> summary = {
        figure("8", "Number of list elements", "8"),
        figure("8", "Size of CacheLine", "64"),
        figure("8", "Number of iterations", "1000"),
        figure("8", "Clock() time", "0.004"),
        figure("8", "Instructions", "30000"),
        figure("8", "CPU cycles", "24000"),
        figure("8", "L1 D-cache miss ratio", "0.250"),
        figure("8", "L2 cache miss ratio", "-1.000"),
    };
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {8}, summary);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].argument, 8);
    EXPECT_DOUBLE_EQ(points[0].size_bytes, 512);
    EXPECT_DOUBLE_EQ(points[0].time_per_load_ns, 500);
    EXPECT_TRUE(points[0].counted);
    EXPECT_DOUBLE_EQ(points[0].cycles_per_load, 3);
    EXPECT_DOUBLE_EQ(points[0].l1_miss_ratio, 0.25);
    EXPECT_TRUE(std::isnan(points[0].l2_miss_ratio)) << "nothing to divide by is no ratio";
    EXPECT_EQ(runner_sweep_csv(link_hop(), points),
              "program,argument,size_bytes,time_per_load_ns,counted,cycles_per_load,l1_miss_ratio,l2_miss_ratio\n"
              "link_hop,8,512,500.0000,yes,3.0000,0.2500,\n");
    nlohmann::ordered_json json = runner_sweep_json(link_hop(), points);
    EXPECT_EQ(json["points"][0]["cycles_per_load"], 3.0);
    EXPECT_TRUE(json["points"][0]["l2_miss_ratio"].is_null());
}

TEST(SweepPoints, AClockBelowItsResolutionAndUncountedCountersGiveNoFigure)
{
    std::vector<FigureSummary> summary = {
        figure("4", "Number of list elements", "4"),
        figure("4", "Size of CacheLine", "64"),
        figure("4", "Number of iterations", "1000"),
        figure("4", "Clock() time", "0.000"),
        figure("4", "Instructions", "0", false),
        figure("4", "CPU cycles", "0", false),
    };
    std::vector<SweepPoint> points = runner_sweep_points(link_hop(), {4}, summary);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].size_bytes, 256);
    EXPECT_TRUE(std::isnan(points[0].time_per_load_ns));
    EXPECT_FALSE(points[0].counted);
    EXPECT_TRUE(std::isnan(points[0].cycles_per_load));
    EXPECT_EQ(runner_sweep_csv(link_hop(), points),
              "program,argument,size_bytes,time_per_load_ns,counted,cycles_per_load,l1_miss_ratio,l2_miss_ratio\n"
              "link_hop,4,256,,no,,,\n");
}

}  // namespace
