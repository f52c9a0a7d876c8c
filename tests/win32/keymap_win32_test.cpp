// Our key tables against the keyboard map of a real Windows user32: the scan
// codes the game's keys are tapped with, and the virtual-key map that the x11
// and fake backends use in place of MapVirtualKeyA.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "input/keys.hpp"
#include "platform/keymap.hpp"

// windows.h after our headers: its macros (VK_*, ...) would rewrite our names.
#include "test_window.hpp"

namespace {

// The virtual key of a game key name of DX_SCANCODE.
UINT vk_of_game_key(std::string_view name) {
    if (name.size() == 1) return static_cast<unsigned char>(name[0]);  // "0".."9", "A".."Z"
    if (name == "SPACE") return VK_SPACE;
    if (name == "ENTER") return VK_RETURN;
    if (name == "ESC") return VK_ESCAPE;
    if (name.size() == 2 && name[0] == 'F') return VK_F1 + (name[1] - '1');  // "F1".."F8"
    ADD_FAILURE() << "no virtual key for \"" << name << "\"";
    return 0;
}

TEST(KeyTablesOnWindows, GameKeysTapTheScanCodesWindowsGivesTheirKeys) {
    for (const input::ScanCodeEntry& e : input::DX_SCANCODE)
        EXPECT_EQ(MapVirtualKeyA(vk_of_game_key(e.name), MAPVK_VK_TO_VSC), e.scan) << e.name;
}

TEST(KeyTablesOnWindows, VirtualKeyMapAgreesWithWindowsForEveryNamedKey) {
    // The keys a user picks as hotkeys: the ones VK_NAMES names, letters and
    // digits. Left out: Print Screen, whose code differs between systems (0x54
    // or 0x37), and the keypad, which Wine maps through its X keyboard (0 with
    // Num Lock off).
    int checked = 0;
    for (const input::VkNameEntry& e : input::VK_NAMES) {
        if (e.vk <= VK_XBUTTON2 || e.vk == VK_SNAPSHOT) continue;  // mouse buttons have no scan code
        EXPECT_EQ(platform::vk_to_scan(static_cast<unsigned>(e.vk)), MapVirtualKeyA(e.vk, MAPVK_VK_TO_VSC))
            << e.name << " (vk " << e.vk << ")";
        ++checked;
    }
    for (UINT vk : {UINT('0'), UINT('9'), UINT('A'), UINT('M'), UINT('Z')})
        EXPECT_EQ(platform::vk_to_scan(vk), MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << "vk " << vk;
    EXPECT_GT(checked, 40);
}

TEST(KeyTablesOnWindows, MouseButtonsHaveNoScanCode) {
    for (UINT vk : {UINT(VK_LBUTTON), UINT(VK_RBUTTON), UINT(VK_MBUTTON), UINT(VK_XBUTTON1), UINT(VK_XBUTTON2)}) {
        EXPECT_EQ(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC), 0u) << "vk " << vk;
        EXPECT_EQ(platform::vk_to_scan(vk), 0u) << "vk " << vk;
    }
}

}  // namespace
