#pragma once
// Windows virtual-key codes and their PC set-1 scan codes, shared by the
// backends that have no system keyboard map of their own (x11, fake).

#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_CANCEL = 0x03;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_XBUTTON1 = 0x05;
inline constexpr int VK_XBUTTON2 = 0x06;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_DELETE = 0x2E;

// Set-1 scan code for a virtual key (MapVirtualKeyA type 0), 0 when the key has
// none (mouse buttons, unassigned codes). Extended keys give their base code,
// as Windows does.
unsigned vk_to_scan(unsigned vk);

// Set-1 scan code of a lower-case key name as the Interception client takes
// them: "a".."z", "0".."9", "f1".."f12", "space", "enter", "escape", "tab",
// "backspace", "shift", "ctrl", "alt", "capslock". 0 for any other name.
unsigned key_name_to_scan(std::string_view name);

}  // namespace platform
