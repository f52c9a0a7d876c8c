// Our Input records and flags against the SDK's and against user32 itself: a
// record of another size, or a flag of another value, does not get through.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"

// Our constants, taken before windows.h defines macros of the same names.
namespace ours {
constexpr std::uint32_t input_mouse = platform::INPUT_MOUSE;
constexpr std::uint32_t input_keyboard = platform::INPUT_KEYBOARD;
constexpr std::uint32_t input_hardware = platform::INPUT_HARDWARE;
constexpr std::uint32_t key_extended = platform::KEYEVENTF_EXTENDEDKEY;
constexpr std::uint32_t key_up = platform::KEYEVENTF_KEYUP;
constexpr std::uint32_t key_scancode = platform::KEYEVENTF_SCANCODE;
constexpr std::uint32_t mouse_move = platform::MOUSEEVENTF_MOVE;
constexpr std::uint32_t mouse_left_down = platform::MOUSEEVENTF_LEFTDOWN;
constexpr std::uint32_t mouse_left_up = platform::MOUSEEVENTF_LEFTUP;
constexpr std::uint32_t mouse_right_down = platform::MOUSEEVENTF_RIGHTDOWN;
constexpr std::uint32_t mouse_right_up = platform::MOUSEEVENTF_RIGHTUP;
constexpr std::uint32_t mouse_middle_down = platform::MOUSEEVENTF_MIDDLEDOWN;
constexpr std::uint32_t mouse_middle_up = platform::MOUSEEVENTF_MIDDLEUP;
constexpr std::uint32_t mouse_absolute = platform::MOUSEEVENTF_ABSOLUTE;
constexpr int sm_cx = platform::SM_CXSCREEN;
constexpr int sm_cy = platform::SM_CYSCREEN;
constexpr int logpixelsx = platform::LOGPIXELSX;
constexpr unsigned vk_to_vsc = platform::MAPVK_VK_TO_VSC;
constexpr int per_monitor = platform::PROCESS_PER_MONITOR_DPI_AWARE;
constexpr int prio_normal = platform::THREAD_PRIORITY_NORMAL;
constexpr int prio_above = platform::THREAD_PRIORITY_ABOVE_NORMAL;
constexpr int prio_highest = platform::THREAD_PRIORITY_HIGHEST;
constexpr int prio_critical = platform::THREAD_PRIORITY_TIME_CRITICAL;
}  // namespace ours

#include <shellscalingapi.h>

#include "window_test.hpp"

// Every constant the program passes to a Win32 call has the SDK's value.
static_assert(ours::input_mouse == INPUT_MOUSE && ours::input_keyboard == INPUT_KEYBOARD &&
              ours::input_hardware == INPUT_HARDWARE);
static_assert(ours::key_extended == KEYEVENTF_EXTENDEDKEY && ours::key_up == KEYEVENTF_KEYUP &&
              ours::key_scancode == KEYEVENTF_SCANCODE);
static_assert(ours::mouse_move == MOUSEEVENTF_MOVE && ours::mouse_left_down == MOUSEEVENTF_LEFTDOWN &&
              ours::mouse_left_up == MOUSEEVENTF_LEFTUP && ours::mouse_right_down == MOUSEEVENTF_RIGHTDOWN &&
              ours::mouse_right_up == MOUSEEVENTF_RIGHTUP && ours::mouse_middle_down == MOUSEEVENTF_MIDDLEDOWN &&
              ours::mouse_middle_up == MOUSEEVENTF_MIDDLEUP && ours::mouse_absolute == MOUSEEVENTF_ABSOLUTE);
static_assert(ours::sm_cx == SM_CXSCREEN && ours::sm_cy == SM_CYSCREEN && ours::logpixelsx == LOGPIXELSX &&
              ours::vk_to_vsc == MAPVK_VK_TO_VSC && ours::per_monitor == PROCESS_PER_MONITOR_DPI_AWARE);
static_assert(ours::prio_normal == THREAD_PRIORITY_NORMAL && ours::prio_above == THREAD_PRIORITY_ABOVE_NORMAL &&
              ours::prio_highest == THREAD_PRIORITY_HIGHEST && ours::prio_critical == THREAD_PRIORITY_TIME_CRITICAL);

