// Differential tests of the matcher against cv::matchTemplate + cv::minMaxLoc,
// on seeded synthetic screens: icons planted, partly covered and absent, flat
// and black regions, compression noise, and sizes at the callers' guards.
#include "engine/matcher/isa.hpp"
#include "engine/matcher/matcher.hpp"
#include "support/screens.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ORVANE_MATCHER_TEST_ISA (portable or avx2) runs every test with
// that instruction set, and skips them all where the processor lacks it;
// unset, with the process's own choice. Either way it says which one ran.
class IsaEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        using namespace engine::matcher;
        const char* wanted = std::getenv("ORVANE_MATCHER_TEST_ISA");
        if (wanted && *wanted) {
            Isa isa;
            ASSERT_TRUE(parse_isa(wanted, isa)) << "ORVANE_MATCHER_TEST_ISA=" << wanted;
            if (cpu_isa() < isa)
                GTEST_SKIP() << "this processor has no " << isa_name(isa) << " (at most " << isa_name(cpu_isa()) << ")";
            ASSERT_EQ(set_isa(isa), isa);
        }
        std::printf("matcher instruction set: %s\n", isa_name(engine::matcher::isa()));
    }
};

[[maybe_unused]] const auto* const isa_environment = ::testing::AddGlobalTestEnvironment(new IsaEnvironment);

using engine::MatchMethod;

constexpr double SCORE_TOLERANCE = 1e-4;
// OpenCV computes its map in float; a score of ours and OpenCV's for the same
// position mostly differ by far less than this. Found / not found is compared
// where OpenCV's score is farther than this from the threshold.
constexpr double DECISION_BAND = 2e-5;
// Near high contrast OpenCV's float sums can stray from the score's
// definition by more than the two above (by 1.6e-4 on one compressed screen).
// Where ours and OpenCV's differ by more, the score by the definition, in
// double, decides (defined_score): ours must be it, within this (a listing's
// scores are rounded to float).
constexpr double DEFINED_TOLERANCE = 1e-7;
// However far OpenCV strays, not this far.
constexpr double OPENCV_STRAYS_LESS = 1e-3;
// Thresholds the callers test the best score against, and those they list
// every position at (the bar and header scans).
const std::vector<double> BEST_THRESHOLDS = {0.55, 0.75, 0.85};
const std::vector<double> LIST_THRESHOLDS = {0.32, 0.55};

int cv_method(MatchMethod m) {
    switch (m) {
        case MatchMethod::CcoeffNormed:
            return cv::TM_CCOEFF_NORMED;
        case MatchMethod::CcorrNormed:
            return cv::TM_CCORR_NORMED;
        case MatchMethod::SqdiffNormed:
            return cv::TM_SQDIFF_NORMED;
    }
    return -1;
}

// OpenCV's score map, with NaN and inf turned into 0 as the program counts them.
cv::Mat reference_map(const cv::Mat& hay, const cv::Mat& templ, MatchMethod m, const cv::Mat& mask) {
    cv::Mat map;
    cv::matchTemplate(hay, templ, map, cv_method(m), mask);
    map.forEach<float>([](float& v, const int*) {
        if (!std::isfinite(v)) v = 0.f;
    });
    return map;
}

struct Case {
    std::string name;
    cv::Mat hay;
    cv::Mat templ;  // colour part
    cv::Mat mask;   // alpha plane, or empty
    MatchMethod method;
};

// The score at one position by its definition, in double; NaN where its
// denominator is 0 (a flat window or template: there the reference map's 0
// stands). A mask counts a
// value where it is not 0, per pixel or (as many channels as the template)
// per channel, as OpenCV takes an 8-bit mask.
double defined_score(const Case& k, cv::Point at) {
    const int C = k.templ.channels(), w = k.templ.cols, h = k.templ.rows;
    if (k.method == MatchMethod::CcoeffNormed && !k.mask.empty())
        throw std::logic_error("no masked TM_CCOEFF_NORMED in these tests");
    auto counts = [&](int x, int y, int c) {
        return k.mask.empty() || k.mask.ptr<uchar>(y)[x * k.mask.channels() + (k.mask.channels() == 1 ? 0 : c)] != 0;
    };
    auto t = [&](int x, int y, int c) { return static_cast<double>(k.templ.ptr<uchar>(y)[x * C + c]); };
    auto i = [&](int x, int y, int c) { return static_cast<double>(k.hay.ptr<uchar>(at.y + y)[(at.x + x) * C + c]); };
    std::vector<double> tmean(C, 0.0), imean(C, 0.0);
    if (k.method == MatchMethod::CcoeffNormed)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < C; ++c) {
                    tmean[c] += t(x, y, c) / (static_cast<double>(w) * h);
                    imean[c] += i(x, y, c) / (static_cast<double>(w) * h);
                }
    double num = 0, tt = 0, ii = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                if (!counts(x, y, c)) continue;
                const double a = t(x, y, c) - tmean[c], b = i(x, y, c) - imean[c];
                num += k.method == MatchMethod::SqdiffNormed ? (a - b) * (a - b) : a * b;
                tt += a * a;
                ii += b * b;
            }
    // (Centred integers: a sum of squares that is not 0 is at least 1 / (w * h).)
    if (tt < 1e-9 || ii < 1e-9) return std::numeric_limits<double>::quiet_NaN();
    return num / std::sqrt(tt * ii);
}

// Checks every answer the callers take from the matcher against OpenCV's map.
void check_case(const Case& k) {
    SCOPED_TRACE(k.name);
    const cv::Mat map = reference_map(k.hay, k.templ, k.method, k.mask);
    double lo, hi;
    cv::Point lo_at, hi_at;
    cv::minMaxLoc(map, &lo, &hi, &lo_at, &hi_at);
    const bool maximise = k.method != MatchMethod::SqdiffNormed;
    const double ref_best = maximise ? hi : lo;

    const cv::Point ref_at = maximise ? hi_at : lo_at;
    // The defined score at `at`, where OpenCV's strays from it.
    auto strayed = [&](cv::Point at) -> std::optional<double> {
        const double d = defined_score(k, at);
        return std::abs(map.at<float>(at) - d) > DECISION_BAND ? std::optional<double>(d) : std::nullopt;
    };
    // Whether OpenCV strays at `at` and our score there is the defined one.
    auto defined_there = [&](double score, cv::Point at) {
        const std::optional<double> d = strayed(at);
        return d && std::abs(score - *d) <= DEFINED_TOLERANCE;
    };
    // Whether a score of ours at `at` is OpenCV's there, or the defined one.
    auto agrees = [&](double score, cv::Point at) {
        return std::abs(score - map.at<float>(at)) <= SCORE_TOLERANCE || defined_there(score, at);
    };

    const engine::Haystack hay(k.hay);
    const engine::MatchResult ours = engine::best_match(hay, k.templ, k.method, k.mask);
    ASSERT_TRUE(cv::Rect(0, 0, map.cols, map.rows).contains(ours.loc)) << ours.loc;
    EXPECT_TRUE(agrees(ours.score, ours.loc)) << ours.score << " at " << ours.loc << " vs " << map.at<float>(ours.loc);
    // Our position is OpenCV's best, or ties with it within OpenCV's rounding;
    // or, where OpenCV strays, it is at least as good as OpenCV's by the
    // definition.
    const double at_ours = map.at<float>(ours.loc);
    if (std::abs(at_ours - ref_best) > DECISION_BAND || std::abs(ours.score - ref_best) > SCORE_TOLERANCE) {
        const double mine = defined_score(k, ours.loc), theirs = defined_score(k, ref_at);
        EXPECT_TRUE(maximise ? mine >= theirs - DEFINED_TOLERANCE : mine <= theirs + DEFINED_TOLERANCE)
            << "ours at " << ours.loc << " " << mine << ", OpenCV's at " << ref_at << " " << theirs;
        EXPECT_NEAR(ours.score, ref_best, OPENCV_STRAYS_LESS);
    }
    if (!maximise) return;

    for (double thr : BEST_THRESHOLDS) {
        SCOPED_TRACE("threshold " + std::to_string(thr));
        const bool found = engine::matches_at_least(hay, k.templ, k.method, thr, k.mask);
        const auto located = engine::best_match_at_least(hay, k.templ, k.method, thr, k.mask);
        bool ref_found = hi >= thr;
        // Where OpenCV's best strays across the threshold: a position of
        // ours that passes by the definition, or OpenCV's best that does not.
        if (located && !ref_found && defined_there(located->score, located->loc))
            ref_found = true;
        else if (!found && ref_found && defined_score(k, hi_at) < thr)
            ref_found = false;
        if (std::abs(hi - thr) >= DECISION_BAND) {
            EXPECT_EQ(found, ref_found);
            EXPECT_EQ(located.has_value(), ref_found);
        }
        if (located) {
            EXPECT_GE(located->score, thr);
            // The best position, as best_match gives it.
            EXPECT_EQ(located->loc, ours.loc);
            EXPECT_NEAR(located->score, ours.score, DEFINED_TOLERANCE);
        }
    }
    for (double thr : LIST_THRESHOLDS) {
        SCOPED_TRACE("listing at " + std::to_string(thr));
        const std::vector<engine::MatchResult> all = engine::all_matches_at_least(hay, k.templ, k.method, thr, k.mask);
        const float fthr = static_cast<float>(thr);
        size_t i = 0;
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x) {
                const float v = map.at<float>(y, x);
                const bool listed = i < all.size() && all[i].loc == cv::Point(x, y);
                if (listed) {
                    EXPECT_TRUE(agrees(all[i].score, {x, y}))
                        << all[i].score << " at " << cv::Point(x, y) << " vs " << v;
                    ++i;
                }
                // Where OpenCV strays across the threshold, the definition decides.
                auto defined_side = [&] {
                    const std::optional<double> d = strayed({x, y});
                    return d && listed == (static_cast<float>(*d) >= fthr);
                };
                if (std::abs(v - fthr) >= DECISION_BAND && listed != (v >= fthr) && !defined_side()) {
                    ADD_FAILURE() << "position " << cv::Point(x, y) << " score " << v << " listed " << listed;
                    return;
                }
            }
        EXPECT_EQ(i, all.size()) << "positions listed out of row-major order or twice";
    }
}

