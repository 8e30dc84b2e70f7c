// What the model's tests share: a window's counts as one value, a load,
// store or fetch as one step, and the names of table rows.
#ifndef MODEL_TEST_SUPPORT_H
#define MODEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

using ModelCounts = std::array<uint64_t, MODEL_COUNTER_COUNT>;

inline ModelCounts model_test_counts(int window)
{
    ModelCounts counts;
    model_window_counts(window, counts.data());
    return counts;
}

enum ModelTestSide { LOAD, STORE, FETCH };

/* A load or store of bytes at an address, or a fetch of bytes/4 instructions; virtual and physical alike. */
struct ModelTestStep {
    ModelTestSide side;
    uint64_t address;
    unsigned bytes;
};

inline void model_test_run(const ModelTestStep &step)
{
    if (step.side == FETCH) {
        model_fetch(step.address, step.address, step.bytes, step.bytes / 4);
    } else {
        model_data_access(step.address, step.address, step.bytes, step.side == STORE);
    }
}

/* How many of the steps are of one side. */
inline uint64_t model_test_steps_of(const std::vector<ModelTestStep> &steps, ModelTestSide side)
{
    return uint64_t(
        std::count_if(steps.begin(), steps.end(), [side](const ModelTestStep &step) { return step.side == side; }));
}

/* The data side's counts a sequence of steps is worked out to give. */
struct ModelTestDataCounts {
    uint64_t l1d_access, l1d_refill, l1d_writeback, l2_read, l2_refill, l2_write, l2_writeback;
};

/* Runs the steps in a window of their own, from a start with the settings, and holds its data counts. */
inline void model_test_expect_data(const ModelSettings &settings, const std::vector<ModelTestStep> &steps,
                                   const ModelTestDataCounts &expected)
{
    model_start(settings);
    model_window_start(0);
    for (const ModelTestStep &step : steps) model_test_run(step);
    ModelCounts counts = model_test_counts(0);
    EXPECT_EQ(counts[MODEL_LOADS], model_test_steps_of(steps, LOAD));
    EXPECT_EQ(counts[MODEL_STORES], model_test_steps_of(steps, STORE));
    EXPECT_EQ(counts[MODEL_L1D_ACCESS], expected.l1d_access);
    EXPECT_EQ(counts[MODEL_L1D_REFILL], expected.l1d_refill);
    EXPECT_EQ(counts[MODEL_L1D_WRITEBACK], expected.l1d_writeback);
    EXPECT_EQ(counts[MODEL_L2_READ], expected.l2_read);
    EXPECT_EQ(counts[MODEL_L2_REFILL], expected.l2_refill);
    EXPECT_EQ(counts[MODEL_L2_WRITE], expected.l2_write);
    EXPECT_EQ(counts[MODEL_L2_WRITEBACK], expected.l2_writeback);
}

/* A parameterised test's row under its name field. */
template <typename Row>
std::string model_test_row_name(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

#endif
