// Screen grabs and key-hold accuracy of the x11 backend.
// Needs an X display; without one of your own:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_platform_bench
// The grabs compare XShm with the XGetImage fallback (ORVANE_X11_NO_SHM=1);
// the hold compares the precise delay (NtDelayExecution) with
// std::this_thread::sleep_for, each asked for 10 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>

#include "platform/platform.hpp"
#include "platform/x11/x11_backend.hpp"

using namespace platform;

namespace {

std::unique_ptr<Backend> g_shm;
std::unique_ptr<Backend> g_plain;

void grab(benchmark::State& state, Backend* b) {
    const ScreenRect rect{100, 200, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    for (auto _ : state) {
        cv::Mat m = grab_screen(*b, rect);
        if (m.empty()) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(m.data);
    }
    state.SetBytesProcessed(state.iterations() * rect.width * rect.height * 4);
}

// One tap of left Shift with a 10 ms hold; reports the hold the caller really
// got (from the end of the press call to the start of the release call).
template <typename Delay>
void hold(benchmark::State& state, Delay delay) {
    constexpr double kRequestedMs = 10.0;
    double total_ms = 0, worst_ms = 0;
    for (auto _ : state) {
        keybd_event(0, 0x2A, KEYEVENTF_SCANCODE, 0);
        const auto t0 = std::chrono::steady_clock::now();
        delay(kRequestedMs);
        const auto t1 = std::chrono::steady_clock::now();
        keybd_event(0, 0x2A, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 0);
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        total_ms += ms;
        worst_ms = std::max(worst_ms, ms);
    }
    const double mean = state.iterations() ? total_ms / double(state.iterations()) : 0;
    state.counters["hold_ms"] = mean;
    state.counters["worst_ms"] = worst_ms;
    state.counters["hold/requested"] = mean / kRequestedMs;
}

void precise(double ms) { NtDelayExecution(false, static_cast<std::int64_t>(-ms * 10000)); }
void ordinary(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

}  // namespace

int main(int argc, char** argv) {
    try {
        unsetenv("ORVANE_X11_NO_SHM");
        g_shm = make_x11_backend();
        setenv("ORVANE_X11_NO_SHM", "1", 1);
        g_plain = make_x11_backend();
        unsetenv("ORVANE_X11_NO_SHM");
        set_backend(make_x11_backend());
    } catch (const BackendError& e) {
        std::cerr << "platform_bench skipped: " << e.what()
                  << "\nrun it under: xvfb-run -a -s \"-screen 0 1920x1080x24\" " << argv[0] << "\n";
        return 0;
    }
    for (auto [w, h] : {std::pair{196, 16}, std::pair{1280, 540}}) {
        benchmark::RegisterBenchmark("grab/xshm", grab, g_shm.get())->Args({w, h})->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("grab/xgetimage", grab, g_plain.get())
            ->Args({w, h})
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("key_hold_10ms/precise_delay", hold<void (*)(double)>, &precise)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("key_hold_10ms/sleep_for", hold<void (*)(double)>, &ordinary)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_shm.reset();
    g_plain.reset();
    return 0;
}
