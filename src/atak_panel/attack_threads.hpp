#pragma once
// The seven background threads of the attack panel and the state they work
// on. start() starts them once, in the panel's order: the engage monitor,
// the support-minor loop, the auto-Z loop, the press worker, the R sender,
// then (after raising the timer resolution to 1 ms) the attack scheduler and
// the cooldown watcher. The destructor asks every loop to stop, wakes its
// wait, and joins them all.

#include <thread>

#include "atak_panel/attack_link.hpp"
#include "atak_panel/attack_scheduler.hpp"
#include "atak_panel/cooldown_watcher.hpp"
#include "atak_panel/engage_monitor.hpp"
#include "atak_panel/press_handoff.hpp"
#include "atak_panel/r_sender.hpp"
#include "atak_panel/slot_state.hpp"

namespace atak_panel {

class AttackThreads {
public:
    AttackThreads(AttackShared& shared, AttackLink& link, SlotState& slot_state);
    ~AttackThreads();
    AttackThreads(const AttackThreads&) = delete;
    AttackThreads& operator=(const AttackThreads&) = delete;

    // Starts the seven threads (once; a second call does nothing).
    void start();
    // Requests stop on every thread and joins them (the destructor does it).
    void stop();

    // _submit_press: hands a press to the press worker; does not block.
    void _submit_press(int fn_idx, std::string key_str, bool tokat_combo) {
        press.submit({fn_idx, std::move(key_str), tokat_combo});
    }

    // _press_cmd, _press_event, _press_done.
    PressHandoff press;

private:
    void _start_cd_thread();

    AttackShared& shared_;
    AttackLink& link_;
    SlotState& slots_;
    EngageMonitor monitor_;
    RSender r_sender_;
    AttackScheduler scheduler_;
    CooldownWatcher watcher_;
    bool started_ = false;

    std::jthread _r_thread;
    std::jthread _destek_thread;
    std::jthread _oto_z_thread;
    std::jthread _press_thread;
    std::jthread _r_sender_thread;
    std::jthread _atk_thread;
    std::jthread _cd_thread;
};

}  // namespace atak_panel
