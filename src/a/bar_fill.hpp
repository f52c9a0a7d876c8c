#pragma once
// How full the game's HP and MP bars are, read from screen pixels.
//
// A pixel of the filled part is strongly saturated and bright; the empty part
// and most effects drawn over the bar are not. The fill is the share of the
// bar's columns holding at least one such pixel, and each bar's last three
// readings are averaged so that a blinking bar does not make the potion rules
// flicker.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "a/diag_lines.hpp"
#include "platform/platform.hpp"

namespace a {

// The bar graphics were tuned on a 1920-pixel-wide screen; the edge trim
// scales with the screen width from there.
inline constexpr double BAR_REFERENCE_WIDTH = 1920.0;
inline constexpr int BAR_EDGE_AT_REFERENCE = 5;
inline constexpr int BAR_EDGE_MIN = 2;
// OpenCV 8-bit HSV: hue is not looked at, both bounds inclusive.
inline constexpr int BAR_SATURATION_MIN = 120;
inline constexpr int BAR_VALUE_MIN = 100;
inline constexpr std::size_t BAR_HISTORY_LENGTH = 3;

// Columns dropped at each end of a bar on a screen of this width:
// max(2, 5 * width / 1920 rounded half to even).
int bar_edge(int screen_w);

// The fill of one 8-bit BGR bar image in per cent, 0..100, without smoothing.
// Throws (cv::Exception) for an image the colour conversion refuses, such as
// an empty one.
int bar_fill(const cv::Mat& bgr, int screen_w);

// One tick's two readings; a bar that could not be read has no value.
struct BarReadings {
    std::optional<int> hp;
    std::optional<int> mp;
};

// The two bars the tick reads: hp_area and mp_area as the bar detection
// found them; a block picked by hand comes without them and is read as its
// top and its bottom half (the bottom one takes an odd row).
struct BarRects {
    platform::ScreenRect hp;
    platform::ScreenRect mp;
};
BarRects bars_to_read(const std::optional<platform::ScreenRect>& hp_area,
                      const std::optional<platform::ScreenRect>& mp_area, const platform::ScreenRect& area);

// The main window's bar meter: measures and smooths, GUI thread only.
class BarMeter {
public:
    // Error lines ("[BAR-DEBUG] HP HATA: ...") go to errors.
    explicit BarMeter(LineSink errors = print_line);

    // The smoothed fill of img under the name debug_name (which keys the
    // history; "" is a name like any other). color is what the caller calls
    // the bar ("red", "blue"); both bars are measured alike.
    // A reading that fails (no screen, an image that cannot be converted) is
    // no reading: nullopt, the history untouched, and an error line when
    // debug_name is not empty. It is never reported as an empty bar, so no
    // potion is pressed on it.
    std::optional<int> bar_percent(const cv::Mat& img, std::string_view color, const std::string& debug_name = {});

    // The tick's bar step: grabs hp_area, then mp_area, drops their alpha and
    // measures them as "HP" ("red") and "MP" ("blue"). A failed grab is a
    // failed reading.
    BarReadings read_bars(const platform::ScreenRect& hp_area, const platform::ScreenRect& mp_area);

private:
    std::optional<int> read_one(const platform::ScreenRect& rect, std::string_view color, const std::string& name);

    std::map<std::string, std::vector<int>, std::less<>> _bar_history;
    LineSink errors_;
};

}  // namespace a
