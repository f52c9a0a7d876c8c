#include "platform/cursor_model.hpp"

#include <algorithm>

namespace platform {

RECT normalise_clip_rect(const RECT& rect, int screen_width, int screen_height) {
    RECT r = rect;
    r.left = std::clamp(r.left, 0, screen_width);
    r.top = std::clamp(r.top, 0, screen_height);
    r.right = std::clamp(r.right, r.left, screen_width);
    r.bottom = std::clamp(r.bottom, r.top, screen_height);
    if (r.right == r.left) r.right = std::min(r.left + 1, screen_width);
    if (r.bottom == r.top) r.bottom = std::min(r.top + 1, screen_height);
    return r;
}

POINT confine_cursor(int x, int y, const std::optional<RECT>& clip, int screen_width, int screen_height) {
    int left = 0, top = 0, right = screen_width - 1, bottom = screen_height - 1;
    if (clip) {
        left = std::max(left, clip->left);
        top = std::max(top, clip->top);
        right = std::min(right, clip->right - 1);
        bottom = std::min(bottom, clip->bottom - 1);
    }
    return POINT{std::clamp(x, left, std::max(left, right)), std::clamp(y, top, std::max(top, bottom))};
}

POINT absolute_to_screen(std::int32_t dx, std::int32_t dy, int screen_width, int screen_height) {
    const long long w = screen_width, h = screen_height;
    return POINT{static_cast<std::int32_t>(dx * w / 65536), static_cast<std::int32_t>(dy * h / 65536)};
}

}  // namespace platform