// TM_CCOEFF_NORMED straight from its definition, in double, for small cases
// (0 over flat windows).
cv::Mat exact_ccoeff_map(const cv::Mat& hay, const cv::Mat& templ) {
    const Case k{"", hay, templ, {}, MatchMethod::CcoeffNormed};
    cv::Mat map(hay.rows - templ.rows + 1, hay.cols - templ.cols + 1, CV_64F);
    for (int py = 0; py < map.rows; ++py)
        for (int px = 0; px < map.cols; ++px) {
            const double v = defined_score(k, {px, py});
            map.at<double>(py, px) = std::isnan(v) ? 0.0 : v;
        }
    return map;
}

cv::Mat jpeg_round_trip(const cv::Mat& img, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", img, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

enum class Placement { Planted, Covered, Absent };

// A screen with an icon planted, partly covered or absent, and the icon.
Case scene_case(uint64_t seed, cv::Size size, int side, bool masked, Placement placement, bool jpeg) {
    cv::RNG rng(seed);
    cv::Mat screen = testscreens::screen(size, seed);
    const cv::Mat icon = testscreens::icon(side, seed * 7 + 1, rng.uniform(0, 2) == 1);
    // (One draw a statement, y first, as in screens.hpp.)
    const int at_y = rng.uniform(0, size.height - side + 1);
    const cv::Point at(rng.uniform(0, size.width - side + 1), at_y);
    if (placement != Placement::Absent) testscreens::plant(screen, icon, at);
    if (placement == Placement::Covered)  // a window or a tooltip over part of it
        cv::rectangle(screen, cv::Rect(at + cv::Point(side / 3, side / 4), cv::Size(side, side / 2)),
                      testscreens::random_colour(rng), cv::FILLED);
    if (jpeg) screen = jpeg_round_trip(screen, 70);
    const char* where[] = {"planted", "covered", "absent"};
    return {std::string(masked ? "masked" : "plain") + " icon " + std::to_string(side) + " " +
                where[static_cast<int>(placement)] + (jpeg ? " jpeg" : "") + " seed " + std::to_string(seed),
            screen, testscreens::colour_part(icon), masked ? testscreens::alpha_plane(icon) : cv::Mat(),
            masked ? MatchMethod::CcorrNormed : MatchMethod::CcoeffNormed};
}

// Colour icons with and without alpha, planted, covered and absent, with and
// without compression noise, on screens of a few sizes.
Case random_screen_case(uint64_t seed) {
    const int sides[] = {20, 21, 25, 32, 33, 35, 40};
    const int side = sides[seed % 7];
    const bool masked = seed % 2 == 0;
    const auto placement = static_cast<Placement>(seed % 3);
    return scene_case(seed, {240 + static_cast<int>(seed % 4) * 37, 130 + static_cast<int>(seed % 3) * 21}, side,
                      masked, placement, seed % 4 == 1);
}

// Sets OpenCV's thread count for a scope.
class Threads {
public:
    explicit Threads(int n) : before_(cv::getNumThreads()) { cv::setNumThreads(n); }
    ~Threads() { cv::setNumThreads(before_); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    int before_;
};

}  // namespace

// Many seeded screens.
TEST(MatcherDifferential, RandomScreens) {
    for (uint64_t seed = 1; seed <= 30; ++seed) check_case(random_screen_case(seed));
}

// On one thread the haystack's sums are made row by row as the scans reach
// them, rather than all at once: the same answers.
TEST(MatcherDifferential, RandomScreensOnOneThread) {
    const Threads one(1);
    for (uint64_t seed = 1; seed <= 30; ++seed) check_case(random_screen_case(seed));
    // Squared differences, whose scans take the window sums alone.
    for (uint64_t seed = 31; seed <= 33; ++seed) {
        Case k = scene_case(seed, {260, 150}, 24, false, static_cast<Placement>(seed % 3), false);
        k.method = MatchMethod::SqdiffNormed;
        check_case(k);
    }
}

// Grey screens and templates, as the attack panel's bar and header scans use them.
// Around an icon planted on a compressed screen, OpenCV's float sums stray
// from the scores' definition by more than 1e-4: ours are the definition's,
// and the comparisons take it where the two differ.
TEST(MatcherDifferential, ScoresWhereOpenCVStraysFromTheDefinition) {
    const Case k = scene_case(525, {277, 130}, 22, false, Placement::Planted, true);
    const cv::Mat map = reference_map(k.hay, k.templ, k.method, k.mask);
    const engine::Haystack hay(k.hay);
    const std::vector<engine::MatchResult> listed = engine::all_matches_at_least(hay, k.templ, k.method, 0.32);
    ASSERT_FALSE(listed.empty());
    double strayed = 0;
    for (const engine::MatchResult& m : listed) {
        const double defined = defined_score(k, m.loc);
        EXPECT_NEAR(m.score, defined, DEFINED_TOLERANCE) << m.loc;
        strayed = std::max(strayed, std::abs(map.at<float>(m.loc) - defined));
    }
    EXPECT_GT(strayed, SCORE_TOLERANCE);  // a case where the definition decides
    const engine::MatchResult best = engine::best_match(hay, k.templ, k.method);
    EXPECT_NEAR(best.score, defined_score(k, best.loc), DEFINED_TOLERANCE);
    check_case(k);
}

TEST(MatcherDifferential, GreyScreens) {
    for (uint64_t seed = 40; seed < 46; ++seed) {
        Case k = scene_case(seed, {300, 160}, 24 + static_cast<int>(seed % 3) * 9, false,
                            static_cast<Placement>(seed % 3), seed % 2 == 0);
        k.name = "grey " + k.name;
        k.hay = grey(k.hay);
        k.templ = grey(k.templ);
        check_case(k);
    }
    // A tall bar-like template over a screen widened by black columns on its left.
    cv::Mat screen = grey(testscreens::screen({260, 200}, 47));
    const cv::Mat bar = screen(cv::Rect(5, 20, 24, 150)).clone();
    cv::Mat padded(screen.rows, screen.cols + 80, CV_8U, cv::Scalar(0));
    screen.copyTo(padded(cv::Rect(80, 0, screen.cols, screen.rows)));
    check_case({"grey bar over padded screen", padded, bar, {}, MatchMethod::CcoeffNormed});
}

// The skill icon recognition: slot and icon of the same size, grey, one score.
TEST(MatcherDifferential, SameSizeScores) {
    for (uint64_t seed = 50; seed < 62; ++seed) {
        cv::RNG rng(seed);
        const int side = rng.uniform(10, 48);
        const cv::Mat slot = grey(testscreens::screen({side, side + static_cast<int>(seed % 3)}, seed));
        cv::Mat icon = seed % 2 ? grey(testscreens::colour_part(testscreens::icon(side, seed)))
                                : slot.clone() + cv::Scalar(static_cast<double>(seed % 5));
        cv::resize(icon, icon, slot.size(), 0, 0, cv::INTER_AREA);
        for (MatchMethod m : {MatchMethod::CcoeffNormed, MatchMethod::SqdiffNormed})
            check_case({"same size " + std::to_string(seed), slot, icon, {}, m});
    }
}

// Flat, black and degenerate inputs, where OpenCV's special cases decide.
TEST(MatcherDifferential, FlatAndBlackRegions) {
    const cv::Mat icon = testscreens::icon(24, 3);
    const cv::Mat colour = testscreens::colour_part(icon), alpha = testscreens::alpha_plane(icon);
    const cv::Mat black(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Mat flat(120, 200, CV_8UC3, cv::Scalar(40, 90, 160));
    cv::Mat near_flat = flat.clone();
    cv::RNG rng(5);
    for (int i = 0; i < 40; ++i) {  // single pixels off by one
        const int x = rng.uniform(0, 200);
        const int y = rng.uniform(0, 120);
        near_flat.at<cv::Vec3b>(y, x)[rng.uniform(0, 3)] += 1;
    }
    cv::Mat half_black = testscreens::screen({200, 120}, 9);
    half_black(cv::Rect(0, 0, 120, 120)).setTo(cv::Scalar(0, 0, 0));
    testscreens::plant(half_black, icon, {150, 40});

    for (const auto& [name, hay] : std::vector<std::pair<std::string, cv::Mat>>{
             {"black", black}, {"flat", flat}, {"near flat", near_flat}, {"half black", half_black}}) {
        if (name != "near flat") check_case({name + " plain", hay, colour, {}, MatchMethod::CcoeffNormed});
        check_case({name + " masked", hay, colour, alpha, MatchMethod::CcorrNormed});
    }
    // Over nearly flat windows OpenCV's float sums lose most of their digits
    // (its scores there are off by up to a few 1e-4); ours are exact.
    {
        const cv::Mat exact = exact_ccoeff_map(near_flat, colour);
        double ref;
        cv::Point ref_at;
        cv::minMaxLoc(exact, nullptr, &ref, nullptr, &ref_at);
        const engine::MatchResult ours =
            engine::best_match(engine::Haystack(near_flat), colour, MatchMethod::CcoeffNormed);
        EXPECT_NEAR(ours.score, ref, 1e-12);
        EXPECT_EQ(ours.loc, ref_at);
        EXPECT_NEAR(reference_map(near_flat, colour, MatchMethod::CcoeffNormed, {}).at<float>(ref_at), ref, 1e-3);
    }
    // A black screen never matches an icon: OpenCV's NaN counts as 0.
    const engine::Haystack dark(black);
    EXPECT_FALSE(engine::matches_at_least(dark, colour, MatchMethod::CcorrNormed, 0.55, alpha));
    EXPECT_EQ(engine::best_match(dark, colour, MatchMethod::CcorrNormed, alpha).score, 0.0);

    // A flat template scores 1 everywhere under TM_CCOEFF_NORMED, even on
    // black, where OpenCV's deviation of the template comes out 0; where its
    // rounding leaves a trace of one (white 29 x 29), 0 everywhere.
    for (const cv::Mat& flat_templ :
         {cv::Mat(10, 12, CV_8UC3, cv::Scalar(7, 7, 7)), cv::Mat(29, 29, CV_8UC3, cv::Scalar(255, 255, 255))}) {
        SCOPED_TRACE("flat " + std::to_string(flat_templ.cols) + "x" + std::to_string(flat_templ.rows));
        check_case({"flat template", testscreens::screen({90, 60}, 11), flat_templ, {}, MatchMethod::CcoeffNormed});
        check_case({"flat template on black", black, flat_templ, {}, MatchMethod::CcoeffNormed});
    }
    // Which flat templates OpenCV takes as flat depends on how its sums
    // round: ours scores 1 exactly where OpenCV's whole map is 1.
    cv::RNG flat_rng(13);
    for (int C : {1, 3})
        for (const cv::Size size : {cv::Size(12, 10), cv::Size(29, 29), cv::Size(7, 3)})
            for (int v = 0; v < 256; ++v) {
                const cv::Mat templ(size, CV_8UC(C), cv::Scalar::all(v));
                cv::Mat hay(size.height + 4, size.width + 5, CV_8UC(C));
                flat_rng.fill(hay, cv::RNG::UNIFORM, 0, 256);
                cv::Mat map;
                cv::matchTemplate(hay, templ, map, cv::TM_CCOEFF_NORMED);
                double lo, hi;
                cv::minMaxLoc(map, &lo, &hi);
                const double ours = engine::best_match(engine::Haystack(hay), templ, MatchMethod::CcoeffNormed).score;
                EXPECT_EQ(ours, lo == 1.0 && hi == 1.0 ? 1.0 : 0.0)
                    << "value " << v << ", " << C << " channels, " << size;
            }
    // A template black under its mask, and a mask that counts nowhere: NaN, so 0.
    const cv::Mat screen = testscreens::screen({90, 60}, 12);
    check_case({"black template", screen, cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)),
                cv::Mat(10, 10, CV_8U, cv::Scalar(255)), MatchMethod::CcorrNormed});
    check_case({"empty mask", screen, colour, cv::Mat(colour.size(), CV_8U, cv::Scalar(0)), MatchMethod::CcorrNormed});
    // SQDIFF_NORMED saturates at 1 and is 1 on black.
    check_case({"sqdiff black", black, colour, {}, MatchMethod::SqdiffNormed});
    check_case({"sqdiff bright on dark", flat / 8, colour + cv::Scalar(120, 120, 120), {}, MatchMethod::SqdiffNormed});
}

