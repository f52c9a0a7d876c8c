#include "atak_panel/r_sender.hpp"

#include <exception>

#include "atak_panel/attack_keys.hpp"
#include "input/timing.hpp"

namespace atak_panel {

bool RSender::gates_pass() const {
    return shared_.r_held.load() && link_.running() && link_.ticked(Switch::chk_active) &&
           !link_.ticked(Switch::chk_tokat_combo) && shared_._atk_paused.load() <= 0;
}

void RSender::pass() {
    if (!gates_pass()) return;
    const std::optional<int> ms = link_.number(Field::edit_r_speed);
    const double r_wait = ms ? *ms / 1000.0 : FALLBACK_INTERVAL;
    if (std::chrono::duration<double>(Clock::now() - last_r_).count() >= r_wait) {
        press_r();
        last_r_ = Clock::now();
    }
}

void RSender::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // No R goes out while the bot is stopped: sleep until it runs.
        if (!link_.wait_running(stop)) return;
        try {
            pass();
        } catch (const std::exception&) {
            // The pass ends with its step; the loop goes on.
        }
        input::_precise_sleep_ms(STEP_MS);
    }
}

}  // namespace atak_panel
