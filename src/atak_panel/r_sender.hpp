#pragma once
// The R sender (_r_sender_loop): while the attack is engaged and allowed
// (r_held, the bot running, "Atak Döngüsü" ticked, "Tokat COMBO" not ticked,
// not paused) it taps R whenever the R interval has passed since the end of
// the last R tap, on its own clock, in 0.5 ms steps.

#include <chrono>
#include <stop_token>

#include "atak_panel/attack_link.hpp"

namespace atak_panel {

class RSender {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double STEP_MS = 0.5;
    // Used when the R interval field is not a whole number.
    static constexpr double FALLBACK_INTERVAL = 0.001;

    RSender(AttackShared& shared, const AttackLink& link) : shared_(shared), link_(link), last_r_(Clock::now()) {}

    bool gates_pass() const;
    // One pass: taps R when the gates pass and the interval has run out.
    void pass();
    // The thread body: passes 0.5 ms apart until stop is requested.
    void run(std::stop_token stop);

private:
    AttackShared& shared_;
    const AttackLink& link_;
    Clock::time_point last_r_;
};

}  // namespace atak_panel
