#include "a/bar_fill.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace a {
namespace {

// OpenCV's messages span lines and end with a break; the report is one line.
std::string one_line(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space && c != ' ') out += ' ';
        pending_space = false;
        out += c;
    }
    return out;
}

}  // namespace

int bar_edge(int screen_w) {
    const double scale = screen_w / BAR_REFERENCE_WIDTH;
    // nearbyint rounds an exact half to the even neighbour (1728 -> 4.5 -> 4).
    const int scaled = static_cast<int>(std::nearbyint(BAR_EDGE_AT_REFERENCE * scale));
    return std::max(BAR_EDGE_MIN, scaled);
}

int bar_fill(const cv::Mat& bgr, int screen_w) {
    const int edge = bar_edge(screen_w);
    // A bar too narrow to lose both edges is measured whole.
    const cv::Mat bar = bgr.cols > 2 * edge ? bgr.colRange(edge, bgr.cols - edge) : bgr;
    cv::Mat hsv;
    cv::cvtColor(bar, hsv, cv::COLOR_BGR2HSV);
    // One range with both lower bounds is the AND of the saturation and value masks.
    cv::Mat mask;
    cv::inRange(hsv, cv::Scalar(0, BAR_SATURATION_MIN, BAR_VALUE_MIN), cv::Scalar(180, 255, 255), mask);
    const int total_cols = mask.cols;
    if (total_cols == 0) throw std::invalid_argument("bar image has no columns");
    cv::Mat has_color;
    cv::reduce(mask, has_color, 0, cv::REDUCE_MAX);
    const int filled_cols = cv::countNonZero(has_color);
    // Divide first, then multiply, as the thresholds were tuned (29/100 reads 28).
    const int pct = static_cast<int>(static_cast<double>(filled_cols) / total_cols * 100.0);
    return std::clamp(pct, 0, 100);
}

BarMeter::BarMeter(LineSink errors) : errors_(std::move(errors)) {}

std::optional<int> BarMeter::bar_percent(const cv::Mat& img, std::string_view /*color*/,
                                         const std::string& debug_name) {
    int pct = 0;
    try {
        const int screen_w = platform::primary_screen_rect().width;
        if (screen_w <= 0) throw std::runtime_error("no primary screen");
        pct = bar_fill(img, screen_w);
    } catch (const std::exception& e) {
        if (!debug_name.empty() && errors_) {
            errors_("[BAR-DEBUG] " + debug_name + " HATA: " + one_line(e.what()));
        }
        return std::nullopt;
    }
    auto it = _bar_history.find(debug_name);
    if (it == _bar_history.end()) it = _bar_history.emplace(debug_name, std::vector<int>{}).first;
    std::vector<int>& history = it->second;
    history.push_back(pct);
    if (history.size() > BAR_HISTORY_LENGTH) history.erase(history.begin());
    if (history.size() < BAR_HISTORY_LENGTH) return pct;
    return std::accumulate(history.begin(), history.end(), 0) / static_cast<int>(BAR_HISTORY_LENGTH);
}

std::optional<int> BarMeter::read_one(const platform::ScreenRect& rect, std::string_view color,
                                      const std::string& name) {
    const cv::Mat bgra = platform::grab_screen(rect);
    cv::Mat bgr;
    if (!bgra.empty()) cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    // An empty image fails inside bar_percent, which reports it like any other failure.
    return bar_percent(bgr, color, name);
}

BarRects bars_to_read(const std::optional<platform::ScreenRect>& hp_area,
                      const std::optional<platform::ScreenRect>& mp_area, const platform::ScreenRect& area) {
    if (hp_area && mp_area) return {*hp_area, *mp_area};
    const int top = area.height / 2;
    return {{area.x, area.y, area.width, top}, {area.x, area.y + top, area.width, area.height - top}};
}

BarReadings BarMeter::read_bars(const platform::ScreenRect& hp_area, const platform::ScreenRect& mp_area) {
    BarReadings r;
    r.hp = read_one(hp_area, "red", "HP");
    r.mp = read_one(mp_area, "blue", "MP");
    return r;
}

}  // namespace a
