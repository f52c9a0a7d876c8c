#pragma once
// The engage monitor (_r_monitor) turns the attack key into the engaged flag
// r_held, whether or not the bot runs: in hold mode the attack is engaged
// while the key is held and for 0.15 s after it was last seen down; in
// toggle mode every press switches it. It also turns presses of the F3
// burst key into burst requests (_f3_patla_active), counting a press only
// after the key has been seen up since tracking began.

#include <chrono>
#include <stop_token>

#include "atak_panel/attack_link.hpp"

namespace atak_panel {

class EngageMonitor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds HOLD_GRACE{150};
    static constexpr std::chrono::milliseconds POLL{1};

    EngageMonitor(AttackShared& shared, const AttackLink& link) : shared_(shared), link_(link) {}

    // One poll at `now` (the key states are read from the platform).
    void poll(Clock::time_point now);
    // The thread body: a poll every 1 ms until stop is requested.
    void run(std::stop_token stop);

private:
    void poll_f3();

    AttackShared& shared_;
    const AttackLink& link_;
    // Hold mode: when the key was last seen down; none until it was.
    std::optional<Clock::time_point> last_true_;
    bool prev_phys_ = false;
    // F3 tracking: the code it was armed for (0: off).
    int f3_vk_last_ = 0;
    bool f3_seen_released_ = false;
    bool f3_prev_phys_ = false;
};

}  // namespace atak_panel
