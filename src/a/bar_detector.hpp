#pragma once
// Finding the HP and MP bars on screen and keeping the place up to date.
//
// A pass grabs the top-left quarter of the primary screen and looks for the
// anchor image drawn just above the bars (the image of the bars themselves
// serves as fallback). Once found, the place is locked and later passes only
// check that the anchor is still there: one that moved is found again, one
// that vanished stops a running bot. A lock the fallback made is left alone
// while no anchor shows up; the bars' fill never moves or loses a lock. GUI
// thread only, like the main tick that reads the bars.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "a/diag_lines.hpp"
#include "a/hpmp_templates.hpp"
#include "engine/matcher/matcher.hpp"
#include "platform/platform.hpp"

namespace a {

// One bar is 196 x 16 pixels; the MP bar lies directly below the HP bar.
inline constexpr int BAR_W = 196;
inline constexpr int BAR_H = 16;
// Pixels between the anchor's bottom edge and the HP bar's top edge.
inline constexpr int GAP = 2;
// TM_CCOEFF_NORMED score that counts as a find (inclusive).
inline constexpr double BAR_MATCH_THRESHOLD = 0.55;
// How far (pixels, each axis, inclusive) a locked image may shift and still
// count as in place.
inline constexpr int BAR_LOCK_TOLERANCE = 5;

// The highest normalised correlation (TM_CCOEFF_NORMED) of templ over the
// haystack, both 8-bit BGR, and the top-left corner where it is reached, as
// cv::matchTemplate and cv::minMaxLoc give them. templ must fit inside the
// haystack. Every template match of the bar detection goes through here.
using MatchResult = engine::MatchResult;
MatchResult match_best(const engine::Haystack& haystack, const cv::Mat& templ);
// The same best match where it reaches BAR_MATCH_THRESHOLD, else none: the
// same decisions as match_best for the checks that only compare the score
// with the threshold, and far less work when the image is not there.
std::optional<MatchResult> match_found(const engine::Haystack& haystack, const cv::Mat& templ);

// What a lock writes: hp_area, mp_area and the block of both, area.
struct BarAreas {
    platform::ScreenRect hp_area;
    platform::ScreenRect mp_area;
    platform::ScreenRect area;
    // Where the image that made the lock was matched (the anchor, or the
    // fallback over the bars); the debug overlay leaves it uncovered.
    std::optional<platform::ScreenRect> matched;
};
// The bars whose block has its top-left corner at (x, y).
BarAreas bar_areas_at(int x, int y);

// "(x, y, w, h)", as the diagnostic lines print a rectangle.
std::string rect_text(const platform::ScreenRect& r);

class BarDetector {
public:
    // How a pass reaches the main window. Every hook may be left empty.
    struct Hooks {
        // Each "[HPMP-DEBUG] " line of the pass and of the template lookup.
        LineSink debug;
        // A lock: store hp_area and mp_area, then area (area_selected).
        std::function<void(const BarAreas&)> areas_found;
        // The debug overlay (_show_debug_rect) after a lock.
        std::function<void(const BarAreas&)> show_debug_rect;
        // The run flag and the run switch: a lost bar stops a running bot.
        std::function<bool()> running;
        std::function<void()> toggle_bot;
        // Fetch the templates the detector lacks (never set, or one of the
        // two missing), off the calling thread; the result comes back through
        // set_template_paths. Without it a pass fetches them itself, blocking.
        std::function<void()> fetch_templates;
    };

    explicit BarDetector(Hooks hooks);

    // _ensure_hpmp_templates: finds both templates (blocking while it
    // downloads) and keeps their paths for the passes.
    void ensure_hpmp_templates();
    void set_template_paths(HpmpTemplatePaths paths);
    const std::optional<HpmpTemplatePaths>& template_paths() const { return paths_; }

    // One pass, the slot of the auto-detect timer. Never throws: a failure
    // (a grab that fails, an image the matcher refuses) ends the pass, goes to
    // standard error and leaves the lock and the bars as they were.
    void auto_detect_area() noexcept;

    bool area_locked() const { return _area_locked; }
    // Top-left corner of the match that made the current lock.
    const std::optional<cv::Point>& last_anchor_loc() const { return _last_anchor_loc; }
    // Whether the current lock came from the fallback image.
    bool locked_by_fallback() const { return locked_by_fallback_; }

private:
    enum class Recheck { InPlace, Moved, Lost, NotChecked };

    void pass();
    Recheck recheck(const engine::Haystack& haystack);
    void full_scan(const engine::Haystack& haystack, int screen_w, int screen_h);
    void fallback_scan(const engine::Haystack& haystack);
    void debug(std::string_view msg) const;

    Hooks hooks_;
    std::optional<HpmpTemplatePaths> paths_;
    bool _area_locked = false;
    std::optional<cv::Point> _last_anchor_loc;
    bool locked_by_fallback_ = false;
};

}  // namespace a
