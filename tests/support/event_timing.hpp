#pragma once
// Timing helpers for tests that check the spacing of recorded events.

#include <chrono>

namespace testsupport {

using Clock = std::chrono::steady_clock;

// Milliseconds from a to b.
inline double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
inline double ms_since(Clock::time_point a) { return ms_between(a, Clock::now()); }

// Added to upper bounds of waits, so that they hold on a loaded 2-core machine.
inline constexpr double kSlackMs = 250;

}  // namespace testsupport
