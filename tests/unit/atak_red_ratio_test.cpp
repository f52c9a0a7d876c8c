// The red share of a slot's centre: which pixels count (hue, saturation and
// value at the edges of the two red bands) and which pixels form the centre.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/red_ratio.hpp"

using atak_panel::RedRatio;

namespace {

cv::Vec3b hsv_of(const cv::Vec3b& bgr) {
    cv::Mat px(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), hsv;
    cv::cvtColor(px, hsv, cv::COLOR_BGR2HSV);
    return hsv.at<cv::Vec3b>(0, 0);
}

// A fully saturated, bright colour of the given 8-bit hue near red: green
// rising from 0 on the low side (hue 0..30), blue falling on the high side.
cv::Vec3b red_side_hue(int hue) {
    for (int c = 0; c < 256; ++c) {
        const cv::Vec3b bgr =
            hue < 90 ? cv::Vec3b(0, static_cast<uchar>(c), 255) : cv::Vec3b(static_cast<uchar>(255 - c), 0, 255);
        if (hsv_of(bgr)[0] == hue) return bgr;
    }
    ADD_FAILURE() << "no colour of hue " << hue;
    return {};
}

cv::Mat filled(int rows, int cols, const cv::Vec3b& bgr) {
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
}

}  // namespace

TEST(RedRatio, BandEdgesOfHueSaturationAndValue) {
    struct Case {
        const char* what;
        cv::Vec3b bgr;
        cv::Vec3b hsv;  // what the fixture's colour converts to
        double ratio;
    };
    const Case cases[] = {
        {"pure red", {0, 0, 255}, {0, 255, 255}, 1.0},         {"pure green", {0, 255, 0}, {60, 255, 255}, 0.0},
        {"pure magenta", {255, 0, 255}, {150, 255, 255}, 0.0}, {"hue 12", red_side_hue(12), {12, 255, 255}, 1.0},
        {"hue 13", red_side_hue(13), {13, 255, 255}, 0.0},     {"hue 162", red_side_hue(162), {162, 255, 255}, 0.0},
        {"hue 163", red_side_hue(163), {163, 255, 255}, 1.0},  {"saturation 49", {206, 206, 255}, {0, 49, 255}, 0.0},
        {"saturation 50", {205, 205, 255}, {0, 50, 255}, 1.0}, {"value 49", {0, 0, 49}, {0, 255, 49}, 0.0},
        {"value 50", {0, 0, 50}, {0, 255, 50}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(hsv_of(c.bgr), c.hsv);
        EXPECT_DOUBLE_EQ(RedRatio(filled(36, 36, c.bgr)), c.ratio);
    }
}

TEST(RedRatio, OnlyTheCentreCounts) {
    // 36 x 36: rows and columns 9..26, 324 pixels.
    cv::Mat img = filled(36, 36, {0, 255, 0});
    img(cv::Rect(9, 9, 18, 18)).setTo(cv::Scalar(0, 0, 255));
    EXPECT_DOUBLE_EQ(RedRatio(img), 1.0);
    img.row(8).setTo(cv::Scalar(0, 0, 255));   // outside
    img.col(27).setTo(cv::Scalar(0, 0, 255));  // outside
    EXPECT_DOUBLE_EQ(RedRatio(img), 1.0);
    img.at<cv::Vec3b>(26, 26) = {0, 255, 0};  // the last centre pixel
    EXPECT_DOUBLE_EQ(RedRatio(img), 323.0 / 324.0);

    // 30 x 30: rows and columns 7..21 (15 x 15).
    cv::Mat small = filled(30, 30, {0, 255, 0});
    small(cv::Rect(7, 7, 15, 1)).setTo(cv::Scalar(0, 0, 255));
    EXPECT_DOUBLE_EQ(RedRatio(small), 15.0 / 225.0);

    // 2 x 2: the single pixel at (1, 1); row 0 and column 0 never count.
    cv::Mat tiny = filled(2, 2, {0, 0, 255});
    EXPECT_DOUBLE_EQ(RedRatio(tiny), 1.0);
    tiny.at<cv::Vec3b>(1, 1) = {0, 255, 0};
    EXPECT_DOUBLE_EQ(RedRatio(tiny), 0.0);
}

TEST(RedRatio, ImagesWithoutACentreGiveZero) {
    EXPECT_DOUBLE_EQ(RedRatio(filled(1, 40, {0, 0, 255})), 0.0);
    EXPECT_DOUBLE_EQ(RedRatio(filled(40, 1, {0, 0, 255})), 0.0);
    EXPECT_DOUBLE_EQ(RedRatio(cv::Mat()), 0.0);
}
