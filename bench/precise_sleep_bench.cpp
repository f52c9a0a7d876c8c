// Requested against measured sleep: the precise sleep (native relative delay,
// or its fallback) side by side with std::this_thread::sleep_for, for the
// holds and waits the attack loop uses. Counters: requested_ms, measured_ms
// (mean per sleep) and ratio = measured / requested.
//
// The backend is the one the program would choose (ORVANE_BACKEND overrides);
// when it cannot start here the fake backend serves, whose delay is itself a
// sleep_for, so the two columns then compare equal mechanisms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "input/timing.hpp"
#include "platform/platform.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/platform.hpp"

namespace {

template <typename SleepFn>
void measure(benchmark::State& state, SleepFn sleep) {
    const double requested = static_cast<double>(state.range(0)) / 100.0;  // range is in 1/100 ms
    double total_ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sleep(requested);
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        total_ms += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double mean = total_ms / static_cast<double>(state.iterations());
    state.counters["requested_ms"] = requested;
    state.counters["measured_ms"] = mean;
    state.counters["ratio"] = mean / requested;
}

void BM_PreciseSleep(benchmark::State& state) {
    measure(state, [](double ms) { input::_precise_sleep_ms(ms); });
}

void BM_SleepFor(benchmark::State& state) {
    measure(state, [](double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); });
}

// 0.25, 1, 5 and 10 ms
#define SLEEP_ARGS Arg(25)->Arg(100)->Arg(500)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_PreciseSleep)->SLEEP_ARGS;
BENCHMARK(BM_SleepFor)->SLEEP_ARGS;

}  // namespace

int main(int argc, char** argv) {
    try {
        platform::select_backend();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backend: %s; using the fake backend\n", e.what());
        platform::use_fake_backend();
    }
    // as the attack and melee panels do before they time anything
    platform::timeBeginPeriod(1);
    const bool native = input::bind_precise_sleep();
    benchmark::AddCustomContext("backend", std::string(platform::backend().name()));
    benchmark::AddCustomContext("precise_sleep", native ? "NtDelayExecution" : "ordinary sleep");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
