// What the model's tests share: a window's counts as one value, a load,
// store or fetch as one step, and the names of table rows.
#ifndef MODEL_TEST_SUPPORT_H
#define MODEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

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

/* A parameterised test's row under its name field. */
template <typename Row>
std::string model_test_row_name(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

#endif
