// The engine's template tests on a grab: the size guard, the threshold, the
// alpha mask, flat black screens, and the located centre.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/match.hpp"
#include "support/screens.hpp"

using namespace engine;

namespace {

cv::Mat with_alpha(const cv::Mat& bgr, const cv::Mat& alpha) {
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{bgr, alpha}, out);
    return out;
}

cv::Mat opaque(const cv::Mat& bgr) { return with_alpha(bgr, cv::Mat(bgr.size(), CV_8U, cv::Scalar(255))); }

}  // namespace

TEST(EngineMatch, TheSizeGuardRefusesATemplateAsWideOrAsTallAsTheHaystack) {
    const cv::Mat hay = testscreens::screen({40, 30}, 7);
    struct Case {
        const char* name;
        cv::Rect part;  // the template is this part of the haystack
        bool found;
    };
    const Case cases[] = {
        {"same size", {0, 0, 40, 30}, false},
        {"one narrower, as tall", {0, 0, 39, 30}, false},
        {"as wide, one shorter", {0, 0, 40, 29}, false},
        {"one smaller both ways", {1, 1, 39, 29}, true},
    };
    const Haystack h(hay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat bgr = hay(c.part).clone();
        for (const cv::Mat& t : {bgr, opaque(bgr)}) {
            EXPECT_EQ(match_template_on(h, t, 0.55), c.found);
            const LocatedMatch m = match_template_loc(h, t, 0.55, 5, 6);
            EXPECT_EQ(m.found, c.found);
            if (!c.found) {
                EXPECT_EQ(m, LocatedMatch{});
            }
        }
    }
}

TEST(EngineMatch, AScoreEqualToTheThresholdCountsAsFound) {
    const cv::Mat hay = testscreens::screen({200, 120}, 11);
    cv::Mat icon = testscreens::icon(20, 12);
    // A template that is not on the screen: its best score is somewhere below 1.
    for (const cv::Mat& t : {icon, testscreens::colour_part(icon)}) {
        const Haystack h(hay);
        const bool masked = t.channels() == 4;
        const double best =
            masked ? best_match(h, testscreens::colour_part(t), MatchMethod::CcorrNormed, testscreens::alpha_plane(t))
                         .score
                   : best_match(h, t, MatchMethod::CcoeffNormed).score;
        ASSERT_LT(best, 1.0);
        EXPECT_TRUE(match_template_on(h, t, best));
        EXPECT_TRUE(match_template_loc(h, t, best).found);
        const double above = std::nextafter(best, 2.0);
        EXPECT_FALSE(match_template_on(h, t, above));
        EXPECT_FALSE(match_template_loc(h, t, above).found);
    }
}

TEST(EngineMatch, OnlyTheOpaquePixelsOfAnAlphaTemplateCount) {
    cv::Mat hay = testscreens::screen({300, 160}, 21);
    const cv::Mat icon = testscreens::icon(32, 22, /*round=*/true);
    testscreens::plant(hay, icon, {120, 50});
    const Haystack before(hay);
    const LocatedMatch at = match_template_loc(before, icon, 0.99);
    ASSERT_TRUE(at.found);
    EXPECT_EQ(at, (LocatedMatch{true, 120 + 16, 50 + 16}));
    // Scribble over the pixels under the icon's transparent corners only.
    cv::Mat changed = hay.clone();
    const cv::Mat transparent = testscreens::alpha_plane(icon) == 0;
    cv::Mat noise(icon.size(), CV_8UC3);
    cv::randu(noise, 0, 256);
    noise.copyTo(changed(cv::Rect(120, 50, 32, 32)), transparent);
    const Haystack after(changed);
    EXPECT_EQ(match_template_loc(after, icon, 0.99), at);
    // The same icon without its alpha plane compares the whole square and misses.
    EXPECT_FALSE(match_template_on(after, testscreens::colour_part(icon), 0.99));
}

TEST(EngineMatch, AnOpaqueAlphaPlaneStillScoresByCrossCorrelation) {
    // A screen patch that is the template brightened evenly: the correlation
    // coefficient ignores the offset, the cross-correlation does not.
    cv::Mat hay(60, 80, CV_8UC3, cv::Scalar(10, 10, 10));
    cv::Mat bgr(20, 20, CV_8UC3);
    cv::randu(bgr, 0, 120);
    cv::Mat brighter = bgr + cv::Scalar(120, 120, 120);
    brighter.copyTo(hay(cv::Rect(30, 20, 20, 20)));
    const Haystack h(hay);
    EXPECT_TRUE(match_template_on(h, bgr, 0.999));
    EXPECT_FALSE(match_template_on(h, opaque(bgr), 0.999));
}

TEST(EngineMatch, ABlackScreenNeverFindsAMaskedIcon) {
    const cv::Mat black(540, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    const Haystack h(black);
    const cv::Mat icon = testscreens::icon(28, 5);
    for (double threshold : {0.55, 0.0, -1.0}) {
        SCOPED_TRACE(threshold);
        // Only a threshold no score can miss finds anything: the black screen scores 0, never NaN.
        EXPECT_EQ(match_template_on(h, icon, threshold), threshold <= 0.0);
    }
    EXPECT_FALSE(match_template_loc(h, icon, 0.55).found);
    // A black screen with a black icon under the mask is no match either.
    const cv::Mat black_icon =
        with_alpha(cv::Mat(28, 28, CV_8UC3, cv::Scalar(0, 0, 0)), testscreens::alpha_plane(icon));
    EXPECT_FALSE(match_template_on(h, black_icon, 0.55));
}

TEST(EngineMatch, TheCentreFloorsHalvesAndAddsTheOffsets) {
    struct Case {
        cv::Size tmpl;
        cv::Point at;
        cv::Point offset;
        cv::Point centre;
    };
    const Case cases[] = {
        {{31, 20}, {100, 40}, {640, 0}, {755, 50}},
        {{21, 15}, {0, 0}, {0, 0}, {10, 7}},
    };
    for (const Case& c : cases) {
        const cv::Mat hay = testscreens::screen({220, 120}, 31);
        const cv::Mat t = hay(cv::Rect(c.at, c.tmpl)).clone();
        const LocatedMatch m = match_template_loc(Haystack(hay), t, 0.9, c.offset.x, c.offset.y);
        EXPECT_EQ(m, (LocatedMatch{true, c.centre.x, c.centre.y}));
    }
}

TEST(EngineMatch, AMissingOrUnfitTemplateIsAnError) {
    const Haystack h(testscreens::screen({60, 40}, 3));
    EXPECT_THROW(match_template_on(h, cv::Mat()), std::invalid_argument);
    EXPECT_THROW(match_template_loc(h, cv::Mat()), std::invalid_argument);
    EXPECT_THROW(match_template_on(h, cv::Mat(10, 10, CV_8UC1, cv::Scalar(3))), std::invalid_argument);
}
