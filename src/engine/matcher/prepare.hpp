#pragma once
// Making the per-template plan (prepare.cpp).

#include "engine/matcher/plan.hpp"

namespace engine {

namespace matcher {

// The plan of `templ` (and its mask) for matching against `hay` by `method`;
// `fine`: the fine blocks for a low threshold (see prepare.cpp).
Prepared prepare(const Haystack& hay, const cv::Mat& templ, MatchMethod method, const cv::Mat& mask, bool fine = false);

}  // namespace matcher

namespace {
using matcher::prepare;
}  // namespace

}  // namespace engine
