#include "vs/opening.hpp"

#include <exception>
#include <optional>

#include "input/text_number.hpp"
#include "logging/log.hpp"
#include "threads/threads.hpp"
#include "vs/atak_link.hpp"
#include "vs/locks.hpp"

namespace vs {

double atk_wait_of(std::string_view atk_speed_text) {
    const std::optional<int> ms = input::parse_whole_number(atk_speed_text);
    return ms ? *ms / 1000.0 : DEFAULT_ATK_WAIT_S;
}

void _press_action(std::string_view action, std::string_view key_str) {
    try {
        if (action == ATAK_SKILLI) {
            _press_key("W");
            _press_r();
            _press_key(key_str);
            _press_key("W");
        } else {
            _press_key(key_str);
        }
    } catch (const std::exception& e) {
        logging::log_error(std::string("vs: slot tap failed: ") + e.what());
    }
}

void _start_attack_loop(AtakLink* link) {
    if (!link) return;
    try {
        const int vk = link->toggle_vk();
        if (vk != 0) input::_press_key_by_vk(vk);
    } catch (const std::exception& e) {
        logging::log_error(std::string("vs: toggle tap failed: ") + e.what());
    }
}

namespace {

// Ticks the Light Feet box again on every way out, when the opening unticked it.
class LightFeetRestore {
public:
    explicit LightFeetRestore(AtakLink* link) : link_(link) {}
    ~LightFeetRestore() {
        if (!was_checked_) return;
        try {
            link_->post_lf_ticked(true);
        } catch (...) {
        }
    }
    void untick_if_ticked() {
        if (!link_->lf_ticked()) return;
        was_checked_ = true;
        link_->post_lf_ticked(false);
    }

private:
    AtakLink* link_;
    bool was_checked_ = false;
};

bool plays(const OpeningView& view, const LockedMap& locks, std::size_t slot) {
    return view.slot_ticked(slot) && !locks.contains(std::string(SLOT_KEYS[slot]));
}

}  // namespace

void _run_sequence(std::stop_token stop, AtakLink* link, const OpeningView& view) {
    // The interval field and the locks are read once, at the start.
    const double atk_wait = link ? atk_wait_of(link->atk_speed_text()) : DEFAULT_ATK_WAIT_S;
    const LockedMap locks = locked_map_of(link);
    _press_key("F8");
    if (!threads::sleep_ms(stop, 50)) return;
    if (!link) return;
    LightFeetRestore light_feet(link);
    light_feet.untick_if_ticked();
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (!plays(view, locks, i)) continue;
        const std::string action = view.slot_action(i);
        _press_action(action, SLOT_KEYS[i]);
        const double delay = view.delay(action);
        if (delay > 0 && !threads::sleep_ms(stop, delay * 1000.0)) return;
    }
    bool last_is_atk_skill = false;
    for (std::size_t i = SLOT_COUNT; i-- > 0;) {
        if (!plays(view, locks, i)) continue;
        last_is_atk_skill = view.slot_action(i) == ATAK_SKILLI;
        break;
    }
    if (atk_wait > 0 && last_is_atk_skill && !threads::sleep_ms(stop, atk_wait * 1000.0)) return;
    _start_attack_loop(link);
}

}  // namespace vs
