// The win32 backend's calls against a real user32, gdi32, shcore, winmm and
// ntdll (Wine on a 1920 x 1080 virtual display at 96 dpi, scripts/wine-run.sh),
// through the program's own surface (platform.hpp).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

#include "window_test.hpp"

#include <mmsystem.h>
#include <shellscalingapi.h>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using BackendOnWindows = wintest::WindowTest;

TEST_F(BackendOnWindows, KeybdEventTapsByScanCodeOrVirtualKey) {
    platform::keybd_event(0, 0x30, KEYEVENTF_SCANCODE, 7);
    platform::keybd_event(0, 0x30, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 7);
    platform::keybd_event('C', 0x2E, 0, 0);
    platform::keybd_event('C', 0x2E, KEYEVENTF_KEYUP, 0);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 4; }));
    const auto& k = window.keys();
    ASSERT_EQ(k.size(), 4u);
    EXPECT_EQ(k[0].scan, 0x30u);
    EXPECT_FALSE(k[0].up);
    EXPECT_EQ(k[0].extra_info, 7u);
    EXPECT_EQ(k[1].scan, 0x30u);
    EXPECT_TRUE(k[1].up);
    EXPECT_EQ(k[1].extra_info, 7u);
    EXPECT_EQ(k[2].vk, WPARAM('C'));
    EXPECT_EQ(k[2].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(k[3].vk, WPARAM('C'));
    EXPECT_EQ(k[3].message, UINT(WM_KEYUP));
}

TEST_F(BackendOnWindows, SetCursorPosIsReadBackAndClicksLandThere) {
    const POINT at = inside(37, 52);
    ASSERT_TRUE(platform::SetCursorPos(at.x, at.y));
    platform::POINT read{};
    ASSERT_TRUE(platform::GetCursorPos(&read));
    EXPECT_EQ(read.x, at.x);
    EXPECT_EQ(read.y, at.y);
    EXPECT_FALSE(platform::GetCursorPos(nullptr));

    platform::mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 11);
    platform::mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 11);
    platform::mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 12);
    platform::mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 12);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 4; }));
    const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
    ASSERT_EQ(window.clicks().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const wintest::MouseMessage& m = window.clicks()[i];
        EXPECT_EQ(m.message, expected[i]) << i;
        EXPECT_EQ(m.screen.x, at.x) << i;
        EXPECT_EQ(m.screen.y, at.y) << i;
        EXPECT_EQ(m.extra_info, i < 2 ? 11u : 12u) << i;
    }
}

TEST_F(BackendOnWindows, RelativeMouseEventMovesBothWays) {
    // Negative moves travel as the two's complement of the DWORD parameters.
    // Moves of more than 6 pixels are accelerated (the default mouse speed).
    const POINT start = window.centre();
    ASSERT_TRUE(platform::SetCursorPos(start.x, start.y));
    platform::mouse_event(MOUSEEVENTF_MOVE, -5, 4, 0, 0);
    ASSERT_TRUE(window.pump_until([&] { return cursor().x != start.x; }));
    EXPECT_EQ(cursor().x, start.x - 5);
    EXPECT_EQ(cursor().y, start.y + 4);
    platform::mouse_event(MOUSEEVENTF_MOVE, 3, -6, 0, 0);
    ASSERT_TRUE(window.pump_until([&] { return cursor().x != start.x - 5; }));
    EXPECT_EQ(cursor().x, start.x - 2);
    EXPECT_EQ(cursor().y, start.y - 2);
}

TEST_F(BackendOnWindows, ClipCursorHoldsTheCursorInItsRectangleAndLetsGo) {
    const platform::RECT box{300, 260, 340, 290};
    ASSERT_TRUE(platform::ClipCursor(&box));
    RECT clip{};
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(clip.left, box.left);
    EXPECT_EQ(clip.top, box.top);
    EXPECT_EQ(clip.right, box.right);
    EXPECT_EQ(clip.bottom, box.bottom);

    platform::SetCursorPos(900, 700);  // beyond the right and bottom edges
    EXPECT_EQ(cursor().x, box.right - 1);
    EXPECT_EQ(cursor().y, box.bottom - 1);
    platform::SetCursorPos(10, 10);
    EXPECT_EQ(cursor().x, box.left);
    EXPECT_EQ(cursor().y, box.top);

    ASSERT_TRUE(platform::ClipCursor(nullptr));
    platform::SetCursorPos(900, 700);
    EXPECT_EQ(cursor().x, 900);
    EXPECT_EQ(cursor().y, 700);
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(clip.right - clip.left, 1920);
    EXPECT_EQ(clip.bottom - clip.top, 1080);
}

