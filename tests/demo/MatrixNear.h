#pragma once

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Entry by entry, within `tolerance` relative to entries beyond 1 and absolute below.
inline void expectMatNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance * std::max(1.0f, std::abs(expected[c][r])))
                << "column " << c << ", row " << r;
        }
    }
}