// The records, field by field where the SDK puts them.
static_assert(sizeof(platform::Input) == 40 && sizeof(INPUT) == 40);
static_assert(offsetof(platform::Input, ii.ki.wVk) == offsetof(INPUT, ki.wVk));
static_assert(offsetof(platform::Input, ii.ki.wScan) == offsetof(INPUT, ki.wScan));
static_assert(offsetof(platform::Input, ii.ki.dwFlags) == offsetof(INPUT, ki.dwFlags));
static_assert(offsetof(platform::Input, ii.ki.time) == offsetof(INPUT, ki.time));
static_assert(offsetof(platform::Input, ii.ki.dwExtraInfo) == offsetof(INPUT, ki.dwExtraInfo));
static_assert(offsetof(platform::Input, ii.mi.dx) == offsetof(INPUT, mi.dx));
static_assert(offsetof(platform::Input, ii.mi.dy) == offsetof(INPUT, mi.dy));
static_assert(offsetof(platform::Input, ii.mi.mouseData) == offsetof(INPUT, mi.mouseData));
static_assert(offsetof(platform::Input, ii.mi.dwFlags) == offsetof(INPUT, mi.dwFlags));
static_assert(offsetof(platform::Input, ii.mi.time) == offsetof(INPUT, mi.time));
static_assert(offsetof(platform::Input, ii.mi.dwExtraInfo) == offsetof(INPUT, mi.dwExtraInfo));
static_assert(offsetof(platform::Input, ii.hi.uMsg) == offsetof(INPUT, hi.uMsg));
static_assert(offsetof(platform::Input, ii.hi.wParamL) == offsetof(INPUT, hi.wParamL));
static_assert(offsetof(platform::Input, ii.hi.wParamH) == offsetof(INPUT, hi.wParamH));

namespace {

class RecordsOnWindows : public wintest::WindowTest {
protected:
    static platform::Input key_record(unsigned scan, std::uint32_t flags, std::uint64_t extra) {
        platform::Input in = platform::make_zeroed_input();
        in.type = ours::input_keyboard;
        in.ii.ki.wScan = static_cast<std::uint16_t>(scan);
        in.ii.ki.dwFlags = flags;
        in.ii.ki.dwExtraInfo = extra;
        return in;
    }
};

TEST_F(RecordsOnWindows, AnArrayOfRecordsTapsTheKeyWithItsScanCodeFlagsAndExtraInfo) {
    const platform::Input taps[] = {key_record(0x1E, ours::key_scancode, 512),
                                    key_record(0x1E, ours::key_scancode | ours::key_up, 512)};
    EXPECT_EQ(platform::SendInput(2, taps, sizeof(platform::Input)), 2u);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 2; }));
    ASSERT_EQ(window.keys().size(), 2u);
    EXPECT_EQ(window.keys()[0].message, UINT(WM_KEYDOWN));
    EXPECT_FALSE(window.keys()[0].up);
    EXPECT_EQ(window.keys()[1].message, UINT(WM_KEYUP));
    EXPECT_TRUE(window.keys()[1].up);
    for (const wintest::KeyMessage& k : window.keys()) {
        EXPECT_EQ(k.scan, 0x1Eu);
        EXPECT_FALSE(k.extended);
        EXPECT_EQ(k.extra_info, 512u);
    }
}

TEST_F(RecordsOnWindows, RecordsOfAnotherSizeAreRefused) {
    const platform::Input taps[] = {key_record(0x1F, ours::key_scancode, 0),
                                    key_record(0x1F, ours::key_scancode | ours::key_up, 0)};
    for (int size : {int(sizeof(platform::Input)) - 8, int(sizeof(platform::Input)) + 8, 28}) {
        SetLastError(0);
        EXPECT_EQ(platform::SendInput(2, taps, size), 0u) << "record size " << size;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "record size " << size;
    }
    window.pump_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(window.keys().empty());
}

TEST_F(RecordsOnWindows, ExtendedKeysCarryTheExtendedBit) {
    // Right Ctrl is E0 1D.
    const platform::Input taps[] = {key_record(0x1D, ours::key_scancode | ours::key_extended, 0),
                                    key_record(0x1D, ours::key_scancode | ours::key_extended | ours::key_up, 0)};
    EXPECT_EQ(platform::SendInput(2, taps, sizeof(platform::Input)), 2u);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 2; }));
    for (const wintest::KeyMessage& k : window.keys()) {
        EXPECT_EQ(k.scan, 0x1Du);
        EXPECT_TRUE(k.extended);
    }
}

}  // namespace
