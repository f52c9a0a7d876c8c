#include "engine/match.hpp"

#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace engine {
namespace {

// A template's colour part and, for a four-channel template, its alpha plane.
struct Split {
    cv::Mat colour;
    cv::Mat alpha;
    MatchMethod method;
};

Split split(const cv::Mat& tmpl) {
    if (tmpl.empty()) throw std::invalid_argument("no template");
    if (tmpl.dims == 2 && tmpl.channels() == 4) {
        Split s{cv::Mat(), cv::Mat(), MatchMethod::CcorrNormed};
        cv::cvtColor(tmpl, s.colour, cv::COLOR_BGRA2BGR);
        cv::extractChannel(tmpl, s.alpha, 3);
        return s;
    }
    return Split{tmpl, cv::Mat(), MatchMethod::CcoeffNormed};
}

// The size guard: a template as wide or as tall as the haystack is a miss.
bool fits(const Haystack& haystack, const cv::Mat& colour) {
    return colour.cols < haystack.image().cols && colour.rows < haystack.image().rows;
}

}  // namespace

bool match_template_on(const Haystack& haystack, const cv::Mat& tmpl, double threshold) {
    const Split s = split(tmpl);
    if (!fits(haystack, s.colour)) return false;
    return matches_at_least(haystack, s.colour, s.method, threshold, s.alpha);
}

LocatedMatch match_template_loc(const Haystack& haystack, const cv::Mat& tmpl, double threshold, int x_offset,
                                int y_offset) {
    const Split s = split(tmpl);
    if (!fits(haystack, s.colour)) return {};
    const std::optional<MatchResult> best = best_match_at_least(haystack, s.colour, s.method, threshold, s.alpha);
    if (!best) return {};
    return {true, best->loc.x + s.colour.cols / 2 + x_offset, best->loc.y + s.colour.rows / 2 + y_offset};
}

cv::Mat grab_bgr(const platform::ScreenRect& rect) {
    const cv::Mat bgra = platform::grab_screen(rect);
    if (bgra.empty()) throw std::runtime_error("screen grab failed");
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

platform::ScreenRect scan_region() {
    const platform::ScreenRect screen = platform::primary_screen_rect();
    return {screen.width / 3, 0, (2 * screen.width) / 3, screen.height / 2};
}

}  // namespace engine