// Sizes at the callers' guards: a template as large as the haystack (one
// score), one pixel smaller (two by two), thin templates with no whole block,
// and sizes that are not multiples of the block side.
TEST(MatcherDifferential, SizesAtTheGuards) {
    const cv::Mat screen = testscreens::screen({160, 90}, 21);
    const cv::Mat icon = testscreens::icon(40, 22);
    const cv::Mat colour = testscreens::colour_part(icon), alpha = testscreens::alpha_plane(icon);
    for (cv::Size size : {cv::Size(40, 40), cv::Size(26, 6), cv::Size(3, 3), cv::Size(1, 1), cv::Size(21, 15),
                          cv::Size(33, 17), cv::Size(40, 2), cv::Size(2, 40)}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        const cv::Rect r(cv::Point(), size);
        check_case({"plain " + name, screen, colour(r).clone(), {}, MatchMethod::CcoeffNormed});
        check_case({"masked " + name, screen, colour(r).clone(), alpha(r).clone(), MatchMethod::CcorrNormed});
    }
    for (cv::Size extra : {cv::Size(0, 0), cv::Size(1, 1), cv::Size(1, 0), cv::Size(0, 1)}) {
        // In a buffer of exactly its pixels, so that the sanitizer build sees
        // any read past the bottom-right window (the template's rows are not
        // a multiple of 16 values long).
        const cv::Mat part = screen(cv::Rect(30, 20, 40 + extra.width, 40 + extra.height));
        std::vector<uchar> pixels(part.total() * part.elemSize());
        const cv::Mat hay(part.size(), part.type(), pixels.data());
        part.copyTo(hay);
        const std::string name = "haystack +" + std::to_string(extra.width) + "+" + std::to_string(extra.height);
        check_case({name + " plain", hay, colour, {}, MatchMethod::CcoeffNormed});
        check_case({name + " masked", hay, colour, alpha, MatchMethod::CcorrNormed});
        check_case({name + " sqdiff", hay, colour, {}, MatchMethod::SqdiffNormed});
    }
    // The identical window of a haystack exactly the template's size scores 1.
    const cv::Mat same = screen(cv::Rect(10, 10, 40, 40)).clone();
    EXPECT_NEAR(engine::best_match(engine::Haystack(same), same, MatchMethod::CcoeffNormed).score, 1.0, 1e-12);
}

