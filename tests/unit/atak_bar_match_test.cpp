// Finding skill bars by template: the full-bar matcher's sizes, padding and
// thinning, the header hit rules, and what the detections make of the hits
// (bars chosen, slot rectangles of a header bar, label texts).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/bar_layout.hpp"
#include "atak_panel/bar_match.hpp"
#include "engine/matcher/matcher.hpp"
#include "support/screens.hpp"
#include "support/template_repo.hpp"

using atak_panel::BarHit;
using atak_panel::HeaderHit;

namespace {

// A bar-shaped template of noise: every shifted or stretched copy of it
// correlates poorly with it, so only true copies match.
cv::Mat bar_template(int w, int h, int seed) { return testsupport::test_image(w, h, 3, seed); }

// Sparse bright dots on black: its mean lies close to black, so that a copy
// cut by the screen's edge still matches over the black padding.
cv::Mat dark_bar_template(int w, int h, int seed) {
    cv::Mat grey(h, w, CV_8U);
    cv::RNG rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey.at<uchar>(y, x) = rng.uniform(0, 100) < 15 ? 255 : 0;
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

cv::Mat scaled(const cv::Mat& img, int w, int h) {
    cv::Mat out;
    cv::resize(img, out, cv::Size(w, h));
    return out;
}

// Draws img with its top-left corner at (x, y); the parts outside the screen are cut off.
void paint(cv::Mat& screen, const cv::Mat& img, int x, int y) {
    const cv::Rect dst = cv::Rect(x, y, img.cols, img.rows) & cv::Rect(0, 0, screen.cols, screen.rows);
    img(cv::Rect(dst.x - x, dst.y - y, dst.width, dst.height)).copyTo(screen(dst));
}

cv::Mat black(int w, int h) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(0)); }

// The thinning as the rule reads, over every hit.
std::vector<BarHit> naive_keep(std::vector<BarHit> hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const BarHit& a, const BarHit& b) { return a.score > b.score; });
    std::vector<BarHit> kept;
    for (const BarHit& m : hits) {
        bool dup = false;
        for (const BarHit& k : kept)
            dup = dup || std::abs((m.x + m.w / 2) - (k.x + k.w / 2)) < 0.6 * std::max(m.w, k.w);
        if (!dup) kept.push_back(m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const BarHit& a, const BarHit& b) { return a.x < b.x; });
    return kept;
}

std::vector<HeaderHit> naive_thin(std::vector<HeaderHit> hits) {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const HeaderHit& a, const HeaderHit& b) { return a.score > b.score; });
    std::vector<HeaderHit> kept;
    for (const HeaderHit& m : hits) {
        bool dup = false;
        for (const HeaderHit& k : kept)
            dup = dup || (std::abs((m.x + m.w / 2) - (k.x + k.w / 2)) < 0.5 * std::max(m.w, k.w) &&
                          std::abs((m.y + m.h / 2) - (k.y + k.h / 2)) < 1.5 * std::max(m.h, k.h));
        if (!dup) kept.push_back(m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const HeaderHit& a, const HeaderHit& b) { return a.x < b.x; });
    return kept;
}

HeaderHit header(int cx, int cy, double score, int w = 40, int h = 16) {
    return {cx - w / 2, cy - h / 2, w, h, 1.0, score};
}

}  // namespace

