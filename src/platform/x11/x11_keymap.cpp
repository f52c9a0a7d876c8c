#include "platform/x11/x11_keymap.hpp"

#include "platform/keymap.hpp"

namespace platform {
namespace {

struct Code {
    std::uint8_t from;
    std::uint8_t keycode;
};

// E0-prefixed scan codes: evdev gives them codes of their own, above the keypad.
constexpr Code kExtendedScan[] = {
    {0x1C, 104},  // keypad Enter
    {0x1D, 105},  // right Ctrl
    {0x35, 106},  // keypad /
    {0x37, 107},  // Print Screen
    {0x38, 108},  // right Alt
    {0x47, 110},  // Home
    {0x48, 111},  // Up
    {0x49, 112},  // Page Up
    {0x4B, 113},  // Left
    {0x4D, 114},  // Right
    {0x4F, 115},  // End
    {0x50, 116},  // Down
    {0x51, 117},  // Page Down
    {0x52, 118},  // Insert
    {0x53, 119},  // Delete
    {0x5B, 133},  // left Windows
    {0x5C, 134},  // right Windows
    {0x5D, 135},  // Menu
};

// Virtual keys that Windows sends E0-prefixed; vk_to_scan gives their base code.
constexpr std::uint8_t kExtendedVk[] = {
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,  // Page Up .. Down
    0x2D, 0x2E,                                      // Insert, Delete
    0x5B, 0x5C, 0x5D,                                // Windows keys, Menu
    0x6F,                                            // keypad /
    0xA3, 0xA5,                                      // right Ctrl, right Alt
};

// Keys whose scan code does not lead to them at all.
constexpr Code kSpecialVk[] = {
    {0x13, 127},  // Pause (its scan code is Num Lock's)
    {0x2C, 107},  // Print Screen (vk_to_scan gives SysRq)
};

}  // namespace

unsigned x11_keycode_for_scan(unsigned scan, bool extended) {
    if (scan == 0 || scan > 0x7F) return 0;
    if (!extended) return scan + 8;
    for (const Code& c : kExtendedScan)
        if (c.from == scan) return c.keycode;
    return scan + 8;
}

X11Keycodes x11_keycodes_for_vk(unsigned vk) {
    switch (vk) {
        case VK_SHIFT:
            return {50, 62};
        case VK_CONTROL:
            return {37, 105};
        case VK_MENU:
            return {64, 108};
        default:
            break;
    }
    for (const Code& c : kSpecialVk)
        if (c.from == vk) return {c.keycode, 0};
    bool extended = false;
    for (std::uint8_t e : kExtendedVk) extended = extended || e == vk;
    return {static_cast<std::uint8_t>(x11_keycode_for_scan(vk_to_scan(vk), extended)), 0};
}

}  // namespace platform
