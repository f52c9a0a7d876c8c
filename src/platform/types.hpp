#pragma once
// The plain types of the Win32 surface: points, rectangles, the constants the
// calls take, and the picture a screen grab fills. Nothing here needs more
// than the C++ library, so that every backend can be built on it alone.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A screen rectangle in primary-screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int LOGPIXELSX = 88;
inline constexpr unsigned MAPVK_VK_TO_VSC = 0;
inline constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// A caller's top-down 32-bit BGRA picture that a screen grab fills: `height`
// rows of `width` pixels, `stride` bytes from one row to the next.
struct BgraBuffer {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;

    bool empty() const { return !data || width <= 0 || height <= 0; }
    std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
    // The part from (x, y), width x height, inside this one.
    BgraBuffer part(int x, int y, int w, int h) const {
        return {row(y) + static_cast<std::size_t>(x) * 4, w, h, stride};
    }
};

// Every pixel opaque black, as a grab leaves the parts outside the screen.
inline void fill_black(const BgraBuffer& b) {
    for (int y = 0; y < b.height; ++y) {
        std::uint8_t* r = b.row(y);
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t black[4] = {0, 0, 0, 255};
            std::memcpy(r + static_cast<std::size_t>(x) * 4, black, 4);
        }
    }
}

}  // namespace platform
