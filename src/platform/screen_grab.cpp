// The screen grabs of platform.hpp: the backend fills the new picture's pixels.

#include <opencv2/core.hpp>

#include "platform/platform.hpp"

namespace platform {

cv::Mat grab_screen(Backend& from, const ScreenRect& rect) {
    cv::Mat out;
    if (rect.width > 0 && rect.height > 0) out.create(rect.height, rect.width, CV_8UC4);
    const BgraBuffer buffer{out.data, out.cols, out.rows, out.step};
    if (!from.grab_screen(rect, buffer)) return {};
    return out;
}
cv::Mat grab_screen(const ScreenRect& rect) { return grab_screen(backend(), rect); }
cv::Mat grab_primary_screen() { return grab_screen(primary_screen_rect()); }

}  // namespace platform
