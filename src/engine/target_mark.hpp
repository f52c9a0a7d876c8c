#pragma once
// The marked target: a green mark of target size on the screen. The track run
// clicks 100 pixels below the largest one.

#include <optional>

#include <opencv2/core.hpp>

namespace engine {

// The click point for a BGR image of the whole screen: 100 pixels below the
// centroid (truncated) of the largest 8-connected blob of green pixels (HSV
// 40..63, 130..255, 40..200) that is 21..99 wide, 21..109 tall, between half
// and one and a half times as wide as tall and at least 30 % filled. Among
// blobs of equal area the first label wins. None when no blob qualifies.
std::optional<cv::Point> target_click_point(const cv::Mat& bgr);

}  // namespace engine
