#pragma once
// The attack panel's key taps: scan-code taps through SendInput with extra
// info 0, held through the precise sleep, over the 45 key names without
// "ENTER" and "ESC". Synchronous: the caller is blocked for the hold. Any
// thread may tap; taps of different threads interleave event by event.

#include <string_view>

#include "input/key_tap.hpp"

namespace atak_panel {

inline constexpr input::KeyTap ATTACK_KEY_TAP{input::KeyBackend::SendInput, 0, 10, 0, input::Sleeper::Precise,
                                              input::KEYS_WITHOUT_ENTER_ESC};
inline constexpr input::KeyTap ATTACK_FAST_KEY_TAP{input::KeyBackend::SendInput, 0, 5, 0, input::Sleeper::Precise,
                                                   input::KEYS_WITHOUT_ENTER_ESC};
inline constexpr input::KeyTap ATTACK_FN_KEY_TAP{input::KeyBackend::SendInput, 0, 8, 0, input::Sleeper::Precise,
                                                 input::KEYS_WITHOUT_ENTER_ESC};

// A named key held 10 ms; an empty or unlisted name sends nothing.
inline void press_key(std::string_view key_str) { ATTACK_KEY_TAP(key_str); }
// The same held 5 ms.
inline void press_key_fast(std::string_view key_str) { ATTACK_FAST_KEY_TAP(key_str); }
// "R" (scan code 19) held 10 ms.
inline void press_r() { ATTACK_KEY_TAP.tap_scan(19); }
// The skill bar's F-key: scan code 59 + bar index (F1, F2, F3), held 8 ms.
inline void press_fn_key(int bar_idx) { ATTACK_FN_KEY_TAP.tap_scan(static_cast<std::uint8_t>(59 + bar_idx)); }

}  // namespace atak_panel
