#pragma once
// The cooldown timers close a slot's cooldown cycle on the GUI thread. When a
// slot is reported cooling down (cd_detected), its widget turns not ready
// and, when the slot holds a known skill, a single-shot timer of
// max(50, cd - 110) ms starts; when it fires the slot leaves the cooling set
// and its widget turns ready. A slot without a known skill gets no timer and
// stays out of the rotation until the next calibration empties the set.

#include <functional>
#include <map>

#include "atak_panel/slot_state.hpp"

class QTimer;

namespace atak_panel {

class CooldownTimers {
public:
    // Marks a slot's widget ready (true) or not (false); a slot without a
    // widget is skipped by the callee.
    using SetReady = std::function<void(SlotKey key, bool ready)>;

    CooldownTimers(SlotState& slot_state, SetReady set_ready);
    ~CooldownTimers();
    CooldownTimers(const CooldownTimers&) = delete;
    CooldownTimers& operator=(const CooldownTimers&) = delete;

    // _on_cd_detected: ignored while the slot's timer runs.
    void on_cd_detected(SlotKey key);
    // _cd_finished: the slot's timer has fired.
    void cd_finished(SlotKey key);

    bool has_timer(SlotKey key) const { return slot_cd_timers.count(key) != 0; }

private:
    SlotState& slots_;
    SetReady set_ready_;
    // The running timer of each slot; the entry owns it (no Qt parent).
    std::map<SlotKey, QTimer*> slot_cd_timers;
};

// "[CD] F1 Slot 3": the bar's name and the slot number, 1 to 10.
std::string cd_slot_text(SlotKey key);

}  // namespace atak_panel
