#pragma once
// Virtual keys and set-1 scan codes as keycodes of an X server with the evdev
// keymap (the default of Xorg and Xvfb): a keycode is the Linux input code + 8,
// which equals the scan code + 8 except for the E0-prefixed keys.

#include <array>
#include <cstdint>

namespace platform {

// The keycodes that make up a virtual key: one, two for the side-less
// modifiers (Shift, Ctrl, Alt: either side), none (zeros) for mouse buttons and
// keys without a code.
using X11Keycodes = std::array<std::uint8_t, 2>;
X11Keycodes x11_keycodes_for_vk(unsigned vk);

// The keycode of a scan code; extended is KEYEVENTF_EXTENDEDKEY (the E0 prefix).
// 0 when there is none.
unsigned x11_keycode_for_scan(unsigned scan, bool extended);

}  // namespace platform
