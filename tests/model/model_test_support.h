/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * What the model's tests share: a window's counts as one value.
 */
#ifndef MODEL_TEST_SUPPORT_H
#define MODEL_TEST_SUPPORT_H

#include <array>
#include <cstdint>

#include "model.h"

using ModelCounts = std::array<uint64_t, MODEL_COUNTER_COUNT>;

inline ModelCounts model_test_counts(int window)
{
    ModelCounts counts;
    model_window_counts(window, counts.data());
    return counts;
}

#endif
