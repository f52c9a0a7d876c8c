#pragma once
// The share of reddish pixels in the centre of a slot image. The game draws a
// red veil over a skill while it cools down; calibration takes each slot's
// ratio as its baseline, and the cooldown watcher counts a slot as cooling
// down while its ratio lies clearly above that baseline.

#include <opencv2/core/mat.hpp>

namespace atak_panel {

// An 8-bit BGR image of any size; the pixels of its centre (rows from
// max(1, h/4) up to max(2, 3h/4), columns likewise, clipped to the image)
// whose HSV lies in (0,50,50)-(12,255,255) or (163,50,50)-(180,255,255),
// divided by the centre's pixel count. An empty centre (one row or one
// column, or an empty image) gives 0.
double RedRatio(const cv::Mat& bgr);

}  // namespace atak_panel
