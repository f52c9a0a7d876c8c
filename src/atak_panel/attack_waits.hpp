#pragma once
// How the attack loops wait. A press time is met by sleeping through the
// precise sleep until less than a millisecond remains and spinning only that
// last part on the monotonic clock; long waits sleep on a wait that a stop
// request cuts short. Every other wait is a plain sleep.

#include <chrono>
#include <stop_token>

namespace atak_panel {

using AttackClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Below this the wait for a press time spins.
inline constexpr std::chrono::microseconds SPIN_WINDOW{1000};
// Above this a wait sleeps interruptibly first, leaving LONG_WAIT_TAIL to
// the precise sleep.
inline constexpr std::chrono::milliseconds LONG_WAIT{50};
inline constexpr std::chrono::milliseconds LONG_WAIT_TAIL{20};

// Returns once the clock is no longer below `deadline`; false (early) when
// stop is requested.
bool wait_for_press_time(AttackClock::time_point deadline, std::stop_token stop);

// Sleeps until `deadline` without spinning; false when stop is requested.
bool sleep_until(AttackClock::time_point deadline, std::stop_token stop);

inline AttackClock::time_point after(AttackClock::time_point t, double seconds) {
    return t + std::chrono::duration_cast<AttackClock::duration>(Seconds(seconds));
}

}  // namespace atak_panel
