#include "a/bar_detector.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/template_store.hpp"

namespace a {
namespace {

// Four decimals with a full stop whatever the locale (Qt sets the C
// library's locale from the environment, and a Turkish one writes "1,0000").
std::string score_text(double score) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, score, std::chars_format::fixed, 4);
    return std::string(buf, res.ptr);
}

std::string point_text(cv::Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

bool fits(const cv::Mat& templ, const engine::Haystack& haystack) {
    return templ.rows <= haystack.image().rows && templ.cols <= haystack.image().cols;
}

bool file_exists(const std::optional<std::filesystem::path>& path) {
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
}

// Read from disk at every pass: a template replaced on disk takes effect at
// once. Without a file, the copy a download left in memory.
cv::Mat template_image(const std::optional<std::filesystem::path>& path, const cv::Mat& memory) {
    return path ? engine::read_image(*path, cv::IMREAD_COLOR) : memory;
}

}  // namespace

MatchResult match_best(const engine::Haystack& haystack, const cv::Mat& templ) {
    return engine::best_match(haystack, templ, engine::MatchMethod::CcoeffNormed);
}

std::optional<MatchResult> match_found(const engine::Haystack& haystack, const cv::Mat& templ) {
    return engine::best_match_at_least(haystack, templ, engine::MatchMethod::CcoeffNormed, BAR_MATCH_THRESHOLD);
}

BarAreas bar_areas_at(int x, int y) {
    return BarAreas{{x, y, BAR_W, BAR_H}, {x, y + BAR_H, BAR_W, BAR_H}, {x, y, BAR_W, 2 * BAR_H}, std::nullopt};
}

std::string rect_text(const platform::ScreenRect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + ")";
}

BarDetector::BarDetector(Hooks hooks) : hooks_(std::move(hooks)) {}

void BarDetector::ensure_hpmp_templates() { paths_ = a::ensure_hpmp_templates(hooks_.debug); }

void BarDetector::set_template_paths(HpmpTemplatePaths paths) { paths_ = std::move(paths); }

void BarDetector::debug(std::string_view msg) const {
    if (hooks_.debug) hooks_.debug(hpmp_debug_line(msg));
}

void BarDetector::auto_detect_area() noexcept {
    try {
        pass();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "auto_detect_area: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "auto_detect_area: unknown error\n");
    }
}

void BarDetector::pass() {
    // Asked again at every pass while a template is missing: a user who
    // starts offline gets the bars found once the repository answers.
    if (!paths_ || !paths_->has_anchor() || !paths_->has_fallback()) {
        if (hooks_.fetch_templates)
            hooks_.fetch_templates();
        else if (!paths_)
            ensure_hpmp_templates();
    }
    if (!paths_) return;
    const platform::ScreenRect screen = platform::primary_screen_rect();
    const int sw = screen.width / 2;
    const int sh = screen.height / 2;
    // The region starts at the screen origin, so a match location is a screen position.
    const cv::Mat bgra = platform::grab_screen({0, 0, sw, sh});
    // A failed grab says nothing about the bars: it must not count as a lost anchor.
    if (bgra.empty()) throw std::runtime_error("screen grab failed");
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    // One set of shared sums for every match of the pass.
    const engine::Haystack haystack(bgr);

    if (_area_locked && _last_anchor_loc) {
        switch (recheck(haystack)) {
            case Recheck::InPlace:
            case Recheck::NotChecked:
                return;
            case Recheck::Lost:
                if (hooks_.running && hooks_.running() && hooks_.toggle_bot) hooks_.toggle_bot();
                return;
            case Recheck::Moved:
                _area_locked = false;
                break;  // scan the same grab again
        }
    }
    full_scan(haystack, screen.width, screen.height);
}

