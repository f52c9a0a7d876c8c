// Our matcher beside cv::matchTemplate + cv::minMaxLoc on the program's real
// shapes, each iteration timing both on the same screen. Counters: cv_ms and
// ours_ms per call, and speedup = cv_ms / ours_ms. "/threads:1" runs both with
// cv::setNumThreads(1); "/threads:0" with every core.
#include "engine/matcher/matcher.hpp"
#include "settled_heap.hpp"
#include "support/screens.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using engine::MatchMethod;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double cv_best(const cv::Mat& hay, const cv::Mat& templ, int method, const cv::Mat& mask) {
    cv::Mat map;
    cv::matchTemplate(hay, templ, map, method, mask);
    double lo, hi;
    cv::minMaxLoc(map, &lo, &hi);
    return hi;
}

void set_threads(int threads) { cv::setNumThreads(threads == 0 ? -1 : threads); }

// Times `ours` and `reference` alternately and reports both and their ratio,
// after one untimed call of each: the program matches every 80 ms, so what
// counts is a call once the memory it reuses is there (the first call of
// a process also pays for touching fresh memory, many times the rest).
void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& reference) {
    ours();
    reference();
    double ours_ms = 0, cv_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        const double o = ms_since(t0);
        t0 = Clock::now();
        reference();
        cv_ms += ms_since(t0);
        ours_ms += o;
        state.SetIterationTime(o / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_ms / n;
    state.counters["cv_ms"] = cv_ms / n;
    state.counters["speedup"] = cv_ms / ours_ms;
    cv::setNumThreads(-1);
}

enum Presence { Absent = 0, Present = 1 };

struct Scene {
    cv::Mat screen;
    cv::Mat icon;  // BGRA
};

Scene scene(cv::Size size, int side, bool round, Presence presence, uint64_t seed) {
    Scene s{testscreens::screen(size, seed), testscreens::icon(side, seed + 1, round)};
    if (presence == Present) testscreens::plant(s.screen, s.icon, {size.width / 2 + 13, size.height / 3 + 7});
    return s;
}

// One icon over the skill-scan region, asked as the callers ask: "is it
// there at 0.55" (threshold) or "where is the best match at 0.85" (locate).
// shared = 0: ours includes making the haystack's sums, as for a grab that
// one template is matched against; shared = 1: the sums are made already, as
// for every template of a pass after the first (the grab's share is the
// difference of the two).
// args: icon side, channels (3: TM_CCOEFF_NORMED; 4: masked TM_CCORR_NORMED), presence, threads, shared
void bench_icon(benchmark::State& state, bool locate) {
    const bool shared = state.range(4) == 1;
    const int side = static_cast<int>(state.range(0));
    const bool masked = state.range(1) == 4;
    const Scene s = scene({1280, 540}, side, true, Presence(state.range(2)), locate ? 43 : 42);
    const cv::Mat colour = testscreens::colour_part(s.icon);
    const cv::Mat mask = masked ? testscreens::alpha_plane(s.icon) : cv::Mat();
    const MatchMethod m = masked ? MatchMethod::CcorrNormed : MatchMethod::CcoeffNormed;
    set_threads(static_cast<int>(state.range(3)));
    auto ask = [&](const engine::Haystack& hay) {
        if (locate)
            benchmark::DoNotOptimize(engine::best_match_at_least(hay, colour, m, 0.85, mask));
        else
            benchmark::DoNotOptimize(engine::matches_at_least(hay, colour, m, 0.55, mask));
    };
    const engine::Haystack pass_hay(s.screen);
    if (shared) ask(pass_hay);  // makes the sums this template reads
    compare(
        state,
        [&] {
            if (shared) return ask(pass_hay);
            const engine::Haystack hay(s.screen);
            ask(hay);
        },
        [&] {
            cv::Mat map;
            cv::matchTemplate(s.screen, colour, map, masked ? cv::TM_CCORR_NORMED : cv::TM_CCOEFF_NORMED, mask);
            double hi;
            cv::Point at;
            cv::minMaxLoc(map, nullptr, &hi, nullptr, &at);
            benchmark::DoNotOptimize(locate ? at.x : hi >= 0.55);
        });
}

void BM_IconThreshold(benchmark::State& state) { bench_icon(state, false); }

void BM_IconLocate(benchmark::State& state) { bench_icon(state, true); }

// The bar anchor over the top-left quarter of a 1920x1080 screen
// (TM_CCOEFF_NORMED): the best score and position as the full scan asks
// them, or (check = 1) the best position scoring at least 0.55, as the lock
// check and the fallback ask. args: width, height, presence, threads, check.
void BM_BarAnchor(benchmark::State& state) {
    const bool check = state.range(4) == 1;
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cv::Mat screen = testscreens::screen({960, 540}, 44);
    cv::Mat anchor =
        testscreens::colour_part(testscreens::icon(std::max(size.width, size.height), 45))(cv::Rect(cv::Point(), size))
            .clone();
    if (state.range(2) == Present) anchor.copyTo(screen(cv::Rect(cv::Point(113, 48), size)));
    set_threads(static_cast<int>(state.range(3)));
    compare(
        state,
        [&] {
            const engine::Haystack hay(screen);
            if (check)
                benchmark::DoNotOptimize(engine::best_match_at_least(hay, anchor, MatchMethod::CcoeffNormed, 0.55));
            else
                benchmark::DoNotOptimize(engine::best_match(hay, anchor, MatchMethod::CcoeffNormed));
        },
        [&] { benchmark::DoNotOptimize(cv_best(screen, anchor, cv::TM_CCOEFF_NORMED, {})); });
}

// One skill-scan pass: Light Feet on its own grab, Torment and two Parasite
// icons at 0.55 and three durat icons located at 0.85 on the shared grab.
// args: presence, threads.
void BM_SkillScanPass(benchmark::State& state) {
    const Presence presence = Presence(state.range(0));
    struct Icon {
        cv::Mat colour, mask;
        bool locate;
    };
    cv::Mat shared = testscreens::screen({1280, 540}, 50);
    cv::Mat own = testscreens::screen({1280, 540}, 51);
    std::vector<Icon> icons;
    const int sides[7] = {32, 32, 28, 28, 36, 36, 36};
    for (int i = 0; i < 7; ++i) {
        // Light Feet, Torment and the Parasites carry alpha; the durat icons
        // come one with alpha and two without.
        const bool alpha = i < 5;
        const cv::Mat bgra = testscreens::icon(sides[i], 60 + i, i >= 1 && i <= 3);
        icons.push_back({testscreens::colour_part(bgra), alpha ? testscreens::alpha_plane(bgra) : cv::Mat(), i >= 4});
        if (presence == Present) testscreens::plant(i == 0 ? own : shared, bgra, {40 + 170 * i, 20 + 60 * i});
    }
    set_threads(static_cast<int>(state.range(1)));
    auto method = [](const Icon& ic) { return ic.mask.empty() ? MatchMethod::CcoeffNormed : MatchMethod::CcorrNormed; };
    compare(
        state,
        [&] {
            const engine::Haystack lf(own), hay(shared);
            benchmark::DoNotOptimize(
                engine::matches_at_least(lf, icons[0].colour, method(icons[0]), 0.55, icons[0].mask));
            for (int i = 1; i < 7; ++i) {
                const Icon& ic = icons[i];
                if (ic.locate)
                    benchmark::DoNotOptimize(engine::best_match_at_least(hay, ic.colour, method(ic), 0.85, ic.mask));
                else
                    benchmark::DoNotOptimize(engine::matches_at_least(hay, ic.colour, method(ic), 0.55, ic.mask));
            }
        },
        [&] {
            for (int i = 0; i < 7; ++i) {
                const Icon& ic = icons[i];
                benchmark::DoNotOptimize(cv_best(i == 0 ? own : shared, ic.colour,
                                                 ic.mask.empty() ? cv::TM_CCOEFF_NORMED : cv::TM_CCORR_NORMED,
                                                 ic.mask));
            }
        });
}

void icon_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "ch", "present", "threads", "shared"});
    // Sides that the blocks of 4 divide, and two that neither they nor
    // those of 3 do.
    for (int shared : {0, 1})
        for (int threads : {1, 0})
            for (int ch : {3, 4})
                for (int side : {20, 25, 32, 35, 40})
                    for (int present : {0, 1}) b->Args({side, ch, present, threads, shared});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

void anchor_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "present", "threads", "check"});
    for (int check : {0, 1})
        for (int threads : {1, 0}) {
            b->Args({26, 6, 1, threads, check});
            b->Args({26, 6, 0, threads, check});
            b->Args({196, 32, 1, threads, check});
            b->Args({196, 32, 0, threads, check});
        }
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

BENCHMARK(BM_IconThreshold)->Apply(icon_args);
BENCHMARK(BM_IconLocate)->Apply(icon_args);
BENCHMARK(BM_BarAnchor)->Apply(anchor_args);
BENCHMARK(BM_SkillScanPass)
    ->ArgNames({"present", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
