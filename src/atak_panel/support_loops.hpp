#pragma once
// Two loops that depend only on the bot's run flag and their own switch:
// auto-Z taps Z every 50 ms while "Oto Z" is ticked; support minor taps the
// main window's MP key and then its minor-heal key over and over while
// "Destek Minör" is ticked and the support key is held.

#include <chrono>
#include <stop_token>

#include "atak_panel/attack_link.hpp"

namespace atak_panel {

inline constexpr std::chrono::milliseconds OTO_Z_PAUSE{50};
inline constexpr std::chrono::milliseconds OTO_Z_IDLE{10};
inline constexpr std::chrono::milliseconds DESTEK_STEP{1};

// One auto-Z pass: taps Z when the bot runs and the box is ticked. Returns
// the sleep that follows.
std::chrono::milliseconds oto_z_pass(const AttackLink& link);
// _oto_z_loop; errors end the pass with the idle sleep.
void oto_z_loop(const AttackLink& link, std::stop_token stop);

// One support pass: taps the pair when every gate holds. Each tap is guarded
// by itself.
void destek_minor_pass(const AttackShared& shared, const AttackLink& link);
// _destek_minor_loop: a pass every 1 ms.
void destek_minor_loop(const AttackShared& shared, const AttackLink& link, std::stop_token stop);

}  // namespace atak_panel
