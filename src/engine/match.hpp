#pragma once
// The engine's template tests on a screen grab. A template with four channels
// is compared through its alpha plane (only its opaque pixels count, scored
// by masked normalised cross-correlation); any other template by correlation
// coefficient. Build one Haystack per grab and test every template of a pass
// against it.

#include <opencv2/core/mat.hpp>

#include "engine/matcher/matcher.hpp"
#include "platform/platform.hpp"

namespace engine {

inline constexpr double DEFAULT_THRESHOLD = 0.55;

// Whether the template's best score over the haystack reaches the threshold
// (equality counts). A template as wide or as tall as the haystack, or larger,
// is not found. Throws std::invalid_argument for an empty template or one
// whose channels do not fit the haystack's. Reentrant.
bool match_template_on(const Haystack& haystack, const cv::Mat& tmpl, double threshold = DEFAULT_THRESHOLD);

// Where the template was found: the centre of its best match (halves
// floored) plus the caller's offsets (the grab's screen origin).
struct LocatedMatch {
    bool found = false;
    int cx = 0;
    int cy = 0;
    bool operator==(const LocatedMatch&) const = default;
};
// As match_template_on, and the centre of the best match; (false, 0, 0) when
// the best score stays below the threshold or the size guard refuses.
LocatedMatch match_template_loc(const Haystack& haystack, const cv::Mat& tmpl, double threshold = DEFAULT_THRESHOLD,
                                int x_offset = 0, int y_offset = 0);

// A rectangle of the primary screen as the BGR image the tests expect (the
// grab's alpha channel dropped). Throws std::runtime_error when the grab fails.
cv::Mat grab_bgr(const platform::ScreenRect& rect);

// The region the skill scan and the sword loop search: the top half of the
// primary screen without its left third (left W/3, width 2W/3, height H/2).
platform::ScreenRect scan_region();

}  // namespace engine
