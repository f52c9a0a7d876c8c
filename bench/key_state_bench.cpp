// GetAsyncKeyState on the x11 backend: read from the key table that the
// XInput 2 listener keeps, side by side with asking the server (XQueryKeymap,
// the fallback, ORVANE_X11_NO_XI2=1). Per call, and what 5,000 calls a second
// (five loops polling every 1 ms) cost this process and the X server.
// Needs an X display; without one of your own:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_key_state_bench

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/backend.hpp"
#include "platform/keymap.hpp"
#include "platform/x11/x11_backend.hpp"

using namespace platform;

namespace {

std::unique_ptr<Backend> g_table;
std::unique_ptr<Backend> g_query;
pid_t g_server = 0;

// The X server's pid, from the peer of a local connection; 0 when unknown.
pid_t server_pid() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool ok = getsockopt(ConnectionNumber(d), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    XCloseDisplay(d);
    return ok ? cred.pid : 0;
}

// CPU seconds (user + system) of a process so far.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 0; rest >> field; ++i) {  // fields from the state on: utime is the 12th
        if (i == 11) utime = std::stol(field);
        if (i == 12) {
            stime = std::stol(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double own_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void per_call(benchmark::State& state, Backend* b) {
    int vk = 'A';
    for (auto _ : state) {
        benchmark::DoNotOptimize(b->GetAsyncKeyState(vk));
        vk = vk == 'Z' ? 'A' : vk + 1;
    }
}

// 5,000 calls a second, paced on the monotonic clock, for each iteration's
// second; the counters are % of one core. Without a backend the pacing alone
// (what any loop sleeping 0.2 ms costs), the baseline of the other two.
void at_5000_per_second(benchmark::State& state, Backend* b) {
    constexpr int kPerSecond = 5000;
    double own = 0, server = 0, seconds = 0;
    for (auto _ : state) {
        const double own0 = own_cpu_seconds(), server0 = g_server ? cpu_seconds(g_server) : 0;
        const auto t0 = std::chrono::steady_clock::now();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < kPerSecond; ++i) {
            if (b) benchmark::DoNotOptimize(b->GetAsyncKeyState('F'));
            next.tv_nsec += 1'000'000'000 / kPerSecond;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        own += own_cpu_seconds() - own0;
        if (g_server) server += cpu_seconds(g_server) - server0;
    }
    state.counters["this_process_%"] = 100 * own / seconds;
    state.counters["x_server_%"] = g_server ? 100 * server / seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        unsetenv("ORVANE_X11_NO_XI2");
        g_table = make_x11_backend();
        setenv("ORVANE_X11_NO_XI2", "1", 1);
        g_query = make_x11_backend();
        unsetenv("ORVANE_X11_NO_XI2");
    } catch (const BackendError& e) {
        std::cerr << "key_state_bench skipped: " << e.what()
                  << "\nrun it under: xvfb-run -a -s \"-screen 0 1920x1080x24\" " << argv[0] << "\n";
        return 0;
    }
    g_server = server_pid();
    benchmark::RegisterBenchmark("GetAsyncKeyState/table", per_call, g_table.get())->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("GetAsyncKeyState/query", per_call, g_query.get())->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("5000_calls_per_s/pacing_alone", at_5000_per_second, nullptr)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("5000_calls_per_s/table", at_5000_per_second, g_table.get())
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("5000_calls_per_s/query", at_5000_per_second, g_query.get())
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_table.reset();
    g_query.reset();
    return 0;
}
