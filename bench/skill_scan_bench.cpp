// One pass of the skill scan with every feature on (Light Feet, Torment, both
// HP-debuff icons, automatic durat with its three icons, manual durat with
// its key up) over the 1280 x 540 scan region of a 1920 x 1080 screen, on the
// fake backend. The loop wants a pass every 80 ms. Counters:
//   pass_ms     the whole pass (two grabs, their conversion to BGR, every test)
//   grab_ms     the pass's two grabs and conversions alone
//   match_share (pass_ms - grab_ms) / pass_ms: what the template tests take
//               (the rest of the pass reads a few flags)
//   of_budget   pass_ms / 80
//   found       how many of the seven tests answered yes
// No action starts: the shield has no position, and a durat claim is held
// so that no cast starts (a cast pauses its icon for 60 s, so locating an
// icon is rare; the durat tests themselves still run every pass).
// Argument: the icons' channels. 4: as the repository holds them, scored by
// masked cross-correlation, which on a busy screen reaches the thresholds
// somewhere for most icons, so the tests end early; 3: the same icons
// without alpha, scored by correlation coefficient, which finds none of the
// absent icons and so searches the whole region for each.
// Run on one core: taskset -c 0 bench/bench_skill_scan_bench
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/bot_engine.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/fake_main_link.hpp"
#include "support/screens.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using engine::Box;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_SkillScanPass(benchmark::State& state) {
    cv::setNumThreads(1);
    platform::FakeBackend& fake = platform::use_fake_backend();
    fake.set_screen_size(1920, 1080);
    const cv::Mat lf = testscreens::icon(32, 101);
    fake.paint([&](cv::Mat& bgra) {
        cv::Mat bgr = testscreens::screen({1920, 1080}, 7);
        // Light Feet shows (so no key is tapped); the debuff and durat icons do not.
        testscreens::plant(bgr, lf, {1500, 300});
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    });
    auto owned = std::make_unique<testsupport::FakeMainLink>();
    testsupport::FakeMainLink& link = *owned;
    link.run = true;
    for (Box b : {Box::lf_chk_panel, Box::torment_kalkan_chk, Box::hpdebuff_kalkan_chk, Box::oto_durat_chk,
                  Box::manuel_durat_chk, Box::chk_pri80cure, Box::chk_magic_shield, Box::chk_critic})
        link.tick(b);
    link.set_text(engine::Choice::lf_key_panel, "3");
    link.set_vk(engine::HotKey::manuel_durat_vk, 0x47);  // not held
    engine::BotEngine e(nullptr, nullptr, std::move(owned));
    // Icons of the program's sizes.
    const bool alpha = state.range(0) == 4;
    auto as_loaded = [&](const cv::Mat& bgra) { return alpha ? bgra : testscreens::colour_part(bgra); };
    e._lf_template.set(as_loaded(lf));
    e._torment_template.set(as_loaded(testscreens::icon(32, 102)));
    e._hpdebuff_templates.set({as_loaded(testscreens::icon(32, 103, true)), as_loaded(testscreens::icon(32, 104))});
    e._cure_template.set(as_loaded(testscreens::icon(32, 105)));
    e._magicshield_template.set(as_loaded(testscreens::icon(32, 106, true)));
    e._critic_template.set(as_loaded(testscreens::icon(32, 107)));

    const threads::BusyFlag::Claim no_cast = e._durat_busy.try_claim();
    int found = 0;
    {
        const engine::Haystack hay(engine::grab_bgr(engine::scan_region()));
        found += engine::match_template_on(hay, e._lf_template.get());
        found += engine::match_template_on(hay, e._torment_template.get());
        for (const cv::Mat& t : e._hpdebuff_templates.get()) found += engine::match_template_on(hay, t);
        for (const cv::Mat& t : {e._cure_template.get(), e._magicshield_template.get(), e._critic_template.get()})
            found += engine::match_template_on(hay, t, 0.85);
    }
    double pass_ms = 0, grab_ms = 0;
    for (auto _ : state) {
        engine::BotEngine::SkillScanRun run;
        auto t0 = Clock::now();
        e.skill_scan_pass(run);
        const double p = ms_since(t0);
        state.SetIterationTime(p / 1000.0);
        pass_ms += p;
        t0 = Clock::now();
        benchmark::DoNotOptimize(engine::grab_bgr(engine::scan_region()));
        benchmark::DoNotOptimize(engine::grab_bgr(engine::scan_region()));
        grab_ms += ms_since(t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = pass_ms / n;
    state.counters["grab_ms"] = grab_ms / n;
    state.counters["match_share"] = (pass_ms - grab_ms) / pass_ms;
    state.counters["of_budget"] = pass_ms / n / 80.0;
    state.counters["found"] = found;
    e.shutdown();
}
BENCHMARK(BM_SkillScanPass)->Arg(4)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
