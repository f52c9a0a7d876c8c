// What the bar reading costs the GUI thread: the 15 ms tick's two bar
// readings and the 2 s anchor search, each beside the plain OpenCV calls it
// is built on.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "a/bar_detector.hpp"
#include "a/bar_fill.hpp"
#include "platform/fake/fake_backend.hpp"
#include "settled_heap.hpp"

namespace {

const platform::ScreenRect kHp{113, 48, 196, 16};
const platform::ScreenRect kMp{113, 64, 196, 16};

cv::Mat texture(int w, int h, int seed) {
    cv::Mat img(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

// A 1920 x 1080 fake screen with a noisy background, the anchor at (100, 40)
// and the two bars below it, partly filled.
struct Scene {
    platform::FakeBackend& fake = platform::use_fake_backend();
    cv::Mat anchor = texture(26, 6, 1);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane_bar_bench";
    a::HpmpTemplatePaths paths;

    Scene() {
        fake.set_screen_size(1920, 1080);
        fake.paint([&](cv::Mat& s) {
            cv::Mat noise = texture(s.cols, s.rows, 3), bgra;
            cv::cvtColor(noise, bgra, cv::COLOR_BGR2BGRA);
            bgra.copyTo(s);
            cv::cvtColor(anchor, bgra, cv::COLOR_BGR2BGRA);
            bgra.copyTo(s(cv::Rect(100, 40, 26, 6)));
            s(cv::Rect(kHp.x, kHp.y, kHp.width, kHp.height)).setTo(cv::Scalar(0, 0, 0, 255));
            s(cv::Rect(kMp.x, kMp.y, kMp.width, kMp.height)).setTo(cv::Scalar(0, 0, 0, 255));
            s(cv::Rect(kHp.x, kHp.y, 150, kHp.height)).setTo(cv::Scalar(0, 0, 220, 255));
            s(cv::Rect(kMp.x, kMp.y, 90, kMp.height)).setTo(cv::Scalar(220, 40, 0, 255));
        });
        std::filesystem::create_directories(dir);
        std::vector<unsigned char> png;
        cv::imencode(".png", anchor, png);
        std::ofstream(dir / "hpmp.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        paths.anchor = dir / "hpmp.png";
    }
    ~Scene() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    cv::Mat grab_bgr(const platform::ScreenRect& r) const {
        cv::Mat bgr;
        cv::cvtColor(platform::grab_screen(r), bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
};

// ---- the tick: two grabs of 196 x 16 and two fills -----------------------------

void BM_TickBarReading(benchmark::State& state) {
    Scene scene;
    a::BarMeter meter(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(meter.read_bars(kHp, kMp));
}
BENCHMARK(BM_TickBarReading);

// The same two grabs with only cvtColor + inRange per bar: the floor under the fill.
void BM_TickBarReading_PlainOpenCV(benchmark::State& state) {
    Scene scene;
    cv::Mat hsv, mask;
    for (auto _ : state) {
        for (const platform::ScreenRect& r : {kHp, kMp}) {
            cv::cvtColor(scene.grab_bgr(r), hsv, cv::COLOR_BGR2HSV);
            cv::inRange(hsv, cv::Scalar(0, 120, 100), cv::Scalar(180, 255, 255), mask);
            benchmark::DoNotOptimize(mask.data);
        }
    }
}
BENCHMARK(BM_TickBarReading_PlainOpenCV);

void BM_BarFill(benchmark::State& state) {
    Scene scene;
    const cv::Mat bar = scene.grab_bgr(kHp);
    for (auto _ : state) benchmark::DoNotOptimize(a::bar_fill(bar, 1920));
}
BENCHMARK(BM_BarFill);

void BM_BarFill_PlainCvtColorInRange(benchmark::State& state) {
    Scene scene;
    const cv::Mat bar = scene.grab_bgr(kHp);
    cv::Mat hsv, mask;
    for (auto _ : state) {
        cv::cvtColor(bar, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(0, 120, 100), cv::Scalar(180, 255, 255), mask);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_BarFill_PlainCvtColorInRange);

// ---- the anchor search over the top-left quarter (960 x 540) ---------------------

// One full scan that locks: grab, template read from disk, match.
void BM_AnchorFullScan(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        a::BarDetector detector{a::BarDetector::Hooks{}};
        detector.set_template_paths(scene.paths);
        detector.auto_detect_area();
        if (!detector.area_locked()) state.SkipWithError("no lock");
    }
}
BENCHMARK(BM_AnchorFullScan)->Unit(benchmark::kMillisecond);

// The pass that runs every 2 s once locked: the same work, nothing written.
void BM_AnchorLockedRecheck(benchmark::State& state) {
    Scene scene;
    a::BarDetector detector{a::BarDetector::Hooks{}};
    detector.set_template_paths(scene.paths);
    detector.auto_detect_area();
    for (auto _ : state) detector.auto_detect_area();
}
BENCHMARK(BM_AnchorLockedRecheck)->Unit(benchmark::kMillisecond);

// One anchor search as a pass makes it: the shared sums of a fresh grab, then the match.
void BM_MatchBest(benchmark::State& state) {
    Scene scene;
    const cv::Mat haystack = scene.grab_bgr({0, 0, 960, 540});
    for (auto _ : state) {
        const engine::Haystack h(haystack);
        benchmark::DoNotOptimize(a::match_best(h, scene.anchor));
    }
}
BENCHMARK(BM_MatchBest)->Unit(benchmark::kMillisecond);

void BM_MatchBest_PlainMatchTemplate(benchmark::State& state) {
    Scene scene;
    const cv::Mat haystack = scene.grab_bgr({0, 0, 960, 540});
    cv::Mat scores;
    for (auto _ : state) {
        cv::matchTemplate(haystack, scene.anchor, scores, cv::TM_CCOEFF_NORMED);
        double best = 0;
        cv::Point loc;
        cv::minMaxLoc(scores, nullptr, &best, nullptr, &loc);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_MatchBest_PlainMatchTemplate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
