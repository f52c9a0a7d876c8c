#pragma once
// The sums under a mask along its runs (mask_sums.cpp).

#include "engine/matcher/plan.hpp"

namespace engine {

namespace matcher {

// The exact sums under the mask at positions [0, nx) of `rows` rows from
// row y, and the strips' sums (see mask_sums.cpp).
void run_sums(const Prepared& p, const Haystack::Cache& hc, int y, int rows, int nx, double* const (*out)[7],
              float* strip_sums);

}  // namespace matcher

namespace {
using matcher::run_sums;
}  // namespace

}  // namespace engine
