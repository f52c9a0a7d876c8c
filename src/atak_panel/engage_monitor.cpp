#include "atak_panel/engage_monitor.hpp"

#include <exception>

#include "input/key_state.hpp"
#include "threads/threads.hpp"

namespace atak_panel {

void EngageMonitor::poll(Clock::time_point now) {
    const bool r_phys = input::key_held(shared_.toggle_vk.load());
    if (link_.ticked(Switch::chk_basili_tut)) {
        if (r_phys) {
            shared_.r_held.store(true);
            last_true_ = now;
        } else if (!last_true_ || now - *last_true_ > HOLD_GRACE) {
            shared_.r_held.store(false);
        }
    } else if (r_phys && !prev_phys_) {
        const bool state = !shared_._toggle_state.load();
        shared_._toggle_state.store(state);
        shared_.r_held.store(state);
    }
    prev_phys_ = r_phys;
    poll_f3();
}

void EngageMonitor::poll_f3() {
    const int vk = shared_.f3_patla_vk.load();
    if (!link_.ticked(Switch::chk_f3_patla) || vk == 0) {
        f3_vk_last_ = 0;
        f3_seen_released_ = false;
        f3_prev_phys_ = false;
        return;
    }
    if (vk != f3_vk_last_) {
        // Armed again: the new key needs a release before its first press counts.
        f3_vk_last_ = vk;
        f3_seen_released_ = false;
        f3_prev_phys_ = false;
    }
    const bool f3_phys = input::key_held(vk);
    if (!f3_phys) f3_seen_released_ = true;
    if (f3_seen_released_ && f3_phys && !f3_prev_phys_) shared_._f3_patla_active.store(true);
    f3_prev_phys_ = f3_phys;
}

void EngageMonitor::run(std::stop_token stop) {
    do {
        try {
            poll(Clock::now());
        } catch (const std::exception&) {
            // Polls on: the next poll reads everything afresh.
        }
    } while (threads::sleep_for(stop, POLL));
}

}  // namespace atak_panel
