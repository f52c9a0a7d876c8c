// The main window's periodic work: the 15 ms tick, the bar auto-detection and
// the minor-heal thread.

#include <exception>

#include "a/main_window.hpp"
#include "a/potion_rules.hpp"
#include "input/key_tap.hpp"
#include "platform/threads.hpp"

namespace a {

// The tick, the bar detection and the anchor templates are wired to the bar
// reading (bar_detector, bar_fill, hpmp_templates, potion_rules) together
// with the main loop; until then the timers fire into these empty bodies.
void Main::main_loop() {}
void Main::auto_detect_area() {}
void Main::_ensure_hpmp_templates() {}

void Main::_minor_loop(std::stop_token token) {
    while (_minor_thread_running.load() && !token.stop_requested()) {
        try {
            MinorSnapshot snap;
            snap.running = running.load();
            snap.minor_checked = state.minor_chk.ticked();
            snap.area_set = snap.running && snap.minor_checked && area.get().has_value();
            const int hp = state.hp_prog.load();
            if (hp >= 0) snap.hp = hp;
            snap.mp_pot_checked = state.mp_pot_chk.ticked();
            if (snap.area_set) {
                snap.mp_key = state.mp_key.text();
                snap.minor_key = state.minor_key.text();
            }
            for (const std::string& key : minor_heal_keys(snap)) input::press_key_fast_minor(key);
        } catch (const std::exception&) {
            // A failed pass is skipped; the next one tries again.
        } catch (...) {
        }
        platform::sleep_ms(token, 1);
    }
}

}  // namespace a
