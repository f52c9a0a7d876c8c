#include "atak_panel/bar_match.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/matcher/matcher.hpp"

namespace atak_panel {
namespace {

cv::Mat grey_of(const cv::Mat& bgr) {
    if (bgr.channels() == 1) return bgr;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Every position of the haystack whose score reaches the threshold in float.
std::vector<engine::MatchResult> hits_at_least(const engine::Haystack& hay, const cv::Mat& tmpl, float threshold) {
    return engine::all_matches_at_least(hay, tmpl, engine::MatchMethod::CcoeffNormed, threshold);
}

cv::Mat scaled(const cv::Mat& grey, int w, int h) {
    cv::Mat out;
    cv::resize(grey, out, cv::Size(w, h));  // bilinear, OpenCV's default
    return out;
}

int centre(int pos, int size) { return pos + size / 2; }  // sizes are positive: the halves round down

}  // namespace

// ---- full-bar templates ------------------------------------------------------

std::vector<double> bar_scales() {
    std::vector<double> scales;
    for (int k = 4; k <= 30; ++k) scales.push_back(k / 10.0);
    return scales;
}

std::vector<BarHit> keep_bar_hits(std::vector<BarHit> recorded) {
    // Only the first best hit of each scale and column can survive: the others
    // share its centre and width, so it (or the hit that drops it) drops them.
    std::map<std::pair<double, int>, std::size_t> best;  // (scale, x) -> index
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const auto [it, fresh] = best.try_emplace({recorded[i].scale, recorded[i].x}, i);
        if (!fresh && recorded[i].score > recorded[it->second].score) it->second = i;
    }
    std::vector<std::size_t> order;
    order.reserve(best.size());
    for (const auto& entry : best) order.push_back(entry.second);
    std::sort(order.begin(), order.end());  // back to the order of recording
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return recorded[a].score > recorded[b].score; });

    std::vector<BarHit> kept;
    for (const std::size_t i : order) {
        const BarHit& m = recorded[i];
        const int cx = centre(m.x, m.w);
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const BarHit& k) {
            return std::abs(cx - centre(k.x, k.w)) < BAR_SUPPRESSION * std::max(m.w, k.w);
        });
        if (!duplicate) kept.push_back(m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const BarHit& a, const BarHit& b) { return a.x < b.x; });
    return kept;
}