// Masks: any non-zero alpha counts fully; a mask per channel; no mask with
// TM_CCORR_NORMED; and what lies under the transparent part does not count.
TEST(MatcherDifferential, Masks) {
    cv::Mat screen = testscreens::screen({180, 100}, 31);
    const cv::Mat icon = testscreens::icon(28, 32, true);
    testscreens::plant(screen, icon, {70, 30});
    const cv::Mat colour = testscreens::colour_part(icon), alpha = testscreens::alpha_plane(icon);

    cv::Mat graded = alpha.clone();  // soft edges: 1..255 all count
    cv::RNG rng(33);
    graded.forEach<uchar>([&](uchar& v, const int*) {
        if (v) v = static_cast<uchar>(1 + (v * 7) % 255);
    });
    check_case({"graded alpha", screen, colour, graded, MatchMethod::CcorrNormed});

    cv::Mat per_channel;
    cv::Mat shifted;
    cv::Mat(alpha(cv::Rect(2, 0, 26, 28))).copyTo(shifted);
    cv::copyMakeBorder(shifted, shifted, 0, 0, 0, 2, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::merge(std::vector<cv::Mat>{alpha, shifted, alpha}, per_channel);
    check_case({"mask per channel", screen, colour, per_channel, MatchMethod::CcorrNormed});
    check_case(
        {"opaque mask", screen, colour, cv::Mat(colour.size(), CV_8U, cv::Scalar(255)), MatchMethod::CcorrNormed});
    check_case({"no mask", screen, colour, {}, MatchMethod::CcorrNormed});
    const cv::Mat odd = colour(cv::Rect(0, 0, 27, 26)).clone();  // blocks leave a rest
    check_case({"opaque mask, sides not multiples of a block", screen, odd, cv::Mat(odd.size(), CV_8U, cv::Scalar(255)),
                MatchMethod::CcorrNormed});

    // A ring with an island in its hole, planted over noise: the hole and a
    // cut split the rows into several runs, and the bound's blocks with them.
    cv::Mat ring(30, 30, CV_8U, cv::Scalar(0));
    cv::circle(ring, {15, 15}, 14, cv::Scalar(255), cv::FILLED);
    cv::circle(ring, {15, 15}, 8, cv::Scalar(0), cv::FILLED);
    cv::rectangle(ring, cv::Rect(12, 13, 6, 5), cv::Scalar(255), cv::FILLED);
    cv::rectangle(ring, cv::Rect(0, 13, 30, 2), cv::Scalar(0), cv::FILLED);
    const cv::Mat ringed = testscreens::colour_part(testscreens::icon(30, 34, true));
    cv::Mat ring_screen = testscreens::screen({160, 90}, 35);
    cv::Mat under = ring_screen(cv::Rect(50, 20, 30, 30));
    ringed.copyTo(under, ring);
    cv::Mat ring_noise(under.size(), CV_8UC3);
    rng.fill(ring_noise, cv::RNG::UNIFORM, 0, 256);
    ring_noise.copyTo(under, ring == 0);
    check_case({"ring with an island", ring_screen, ringed, ring, MatchMethod::CcorrNormed});

    // Repainting the screen under the transparent corners changes nothing.
    const engine::MatchResult before =
        engine::best_match(engine::Haystack(screen), colour, MatchMethod::CcorrNormed, alpha);
    cv::Mat repainted = screen.clone();
    cv::Mat region = repainted(cv::Rect(70, 30, 28, 28));
    cv::Mat noise(region.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    noise.copyTo(region, alpha == 0);
    const engine::MatchResult after =
        engine::best_match(engine::Haystack(repainted), colour, MatchMethod::CcorrNormed, alpha);
    EXPECT_EQ(before.loc, cv::Point(70, 30));
    EXPECT_EQ(after.loc, before.loc);
    EXPECT_DOUBLE_EQ(after.score, before.score);
}

// Masked icons whose energy lies outside the whole blocks that fit their
// mask: rings too thin to hold any block, and a ring with a black square in
// its middle, the only block, whose copy is black under every whole block.
// Positions are first bounded from the whole blocks alone, with what the
// rest of the mask may add.
TEST(MatcherDifferential, MaskedIconsWithTheirEnergyOutsideTheBlocks) {
    const cv::Mat screen = testscreens::screen({220, 120}, 91);
    const cv::Mat colour = testscreens::colour_part(testscreens::icon(30, 92, true));
    for (int width : {1, 3, 2}) {
        cv::Mat alpha(30, 30, CV_8U, cv::Scalar(0));
        cv::circle(alpha, {15, 15}, 14, cv::Scalar(255), width);
        cv::Mat templ = colour.clone();
        std::string name = "ring " + std::to_string(width) + " px wide";
        if (width == 2) {
            alpha(cv::Rect(13, 13, 4, 4)).setTo(255);
            templ(cv::Rect(13, 13, 4, 4)).setTo(cv::Scalar(0, 0, 0));
            name += " round a black block";
        }
        cv::Mat ringed = screen.clone();
        templ.copyTo(ringed(cv::Rect(130, 50, 30, 30)), alpha);
        check_case({name, ringed, templ, alpha, MatchMethod::CcorrNormed});
    }
}

// Positions are ruled out a tile of 4x4 (and, masked, a run of 8 along the
// row) at a time: icons at the last position, at every place in the last
// tile (the screens leave 1 to 4 positions in it either way), next to a flat
// band that gives part of a tile windows without variance.
TEST(MatcherDifferential, IconsInTheLastTileAndGroup) {
    uint64_t seed = 90;
    for (cv::Size size : {cv::Size(256, 132), cv::Size(257, 133), cv::Size(262, 134), cv::Size(259, 135)})
        for (int side : {20, 32, 36})
            for (bool masked : {false, true}) {
                cv::Mat screen = testscreens::screen(size, ++seed);
                screen(cv::Rect(0, size.height - side - 3, size.width, 2)).setTo(cv::Scalar(90, 90, 90));
                const cv::Mat icon = testscreens::icon(side, seed * 3, masked);
                testscreens::plant(screen, icon, {size.width - side, size.height - side});
                check_case({"icon " + std::to_string(side) + (masked ? " masked" : " plain") + " in the corner of " +
                                std::to_string(size.width) + "x" + std::to_string(size.height),
                            screen, testscreens::colour_part(icon), masked ? testscreens::alpha_plane(icon) : cv::Mat(),
                            masked ? MatchMethod::CcorrNormed : MatchMethod::CcoeffNormed});
            }
    // Masked icons at every place in a run of 8 positions along the row.
    for (int k = 0; k < 8; ++k) {
        cv::Mat screen = testscreens::screen({180, 80}, 120 + static_cast<uint64_t>(k));
        const cv::Mat icon = testscreens::icon(28, 130 + static_cast<uint64_t>(k), true);
        testscreens::plant(screen, icon, {64 + k, 21});
        check_case({"masked icon at place " + std::to_string(k) + " of its run", screen, testscreens::colour_part(icon),
                    testscreens::alpha_plane(icon), MatchMethod::CcorrNormed});
    }
    // A template of flat 4x4 cells: its block means are the whole of it, so
    // a bound that missed the one position where the cells line up with the
    // screen's would fall below the match.
    for (cv::Point at : {cv::Point(103, 47), cv::Point(100, 44), cv::Point(226, 102)}) {
        cv::RNG rng(at.x);
        cv::Mat cells(8, 8, CV_8UC3);
        rng.fill(cells, cv::RNG::UNIFORM, 0, 256);
        cv::Mat templ;
        cv::resize(cells, templ, {32, 32}, 0, 0, cv::INTER_NEAREST);
        cv::Mat screen = testscreens::screen({259, 135}, at.y);
        templ.copyTo(screen(cv::Rect(at, templ.size())));
        check_case({"flat cells at " + std::to_string(at.x) + "," + std::to_string(at.y),
                    screen,
                    templ,
                    {},
                    MatchMethod::CcoeffNormed});
    }
    // The same at the last positions of screens whose rows of 4x4 blocks
    // end in part of a pair of tiles (the last ones pooled one by one), and
    // whose last tile row is short.
    uint64_t cell_seed = 140;
    for (cv::Size size : {cv::Size(257, 134), cv::Size(259, 133), cv::Size(262, 136), cv::Size(263, 135)})
        for (cv::Point back : {cv::Point(32, 32), cv::Point(35, 33), cv::Point(33, 36)}) {
            cv::RNG rng(++cell_seed);
            cv::Mat cells(8, 8, CV_8UC3);
            rng.fill(cells, cv::RNG::UNIFORM, 0, 256);
            cv::Mat templ;
            cv::resize(cells, templ, {32, 32}, 0, 0, cv::INTER_NEAREST);
            cv::Mat screen = testscreens::screen(size, cell_seed);
            const cv::Point at(size.width - back.x, size.height - back.y);
            templ.copyTo(screen(cv::Rect(at, templ.size())));
            check_case({"flat cells at " + std::to_string(at.x) + "," + std::to_string(at.y) + " of " +
                            std::to_string(size.width) + "x" + std::to_string(size.height),
                        screen,
                        templ,
                        {},
                        MatchMethod::CcoeffNormed});
        }
    // A flat template but for its last column of 4x4 cells, dark and bright
    // in turn, copied onto a patch of its flat colour at the last positions
    // of a screen whose last tiles are pooled one by one: those tiles hold
    // the last column's blocks. A dark cell's weight is negative, so its
    // term takes the tile's smallest block sum; the tile's other boxes reach
    // into the flat colour or the bright cell beside it, and a pool that
    // took their largest sum there would fall far below the copy's score.
    const cv::Scalar flat(90, 110, 130);
    cv::Mat column(32, 32, CV_8UC3, flat);
    for (int cell = 0; cell < 8; ++cell) {
        const int d = cell % 2 ? 60 : -60;
        column(cv::Rect(28, 4 * cell, 4, 4)).setTo(flat + cv::Scalar(d, d, d));
    }
    for (int x = 220; x <= 225; ++x)
        for (int y = 40; y < 44; ++y) {
            cv::Mat screen = testscreens::screen({257, 100}, static_cast<uint64_t>(x * 7 + y));
            const cv::Point at(x, y);
            screen(cv::Rect(at - cv::Point(8, 8), column.size() + cv::Size(16, 16)) & cv::Rect(0, 0, 257, 100))
                .setTo(flat);
            column.copyTo(screen(cv::Rect(at, column.size())));
            check_case({"last column's cells at " + std::to_string(x) + "," + std::to_string(y),
                        screen,
                        column,
                        {},
                        MatchMethod::CcoeffNormed});
        }
}

// Templates flat but for a checkered corner (whose blocks' means are the
// flat colour too), copied onto a patch of that colour: the bound's spread
// term comes from the corner's blocks alone, so a tile bound that took the
// blocks' spreads from the wrong tiles would fall below the copy's score.
// Sizes whose blocks are 8x8 (40, 48 x 32) and 4x4 (36).
TEST(MatcherDifferential, TemplatesCheckeredInOneCorner) {
    const cv::Scalar flat(70, 120, 160);
    uint64_t seed = 160;
    for (cv::Size size : {cv::Size(40, 40), cv::Size(48, 32), cv::Size(36, 36)}) {
        cv::Mat templ(size, CV_8UC3, flat);
        for (int y = size.height - 8; y < size.height; ++y)
            for (int x = size.width - 8; x < size.width; ++x) {
                const int d = (x + y) % 2 ? 50 : -50;
                templ.at<cv::Vec3b>(y, x) = cv::Vec3b(70 + d, 120 + d, 160 + d);
            }
        cv::Mat screen = testscreens::screen({259, 135}, ++seed);
        const cv::Point at(97 + static_cast<int>(seed % 5), 51);
        screen(cv::Rect(at - cv::Point(8, 8), size + cv::Size(16, 16))).setTo(flat);
        templ.copyTo(screen(cv::Rect(at, size)));
        check_case({"corner-checkered " + std::to_string(size.width) + "x" + std::to_string(size.height),
                    screen,
                    templ,
                    {},
                    MatchMethod::CcoeffNormed});
        EXPECT_EQ(engine::best_match(engine::Haystack(screen), templ, MatchMethod::CcoeffNormed).loc, at);
    }
}

// Templates of many blocks of 4 x 4 on their grid (bars of 196 x 28) are
// bounded over groups of four tiles of positions (16 across) before tile by
// tile. Each copy below goes to each place in such a group, and to each of a
// tile's rows, where a group bound that pooled the wrong tiles, or took a
// window variance larger than its tiles' least, would fall below the copy's
// score. (The bars' fallback itself, 196 x 32, takes blocks of 8, the last
// ones overlapping.)
TEST(MatcherDifferential, BarsAtEveryPlaceInTheirGroup) {
    // A dark bar with one bright band of 4 px on a dark screen: only the
    // band's blocks lined up with the band add to the bound, and a window
    // shifted by 4 px or more has them on the dark.
    cv::Mat banded(28, 196, CV_8UC3, cv::Scalar(30, 34, 38));
    banded(cv::Rect(100, 0, 4, 28)).setTo(cv::Scalar(220, 210, 200));
    // Flat cells of little contrast on a busy screen: the copy's windows
    // vary less than their neighbours', which take in the screen.
    cv::RNG rng(196);
    cv::Mat cells(7, 49, CV_8UC3);
    rng.fill(cells, cv::RNG::UNIFORM, 110, 150);
    cv::Mat celled;
    cv::resize(cells, celled, {196, 28}, 0, 0, cv::INTER_NEAREST);
    for (int k = 0; k < 16; ++k) {
        const cv::Point at(101 + k, 37 + k % 4);
        cv::Mat dark(100, 430, CV_8UC3);
        rng.fill(dark, cv::RNG::UNIFORM, 26, 42);
        banded.copyTo(dark(cv::Rect(at, banded.size())));
        check_case({"banded bar at " + std::to_string(at.x) + "," + std::to_string(at.y),
                    dark,
                    banded,
                    {},
                    MatchMethod::CcoeffNormed});
        cv::Mat busy = testscreens::screen({430, 100}, 200 + static_cast<uint64_t>(k));
        celled.copyTo(busy(cv::Rect(at, celled.size())));
        check_case({"celled bar at " + std::to_string(at.x) + "," + std::to_string(at.y),
                    busy,
                    celled,
                    {},
                    MatchMethod::CcoeffNormed});
    }
    // The real size, over the top-left quarter: the fallback's own look (the
    // two bars, with their numbers), planted, half under a window, absent.
    cv::Mat fallback(32, 196, CV_8UC3, cv::Scalar(20, 20, 24));
    fallback(cv::Rect(2, 3, 150, 11)).setTo(cv::Scalar(30, 30, 200));
    fallback(cv::Rect(2, 18, 120, 11)).setTo(cv::Scalar(200, 90, 30));
    cv::putText(fallback, "1234/2000", {60, 12}, cv::FONT_HERSHEY_PLAIN, 0.8, cv::Scalar(255, 255, 255));
    cv::putText(fallback, "870/1500", {60, 27}, cv::FONT_HERSHEY_PLAIN, 0.8, cv::Scalar(255, 255, 255));
    for (Placement placement : {Placement::Planted, Placement::Covered, Placement::Absent}) {
        cv::Mat quarter = testscreens::screen({960, 540}, 210 + static_cast<uint64_t>(placement));
        const cv::Point at(333, 121);
        if (placement != Placement::Absent) fallback.copyTo(quarter(cv::Rect(at, fallback.size())));
        if (placement == Placement::Covered)
            quarter(cv::Rect(at + cv::Point(98, 0), cv::Size(98, 32))).setTo(cv::Scalar(60, 60, 60));
        check_case({"bars' fallback, placement " + std::to_string(static_cast<int>(placement)),
                    quarter,
                    fallback,
                    {},
                    MatchMethod::CcoeffNormed});
    }
}

// A bar-sized template flat but for its last 4 x 4 pixels, bright and
// checkered in one channel, copied onto a patch of its flat colour: their
// terms are nearly all of the copy's score, and they are the last of the
// bound's. At 196 x 28, the last of 343 blocks of 4 x 4 (added up sixteen
// blocks at a time, which leave seven at the end); at 196 x 32 (blocks of
// 8), the right half of the last block, which overlaps the one before and
// holds nothing else. A tile or group bound that lost them would fall below
// the copy's score. Copies at six of the sixteen places across a group of
// tiles, and at each of a tile's rows.
TEST(MatcherDifferential, TemplatesWhoseLastBlockHoldsTheirContrast) {
    const cv::Scalar flat(12, 16, 20);  // dark, which keeps OpenCV's float sums close
    for (int height : {28, 32}) {
        cv::Mat templ(height, 196, CV_8UC3, flat);
        for (int y = height - 4; y < height; ++y)
            for (int x = 192; x < 196; ++x)
                templ.at<cv::Vec3b>(y, x)[2] = static_cast<uint8_t>((x + y) % 2 ? 240 : 160);
        for (int k = 0; k < 16; k += 3) {
            const cv::Point at(101 + k, 37 + k % 4);
            cv::Mat screen = testscreens::screen({430, 100}, 230 + static_cast<uint64_t>(k));
            screen(cv::Rect(at - cv::Point(8, 8), templ.size() + cv::Size(16, 16))).setTo(flat);
            templ.copyTo(screen(cv::Rect(at, templ.size())));
            check_case({"last pixels' contrast, height " + std::to_string(height) + ", at " + std::to_string(at.x) +
                            "," + std::to_string(at.y),
                        screen,
                        templ,
                        {},
                        MatchMethod::CcoeffNormed});
        }
    }
}

// Icons whose sides 4 does not divide, flat but for their last column and
// row (checkered), copied onto a patch of their flat colour: the blocks of
// their last column and row overlap the ones before and hold nothing else,
// so their terms are nearly all of the copy's score. Such a block lies off
// the tiles' grid; the tiles take it at the next place on the grid, past
// the template's side. A tile bound that pooled the wrong tiles for it
// would fall below the copy's score at some place in its tile: the copies
// go to all sixteen. At the last positions of a row or column that place
// passes the screen's edge: the copies go to the last four positions of
// the last row and column too, of a screen where it passes the edge by a
// whole tile.
TEST(MatcherDifferential, IconsWhoseOverlappingBlocksHoldTheirContrast) {
    const cv::Scalar flat(90, 130, 60);
    for (cv::Size size : {cv::Size(37, 37), cv::Size(26, 20), cv::Size(24, 31)}) {
        cv::Mat templ(size, CV_8UC3, flat);
        auto checker = [&](int x, int y) {
            const int d = (x + y) % 2 ? 60 : -60;
            templ.at<cv::Vec3b>(y, x) = cv::Vec3b(90 + d, 130 + d, 60 + d);
        };
        for (int y = size.height / 4 * 4; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) checker(x, y);
        for (int x = size.width / 4 * 4; x < size.width; ++x)
            for (int y = 0; y < size.height; ++y) checker(x, y);
        // A copy at `at` on a screen of the given size, on a patch of the flat
        // colour (cut at the screen's edges).
        auto copy_at = [&](cv::Size screen_size, cv::Point at, uint64_t seed) {
            cv::Mat screen = testscreens::screen(screen_size, seed);
            screen(cv::Rect(at - cv::Point(8, 8), size + cv::Size(16, 16)) & cv::Rect({}, screen_size)).setTo(flat);
            templ.copyTo(screen(cv::Rect(at, size)));
            check_case({"contrast in the last column and row of " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " at " + std::to_string(at.x) + "," + std::to_string(at.y) +
                            " of " + std::to_string(screen_size.width) + "x" + std::to_string(screen_size.height),
                        screen,
                        templ,
                        {},
                        MatchMethod::CcoeffNormed});
            EXPECT_EQ(engine::best_match(engine::Haystack(screen), templ, MatchMethod::CcoeffNormed).loc, at);
        };
        for (int k = 0; k < 16; ++k) copy_at({220, 110}, {96 + k % 4, 40 + k / 4}, 250 + static_cast<uint64_t>(k));
        // (A screen whose last positions' places on the grid lie wholly
        // past its edge, for every one of the three templates.)
        const cv::Size edge_screen(218, 111);
        const cv::Point last(edge_screen.width - size.width, edge_screen.height - size.height);
        for (int k = 0; k < 12; ++k) {
            const int back = k % 4;
            const cv::Point at = k < 4   ? cv::Point(last.x - back, 40)
                                 : k < 8 ? cv::Point(96, last.y - back)
                                         : cv::Point(last.x - back, last.y - back);
            copy_at(edge_screen, at, 270 + static_cast<uint64_t>(k));
        }
    }
}

// Bright templates of faint contrast, flat over each block of 4 x 4 pixels
// (and over the last, narrower column and row where 4 does not divide a
// side), on a bright screen of fine noise: a near copy of the template
// first, then an exact one, whose bound is then nearly tight (the blocks'
// spreads are 0) and must still reach the near copy's score. The
// template's centred block sums share their fractions, which a bound that
// rounds those sums to integers must take back in full: a bright window
// weighs them most, and faint contrast makes them count in the score.
TEST(MatcherDifferential, ExactCopiesOfBrightBlockyTemplates) {
    const Threads one(1);  // the scan meets the near copy first
    for (int side : {24, 25, 32, 35})
        for (uint64_t seed : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::to_string(side) + " px, seed " + std::to_string(seed));
            cv::RNG rng(seed * 100 + static_cast<uint64_t>(side));
            cv::Mat templ(side, side, CV_8UC3);
            for (int by = 0; by < side; by += 4)
                for (int bx = 0; bx < side; bx += 4)
                    templ(cv::Rect(bx, by, std::min(4, side - bx), std::min(4, side - by)))
                        .setTo(testscreens::random_colour(rng, 215, 241));
            cv::Mat screen(120, 170, CV_8UC3, cv::Scalar(225, 228, 222));
            cv::Mat noise(screen.size(), CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, 2);
            cv::Mat wide;
            screen.convertTo(wide, CV_16SC3);
            wide += noise;
            wide.convertTo(screen, CV_8UC3);
            const cv::Point near_at(20 + static_cast<int>(seed), 5), exact_at(100, 70 + static_cast<int>(seed));
            cv::Mat near_copy = templ.clone();
            near_copy(cv::Rect(side / 3, side / 2, 3, 3)) += cv::Scalar(0, 10, 0);
            near_copy.copyTo(screen(cv::Rect(near_at, templ.size())));
            templ.copyTo(screen(cv::Rect(exact_at, templ.size())));
            const engine::Haystack hay(screen);
            const engine::MatchResult ours = engine::best_match(hay, templ, MatchMethod::CcoeffNormed);
            EXPECT_EQ(ours.loc, exact_at);
            EXPECT_DOUBLE_EQ(ours.score, 1.0);
            const Case k{"", screen, templ, {}, MatchMethod::CcoeffNormed};
            const double near_score = defined_score(k, near_at);
            ASSERT_LT(near_score, 1.0 - 1e-4);
            for (double thr : {near_score + 1e-6, 0.6}) {
                const auto located = engine::best_match_at_least(hay, templ, MatchMethod::CcoeffNormed, thr);
                ASSERT_TRUE(located.has_value()) << "threshold " << thr;
                EXPECT_EQ(located->loc, exact_at);
                EXPECT_TRUE(engine::matches_at_least(hay, templ, MatchMethod::CcoeffNormed, thr));
            }
        }
}

// Values that count but are black, at the ends of a template's rows and of
// its mask's runs, on a bright screen: the exact sums take every counted
// value, those that weigh nothing too.
TEST(MatcherDifferential, TemplatesWithBlackEnds) {
    cv::RNG rng(240);
    cv::Mat templ(24, 36, CV_8UC3);
    rng.fill(templ, cv::RNG::UNIFORM, 40, 256);
    cv::Mat whole_pixels = templ.clone();  // three black columns on the left, two on the right
    whole_pixels.colRange(0, 3).setTo(cv::Scalar::all(0));
    whole_pixels.colRange(34, 36).setTo(cv::Scalar::all(0));
    cv::Mat single_values = templ.clone();  // each row's first and last value black
    cv::Mat mask(templ.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(mask, {18, 12}, {17, 11}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::Mat run_ends = templ.clone();  // each run's first and last pixel black
    for (int y = 0; y < templ.rows; ++y) {
        single_values.at<cv::Vec3b>(y, 0)[0] = 0;
        single_values.at<cv::Vec3b>(y, templ.cols - 1)[2] = 0;
        int first = templ.cols, last = -1;
        for (int x = 0; x < templ.cols; ++x)
            if (mask.at<uchar>(y, x)) {
                first = std::min(first, x);
                last = x;
            }
        if (last >= 0) {
            run_ends.at<cv::Vec3b>(y, first) = cv::Vec3b(0, 0, 0);
            run_ends.at<cv::Vec3b>(y, last) = cv::Vec3b(0, 0, 0);
        }
    }
    struct Variant {
        const char* name;
        const cv::Mat& templ;
        cv::Mat mask;
        std::vector<MatchMethod> methods;
    };
    const std::vector<MatchMethod> unmasked = {MatchMethod::CcoeffNormed, MatchMethod::CcorrNormed,
                                               MatchMethod::SqdiffNormed};
    const Variant variants[] = {{"black columns", whole_pixels, {}, unmasked},
                                {"black first and last values", single_values, {}, unmasked},
                                {"black ends of the mask's runs", run_ends, mask, {MatchMethod::CcorrNormed}}};
    for (const Variant& v : variants) {
        cv::Mat screen(120, 200, CV_8UC3);
        rng.fill(screen, cv::RNG::UNIFORM, 150, 256);
        v.templ.copyTo(screen(cv::Rect({31, 17}, v.templ.size())), v.mask);
        v.templ.copyTo(screen(cv::Rect({120, 70}, v.templ.size())), v.mask);
        screen(cv::Rect(120, 70, 9, 24)).setTo(cv::Scalar(200, 220, 240));  // the second copy partly covered
        for (MatchMethod m : v.methods)
            check_case(
                {std::string(v.name) + ", method " + std::to_string(static_cast<int>(m)), screen, v.templ, v.mask, m});
    }
}

// A search under a mask first looks where a coarse guide of 4 x 4 cells
// points, and the guide's last cells reach past the last positions where
// their count is no multiple of 4: no window past them may be scored. The
// picture is a view of a taller buffer, and a copy of the icon lies one
// past the last position: across, wrapping into the next rows, and down,
// in the buffer's rows below the view, where a window read past the edge
// would find it.
TEST(MatcherDifferential, NoWindowPastTheLastPositionIsScored) {
    const int side = 20;
    const cv::Mat icon = testscreens::icon(side, 171, true);
    const cv::Mat colour = testscreens::colour_part(icon), mask = testscreens::alpha_plane(icon);
    const cv::Size size(204, 61);  // 185 x 42 positions
    const int nx = size.width - side + 1, ny = size.height - side + 1;
    for (const cv::Point at : {cv::Point(nx, 20), cv::Point(90, ny)}) {
        cv::Mat buffer = testscreens::screen({size.width, size.height + side}, 172);
        ASSERT_TRUE(buffer.isContinuous());
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                if (mask.at<uint8_t>(j, i) != 0)
                    std::memcpy(buffer.data + static_cast<size_t>(at.y + j) * buffer.step + (at.x + i) * 3,
                                colour.ptr<uint8_t>(j) + i * 3, 3);
        check_case({"a copy one past the last position at " + std::to_string(at.x) + "," + std::to_string(at.y),
                    buffer(cv::Rect(cv::Point(), size)), colour, mask, MatchMethod::CcorrNormed});
    }
}

// Where a bound is exact, at a perfect copy of the template, it must still
// let the copy through: a near copy (the icon with faint noise, scoring just
// under 1) comes first in row-major order, and the perfect one after it.
TEST(MatcherDifferential, PerfectCopyAfterANearOne) {
    struct Shape {
        std::string name;
        cv::Mat colour, mask;  // mask empty: plain
    };
    std::vector<Shape> shapes;
    uint64_t seed = 120;
    for (int side : {20, 32, 36, 40})
        for (bool masked : {true, false}) {
            const cv::Mat icon = testscreens::icon(side, ++seed * 5, side != 36);
            shapes.push_back({std::to_string(side) + (masked ? " masked" : " plain"), testscreens::colour_part(icon),
                              masked ? testscreens::alpha_plane(icon) : cv::Mat()});
        }
    // Sides that the blocks do not divide: their last blocks overlap, and
    // the pixels they leave weigh exactly in a second test.
    for (int side : {25, 35})
        shapes.push_back(
            {std::to_string(side) + " plain", testscreens::colour_part(testscreens::icon(side, side * 11)), cv::Mat()});
    // A tall narrow rectangle above wide rows: the mask's blocks, row by
    // row, come in another order than the parts of it that they lie in.
    cv::Mat tee(16, 24, CV_8U, cv::Scalar(0));
    tee(cv::Rect(8, 0, 7, 12)).setTo(255);
    tee(cv::Rect(0, 12, 24, 4)).setTo(255);
    shapes.push_back(
        {"tee masked", testscreens::colour_part(testscreens::icon(24, 77))(cv::Rect(0, 0, 24, 16)).clone(), tee});
    // A wide comb: too wide for each band of blocks to lie in one part.
    cv::Mat comb(7, 90, CV_8U, cv::Scalar(255));
    for (int x = 5; x < comb.cols; x += 6) comb.col(x).setTo(0);
    shapes.push_back(
        {"comb masked", testscreens::colour_part(testscreens::icon(90, 78))(cv::Rect(0, 30, 90, 7)).clone(), comb});
    for (const Shape& shape : shapes) {
        const bool masked = !shape.mask.empty();
        const cv::Size size = shape.colour.size();
        cv::Mat screen = testscreens::screen({220, 130}, ++seed);
        const cv::Mat mask = masked ? shape.mask : cv::Mat(size, CV_8U, cv::Scalar(255));
        cv::Mat noise(size, CV_16SC3), wide, near_copy;
        cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 1.5);
        shape.colour.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(near_copy, CV_8UC3);
        near_copy.copyTo(screen(cv::Rect(cv::Point(7, 5), size)), mask);
        shape.colour.copyTo(screen(cv::Rect(cv::Point(220 - size.width - 9, 130 - size.height - 4), size)), mask);
        check_case({"perfect " + shape.name + " copy after a near one", screen, shape.colour, shape.mask,
                    masked ? MatchMethod::CcorrNormed : MatchMethod::CcoeffNormed});
    }
}

// Two perfect copies: the first in row-major order is the best, on one
// thread or several, though every stripe after the first perfect match stops
// there and the later copy may be found first.
TEST(MatcherDifferential, FirstOfTwoPerfectCopies) {
    uint64_t seed = 140;
    for (bool masked : {true, false})
        for (cv::Point first : {cv::Point(150, 12), cv::Point(20, 190)}) {
            cv::Mat screen = testscreens::screen({320, 260}, ++seed);
            const cv::Mat icon = testscreens::icon(28, seed * 3, masked);
            const cv::Mat colour = testscreens::colour_part(icon);
            const cv::Mat mask = masked ? testscreens::alpha_plane(icon) : cv::Mat();
            const cv::Mat shape = masked ? mask : cv::Mat(colour.size(), CV_8U, cv::Scalar(255));
            for (cv::Point at : {first, cv::Point(first.x + 60, 215), cv::Point(280, 220)})
                colour.copyTo(screen(cv::Rect(at, colour.size())), shape);
            const MatchMethod method = masked ? MatchMethod::CcorrNormed : MatchMethod::CcoeffNormed;
            for (int n : {1, 2, 5, 8}) {
                SCOPED_TRACE(std::string(masked ? "masked" : "plain") + " on " + std::to_string(n) + " threads");
                const Threads use(n);
                const engine::Haystack hay(screen);
                const engine::MatchResult best = engine::best_match(hay, colour, method, mask);
                EXPECT_EQ(best.loc, first);
                EXPECT_NEAR(best.score, 1.0, 1e-9);
                const auto located = engine::best_match_at_least(hay, colour, method, 0.85, mask);
                ASSERT_TRUE(located.has_value());
                EXPECT_EQ(located->loc, first);
            }
            check_case({std::string(masked ? "masked" : "plain") + " perfect copies", screen, colour, mask, method});
        }
}

// Large templates over bright screens, whose windows' sums of squares pass
// 2^31 and 2^32: the same answers whichever running sums give them.
TEST(MatcherDifferential, LargeTemplatesOnBrightScreens) {
    for (cv::Size size : {cv::Size(120, 120), cv::Size(160, 150)}) {
        cv::Mat screen = testscreens::screen({300, 220}, static_cast<uint64_t>(size.width));
        screen = cv::Scalar(255, 255, 255) - screen / 8;  // 230 and up, but the black panel
        cv::Mat templ = screen(cv::Rect(cv::Point(41, 23), size)).clone();
        cv::circle(templ, {size.width / 2, size.height / 2}, size.width / 5, cv::Scalar(250, 240, 255), 3);
        for (MatchMethod method : {MatchMethod::CcoeffNormed, MatchMethod::SqdiffNormed, MatchMethod::CcorrNormed})
            check_case({"template " + std::to_string(size.width) + "x" + std::to_string(size.height),
                        screen,
                        templ,
                        {},
                        method});
        // Under a mask with rounded corners, whose long middle run the sums
        // take as rectangles too large for 32 bits in one piece.
        cv::Mat mask(size, CV_8U, cv::Scalar(0));
        cv::rectangle(mask, cv::Rect(0, 12, size.width, size.height - 24), cv::Scalar(255), cv::FILLED);
        cv::rectangle(mask, cv::Rect(12, 0, size.width - 24, size.height), cv::Scalar(255), cv::FILLED);
        check_case({"masked template " + std::to_string(size.width) + "x" + std::to_string(size.height), screen, templ,
                    mask, MatchMethod::CcorrNormed});
    }
    // Mask runs wider than their sums per channel hold in 16 bits, each row's
    // run shifted from the last (no two rows alike).
    cv::Mat screen = testscreens::screen({420, 90}, 7);
    screen = cv::Scalar(255, 255, 255) - screen / 8;
    const cv::Mat templ = screen(cv::Rect(60, 30, 300, 14)).clone();
    cv::Mat slanted(templ.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < slanted.rows; ++y) slanted(cv::Rect(y, y, 280, 1)).setTo(255);
    check_case({"masked template with runs of 280 pixels", screen, templ, slanted, MatchMethod::CcorrNormed});
}

// Full-size screens as the program grabs them: the skill-scan region with
// icons to locate, and the bar anchor over the top-left quarter.
TEST(MatcherDifferential, RealShapes) {
    check_case(scene_case(71, {1280, 540}, 36, true, Placement::Planted, true));
    check_case(scene_case(72, {1280, 540}, 32, false, Placement::Covered, false));
    cv::Mat quarter = testscreens::screen({960, 540}, 73);
    const cv::Mat anchor = testscreens::colour_part(testscreens::icon(26, 74))(cv::Rect(0, 10, 26, 6)).clone();
    anchor.copyTo(quarter(cv::Rect(100, 40, 26, 6)));
    check_case({"bar anchor", quarter, anchor, {}, MatchMethod::CcoeffNormed});
    const engine::MatchResult found = engine::best_match(engine::Haystack(quarter), anchor, MatchMethod::CcoeffNormed);
    EXPECT_EQ(found.loc, cv::Point(100, 40));
}

// Opaque templates whose blocks lie in two to five rows and leave a rest
// (as the bar anchor): rows of positions share the sums of the box rows
// their blocks have in common, each stripe of rows starting its own. Planted,
// covered and absent, on one thread and on many (more stripes, each
// starting mid-screen), and one template after another on the same threads.
TEST(MatcherDifferential, TemplatesOfSeveralBlockRowsWithARest) {
    // (The last two are narrower and shorter than a block: all rest.)
    const cv::Size shapes[] = {{26, 6}, {28, 9}, {20, 13}, {19, 12}, {17, 15}, {2, 14}, {14, 2}};
    for (int n : {1, cv::getNumThreads()}) {
        const Threads threads(n);
        SCOPED_TRACE("on " + std::to_string(n) + " threads");
        uint64_t seed = 200;
        for (const cv::Size shape : shapes)
            for (Placement placement : {Placement::Planted, Placement::Covered, Placement::Absent}) {
                cv::RNG rng(++seed);
                cv::Mat screen = testscreens::screen({300, 170}, seed);
                const int from_y = rng.uniform(0, 33 - shape.height);
                const cv::Point from(rng.uniform(0, 33 - shape.width), from_y);
                const cv::Mat templ =
                    testscreens::colour_part(testscreens::icon(32, seed + 1))(cv::Rect(from, shape)).clone();
                const int at_y = rng.uniform(0, 170 - shape.height + 1);
                const cv::Point at(rng.uniform(0, 300 - shape.width + 1), at_y);
                if (placement != Placement::Absent) templ.copyTo(screen(cv::Rect(at, shape)));
                if (placement == Placement::Covered)
                    cv::rectangle(screen, cv::Rect(at + cv::Point(shape.width / 2, 0), shape),
                                  testscreens::random_colour(rng), cv::FILLED);
                // TM_CCOEFF_NORMED covers the rest with blocks that overlap;
                // TM_CCORR_NORMED bounds it as one part, with the rows' shared
                // block sums.
                for (MatchMethod method : {MatchMethod::CcoeffNormed, MatchMethod::CcorrNormed})
                    check_case({std::to_string(shape.width) + "x" + std::to_string(shape.height) + " placement " +
                                    std::to_string(static_cast<int>(placement)) + " method " +
                                    std::to_string(static_cast<int>(method)),
                                screen,
                                templ,
                                {},
                                method});
            }
    }
    // A scan never takes the sums that an earlier one left on its thread:
    // here the first ends on the very rows where the second starts, with
    // its template at the top of the screen.
    const Threads one(1);
    const cv::Mat first = testscreens::colour_part(testscreens::icon(26, 240))(cv::Rect(0, 10, 26, 6)).clone();
    const cv::Mat second = testscreens::colour_part(testscreens::icon(26, 241))(cv::Rect(0, 10, 26, 6)).clone();
    for (MatchMethod method : {MatchMethod::CcoeffNormed, MatchMethod::CcorrNormed}) {
        (void)engine::all_matches_at_least(engine::Haystack(testscreens::screen({80, 6}, 242)), first, method, 0.55);
        cv::Mat screen = testscreens::screen({300, 170}, 243);
        second.copyTo(screen(cv::Rect(cv::Point(57, 0), second.size())));
        check_case(
            {"after another scan, method " + std::to_string(static_cast<int>(method)), screen, second, {}, method});
    }
}

// The bar scan asks for the anchor (blocks of 3) and the fallback (blocks
// of 4) on one grab, and a large icon takes blocks of 8: each block size
// has sums of its own on the shared haystack, whichever template asks first.
TEST(Matcher, EveryBlockSizeOnOneHaystack) {
    cv::Mat screen = testscreens::screen({400, 220}, 91);
    const cv::Mat anchor = testscreens::colour_part(testscreens::icon(26, 92))(cv::Rect(0, 10, 26, 6)).clone();
    const cv::Mat bar = testscreens::colour_part(testscreens::icon(28, 93));
    const cv::Mat large = testscreens::colour_part(testscreens::icon(40, 94));
    anchor.copyTo(screen(cv::Rect(cv::Point(211, 150), anchor.size())));
    bar.copyTo(screen(cv::Rect(cv::Point(301, 17), bar.size())));
    large.copyTo(screen(cv::Rect(cv::Point(37, 41), large.size())));
    const std::vector<cv::Mat> templates = {anchor, bar, large};
    std::vector<cv::Point> best_at;
    std::vector<double> best;
    for (const cv::Mat& t : templates) {
        double hi;
        cv::Point at;
        cv::minMaxLoc(reference_map(screen, t, MatchMethod::CcoeffNormed, {}), nullptr, &hi, nullptr, &at);
        best.push_back(hi);
        best_at.push_back(at);
    }
    for (int n : {1, cv::getNumThreads()}) {
        const Threads threads(n);
        for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
            SCOPED_TRACE("on " + std::to_string(n) + " threads, first " + std::to_string(order[0]));
            const engine::Haystack shared(screen);
            for (int i : order) {
                const engine::MatchResult r = engine::best_match(shared, templates[i], MatchMethod::CcoeffNormed);
                EXPECT_EQ(r.loc, best_at[i]) << "template " << i;
                EXPECT_NEAR(r.score, best[i], SCORE_TOLERANCE) << "template " << i;
                EXPECT_EQ(engine::matches_at_least(shared, templates[i], MatchMethod::CcoeffNormed, 0.85),
                          best[i] >= 0.85);
            }
        }
    }
}

// One core or many, and several templates and threads on one Haystack: the
// same answers.
TEST(Matcher, SameAnswersOnAnyNumberOfThreads) {
    const Case a = scene_case(81, {640, 300}, 32, true, Placement::Covered, true);
    const Case b = scene_case(82, {640, 300}, 24, false, Placement::Planted, false);
    auto answers = [&](const engine::Haystack& hay, const Case& k) {
        return std::make_tuple(engine::best_match(hay, k.templ, k.method, k.mask).score,
                               engine::best_match(hay, k.templ, k.method, k.mask).loc,
                               engine::all_matches_at_least(hay, k.templ, k.method, 0.55, k.mask).size());
    };
    using Answers = decltype(answers(engine::Haystack(a.hay), a));
    // What two threads asking at once on one haystack get.
    auto from_two_threads = [&](const engine::Haystack& hay, const Case& k) {
        std::pair<Answers, Answers> out;
        std::thread t1([&] { out.first = answers(hay, k); });
        std::thread t2([&] { out.second = answers(hay, k); });
        t1.join();
        t2.join();
        return out;
    };
    Answers one_a, one_b, plain_first, masked_first, masked_second, plain_second;
    {
        const Threads one(1);
        const engine::Haystack hay_a(a.hay), hay_b(b.hay);
        one_a = answers(hay_a, a);
        one_b = answers(hay_b, b);
        // Two threads of the program's own on one haystack whose sums are
        // made as they are needed (made on one thread), each of them asking
        // for rows.
        const engine::Haystack lazy(a.hay);
        std::thread t1([&] { plain_first = answers(lazy, b), masked_second = answers(lazy, a); });
        std::thread t2([&] { masked_first = answers(lazy, a), plain_second = answers(lazy, b); });
        t1.join();
        t2.join();
    }
    const engine::Haystack shared(a.hay);
    const auto [many_a, again_a] = from_two_threads(shared, a);
    EXPECT_EQ(many_a, one_a);
    EXPECT_EQ(again_a, one_a);
    EXPECT_EQ(answers(engine::Haystack(b.hay), b), one_b);
    const engine::Haystack b_on_a(a.hay);
    EXPECT_EQ(masked_first, one_a);
    EXPECT_EQ(masked_second, one_a);
    EXPECT_EQ(plain_first, answers(b_on_a, b));
    EXPECT_EQ(plain_second, plain_first);

    // A template whose last blocks overlap takes the tiles pooled again
    // with their neighbours, each row made by whichever thread first needs it.
    const Case c = scene_case(83, {640, 300}, 27, false, Placement::Covered, false);
    Answers one_c;
    {
        const Threads one(1);
        one_c = answers(engine::Haystack(c.hay), c);
    }
    const engine::Haystack shared_c(c.hay);
    const auto [c_first, c_second] = from_two_threads(shared_c, c);
    EXPECT_EQ(c_first, one_c);
    EXPECT_EQ(c_second, one_c);
}

// A pass matches icons with and without alpha against one grab: the block
// sums the one asked first makes serve the other's bounds too.
TEST(Matcher, SameAnswersWhicheverTemplateAsksFirst) {
    const Case plain = scene_case(84, {400, 220}, 28, false, Placement::Covered, false);
    const Case masked = scene_case(85, {400, 220}, 28, true, Placement::Absent, false);
    auto answers = [&](const engine::Haystack& hay) {
        const auto located = engine::best_match_at_least(hay, plain.templ, plain.method, 0.55);
        return std::make_tuple(engine::best_match(hay, plain.templ, plain.method).loc, located.has_value(),
                               located ? located->loc : cv::Point(-1, -1),
                               engine::all_matches_at_least(hay, plain.templ, plain.method, 0.3).size());
    };
    auto masked_answers = [&](const engine::Haystack& hay) {
        const engine::MatchResult best = engine::best_match(hay, masked.templ, masked.method, masked.mask);
        std::vector<std::tuple<int, int, double>> listed;
        for (const engine::MatchResult& r :
             engine::all_matches_at_least(hay, masked.templ, masked.method, 0.55, masked.mask))
            listed.emplace_back(r.loc.x, r.loc.y, r.score);
        return std::make_tuple(best.loc, best.score, listed);
    };
    double hi;
    cv::Point hi_at;
    cv::minMaxLoc(reference_map(plain.hay, plain.templ, plain.method, {}), nullptr, &hi, nullptr, &hi_at);
    ASSERT_GT(hi, 0.55);
    // Made on one thread, the sums come row by row as each scan needs them.
    for (int n : {1, cv::getNumThreads()}) {
        SCOPED_TRACE("on " + std::to_string(n) + " threads");
        const Threads threads(n);
        const engine::Haystack alone(plain.hay), masked_alone(plain.hay);
        const auto first = answers(alone);
        const auto masked_first = masked_answers(masked_alone);
        EXPECT_EQ(std::get<0>(first), hi_at);
        const engine::Haystack after_masked(plain.hay);
        EXPECT_EQ(masked_answers(after_masked), masked_first);
        EXPECT_EQ(answers(after_masked), first);
        const engine::Haystack after_plain(plain.hay);
        EXPECT_EQ(answers(after_plain), first);
        EXPECT_EQ(masked_answers(after_plain), masked_first);
    }
}

TEST(Matcher, RefusesWhatOpenCvRefuses) {
    const cv::Mat screen = testscreens::screen({60, 40}, 91);
    const engine::Haystack hay(screen);
    const cv::Mat colour = screen(cv::Rect(0, 0, 10, 10)).clone();
    const cv::Mat alpha(10, 10, CV_8U, cv::Scalar(255));
    EXPECT_THROW(engine::best_match(hay, grey(colour), MatchMethod::CcoeffNormed), std::invalid_argument);
    EXPECT_THROW(engine::best_match(hay, cv::Mat(), MatchMethod::CcoeffNormed), std::invalid_argument);
    EXPECT_THROW(engine::best_match(hay, screen(cv::Rect(0, 0, 10, 10)), MatchMethod::CcoeffNormed, alpha),
                 std::invalid_argument);
    EXPECT_THROW(engine::best_match(hay, testscreens::screen({61, 10}, 1), MatchMethod::CcoeffNormed),
                 std::invalid_argument);
    cv::Mat wide;
    colour.convertTo(wide, CV_16UC3);
    EXPECT_THROW(engine::best_match(hay, wide, MatchMethod::CcoeffNormed), std::invalid_argument);
    EXPECT_THROW(engine::matches_at_least(hay, colour, MatchMethod::SqdiffNormed, 0.5), std::invalid_argument);
    EXPECT_THROW(engine::Haystack{cv::Mat()}, std::invalid_argument);
}
