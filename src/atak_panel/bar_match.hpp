#pragma once
// Finding skill bars in a screenshot by template matching, in grey, at many
// sizes of the template:
// - full-bar templates (a whole bar: header strip and ten slots) at the
//   sizes k / 10, k = 4..30, over the screenshot widened by 80 black columns
//   on its left, so that a bar cut off by the screen's left edge is still
//   found (at a negative x); hits are thinned to one per bar column;
// - the bar header (a bar's top strip) at the sizes k * 0.05, k = 8..40; its
//   hits are thinned by horizontal and vertical distance together, so that
//   headers stacked in one column stay apart.
// Both keep every position that reaches the threshold (compared in float, as
// the score map holds it), order them by score and drop each hit whose
// centre lies too close to one already kept.

#include <vector>

#include <opencv2/core/mat.hpp>

namespace atak_panel {

// ---- full-bar templates ------------------------------------------------------

inline constexpr int BAR_PADDING = 80;            // black columns left of the screenshot
inline constexpr int BAR_MIN_SCALED_HEIGHT = 50;  // px
inline constexpr int BAR_MIN_SCALED_WIDTH = 10;   // px
inline constexpr float BAR_SCORE_THRESHOLD = 0.32f;
inline constexpr double BAR_SUPPRESSION = 0.6;  // share of the wider width

// One match of a full-bar template: its rectangle in the screenshot's columns
// (x from -80 up) and rows, the scale and the score map's value.
struct BarHit {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    double scale = 0;
    float score = 0;
    bool operator==(const BarHit&) const = default;
};

// The template's scales: k / 10 for k = 4..30, smallest first.
std::vector<double> bar_scales();

// _find_bars_in_img: every bar column where the template shows in img (8-bit
// BGR, three channels), left to right (equal x: higher score first).
std::vector<BarHit> _find_bars_in_img(const cv::Mat& img, const cv::Mat& tmpl);

// The thinning of the hits above, given every hit in the order they were
// recorded (scale by scale, each scale's positions in row-major order, every
// hit of one scale as wide as the others): the best-scoring hit survives of
// hits whose centre columns lie closer than 0.6 of the wider width, the rest
// are dropped, and the survivors come back ordered by x. Of the hits of one
// scale in one column only the first best can survive, so only it is kept
// while the hits are collected.
std::vector<BarHit> keep_bar_hits(std::vector<BarHit> recorded);

// ---- the bar header ----------------------------------------------------------

inline constexpr int HEADER_MIN_WIDTH = 10;  // px
inline constexpr int HEADER_MIN_HEIGHT = 8;  // px
inline constexpr float HEADER_SCORE_THRESHOLD = 0.55f;
inline constexpr double HEADER_SUPPRESSION_X = 0.5;  // share of the wider width
inline constexpr double HEADER_SUPPRESSION_Y = 1.5;  // share of the higher height

struct HeaderHit {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    double scale = 0;
    double score = 0;
    bool operator==(const HeaderHit&) const = default;
};

// The header's scales: k * 0.05 for k = 8..40 (0.40 .. 2.00), smallest first.
std::vector<double> header_scales();

// Every position of the grey search image where the grey header template,
// at one of its scales, scores at least 0.55: scale by scale, each in
// row-major order.
std::vector<HeaderHit> find_header_hits(const cv::Mat& search_grey, const cv::Mat& tmpl_grey);

// The header hit rules: ordered by score (stable), a hit is dropped when a
// kept one has its centre within 0.5 of the wider width horizontally and
// 1.5 of the higher height vertically (both strict); the kept hits come back
// ordered by x (stable).
std::vector<HeaderHit> thin_header_hits(std::vector<HeaderHit> hits);

}  // namespace atak_panel
