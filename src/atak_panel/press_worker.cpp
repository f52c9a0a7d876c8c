#include "atak_panel/press_worker.hpp"

#include <exception>

#include "atak_panel/attack_keys.hpp"
#include "platform/platform.hpp"

namespace atak_panel {

void perform_press(const PressCommand& cmd) {
    press_fn_key(cmd.fn_idx);
    press_key(cmd.key_str);
    if (cmd.tokat_combo) {
        press_key("W");
        press_r();
    }
}

void press_worker_loop(PressHandoff& handoff, std::stop_token stop) {
    (void)platform::SetThreadPriority(platform::THREAD_PRIORITY_TIME_CRITICAL);
    while (!stop.stop_requested()) {
        const std::optional<PressCommand> cmd = handoff.take(stop);
        if (stop.stop_requested()) break;
        if (cmd) {
            try {
                perform_press(*cmd);
            } catch (const std::exception&) {
                // The scheduler still gets _press_done; the next command goes out.
            }
        }
        handoff.set_done();
    }
}

}  // namespace atak_panel
