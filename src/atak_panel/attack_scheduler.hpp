#pragma once
// The attack scheduler (_atk_loop_thread): decides when a skill is fired and
// which. While the switch is ticked, the bot runs, the attack is engaged,
// slot areas exist and the assassin panel has not paused the attack, it
// hands the press worker, once per attack interval, the first ticked and
// located slot that is not cooling down, bar by bar and slot by slot. An F3
// burst fires the ticked F3 slots one after another and marks each as
// cooling down itself; "CriticalPoint" does not spend the interval.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "atak_panel/attack_link.hpp"
#include "atak_panel/attack_waits.hpp"
#include "atak_panel/press_handoff.hpp"
#include "atak_panel/slot_state.hpp"

namespace atak_panel {

class AttackScheduler {
public:
    // The attack interval is the field's milliseconds stretched by 13 %,
    // 0.82 s when the field is not a whole number.
    static constexpr double INTERVAL_FACTOR = 1.13;
    static constexpr double FALLBACK_INTERVAL = 0.82;
    static constexpr double GATE_RETRY = 0.008;
    static constexpr double IDLE_RETRY = 0.004;
    static constexpr double STEP = 0.001;
    // Added to the press's own wait when waiting for a Tokat press to be sent.
    static constexpr double TOKAT_TIMEOUT_MARGIN = 0.5;
    static constexpr int F3_BI = 2;

    AttackScheduler(AttackShared& shared, AttackLink& link, SlotState& slot_state, PressHandoff& press);

    // The thread body; returns when stop is requested or _atk_thread_running
    // is false at the top of a pass.
    void run(std::stop_token stop);

    // When the next pass acts, and whether that is a press time (met to the
    // sub-millisecond) or a retry (slept to).
    struct Next {
        AttackClock::time_point at;
        bool press_time = false;
    };
    // One pass at `now`. Blocks only in Tokat mode, for the press to be sent.
    Next pass(AttackClock::time_point now, std::stop_token stop);

    // The attack interval in seconds for the field's value.
    static double interval_of(std::optional<int> field_ms);

private:
    Next fire(SlotKey key, bool burst, double atk_wait, std::stop_token stop);
    std::optional<SlotKey> burst_pick();
    std::optional<SlotKey> normal_pick();
    void status(const std::string& text);

    AttackShared& shared_;
    AttackLink& link_;
    SlotState& slots_;
    PressHandoff& press_;
    // No new press before this time; the epoch until the first press.
    AttackClock::time_point _atk_wait_until{};
    std::string last_status_;
};

// The status texts of a press: "▶ F1 Slot 3  [F1+3]", "🔥 F3 PATLA  Slot 10  [F3+0]".
std::string press_status_text(SlotKey key, bool burst);

}  // namespace atak_panel
