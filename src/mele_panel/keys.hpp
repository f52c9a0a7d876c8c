#pragma once
// The melee automation's key output. `press_key` taps R, Z, F1 and the R +
// skill slot key: through the Interception client when its start-up probe
// succeeded, else by scan code through keybd_event with a 3 ms hold. Every
// other melee key (bars, slots, "S", the HP reactions' keys) goes straight to
// keybd_event, key down and key up as separate events.

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/key_tap.hpp"

namespace mele_panel {

// keybd_event(0, scan, 8 / 10, 0); the melee table: DX_SCANCODE without
// "ENTER" and "ESC".
inline constexpr input::KeyTap SCAN_KEY_TAP{input::KeyBackend::KeybdEvent, 0, 3, 0, input::Sleeper::Ordinary,
                                            input::KEYS_WITHOUT_ENTER_ESC};
// "S", held through the descent cast.
inline constexpr std::uint8_t S_SCAN = 31;

// Interception while input::HAS_INTERCEPTION, else SCAN_KEY_TAP. An empty or
// unlisted name sends nothing; nothing is reported.
void press_key(std::string_view key_str);

// The scan code of a bar or slot text in the melee table.
std::optional<std::uint8_t> scan_of(std::string_view key_name);

// Single keybd_event events by scan code (virtual key 0, extra info 0).
inline void key_down(std::uint8_t scan) { SCAN_KEY_TAP.down(scan); }
inline void key_up(std::uint8_t scan) { SCAN_KEY_TAP.up(scan); }

}  // namespace mele_panel