TEST(FindBarsInImg, SizesPaddingAndThinning) {
    const cv::Mat tmpl = bar_template(20, 100, 1);
    struct Case {
        const char* what;
        cv::Mat screen;
        cv::Mat tmpl;
        std::vector<BarHit> bars;  // score not compared
    };
    std::vector<Case> cases;
    {
        // 0.4 gives 8 x 40, below both limits; 0.5 gives exactly 10 x 50.
        cv::Mat s = black(200, 300);
        paint(s, scaled(tmpl, 10, 50), 60, 30);
        cases.push_back({"first matched at 0.5", s, tmpl, {{60, 30, 10, 50, 0.5, 0}}});
    }
    {
        // 100 px at 2.3 is 229 (the double product 229.99.. truncated), 20 px 46.
        cv::Mat s = black(600, 260);
        paint(s, scaled(tmpl, 46, 229), 300, 10);
        cases.push_back({"2.3 truncates", s, tmpl, {{300, 10, 46, 229, 2.3, 0}}});
    }
    {
        // A bar 50 wide whose left 30 columns lie left of the screen.
        const cv::Mat wide = dark_bar_template(50, 100, 2);
        cv::Mat s = black(300, 200);
        paint(s, wide, -30, 40);
        cases.push_back({"cut by the left edge", s, wide, {{-30, 40, 50, 100, 1.0, 0}}});
    }
    {
        cv::Mat s = black(400, 400);
        paint(s, tmpl, 50, 20);
        paint(s, tmpl, 50, 250);
        paint(s, tmpl, 300, 100);
        cases.push_back({"stacked bars are one, side by side two",
                         s,
                         tmpl,
                         {{50, 20, 20, 100, 1.0, 0}, {300, 100, 20, 100, 1.0, 0}}});
    }
    cases.push_back({"under 50 rows", black(300, 49), tmpl, {}});
    cases.push_back({"template taller than the screen at every scale", black(300, 79), bar_template(20, 200, 3), {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BarHit> got = atak_panel::_find_bars_in_img(c.screen, c.tmpl);
        for (BarHit& b : got) b.score = 0;
        EXPECT_EQ(got, c.bars);
    }
}

TEST(FindBarsInImg, StackedEqualMatchesKeepTheUpperOne) {
    // Two identical copies in one column score 1.0 both: the first recorded
    // (the upper one) stays.
    const cv::Mat tmpl = bar_template(20, 60, 5);
    cv::Mat s = black(200, 300);
    paint(s, tmpl, 90, 200);
    paint(s, tmpl, 90, 10);
    const auto got = atak_panel::_find_bars_in_img(s, tmpl);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].y, 10);
    EXPECT_EQ(got[0].scale, 1.0);
}

TEST(FindBarsInImg, CuttingHitsWhileCollectingKeepsTheResultOfEveryHitOnRandomScreens) {
    for (int seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(seed);
        const cv::Mat screen = testscreens::screen({150, 130}, static_cast<std::uint64_t>(seed));
        // A piece of the screen itself: smooth, so that many positions and
        // sizes reach the threshold.
        const cv::Mat tmpl = screen(cv::Rect(20 + seed * 7, 10, 14, 70)).clone();

        // Every hit of every scale, as the rule reads, then the thinning.
        cv::Mat padded(screen.rows, screen.cols + 80, CV_8UC3, cv::Scalar::all(0)), grey, tmpl_grey;
        screen.copyTo(padded(cv::Rect(80, 0, screen.cols, screen.rows)));
        cv::cvtColor(padded, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(tmpl, tmpl_grey, cv::COLOR_BGR2GRAY);
        const engine::Haystack hay(grey);
        std::vector<BarHit> all;
        for (const double s : atak_panel::bar_scales()) {
            const int nw = static_cast<int>(tmpl_grey.cols * s), nh = static_cast<int>(tmpl_grey.rows * s);
            if (nh < 50 || nw < 10 || nh > grey.rows || nw > grey.cols) continue;
            for (const auto& r :
                 engine::all_matches_at_least(hay, scaled(tmpl_grey, nw, nh), engine::MatchMethod::CcoeffNormed, 0.32))
                all.push_back({r.loc.x - 80, r.loc.y, nw, nh, s, static_cast<float>(r.score)});
        }
        ASSERT_GT(all.size(), 1000u);  // enough hits to thin
        EXPECT_EQ(atak_panel::_find_bars_in_img(screen, tmpl), naive_keep(all));
    }
}

TEST(KeepBarHits, CentresCloserThanSixTenthsOfTheWiderWidthAreOneBar) {
    // Hits 50 wide: 30 px apart are two bars, 29 px one (the better one).
    const std::vector<BarHit> apart30{{100, 0, 50, 80, 1.0, 0.5f}, {130, 5, 50, 80, 1.0, 0.9f}};
    EXPECT_EQ(atak_panel::keep_bar_hits(apart30), apart30);
    const std::vector<BarHit> apart29{{100, 0, 50, 80, 1.0, 0.5f}, {129, 5, 50, 80, 1.0, 0.9f}};
    EXPECT_EQ(atak_panel::keep_bar_hits(apart29), std::vector<BarHit>{apart29[1]});
    // The wider width decides: 10 and 50 wide, centres 29 apart.
    const std::vector<BarHit> mixed{{0, 0, 10, 50, 0.5, 0.4f}, {9, 0, 50, 250, 2.5, 0.6f}};
    EXPECT_EQ(atak_panel::keep_bar_hits(mixed), std::vector<BarHit>{mixed[1]});
}

TEST(KeepBarHits, KeepingOnePerColumnChangesNothingOnRandomHits) {
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        std::vector<BarHit> hits;
        for (int k = 4; k <= 30; ++k) {
            if (rng() % 3 == 0) continue;
            const int w = 1 + k * 2, h = 5 * k;
            const int n = static_cast<int>(rng() % 40);
            std::vector<BarHit> scale_hits;
            for (int i = 0; i < n; ++i) {
                // Coarse scores: many ties, within columns too.
                const float score = 0.32f + static_cast<float>(rng() % 6) * 0.1f;
                scale_hits.push_back(
                    {static_cast<int>(rng() % 120) - 80, static_cast<int>(rng() % 30), w, h, k / 10.0, score});
            }
            std::stable_sort(scale_hits.begin(), scale_hits.end(),
                             [](const BarHit& a, const BarHit& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
            scale_hits.erase(std::unique(scale_hits.begin(), scale_hits.end(),
                                         [](const BarHit& a, const BarHit& b) { return a.x == b.x && a.y == b.y; }),
                             scale_hits.end());
            hits.insert(hits.end(), scale_hits.begin(), scale_hits.end());
        }
        ASSERT_EQ(atak_panel::keep_bar_hits(hits), naive_keep(hits)) << "round " << round;
    }
}

TEST(HeaderHits, DuplicateRuleOnFortyBySixteenHeaders) {
    struct Case {
        const char* what;
        int dx, dy;
        std::size_t kept;
    };
    const Case cases[] = {
        {"19 across, 10 down", 19, 10, 1},
        {"20 across", 20, 0, 2},
        {"24 down", 0, 24, 2},
        {"23 down", 0, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto kept = atak_panel::thin_header_hits({header(100, 100, 0.9), header(100 + c.dx, 100 + c.dy, 0.8)});
        EXPECT_EQ(kept.size(), c.kept);
    }
    // Of two duplicates the better one survives, wherever it lies; the kept
    // ones come back by x.
    const auto kept =
        atak_panel::thin_header_hits({header(300, 100, 0.6), header(310, 100, 0.95), header(100, 100, 0.7)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], header(100, 100, 0.7));
    EXPECT_EQ(kept[1], header(310, 100, 0.95));
}

TEST(HeaderHits, TheGridKeepsWhatTheRuleKeepsOnRandomHits) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<HeaderHit> hits;
        const int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            const int k = 8 + static_cast<int>(rng() % 33);
            const int w = 20 * k / 20, h = 8 * k / 10;
            hits.push_back({static_cast<int>(rng() % 400), static_cast<int>(rng() % 300), std::max(10, w),
                            std::max(8, h), k / 20.0, 0.55 + static_cast<double>(rng() % 8) * 0.05});
        }
        ASSERT_EQ(atak_panel::thin_header_hits(hits), naive_thin(hits)) << "round " << round;
    }
}

