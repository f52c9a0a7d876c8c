#include "input/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>

#include "platform/platform.hpp"

namespace input {
namespace {

bool valid_duration(double ms) { return std::isfinite(ms) && ms >= 0; }

void ordinary_sleep_ms(double ms) {
    if (!valid_duration(ms)) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

void native_sleep_ms(double ms) {
    if (!valid_duration(ms)) return;
    const auto interval = static_cast<std::int64_t>(-ms * 10000.0);
    platform::NtDelayExecution(false, interval);
}

std::atomic<void (*)(double)> g_precise_sleep{&ordinary_sleep_ms};

int trunc_int(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

void _precise_sleep_ms(double ms) { g_precise_sleep.load(std::memory_order_acquire)(ms); }

bool bind_precise_sleep() {
    const bool native = platform::has_NtDelayExecution();
    g_precise_sleep.store(native ? &native_sleep_ms : &ordinary_sleep_ms, std::memory_order_release);
    return native;
}

bool precise_sleep_is_native() { return g_precise_sleep.load(std::memory_order_acquire) == &native_sleep_ms; }

void sleep_ms(Sleeper sleeper, double ms) {
    if (!(ms > 0)) return;  // "no wait" in a sequence makes no call
    if (sleeper == Sleeper::Precise)
        _precise_sleep_ms(ms);
    else
        ordinary_sleep_ms(ms);
}

double uniform(double lo, double hi) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double Wait::draw() const { return max_ms > min_ms ? uniform(min_ms, max_ms) : min_ms; }

double _get_dpi_scale() {
    const std::optional<int> dpi = platform::GetDeviceCaps(platform::LOGPIXELSX);
    return dpi ? *dpi / 96.0 : 1.0;
}

PhysCoords _qt_to_phys(double x, double y, double w, double h) { return scale_coords(x, y, w, h, DPI_SCALE.load()); }

PhysCoords scale_coords(double x, double y, double w, double h, double s) {
    PhysCoords out;
    out.x = trunc_int(x * s);
    out.y = trunc_int(y * s);
    if (w != 0 && h != 0) {
        out.sized = true;
        out.w = std::max(1, trunc_int(w * s));
        out.h = std::max(1, trunc_int(h * s));
    }
    return out;
}

}  // namespace input
