#pragma once
// Seeded synthetic game screens and skill icons, for the matcher's tests and
// benchmarks: smooth backgrounds, flat and black panels, text-like strokes,
// compression-like noise, and icons with an alpha plane planted on top.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace testscreens {

// The draws below are made one statement each, last value first: the order
// in which the first compiler of these screens evaluated the arguments, so
// that every compiler makes the same screens.
inline cv::Scalar random_colour(cv::RNG& rng, int lo = 0, int hi = 256) {
    const int r = rng.uniform(lo, hi);
    const int g = rng.uniform(lo, hi);
    const int b = rng.uniform(lo, hi);
    return cv::Scalar(b, g, r);
}

// A screen of the given size: a blurred colour field with panels, strokes and noise.
inline cv::Mat screen(cv::Size size, uint64_t seed, bool with_black_panel = true) {
    cv::RNG rng(seed);
    cv::Mat small(std::max(2, size.height / 24), std::max(2, size.width / 24), CV_8UC3);
    rng.fill(small, cv::RNG::UNIFORM, 20, 200);
    cv::Mat img;
    cv::resize(small, img, size, 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < 6; ++i) {  // flat panels, one of them black
        const int h = rng.uniform(10, size.height / 3 + 11);
        const int w = rng.uniform(20, size.width / 3 + 21);
        const int y = rng.uniform(0, size.height);
        const int x = rng.uniform(0, size.width);
        const cv::Rect r(x, y, w, h);
        const cv::Scalar c = (i == 0 && with_black_panel) ? cv::Scalar(0, 0, 0) : random_colour(rng, 10, 120);
        cv::rectangle(img, r, c, cv::FILLED);
    }
    for (int i = 0; i < 60; ++i) {  // text-like strokes
        const int ay = rng.uniform(0, size.height);
        const int ax = rng.uniform(0, size.width);
        const cv::Point a(ax, ay);
        const int dy = rng.uniform(-12, 13);
        const int dx = rng.uniform(-12, 13);
        const cv::Point b = a + cv::Point(dx, dy);
        cv::line(img, a, b, random_colour(rng, 150, 256), 1);
    }
    cv::Mat noise(size, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat wide;
    img.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(img, CV_8UC3);  // saturates into 0..255
    return img;
}

// A BGRA icon: a coloured tile with shapes; alpha is 0 outside a rounded
// square (round = true gives a disc) and 255 inside.
inline cv::Mat icon(int side, uint64_t seed, bool round = false) {
    cv::RNG rng(seed);
    cv::Mat bgr(side, side, CV_8UC3, random_colour(rng, 30, 200));
    for (int i = 0; i < 5; ++i) {
        const cv::Scalar colour = random_colour(rng);
        const int radius = rng.uniform(2, side / 3 + 3);
        const int x = rng.uniform(0, side);
        const int y = rng.uniform(0, side);
        cv::circle(bgr, {x, y}, radius, colour, cv::FILLED);
    }
    for (int i = 0; i < 3; ++i) {
        const cv::Scalar colour = random_colour(rng);
        const int x1 = rng.uniform(0, side);
        const int y1 = rng.uniform(0, side);
        const int x0 = rng.uniform(0, side);
        const int y0 = rng.uniform(0, side);
        cv::line(bgr, {x0, y0}, {x1, y1}, colour, 2);
    }
    cv::Mat alpha(side, side, CV_8U, cv::Scalar(0));
    if (round)
        cv::circle(alpha, {side / 2, side / 2}, side / 2, cv::Scalar(255), cv::FILLED);
    else {
        const int r = side / 5;
        cv::rectangle(alpha, cv::Rect(r, 0, side - 2 * r, side), cv::Scalar(255), cv::FILLED);
        cv::rectangle(alpha, cv::Rect(0, r, side, side - 2 * r), cv::Scalar(255), cv::FILLED);
        for (cv::Point c : {cv::Point(r, r), cv::Point(side - 1 - r, r), cv::Point(r, side - 1 - r),
                            cv::Point(side - 1 - r, side - 1 - r)})
            cv::circle(alpha, c, r, cv::Scalar(255), cv::FILLED);
    }
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{bgr, alpha}, out);
    return out;
}

inline cv::Mat colour_part(const cv::Mat& bgra) {
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

inline cv::Mat alpha_plane(const cv::Mat& bgra) {
    cv::Mat a;
    cv::extractChannel(bgra, a, 3);
    return a;
}

// Draws the icon's opaque pixels onto the screen at `at` (top-left corner).
inline void plant(cv::Mat& screen, const cv::Mat& bgra, cv::Point at) {
    const cv::Rect r = cv::Rect(at, bgra.size()) & cv::Rect(cv::Point(), screen.size());
    const cv::Mat part = colour_part(bgra)(cv::Rect(r.tl() - at, r.size()));
    part.copyTo(screen(r), alpha_plane(bgra)(cv::Rect(r.tl() - at, r.size())));
}

}  // namespace testscreens
