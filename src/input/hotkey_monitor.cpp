#include "input/hotkey_monitor.hpp"

#include <exception>
#include <string>

#include "input/key_state.hpp"
#include "logging/log.hpp"
#include "threads/threads.hpp"

namespace input {

void HotkeyMonitor::run(std::stop_token stop) const {
    std::atomic<bool> own{false};
    std::atomic<bool>& was = held ? *held : own;
    while (!stop.stop_requested()) {
        try {
            const int key = (gate && gate()) ? vk() : 0;
            if (key == 0) {
                was.store(false);
                if (wait_open && !wait_open(stop)) break;
            } else {
                const bool pressed = key_held(key);
                if (pressed && !was.load()) on_press();
                was.store(pressed);
            }
        } catch (const std::exception& e) {
            logging::log_error(std::string("hotkey monitor: ") + e.what());
        }
        if (!threads::sleep_for(stop, poll)) break;
    }
}

}  // namespace input
