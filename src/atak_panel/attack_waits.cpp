#include "atak_panel/attack_waits.hpp"

#include "input/timing.hpp"
#include "threads/threads.hpp"

namespace atak_panel {

bool wait_for_press_time(AttackClock::time_point deadline, std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) return false;
        const auto remaining = deadline - AttackClock::now();
        if (remaining <= SPIN_WINDOW) break;
        if (remaining > LONG_WAIT) {
            threads::sleep_for(stop, remaining - LONG_WAIT_TAIL);
            continue;
        }
        input::_precise_sleep_ms(std::chrono::duration<double, std::milli>(remaining - SPIN_WINDOW).count());
    }
    while (AttackClock::now() < deadline) {
        if (stop.stop_requested()) return false;
    }
    return true;
}

bool sleep_until(AttackClock::time_point deadline, std::stop_token stop) {
    return threads::sleep_for(stop, deadline - AttackClock::now());
}

}  // namespace atak_panel
