#pragma once
// What the potion panel's threads press and how its key button names keys:
// the panel's key tap, its naming of virtual-key codes, its two mode numbers
// and the range of hold keys it accepts.

#include <string>
#include <string_view>

#include <QString>

#include "input/key_tap.hpp"
#include "input/keys.hpp"

namespace potminor {

// The protection modes. The settings file stores these very numbers.
inline constexpr int MODE_OTO = 0;   // the main window's own potion rules are in charge
inline constexpr int MODE_MANA = 1;  // the panel's mana thread presses the keys

// The mana thread's tap: SendInput, extra info 0, a 5 ms ordinary hold and
// no pause, over the full 47-name table.
inline constexpr input::KeyTap POTION_KEY_TAP{input::KeyBackend::SendInput, 0, 5, 0};

// Taps a key name once with POTION_KEY_TAP; an empty, blank or unlisted name
// sends nothing and returns at once.
void _press_key(std::string_view key_str);

// The key button's name for a code: the shared table without "Mouse6", then
// digits, letters, "Num" + digit, else "VK_" + at least two hex digits.
std::string _vk_to_name(int vk);

// Hold keys the panel keeps: the codes the capture can report. Anything else
// (0, 255, a negative or huge number from a settings file) is no key.
inline constexpr int MANA_VK_MIN = 1;
inline constexpr int MANA_VK_MAX = 254;
constexpr bool is_mana_vk(int vk) { return vk >= MANA_VK_MIN && vk <= MANA_VK_MAX; }
// A hold key as the settings file stores it ("mana_vk"): decimal digits only,
// nothing else, and a value within MANA_VK_MIN..MANA_VK_MAX; else 0 (none).
int mana_vk_from_setting(const QString& text);

}  // namespace potminor
