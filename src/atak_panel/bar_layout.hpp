#pragma once
// What the two detections make of their hits: which bars become F1..F3, the
// slot rectangles of a bar found by its header, and the texts they leave in
// the detection label, which the detect button's driver reads back.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <QString>

#include <opencv2/core/types.hpp>

#include "atak_panel/bar_match.hpp"

namespace atak_panel {

inline constexpr int HEADER_BAR_SLOTS = 10;

// Label styles of both detections.
extern const QString DETECT_FAIL_STYLE;  // "color:#cc4444;font-size:9px;"
extern const QString DETECT_OK_STYLE;    // "color:#44aa66;font-size:9px;font-weight:bold;"

// A bar found by its header: the bar's height (header included) from the
// header's height and the ratio `top`, the slot pitch (10.5 pitches below the
// header), the icon column from `padx` and `iconw`, and the ten slot
// rectangles, slot 0 first, each one pixel below its nominal top.
struct HeaderBar {
    int bh = 0;
    double slot_h = 0;
    int ix = 0;
    int iw = 0;
    int slot_height = 0;
    std::array<cv::Rect, HEADER_BAR_SLOTS> slot_rects{};
};
HeaderBar header_bar_geometry(const HeaderHit& hit, double top, double padx, double iconw);

// "[HEADER] F1 bx=.. by=.. bw=.. bh=.. top_off=.. slot_h=20.9 ix=.. iw=.."
std::string header_bar_line(std::string_view bar_name, const HeaderHit& hit, const HeaderBar& bar);
// "[HEADER] NMS sonrasi: 3 bar | xs=[10, 200, 390]"
std::string header_kept_line(const std::vector<HeaderHit>& kept);

// The header detection's success text: N bars of `kept` headers, the
// leftmost (skipped) one at leftmost_x.
QString header_label(int bars, std::size_t kept, int leftmost_x);

// The full-bar fallback's bars, ordered by x (stable), those with a negative x
// dropped; the second to fourth when more than one remain, else the one left.
std::vector<BarHit> select_bars(std::vector<BarHit> found);
// Its success text for N bars.
QString bar_label(int bars);
// Its working text: "Taranıyor (USKO)...".
QString scanning_label(const QString& mode);

// The number of bars a detection reports in its label: the second word when
// the text begins with "✓", else 0.
int bar_count_of_label(const QString& text);

}  // namespace atak_panel
