// The panel's side of the melee automation: the R + skill cache, the combo
// hotkeys and their R frame, and the two HP reaction ticks.

#include <exception>

#include "engine/bot_engine.hpp"
#include "input/hotkey_monitor.hpp"
#include "mele_panel/combo_steps.hpp"
#include "mele_panel/keys.hpp"
#include "mele_panel/mele_panel.hpp"
#include "threads/threads.hpp"

namespace mele_panel {

// ---- R + skill ----------------------------------------------------------------------

void MelePanel::_update_r_cache() {
    r_rhythm.update_cache({
        .r_speed = r_speed->text().toStdString(),
        .r_hizi = r_hizi->text().toStdString(),
        .skill_no = r_skill_combo->currentText().toStdString(),
        .r_chk = r_chk->isChecked(),
        .basili_tut = r_basili_tut->isChecked(),
        .r_tus_vk = r_tus_vk.load(),
    });
}

bool MelePanel::_pause_r_for_combo(std::stop_token stop) { return r_rhythm.pause_for_combo(std::move(stop)); }

void MelePanel::_resume_r_after_combo(bool was_active, std::stop_token stop) {
    r_rhythm.resume_after_combo(was_active, std::move(stop));
}

// ---- combo hotkeys --------------------------------------------------------------------

void MelePanel::start_monitors() {
    auto monitor = [this](const char* name, std::function<bool()> gate, std::atomic<int>& vk,
                          void (MelePanel::*combo)(std::stop_token)) {
        return std::jthread([this, name, gate = std::move(gate), &vk, combo](std::stop_token stop) {
            threads::set_thread_name(name);
            input::HotkeyMonitor{
                .gate = gate,
                .vk = [&vk] { return vk.load(); },
                .on_press = [this, combo] { start_combo(combo); },
                .wait_open = [this](std::stop_token s) { return wait_running(std::move(s)); },
            }
                .run(stop);
        });
    };
    _warrior_thread = monitor(
        "mele-key-atla", [this] { return state.chk_atla.ticked() && running(); }, atla_vk,
        &MelePanel::_execute_warrior_combo);
    _descent_key_thread = monitor(
        "mele-key-des", [this] { return des_pos.get().has_value() && running(); }, descent_tus_vk,
        &MelePanel::_execute_only_descent);
    _yv_key_thread = monitor(
        "mele-key-yv", [this] { return running(); }, yv_tus_vk, &MelePanel::_execute_only_yv);
}

void MelePanel::start_combo(void (MelePanel::*combo)(std::stop_token)) {
    // Combos of one key or of several run side by side, each on its own thread.
    _actions.spawn([this, combo](std::stop_token stop) { (this->*combo)(stop); }, "mele-combo");
}

template <class Steps>
void MelePanel::in_r_frame(std::stop_token stop, Steps steps) {
    const bool r_was_active = r_rhythm._r_active.load();
    const bool need_pause = _pause_r_for_combo(stop);
    try {
        ComboSteps combo(stop);
        steps(combo);
    } catch (const ComboStopped&) {
    } catch (const std::exception&) {
        // A failing step ends the combo quietly.
    }
    if (need_pause) _resume_r_after_combo(r_was_active, stop);
}

void MelePanel::_execute_only_descent(std::stop_token stop) {
    in_r_frame(stop, [this](ComboSteps& steps) { only_descent_steps(steps, state, des_pos); });
}

void MelePanel::_execute_only_yv(std::stop_token stop) {
    in_r_frame(stop, [this](ComboSteps& steps) { only_yv_steps(steps, state); });
}

void MelePanel::_execute_warrior_combo(std::stop_token stop) {
    in_r_frame(stop, [this](ComboSteps& steps) { warrior_combo_steps(steps, state, des_pos); });
}

// ---- HP reactions -----------------------------------------------------------------------

bool MelePanel::reaction_tick(const QCheckBox* box, const QLineEdit* field,
                              std::optional<ReactionClock::time_point>& last, ReactionClock::duration interval) {
    const std::string threshold = field->text().toStdString();
    const ReactionTick tick{.box_ticked = box->isChecked(),
                            .running = running(),
                            .threshold = threshold,
                            .hp = parent_window ? parent_window->hp_percent() : -1};
    return reaction_due(tick, _now(), last, interval);
}

void MelePanel::_frenzy_loop() {
    if (!reaction_tick(chk_frenzy, frenzy_hp, last_frenzy_time, FRENZY_INTERVAL)) return;
    const std::optional<std::uint8_t> fns = scan_of(combo_frenzy_bar->currentText().toStdString());
    const std::optional<std::uint8_t> sks = scan_of(combo_frenzy_key->currentText().toStdString());
    if (!fns || !sks) return;
    _actions.spawn(
        [fns = *fns, sks = *sks](std::stop_token stop) {
            try {
                frenzy_cast(fns, sks, stop);
            } catch (const ComboStopped&) {
            }
        },
        "mele-frenzy");
}

void MelePanel::_kritik_hp_loop() {
    if (!reaction_tick(chk_kritik_hp, kritik_hp_val, last_kritik_hp_time, KRITIK_HP_INTERVAL)) return;
    _actions.spawn([this](std::stop_token stop) { _execute_kritik_hp(stop); }, "mele-kritik-hp");
}

void MelePanel::_execute_kritik_hp(std::stop_token stop) {
    try {
        kritik_hp_steps(state, kritik_hp_pos, stop);
    } catch (const ComboStopped&) {
        return;
    } catch (const std::exception&) {
        // The shield step follows all the same.
    }
    if (stop.stop_requested() || !state.chk_kritik_kalkan.ticked() || !parent_window) return;
    try {
        parent_window->engine().do_shield_equip(std::nullopt, std::nullopt, stop);
    } catch (const std::exception&) {
    }
}

}  // namespace mele_panel
