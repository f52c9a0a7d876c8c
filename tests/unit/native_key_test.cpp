// The virtual key of a key event's native code, on each windowing system.

#include <gtest/gtest.h>

#include "platform/native_key.hpp"

using platform::NativeKeySource;

TEST(NativeKeyTest, NativeCodesBecomeWindowsVirtualKeys) {
    struct Case {
        NativeKeySource source;
        unsigned native_vk;
        unsigned scan;
        int vk;
    };
    const Case cases[] = {
        {NativeKeySource::Windows, 116, 0, 116},    // F5 as Windows reports it
        {NativeKeySource::Windows, 300, 0, 0},      // not a virtual key
        {NativeKeySource::X11, 0x61, 38, 65},       // a
        {NativeKeySource::X11, 0x41, 38, 65},       // A (Shift held)
        {NativeKeySource::X11, 0x31, 10, 49},       // 1
        {NativeKeySource::X11, 0xffc2, 71, 116},    // F5
        {NativeKeySource::X11, 0xffc6, 75, 120},    // F9
        {NativeKeySource::X11, 0xffc9, 96, 123},    // F12
        {NativeKeySource::X11, 0x20, 65, 32},       // space
        {NativeKeySource::X11, 0xff0d, 36, 13},     // Return
        {NativeKeySource::X11, 0xff09, 23, 9},      // Tab
        {NativeKeySource::X11, 0xffe1, 50, 16},     // Shift_L
        {NativeKeySource::X11, 0xffe4, 105, 17},    // Control_R
        {NativeKeySource::X11, 0xffb1, 87, 97},     // KP_1, Num Lock on
        {NativeKeySource::X11, 0xff9c, 87, 35},     // KP_End, Num Lock off
        {NativeKeySource::X11, 0x21, 10, 49},       // "!" of Shift+1: the key's keycode decides
        {NativeKeySource::X11, 0x1000131, 31, 73},  // Turkish dotless i on the I key
        {NativeKeySource::X11, 0x12345, 0, 0},      // nothing known
        {NativeKeySource::None, 0, 0, 0},           // offscreen: no native key
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::vk_from_native_key(c.source, c.native_vk, c.scan), c.vk)
            << "native " << c.native_vk << " scan " << c.scan;
}
