// What a press of the attack panel's detect and calibrate buttons costs the
// GUI thread: header detection (33 sizes over the left 60 % of a 1920 x 1080
// screen), the full-bar fallback (27 sizes of two templates over the left
// 40 %) and the recognition of 30 slots among 15 icons; each beside the same
// work with OpenCV's matchTemplate, which shows the matcher's share.

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/bar_match.hpp"
#include "atak_panel/red_ratio.hpp"
#include "atak_panel/skill_match.hpp"
#include "logging/log.hpp"
#include "support/screens.hpp"

namespace {

cv::Mat noise(int w, int h, int seed) {
    cv::Mat img(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

cv::Mat grey_of(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

void paint(cv::Mat& screen, const cv::Mat& img, int x, int y) {
    img.copyTo(screen(cv::Rect(x, y, img.cols, img.rows)));
}

// The left 60 % of a game screen with four bars' headers (40 x 16 at 1.0).
struct HeaderScene {
    cv::Mat header = noise(40, 16, 1);
    cv::Mat search;
    HeaderScene() {
        cv::Mat s = testscreens::screen({1152, 1080}, 5);
        for (int i = 0; i < 4; ++i) paint(s, header, 40 + 70 * i, 600);
        search = grey_of(s);
    }
};

// The left 40 % with four bars of a 40 x 330 full-bar template.
struct BarScene {
    cv::Mat bar = noise(40, 330, 2);
    cv::Mat other = noise(44, 330, 3);
    cv::Mat img;
    BarScene() {
        img = testscreens::screen({768, 1080}, 6);
        for (int i = 0; i < 4; ++i) paint(img, bar, 40 + 70 * i, 500);
    }
};

// Every position at or above the threshold, the way OpenCV alone gives it.
std::size_t opencv_hits(const cv::Mat& hay, const cv::Mat& tmpl, float threshold) {
    cv::Mat res;
    cv::matchTemplate(hay, tmpl, res, cv::TM_CCOEFF_NORMED);
    return static_cast<std::size_t>(cv::countNonZero(res >= threshold));
}

void BM_HeaderDetection(benchmark::State& state) {
    const HeaderScene scene;
    const cv::Mat tmpl = grey_of(scene.header);
    for (auto _ : state) {
        auto kept = atak_panel::thin_header_hits(atak_panel::find_header_hits(scene.search, tmpl));
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_HeaderDetection)->Unit(benchmark::kMillisecond);

void BM_HeaderDetection_OpenCV(benchmark::State& state) {
    const HeaderScene scene;
    const cv::Mat tmpl = grey_of(scene.header);
    for (auto _ : state) {
        std::size_t n = 0;
        for (const double s : atak_panel::header_scales()) {
            const int w = static_cast<int>(tmpl.cols * s), h = static_cast<int>(tmpl.rows * s);
            if (w < 10 || h < 8) continue;
            cv::Mat t;
            cv::resize(tmpl, t, {w, h});
            n += opencv_hits(scene.search, t, 0.55f);
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_HeaderDetection_OpenCV)->Unit(benchmark::kMillisecond);

void BM_FullBarFallback(benchmark::State& state) {
    const BarScene scene;
    for (auto _ : state) {
        auto a = atak_panel::_find_bars_in_img(scene.img, scene.bar);
        auto b = atak_panel::_find_bars_in_img(scene.img, scene.other);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_FullBarFallback)->Unit(benchmark::kMillisecond);

void BM_FullBarFallback_OpenCV(benchmark::State& state) {
    const BarScene scene;
    cv::Mat padded(scene.img.rows, scene.img.cols + 80, CV_8UC3, cv::Scalar::all(0));
    scene.img.copyTo(padded(cv::Rect(80, 0, scene.img.cols, scene.img.rows)));
    const cv::Mat hay = grey_of(padded);
    for (auto _ : state) {
        std::size_t n = 0;
        for (const cv::Mat* t0 : {&scene.bar, &scene.other}) {
            const cv::Mat tg = grey_of(*t0);
            for (const double s : atak_panel::bar_scales()) {
                const int w = static_cast<int>(tg.cols * s), h = static_cast<int>(tg.rows * s);
                if (h < 50 || w < 10 || h > hay.rows || w > hay.cols) continue;
                cv::Mat t;
                cv::resize(tg, t, {w, h});
                n += opencv_hits(hay, t, 0.32f);
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FullBarFallback_OpenCV)->Unit(benchmark::kMillisecond);

// 30 slots of 29 x 30 against 15 icons of 36 x 36.
void BM_Calibration(benchmark::State& state) {
    atak_panel::SkillTemplates icons;
    for (int i = 0; i < 15; ++i) icons.emplace_back("Skill" + std::to_string(i), noise(36, 36, 10 + i));
    std::vector<cv::Mat> slots;
    for (int i = 0; i < 30; ++i) slots.push_back(noise(29, 30, 40 + i));
    logging::LogCapture quiet;
    for (auto _ : state) {
        for (const cv::Mat& slot : slots) {
            benchmark::DoNotOptimize(atak_panel::RedRatio(slot));
            benchmark::DoNotOptimize(atak_panel::_match_skill(slot, icons, "F1S1"));
        }
    }
}
BENCHMARK(BM_Calibration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