TEST(HeaderHits, SizeLimitsOfTheScaledHeader) {
    // A 20 x 16 header is 10 x 8 at 0.50 (matched); a 19 x 16 one is 9 wide
    // there (skipped). At 2.00 the 20 x 16 header is as large as a 40 x 32
    // search image and is still matched.
    const cv::Mat h20 = testsupport::test_image(20, 16, 1, 3);
    const cv::Mat h19 = h20(cv::Rect(0, 0, 19, 16)).clone();
    auto scales_of = [](const cv::Mat& search, const cv::Mat& tmpl) {
        std::vector<double> scales;
        for (const HeaderHit& h : atak_panel::find_header_hits(search, tmpl)) scales.push_back(h.scale);
        return scales;
    };
    cv::Mat small(120, 200, CV_8U, cv::Scalar(0));
    cv::resize(h20, small(cv::Rect(50, 50, 10, 8)), cv::Size(10, 8));
    auto s20 = scales_of(small, h20);
    EXPECT_NE(std::find(s20.begin(), s20.end(), 0.5), s20.end());
    EXPECT_EQ(std::find(s20.begin(), s20.end(), 0.45), s20.end());  // 9 x 7
    auto s19 = scales_of(small, h19);
    EXPECT_EQ(std::find(s19.begin(), s19.end(), 0.5), s19.end());

    cv::Mat exact;
    cv::resize(h20, exact, cv::Size(40, 32));
    const auto hits = atak_panel::find_header_hits(exact, h20);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.back(), (HeaderHit{0, 0, 40, 32, 2.0, hits.back().score}));
    EXPECT_GT(hits.back().score, 0.999);
}