TEST_F(BackendOnWindows, GetAsyncKeyStateSeesAHeldKeyAndButton) {
    platform::keybd_event('K', 0x25, 0, 0);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 1; }));
    EXPECT_NE(platform::GetAsyncKeyState('K') & 0x8000, 0);
    EXPECT_EQ(platform::GetAsyncKeyState('J') & 0x8000, 0);
    platform::keybd_event('K', 0x25, KEYEVENTF_KEYUP, 0);
    ASSERT_TRUE(window.pump_until([&] { return window.keys().size() >= 2; }));
    EXPECT_EQ(platform::GetAsyncKeyState('K') & 0x8000, 0);

    const POINT c = window.centre();
    platform::SetCursorPos(c.x, c.y);
    platform::mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 1; }));
    EXPECT_NE(platform::GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    platform::mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    ASSERT_TRUE(window.pump_until([&] { return window.clicks().size() >= 2; }));
    EXPECT_EQ(platform::GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
}

TEST_F(BackendOnWindows, MapVirtualKeyAndSystemMetricsAnswerForThisDisplay) {
    EXPECT_EQ(platform::MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 30u);
    EXPECT_EQ(platform::MapVirtualKeyA(VK_F8, MAPVK_VK_TO_VSC), 66u);
    EXPECT_EQ(platform::MapVirtualKeyA(VK_LBUTTON, MAPVK_VK_TO_VSC), 0u);
    EXPECT_EQ(platform::GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(platform::GetSystemMetrics(SM_CYSCREEN), 1080);
    const platform::ScreenRect screen = platform::primary_screen_rect();
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1080);
}

TEST_F(BackendOnWindows, DpiCallsAndTheScreensPixelsPerInch) {
    // shcore is there: its answer is passed out (S_OK, or E_ACCESSDENIED once
    // the awareness is set, by this test or an earlier one).
    const std::optional<long> first = platform::SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first == long(S_OK) || *first == long(E_ACCESSDENIED)) << *first;
    EXPECT_EQ(platform::SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), long(E_ACCESSDENIED));
    EXPECT_TRUE(platform::SetProcessDPIAware());
    EXPECT_EQ(platform::GetDeviceCaps(LOGPIXELSX), 96);
    EXPECT_EQ(platform::GetDeviceCaps(HORZRES), 1920);
}

TEST_F(BackendOnWindows, TimerPeriodAndNativeDelay) {
    EXPECT_EQ(platform::timeBeginPeriod(1), unsigned(TIMERR_NOERROR));
    EXPECT_EQ(platform::timeBeginPeriod(0), unsigned(TIMERR_NOCANDO));
    ASSERT_TRUE(platform::has_NtDelayExecution());
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(platform::NtDelayExecution(false, -100000), 0);  // 10 ms, relative
        const auto took = Clock::now() - t0;
        EXPECT_GE(took, milliseconds(10));
        EXPECT_LT(took, milliseconds(200));
    }
}

TEST_F(BackendOnWindows, ThreadPriorityIsSet) {
    EXPECT_TRUE(platform::SetThreadPriority(THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    EXPECT_TRUE(platform::SetThreadPriority(THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST_F(BackendOnWindows, TheProgramChoosesTheWin32BackendOnWindows) {
    ASSERT_EQ(std::getenv("ORVANE_BACKEND"), nullptr);
    platform::select_backend();
    EXPECT_EQ(platform::backend().name(), "win32");
    EXPECT_THROW(platform::make_backend("x11"), platform::BackendError);
}

TEST_F(BackendOnWindows, TheInterceptionClientIsMissingHere) { EXPECT_EQ(platform::load_interception(), nullptr); }

// ---- the GDI grab ----------------------------------------------------------------

wintest::Rgb pattern(int x, int y) {
    return {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x ^ y)};
}

struct Grabbed {
    std::vector<std::uint8_t> pixels;
    platform::BgraBuffer buffer;
    bool ok = false;
};

Grabbed grab(const platform::ScreenRect& rect, std::size_t stride_padding = 0) {
    Grabbed g;
    const std::size_t stride = static_cast<std::size_t>(rect.width) * 4 + stride_padding;
    g.pixels.assign(stride * rect.height, 0x11);
    g.buffer = {g.pixels.data(), rect.width, rect.height, stride};
    g.ok = platform::backend().grab_screen(rect, g.buffer);
    return g;
}

TEST_F(BackendOnWindows, GrabReturnsThePaintedPixelsTopDownBgraOpaque) {
    window.show(pattern);
    // A rectangle inside the window, off its corner, into a buffer whose rows
    // are longer than the picture's.
    const int ox = 13, oy = 7;
    const platform::ScreenRect rect{window.rect().left + ox, window.rect().top + oy, 64, 40};
    const Grabbed g = grab(rect, 12);
    ASSERT_TRUE(g.ok);
    int wrong = 0;
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t* row = g.buffer.row(y);
        for (int x = 0; x < rect.width; ++x) {
            const wintest::Rgb want = pattern(x + ox, y + oy);
            const std::uint8_t* px = row + 4 * x;
            if (px[0] != want.b || px[1] != want.g || px[2] != want.r || px[3] != 255) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): B G R A " << int(px[0]) << ' ' << int(px[1])
                                  << ' ' << int(px[2]) << ' ' << int(px[3]);
            }
        }
        // The row's padding is the caller's.
        EXPECT_EQ(row[rect.width * 4], 0x11) << "row " << y;
    }
    EXPECT_EQ(wrong, 0);

    // Two grabs of different size at once from two threads.
    std::vector<std::uint8_t> a, b;
    bool ok_a = false, ok_b = false;
    {
        std::jthread t([&] {
            const Grabbed ga = grab({window.rect().left, window.rect().top, 8, 8});
            ok_a = ga.ok && ga.pixels[0] == pattern(0, 0).b;
        });
        const Grabbed gb = grab({window.rect().left + 100, window.rect().top + 50, 30, 3});
        ok_b = gb.ok && gb.pixels[2] == pattern(100, 50).r;
    }
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
}

TEST_F(BackendOnWindows, GrabOfAnEmptyRectangleFails) {
    std::vector<std::uint8_t> pixels(16, 0);
    for (const platform::ScreenRect rect : {platform::ScreenRect{10, 10, 0, 5}, platform::ScreenRect{10, 10, 5, 0},
                                            platform::ScreenRect{10, 10, -3, 4}}) {
        const platform::BgraBuffer buffer{pixels.data(), rect.width, rect.height, 16};
        EXPECT_FALSE(platform::backend().grab_screen(rect, buffer)) << rect.width << " x " << rect.height;
    }
}

}  // namespace