BarDetector::Recheck BarDetector::recheck(const engine::Haystack& haystack) {
    // Every lock is checked with the anchor, which the bars' fill never
    // touches. The fallback is a picture of both bars full: as they drain its
    // best match wanders off the bars or drops below the threshold, so it
    // could only move or lose a lock that is still right.
    const auto& path = paths_->anchor;
    if (!path && paths_->anchor_image.empty()) return Recheck::NotChecked;
    const cv::Mat templ = template_image(path, paths_->anchor_image);
    if (templ.empty() || !fits(templ, haystack)) return Recheck::NotChecked;
    const std::optional<MatchResult> m = match_found(haystack, templ);
    // A lock that the fallback made had no anchor on screen to begin with:
    // its absence now says nothing about the bars, and the lock stays.
    if (!m) return locked_by_fallback_ ? Recheck::NotChecked : Recheck::Lost;
    const cv::Point last = *_last_anchor_loc;
    if (std::abs(m->loc.x - last.x) <= BAR_LOCK_TOLERANCE && std::abs(m->loc.y - last.y) <= BAR_LOCK_TOLERANCE)
        return Recheck::InPlace;
    debug("anchor TAŞINDI! " + point_text(last) + " → " + point_text(m->loc) + " — yeniden tarama");
    return Recheck::Moved;
}

void BarDetector::full_scan(const engine::Haystack& haystack, int screen_w, int screen_h) {
    debug("ekran=" + std::to_string(screen_w) + "x" + std::to_string(screen_h));
    const auto& path = paths_->anchor;
    if (!file_exists(path) && paths_->anchor_image.empty()) {
        debug("yok");
        return fallback_scan(haystack);
    }
    const cv::Mat templ = template_image(path, paths_->anchor_image);
    if (templ.empty()) {
        debug("okunamadi");
        return fallback_scan(haystack);
    }
    const int ah_t = templ.rows;
    const int aw_t = templ.cols;
    debug("anchor: " + std::to_string(aw_t) + "x" + std::to_string(ah_t));
    if (!fits(templ, haystack)) {
        debug("kucuk");
        return fallback_scan(haystack);
    }
    const MatchResult m = match_best(haystack, templ);
    debug("match: " + score_text(m.score) + " " + point_text(m.loc));
    if (m.score < BAR_MATCH_THRESHOLD) {
        debug("dusuk " + score_text(m.score));
        return fallback_scan(haystack);
    }
    int bx = m.loc.x + aw_t / 2;
    int by = m.loc.y + ah_t + GAP;
    // Keeps the HP bar on the screen (BAR_H, not the block's height).
    bx = std::max(0, std::min(bx, screen_w - BAR_W));
    by = std::max(0, std::min(by, screen_h - BAR_H));
    BarAreas areas = bar_areas_at(bx, by);
    areas.matched = platform::ScreenRect{m.loc.x, m.loc.y, aw_t, ah_t};
    if (hooks_.areas_found) hooks_.areas_found(areas);
    _last_anchor_loc = m.loc;
    locked_by_fallback_ = false;
    debug("[OK] bar=(" + std::to_string(bx) + "," + std::to_string(by) + ",196,16) hp=" + rect_text(areas.hp_area) +
          " mp=" + rect_text(areas.mp_area));
    if (hooks_.show_debug_rect) hooks_.show_debug_rect(areas);
    _area_locked = true;
    debug("bulundu — konum kaydedildi, 3sn'de bir kontrol aktif");
}

void BarDetector::fallback_scan(const engine::Haystack& haystack) {
    const auto& path = paths_->fallback;
    if (!path && paths_->fallback_image.empty()) return;
    const cv::Mat templ = template_image(path, paths_->fallback_image);
    if (templ.empty() || !fits(templ, haystack)) return;
    const std::optional<MatchResult> m = match_found(haystack, templ);
    if (!m) return;
    // The fallback is the bars themselves: its corner is the HP bar's, unclamped.
    BarAreas areas = bar_areas_at(m->loc.x, m->loc.y);
    areas.matched = platform::ScreenRect{m->loc.x, m->loc.y, templ.cols, templ.rows};
    if (hooks_.areas_found) hooks_.areas_found(areas);
    _last_anchor_loc = m->loc;
    locked_by_fallback_ = true;
    _area_locked = true;
    debug("[FALLBACK] hp=" + rect_text(areas.hp_area) + " mp=" + rect_text(areas.mp_area));
    if (hooks_.show_debug_rect) hooks_.show_debug_rect(areas);
}

}  // namespace a
