// Differential tests of the matcher against cv::matchTemplate + cv::minMaxLoc.
#include "engine/matcher.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using engine::MatchMethod;

constexpr double SCORE_TOLERANCE = 1e-4;
// OpenCV's float scores may lie this far from the exact ones; found / not found
// is compared only where OpenCV's best is farther than this from the threshold.
constexpr double DECISION_BAND = 2e-5;

int cv_method(MatchMethod m)
{
    switch (m) {
    case MatchMethod::CcoeffNormed: return cv::TM_CCOEFF_NORMED;
    case MatchMethod::CcorrNormed: return cv::TM_CCORR_NORMED;
    case MatchMethod::SqdiffNormed: return cv::TM_SQDIFF_NORMED;
    }
    return -1;
}

// OpenCV's score map, with NaN and inf turned into 0 as the program counts them.
cv::Mat reference_map(const cv::Mat& hay, const cv::Mat& templ, MatchMethod m, const cv::Mat& mask)
{
    cv::Mat map;
    cv::matchTemplate(hay, templ, map, cv_method(m), mask);
    map.forEach<float>([](float& v, const int*) {
        if (!std::isfinite(v))
            v = 0.f;
    });
    return map;
}

struct Case {
    std::string name;
    cv::Mat hay;
    cv::Mat templ;  // colour part
    cv::Mat mask;   // alpha plane, or empty
};

// Checks every answer the callers take from the matcher against OpenCV's map.
void check_case(const Case& k, MatchMethod method, const std::vector<double>& thresholds)
{
    SCOPED_TRACE(k.name);
    const cv::Mat map = reference_map(k.hay, k.templ, method, k.mask);
    double lo, hi;
    cv::Point lo_at, hi_at;
    cv::minMaxLoc(map, &lo, &hi, &lo_at, &hi_at);
    const bool maximise = method != MatchMethod::SqdiffNormed;
    const double ref_best = maximise ? hi : lo;

    const engine::Haystack hay(k.hay);
    const engine::MatchResult ours = engine::best_match(hay, k.templ, method, k.mask);
    EXPECT_NEAR(ours.score, ref_best, SCORE_TOLERANCE);
    // Our position must be one of OpenCV's best: its score in OpenCV's map is
    // the best up to OpenCV's own rounding.
    ASSERT_GE(ours.loc.x, 0);
    ASSERT_GE(ours.loc.y, 0);
    ASSERT_LT(ours.loc.x, map.cols);
    ASSERT_LT(ours.loc.y, map.rows);
    EXPECT_NEAR(map.at<float>(ours.loc), ref_best, DECISION_BAND)
        << "ours at " << ours.loc << ", OpenCV's at " << (maximise ? hi_at : lo_at);
    if (!maximise)
        return;

    for (double thr : thresholds) {
        SCOPED_TRACE("threshold " + std::to_string(thr));
        const bool ambiguous = std::abs(hi - thr) < DECISION_BAND;
        const bool ref_found = hi >= thr;
        const bool found = engine::matches_at_least(hay, k.templ, method, thr, k.mask);
        const auto located = engine::best_match_at_least(hay, k.templ, method, thr, k.mask);
        if (!ambiguous) {
            EXPECT_EQ(found, ref_found);
            EXPECT_EQ(located.has_value(), ref_found);
        }
        if (located) {
            EXPECT_GE(located->score, thr);
            EXPECT_NEAR(located->score, hi, SCORE_TOLERANCE);
            EXPECT_NEAR(map.at<float>(located->loc), hi, DECISION_BAND);
        }
        // Every position at or above the threshold, as the bar scans take them.
        const std::vector<engine::MatchResult> all =
            engine::all_matches_at_least(hay, k.templ, method, thr, k.mask);
        const float fthr = static_cast<float>(thr);
        size_t i = 0;
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x) {
                const float v = map.at<float>(y, x);
                const bool near_edge = std::abs(v - fthr) < DECISION_BAND;
                const bool listed = i < all.size() && all[i].loc == cv::Point(x, y);
                if (listed) {
                    EXPECT_NEAR(all[i].score, v, SCORE_TOLERANCE);
                    ++i;
                }
                if (!near_edge && listed != (v >= fthr)) {
                    ADD_FAILURE() << "position " << cv::Point(x, y) << " score " << v << " listed " << listed;
                    return;
                }
            }
        EXPECT_EQ(i, all.size()) << "positions listed out of order or twice";
    }
}

}  // namespace

TEST(Matcher, Smoke)
{
    cv::RNG rng(7);
    cv::Mat hay(120, 200, CV_8UC3);
    rng.fill(hay, cv::RNG::UNIFORM, 0, 256);
    cv::Mat templ = hay(cv::Rect(50, 40, 24, 20)).clone();
    cv::Mat mask(templ.size(), CV_8U, cv::Scalar(255));
    check_case({"plain", hay, templ, {}}, MatchMethod::CcoeffNormed, {0.55, 0.75, 0.85});
    check_case({"masked", hay, templ, mask}, MatchMethod::CcorrNormed, {0.55, 0.75, 0.85});
    check_case({"sqdiff", hay, templ, {}}, MatchMethod::SqdiffNormed, {});
}