std::vector<BarHit> _find_bars_in_img(const cv::Mat& img, const cv::Mat& tmpl) {
    const cv::Mat tmpl_grey = grey_of(tmpl);
    const int th = tmpl_grey.rows;
    const int tw = tmpl_grey.cols;
    const int ih = img.rows;
    const int iw = img.cols;

    cv::Mat padded(ih, iw + BAR_PADDING, CV_8UC3, cv::Scalar::all(0));
    img.copyTo(padded(cv::Rect(BAR_PADDING, 0, iw, ih)));
    const cv::Mat padded_grey = grey_of(padded);
    const engine::Haystack hay(padded_grey);

    std::vector<BarHit> recorded;
    for (const double s : bar_scales()) {
        const int nw = static_cast<int>(tw * s);
        const int nh = static_cast<int>(th * s);
        if (nh < BAR_MIN_SCALED_HEIGHT || nw < BAR_MIN_SCALED_WIDTH || nh > ih || nw > iw + BAR_PADDING) continue;
        // Keep the first best row of each column as the positions come: every
        // position of a screen can reach the threshold.
        std::vector<int> best_of_column(padded_grey.cols - nw + 1, -1);
        const std::size_t first = recorded.size();
        for (const engine::MatchResult& r : hits_at_least(hay, scaled(tmpl_grey, nw, nh), BAR_SCORE_THRESHOLD)) {
            const BarHit hit{r.loc.x - BAR_PADDING, r.loc.y, nw, nh, s, static_cast<float>(r.score)};
            int& slot = best_of_column[r.loc.x];
            if (slot < 0) {
                slot = static_cast<int>(recorded.size());
                recorded.push_back(hit);
            } else if (hit.score > recorded[slot].score) {
                recorded[slot] = hit;
            }
        }
        // Back to row-major order: the order in which the survivors came.
        std::stable_sort(recorded.begin() + static_cast<std::ptrdiff_t>(first), recorded.end(),
                         [](const BarHit& a, const BarHit& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    }
    if (recorded.empty()) return {};
    return keep_bar_hits(std::move(recorded));
}

// ---- the bar header ----------------------------------------------------------

std::vector<double> header_scales() {
    std::vector<double> scales;
    for (int k = 8; k <= 40; ++k) scales.push_back(k / 20.0);  // k * 0.05 to two decimals
    return scales;
}

std::vector<HeaderHit> find_header_hits(const cv::Mat& search_grey, const cv::Mat& tmpl_grey) {
    const int ih = search_grey.rows;
    const int iw = search_grey.cols;
    const engine::Haystack hay(search_grey);
    std::vector<HeaderHit> hits;
    for (const double s : header_scales()) {
        const int nw = static_cast<int>(tmpl_grey.cols * s);
        const int nh = static_cast<int>(tmpl_grey.rows * s);
        if (nw < HEADER_MIN_WIDTH || nh < HEADER_MIN_HEIGHT || nw > iw || nh > ih) continue;
        for (const engine::MatchResult& r : hits_at_least(hay, scaled(tmpl_grey, nw, nh), HEADER_SCORE_THRESHOLD))
            hits.push_back({r.loc.x, r.loc.y, nw, nh, s, r.score});
    }
    return hits;
}

std::vector<HeaderHit> thin_header_hits(std::vector<HeaderHit> hits) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const HeaderHit& a, const HeaderHit& b) { return a.score > b.score; });

    // Kept centres in a grid whose cells are as wide and high as the widest
    // reach of the test: a kept hit that drops a candidate lies in the
    // candidate's cell or one of its eight neighbours.
    int max_w = 1, max_h = 1;
    for (const HeaderHit& h : hits) {
        max_w = std::max(max_w, h.w);
        max_h = std::max(max_h, h.h);
    }
    const double cell_w = std::max(1.0, std::ceil(HEADER_SUPPRESSION_X * max_w));
    const double cell_h = std::max(1.0, std::ceil(HEADER_SUPPRESSION_Y * max_h));
    auto cell_of = [&](int cx, int cy) {
        return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(std::floor(cx / cell_w)),
                                                     static_cast<std::int64_t>(std::floor(cy / cell_h)));
    };
    auto key_of = [](std::int64_t gx, std::int64_t gy) { return (gx << 32) ^ (gy & 0xffffffff); };
    std::unordered_map<std::int64_t, std::vector<std::size_t>> grid;

    std::vector<HeaderHit> kept;
    for (const HeaderHit& m : hits) {
        const int cx = centre(m.x, m.w);
        const int cy = centre(m.y, m.h);
        const auto [gx, gy] = cell_of(cx, cy);
        bool duplicate = false;
        for (std::int64_t dx = -1; dx <= 1 && !duplicate; ++dx) {
            for (std::int64_t dy = -1; dy <= 1 && !duplicate; ++dy) {
                const auto it = grid.find(key_of(gx + dx, gy + dy));
                if (it == grid.end()) continue;
                for (const std::size_t ki : it->second) {
                    const HeaderHit& k = kept[ki];
                    if (std::abs(cx - centre(k.x, k.w)) < HEADER_SUPPRESSION_X * std::max(m.w, k.w) &&
                        std::abs(cy - centre(k.y, k.h)) < HEADER_SUPPRESSION_Y * std::max(m.h, k.h)) {
                        duplicate = true;
                        break;
                    }
                }
            }
        }
        if (duplicate) continue;
        grid[key_of(gx, gy)].push_back(kept.size());
        kept.push_back(m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const HeaderHit& a, const HeaderHit& b) { return a.x < b.x; });
    return kept;
}

}  // namespace atak_panel
