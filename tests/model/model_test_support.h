// What the model's tests share: a window's counts as one value, and the
// names of table rows.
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

/* A parameterised test's row under its name field. */
template <typename Row>
std::string model_test_row_name(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

#endif
