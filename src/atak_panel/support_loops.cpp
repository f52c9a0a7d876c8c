#include "atak_panel/support_loops.hpp"

#include <exception>

#include "atak_panel/attack_keys.hpp"
#include "input/key_state.hpp"
#include "threads/threads.hpp"

namespace atak_panel {

std::chrono::milliseconds oto_z_pass(const AttackLink& link) {
    if (!link.running() || !link.ticked(Switch::chk_oto_z)) return OTO_Z_IDLE;
    press_key("Z");
    return OTO_Z_PAUSE;
}

void oto_z_loop(const AttackLink& link, std::stop_token stop) {
    for (;;) {
        // Nothing to do while the bot is stopped: sleep until it runs.
        if (!link.wait_running(stop)) return;
        std::chrono::milliseconds pause = OTO_Z_IDLE;
        try {
            pause = oto_z_pass(link);
        } catch (const std::exception&) {
        }
        if (!threads::sleep_for(stop, pause)) return;
    }
}

void destek_minor_pass(const AttackShared& shared, const AttackLink& link) {
    if (!link.running() || !link.ticked(Switch::chk_destek_minor)) return;
    const int vk = shared.destek_vk_panel.load();
    if (vk == 0 || !input::key_held(vk)) return;
    for (MainKey key : {MainKey::mp_key, MainKey::minor_key}) {
        try {
            press_key_fast(link.key_text(key));
        } catch (const std::exception&) {
            // The other tap still goes out.
        }
    }
}

void destek_minor_loop(const AttackShared& shared, const AttackLink& link, std::stop_token stop) {
    do {
        if (!link.wait_running(stop)) return;
        try {
            destek_minor_pass(shared, link);
        } catch (const std::exception&) {
        }
    } while (threads::sleep_for(stop, DESTEK_STEP));
}

}  // namespace atak_panel
