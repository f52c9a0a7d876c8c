#pragma once
// What the attack panel's background loops share and read. The loops are
// plain C++: they read the panel's controls through AttackLink (answered from
// the mirrors the panel keeps on the GUI thread, never from a widget), share
// the flags and key codes of AttackShared, and hand texts and cooldown events
// back through AttackLink, which queues them to the GUI thread.

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>

#include "atak_panel/slot_types.hpp"
#include "threads/run_flag.hpp"

namespace atak_panel {

// The members of the attack panel that its threads and the GUI thread share.
// The panel inherits it, so they keep their names (panel.r_held, ...).
struct AttackShared {
    // Attack engaged: the attack key is held (hold mode) or toggled on.
    std::atomic<bool> r_held{false};
    // On/off state of the toggle mode.
    std::atomic<bool> _toggle_state{false};
    // An F3 burst is requested (set by the engage monitor, cleared by the
    // scheduler when the burst has nothing left to fire).
    std::atomic<bool> _f3_patla_active{false};
    // How many of the assassin panel's skills are in their pause; while it
    // is above 0 no skill press and no R go out.
    std::atomic<int> _atk_paused{0};
    // Run flags of the scheduler and the cooldown watcher.
    std::atomic<bool> _atk_thread_running{false};
    std::atomic<bool> _cd_thread_running{false};

    // Captured virtual-key codes; 0 is none.
    std::atomic<int> toggle_vk{70};  // the attack key, "F" at start
    std::atomic<int> f3_patla_vk{0};
    std::atomic<int> destek_vk_panel{0};
};

// The panel's switches that the loops read.
enum class Switch {
    chk_active,        // "Atak Döngüsü"
    chk_tokat_combo,   // "Tokat COMBO"
    chk_f3_patla,      // "F3'dekileri PATLA"
    chk_basili_tut,    // "Basılı Tut(Önerilir)": hold mode of the attack key
    chk_oto_z,         // "Oto Z"
    chk_destek_minor,  // "Destek Minör   ⟹"
};

// Fields read as whole numbers.
enum class Field {
    edit_atk_speed,  // attack interval, ms
    edit_r_speed,    // R interval, ms
};

// The main window's key choices the support loop taps.
enum class MainKey { mp_key, minor_key };

// running(): the bot's run flag; false for a panel made without a main
// window. The loops that do nothing while the bot is stopped sleep in
// wait_running() instead of polling running().
class AttackLink : public threads::RunSource {
public:
    virtual bool ticked(Switch box) const = 0;
    // Whether the slot's box in the slot grid is ticked.
    virtual bool slot_ticked(SlotKey key) const = 0;
    // The field's text read as a whole number (blanks around it and a sign
    // allowed); none when it is not one.
    virtual std::optional<int> number(Field field) const = 0;
    // The current text of the main window's key choice (UTF-8); empty
    // without a main window.
    virtual std::string key_text(MainKey key) const = 0;

    // Hands a status text for lbl_status to the GUI thread.
    virtual void post_status(const std::string& text) = 0;
    // Emits cd_detected for the slot; delivered queued on the GUI thread.
    virtual void cd_detected(SlotKey key) = 0;
};

}  // namespace atak_panel