TEST(HeaderBarGeometry, WorkedExamplesOfBothRatioSets) {
    const HeaderHit hit{500, 300, 60, 30, 1.0, 0.9};
    struct Case {
        double top, padx, iconw;
        int bh, ix, iw;
        const char* slot_h;
        std::vector<int> ys;
    };
    const Case cases[] = {
        {0.1201, 0.114, 0.727, 249, 506, 43, "20.9", {331, 352, 373, 394, 414, 435, 456, 477, 498, 519}},
        {0.1236, 0.089, 0.8, 242, 505, 48, "20.2", {331, 351, 371, 392, 412, 432, 452, 472, 493, 513}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        const atak_panel::HeaderBar bar = atak_panel::header_bar_geometry(hit, c.top, c.padx, c.iconw);
        EXPECT_EQ(bar.bh, c.bh);
        EXPECT_EQ(bar.ix, c.ix);
        EXPECT_EQ(bar.iw, c.iw);
        EXPECT_EQ(bar.slot_height, 19);
        for (int s = 0; s < 10; ++s) EXPECT_EQ(bar.slot_rects[s], cv::Rect(c.ix, c.ys[s], c.iw, 19)) << "slot " << s;
        EXPECT_EQ(atak_panel::header_bar_line("F1", hit, bar),
                  "[HEADER] F1 bx=500 by=300 bw=60 bh=" + std::to_string(c.bh) + " top_off=30 slot_h=" + c.slot_h +
                      " ix=" + std::to_string(c.ix) + " iw=" + std::to_string(c.iw));
    }
}

TEST(BarLayout, LabelsAndTheCountTheDriverReadsBack) {
    using atak_panel::bar_count_of_label;
    using atak_panel::header_label;
    const QString hint = QStringLiteral(" [Skilleri Isaretleyip Kalibre Edin.]");
    EXPECT_EQ(header_label(0, 1, 40), QStringLiteral("✓ 0 bar: ") + hint);
    EXPECT_EQ(header_label(1, 2, 40), QStringLiteral("✓ 1 bar: F1 | ") + hint);
    EXPECT_EQ(header_label(1, 2, 0), QStringLiteral("✓ 1 bar: F1") + hint);
    EXPECT_EQ(header_label(3, 5, 12), QStringLiteral("✓ 3 bar: F1, F2, F3 | ") + hint);
    EXPECT_EQ(atak_panel::bar_label(3),
              QStringLiteral("✓ 3 bar: F1, F2, F3 [Kullanılacak Skilleri İşaretleyip Kalibre Edin.]"));
    EXPECT_EQ(atak_panel::scanning_label(QStringLiteral("pvp")), QStringLiteral("Taranıyor (PVP)..."));

    EXPECT_EQ(bar_count_of_label(header_label(3, 4, 9)), 3);
    EXPECT_EQ(bar_count_of_label(header_label(0, 1, 9)), 0);
    EXPECT_EQ(bar_count_of_label(atak_panel::bar_label(2)), 2);
    EXPECT_EQ(bar_count_of_label(QStringLiteral("Bar bulunamadi! (header)")), 0);
    EXPECT_EQ(bar_count_of_label(QStringLiteral("bar_header.png bulunamadi!")), 0);
}

TEST(BarLayout, SelectBarsDropsNegativeXAndTheMainBar) {
    auto bar = [](int x) { return BarHit{x, 0, 20, 100, 1.0, 0.5f}; };
    auto xs = [](const std::vector<BarHit>& bars) {
        std::vector<int> out;
        for (const BarHit& b : bars) out.push_back(b.x);
        return out;
    };
    EXPECT_EQ(xs(atak_panel::select_bars({})), std::vector<int>{});
    EXPECT_EQ(xs(atak_panel::select_bars({bar(-5), bar(-30)})), std::vector<int>{});
    EXPECT_EQ(xs(atak_panel::select_bars({bar(300)})), std::vector<int>{300});
    EXPECT_EQ(xs(atak_panel::select_bars({bar(300), bar(100)})), std::vector<int>{300});
    EXPECT_EQ(xs(atak_panel::select_bars({bar(-20), bar(100), bar(40)})), std::vector<int>{100});
    EXPECT_EQ(xs(atak_panel::select_bars({bar(500), bar(100), bar(400), bar(200), bar(300)})),
              (std::vector<int>{200, 300, 400}));
}
