#include "atak_panel/red_ratio.hpp"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace atak_panel {

double RedRatio(const cv::Mat& bgr) {
    if (bgr.empty()) return 0.0;
    const int h = bgr.rows;
    const int w = bgr.cols;
    const int r0 = std::max(1, h / 4);
    const int r1 = std::min(std::max(2, (3 * h) / 4), h);
    const int c0 = std::max(1, w / 4);
    const int c1 = std::min(std::max(2, (3 * w) / 4), w);
    if (r0 >= r1 || c0 >= c1) return 0.0;

    // Only the centre is converted: the conversion is per pixel, so the
    // result is the same as converting the whole image first.
    cv::Mat hsv;
    cv::cvtColor(bgr(cv::Range(r0, r1), cv::Range(c0, c1)), hsv, cv::COLOR_BGR2HSV);
    cv::Mat low, high;
    cv::inRange(hsv, cv::Scalar(0, 50, 50), cv::Scalar(12, 255, 255), low);
    cv::inRange(hsv, cv::Scalar(163, 50, 50), cv::Scalar(180, 255, 255), high);
    cv::bitwise_or(low, high, low);
    const double area = static_cast<double>(r1 - r0) * static_cast<double>(c1 - c0);
    return static_cast<double>(cv::countNonZero(low)) / std::max(1.0, area);
}

}  // namespace atak_panel
