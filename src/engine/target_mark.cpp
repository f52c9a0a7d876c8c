#include "engine/target_mark.hpp"

#include <opencv2/imgproc.hpp>

namespace engine {

std::optional<cv::Point> target_click_point(const cv::Mat& bgr) {
    cv::Mat hsv, mask, labels, stats, centroids;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, cv::Scalar(40, 130, 40), cv::Scalar(63, 255, 200), mask);
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    int best = -1;
    int best_area = 0;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (w <= 0 || h <= 0) continue;
        if (!(w > 20 && w < 100 && h > 20 && h < 110)) continue;
        const double aspect = static_cast<double>(w) / h;
        if (!(aspect > 0.5 && aspect < 1.5)) continue;
        if (static_cast<double>(area) / (static_cast<double>(w) * h) < 0.3) continue;
        if (area > best_area) {
            best = i;
            best_area = area;
        }
    }
    if (best < 0) return std::nullopt;
    const int cx = static_cast<int>(centroids.at<double>(best, 0));
    const int cy = static_cast<int>(centroids.at<double>(best, 1));
    return cv::Point(cx, cy + 100);
}

}  // namespace engine
