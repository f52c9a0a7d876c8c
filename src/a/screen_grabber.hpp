#pragma once
// The main window's own screen grabber: a rectangle of the primary screen as a
// top-down BGRA image (empty when the grab fails).

#include <opencv2/core/mat.hpp>

#include "platform/platform.hpp"

namespace a {

class ScreenGrabber {
public:
    cv::Mat grab(int left, int top, int width, int height) const {
        return platform::grab_screen(platform::ScreenRect{left, top, width, height});
    }
};

}  // namespace a
