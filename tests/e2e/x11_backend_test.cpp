// The x11 backend against a real X server (Xvfb 1920x1080 at 96 dpi): what a
// client window receives from our input calls, and what our grabs read back.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/x11/x11_backend.hpp"
#include "platform/keymap.hpp"
#include "platform/x11/x11_keymap.hpp"
#include "support/x11_test_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

using namespace platform;
using namespace std::chrono_literals;
using testsupport::X11InputEvent;
using testsupport::X11TestWindow;
using Type = X11InputEvent::Type;

namespace {

constexpr std::uint32_t kScanDown = KEYEVENTF_SCANCODE;
constexpr std::uint32_t kScanUp = KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP;

void sleep_ms(double ms) { NtDelayExecution(false, static_cast<std::int64_t>(-ms * 10000)); }

Input key_record(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    Input in = make_zeroed_input();
    in.type = INPUT_KEYBOARD;
    in.ii.ki.wVk = vk;
    in.ii.ki.wScan = scan;
    in.ii.ki.dwFlags = flags;
    return in;
}

Input mouse_record(std::int32_t dx, std::int32_t dy, std::uint32_t flags) {
    Input in = make_zeroed_input();
    in.type = INPUT_MOUSE;
    in.ii.mi.dx = dx;
    in.ii.mi.dy = dy;
    in.ii.mi.dwFlags = flags;
    return in;
}

// The absolute coordinate that lands on pixel p of a screen of the given size.
std::int32_t absolute_for(int p, int size) { return (p * 65536 + size - 1) / size; }

bool key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

cv::Mat test_picture(int width, int height) {
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 7 + y), static_cast<uchar>(y * 13 + 5),
                                                static_cast<uchar>((x ^ y) * 3));
    return bgr;
}

// Checks that grab (BGRA) shows picture (BGR) with alpha 255.
::testing::AssertionResult shows(const cv::Mat& grab, const cv::Mat& picture) {
    if (grab.type() != CV_8UC4 || grab.size() != picture.size())
        return ::testing::AssertionFailure() << "grab is " << grab.cols << "x" << grab.rows << " type " << grab.type();
    for (int y = 0; y < grab.rows; ++y)
        for (int x = 0; x < grab.cols; ++x) {
            const auto g = grab.at<cv::Vec4b>(y, x);
            const auto p = picture.at<cv::Vec3b>(y, x);
            if (g[0] != p[0] || g[1] != p[1] || g[2] != p[2] || g[3] != 255)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << g << ", painted " << p;
        }
    return ::testing::AssertionSuccess();
}

class X11BackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { select_backend(); }
    void SetUp() override {
        ASSERT_EQ(backend().name(), "x11");
        SetCursorPos(5, 5);  // off the test windows
    }
    void TearDown() override { ClipCursor(nullptr); }
};

TEST_F(X11BackendTest, ReportsTheServersScreenAndDpiAndTheFixedAnswersOfLinux) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetDeviceCaps(LOGPIXELSX), 96);  // xvfb-run -dpi 96
    EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 30u);
    EXPECT_EQ(MapVirtualKeyA(VK_DELETE, MAPVK_VK_TO_VSC), 83u);
    EXPECT_FALSE(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE).has_value());
    EXPECT_TRUE(SetProcessDPIAware());
    EXPECT_EQ(timeBeginPeriod(1), std::optional<unsigned>(0u));
    EXPECT_TRUE(has_NtDelayExecution());
    EXPECT_EQ(load_interception(), nullptr);
}

TEST_F(X11BackendTest, DpiComesFromXftWhenTheDesktopSetsIt) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // A fractional scale, read with its full stop also under a Turkish locale.
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t143.6\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(d, False);
    const std::optional<int> dpi = make_x11_backend()->GetDeviceCaps(LOGPIXELSX);
    XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
    XSync(d, False);
    EXPECT_EQ(dpi, std::optional<int>(144));
    EXPECT_EQ(make_x11_backend()->GetDeviceCaps(LOGPIXELSX), std::optional<int>(96));  // from the screen again
    XCloseDisplay(d);
}

TEST_F(X11BackendTest, TableKeycodesAreTheKeysOfTheServersKeymap) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    struct Case {
        unsigned vk;
        KeySym sym;
    };
    const Case cases[] = {
        {'A', XK_a},
        {'Z', XK_z},
        {'0', XK_0},
        {'9', XK_9},
        {0x70, XK_F1},
        {0x7B, XK_F12},
        {VK_DELETE, XK_Delete},
        {0x2D, XK_Insert},
        {0x24, XK_Home},
        {0x23, XK_End},
        {0x21, XK_Prior},
        {0x22, XK_Next},
        {0x25, XK_Left},
        {0x26, XK_Up},
        {0x27, XK_Right},
        {0x28, XK_Down},
        {VK_SPACE, XK_space},
        {VK_ESCAPE, XK_Escape},
        {VK_RETURN, XK_Return},
        {VK_TAB, XK_Tab},
        {0xA0, XK_Shift_L},
        {0xA1, XK_Shift_R},
        {0xA2, XK_Control_L},
        {0xA3, XK_Control_R},
        {0xA4, XK_Alt_L},
        {0x5B, XK_Super_L},
        {0x5D, XK_Menu},
        {0x6F, XK_KP_Divide},
        {0x2C, XK_Print},
        {0x13, XK_Pause},
        {0x60, XK_KP_Insert},
        {0x6A, XK_KP_Multiply},
    };
    for (const Case& c : cases) {
        const unsigned code = x11_keycodes_for_vk(c.vk)[0];
        EXPECT_EQ(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0), c.sym)
            << "vk 0x" << std::hex << c.vk << " keycode " << std::dec << code;
    }
    XCloseDisplay(d);
}

TEST_F(X11BackendTest, KeyTapsArriveInOrderWithTheirKeycodesAndHold) {
    X11TestWindow window(100, 100, 300, 200);
    constexpr double kHoldMs = 80;

    keybd_event(0, 0x1E, kScanDown, 0);  // A by scan code
    sleep_ms(kHoldMs);
    keybd_event(0, 0x1E, kScanUp, 0);
    const Input b[] = {key_record(0, 0x30, kScanDown), key_record(0, 0x30, kScanUp)};  // B by scan code
    EXPECT_EQ(SendInput(2, b, sizeof(Input)), 2u);
    const Input del[] = {key_record(VK_DELETE, 0, 0), key_record(VK_DELETE, 0, KEYEVENTF_KEYUP)};  // by VK
    EXPECT_EQ(SendInput(2, del, sizeof(Input)), 2u);
    keybd_event(0, 0x3B, kScanDown, 0);  // F1
    keybd_event(0, 0x3B, kScanUp, 0);
    // Records of another size are refused whole, as user32 does.
    EXPECT_EQ(SendInput(2, b, sizeof(Input) - 8), 0u);
    EXPECT_EQ(SendInput(2, nullptr, sizeof(Input)), 0u);

    ASSERT_TRUE(window.wait_for_events(8, 5s)) << window.events().size() << " events";
    auto ev = window.events();
    std::this_thread::sleep_for(100ms);  // nothing more is on its way
    ev = window.events();
    ASSERT_EQ(ev.size(), 8u);
    const std::pair<Type, unsigned> want[] = {
        {Type::KeyDown, 38},  {Type::KeyUp, 38},  {Type::KeyDown, 56}, {Type::KeyUp, 56},
        {Type::KeyDown, 119}, {Type::KeyUp, 119}, {Type::KeyDown, 67}, {Type::KeyUp, 67},
    };
    for (std::size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].type, want[i].first) << "event " << i;
        EXPECT_EQ(ev[i].code, want[i].second) << "event " << i;
    }
    // The server stamps each event as it takes it; flushed one by one, the hold
    // survives into those stamps.
    const auto hold = static_cast<long>(ev[1].server_time - ev[0].server_time);
    EXPECT_GE(hold, 60);
    EXPECT_LT(hold, 2000);
}

TEST_F(X11BackendTest, ClicksLandWhereTheCursorWasPut) {
    X11TestWindow window(400, 300, 400, 300);

    ASSERT_TRUE(SetCursorPos(450, 320));
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    // An absolute move and a right click in one SendInput call.
    const Input right[] = {mouse_record(absolute_for(700, 1920), absolute_for(555, 1080),
                                        MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_RIGHTDOWN),
                           mouse_record(0, 0, MOUSEEVENTF_RIGHTUP)};
    EXPECT_EQ(SendInput(2, right, sizeof(Input)), 2u);
    // A relative move, then a middle click.
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_MIDDLEDOWN, -20, 10, 0, 0);
    mouse_event(MOUSEEVENTF_MIDDLEUP, 0, 0, 0, 0);

    ASSERT_TRUE(window.wait_for_events(6, 5s)) << window.events().size() << " events";
    const auto ev = window.events();
    struct Want {
        Type type;
        unsigned button;
        int root_x, root_y;
    };
    const Want want[] = {
        {Type::ButtonDown, 1, 450, 320}, {Type::ButtonUp, 1, 450, 320},   {Type::ButtonDown, 3, 700, 555},
        {Type::ButtonUp, 3, 700, 555},   {Type::ButtonDown, 2, 680, 565}, {Type::ButtonUp, 2, 680, 565},
    };
    ASSERT_EQ(ev.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ev[i].type, want[i].type) << "event " << i;
        EXPECT_EQ(ev[i].code, want[i].button) << "event " << i;
        EXPECT_EQ(ev[i].root_x, want[i].root_x) << "event " << i;
        EXPECT_EQ(ev[i].root_y, want[i].root_y) << "event " << i;
        EXPECT_EQ(ev[i].x, want[i].root_x - 400) << "event " << i;
        EXPECT_EQ(ev[i].y, want[i].root_y - 300) << "event " << i;
    }
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 680);
    EXPECT_EQ(p.y, 565);

    // Absolute moves reach the screen's far corner and no further.
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 65535, 0, 0);
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 1919);
    EXPECT_EQ(p.y, 1079);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0, 0, 0, 0);
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(X11BackendTest, KeyAndButtonStateFollowsWhatIsHeld) {
    X11TestWindow window(100, 500, 200, 200);
    struct Case {
        const char* what;
        std::function<void(bool down)> press;
        std::vector<int> down_vks;  // report down while held
        std::vector<int> up_vks;    // stay up meanwhile
    };
    const Case cases[] = {
        {"Q by scan code", [](bool d) { keybd_event(0, 0x10, d ? kScanDown : kScanUp, 0); }, {'Q'}, {'W', VK_SHIFT}},
        {"Delete by VK",
         [](bool d) {
             const Input in = key_record(VK_DELETE, 0, d ? 0 : KEYEVENTF_KEYUP);
             SendInput(1, &in, sizeof in);
         },
         {VK_DELETE},
         {0x6E}},  // not the keypad's Delete
        {"right Shift", [](bool d) { keybd_event(0, 0x36, d ? kScanDown : kScanUp, 0); }, {VK_SHIFT, 0xA1}, {0xA0}},
        {"right Ctrl (E0)",
         [](bool d) { keybd_event(0, 0x1D, (d ? kScanDown : kScanUp) | KEYEVENTF_EXTENDEDKEY, 0); },
         {VK_CONTROL, 0xA3},
         {0xA2}},
        {"left button",
         [](bool d) {
             SetCursorPos(150, 550);
             mouse_event(d ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
         },
         {VK_LBUTTON},
         {VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2}},
        {"right button",
         [](bool d) { mouse_event(d ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0); },
         {VK_RBUTTON},
         {VK_LBUTTON}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int vk : c.down_vks) EXPECT_FALSE(key_down(vk)) << "vk " << vk << " before";
        c.press(true);
        for (int vk : c.down_vks) EXPECT_TRUE(key_down(vk)) << "vk " << vk << " held";
        for (int vk : c.up_vks) EXPECT_FALSE(key_down(vk)) << "vk " << vk << " held";
        c.press(false);
        for (int vk : c.down_vks) EXPECT_FALSE(key_down(vk)) << "vk " << vk << " released";
    }
}

TEST_F(X11BackendTest, ClipCursorConfinesOurOwnMovesUntilLifted) {
    ASSERT_TRUE(SetCursorPos(500, 500));
    const RECT box{100, 200, 103, 203};
    ASSERT_TRUE(ClipCursor(&box));
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));  // moved inside at once
    EXPECT_EQ(p.x, 102);
    EXPECT_EQ(p.y, 202);

    SetCursorPos(1000, 1000);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 102);  // right and bottom edges are exclusive
    EXPECT_EQ(p.y, 202);
    mouse_event(MOUSEEVENTF_MOVE, -50, -50, 0, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 0, 0, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 102);
    EXPECT_EQ(p.y, 200);

    // A one-pixel box freezes the cursor.
    const RECT frozen{p.x, p.y, p.x + 1, p.y + 1};
    ClipCursor(&frozen);
    SetCursorPos(0, 0);
    const Input move = mouse_record(40, 40, MOUSEEVENTF_MOVE);
    SendInput(1, &move, sizeof move);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 102);
    EXPECT_EQ(p.y, 200);

    ASSERT_TRUE(ClipCursor(nullptr));
    SetCursorPos(1000, 900);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 900);
}

TEST_F(X11BackendTest, GrabsReturnWhatTheWindowPaintedThroughSharedMemoryAndWithout) {
    X11TestWindow window(300, 400, 400, 100);
    const cv::Mat picture = test_picture(400, 100);
    window.paint(picture);
    X11TestWindow edge(1920 - 60, 1080 - 30, 60, 30);
    const cv::Mat edge_picture = test_picture(60, 30);
    edge.paint(edge_picture);

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const bool server_has_shm = XShmQueryExtension(d);
    XCloseDisplay(d);
    EXPECT_TRUE(server_has_shm) << "Xvfb without MIT-SHM: only the XGetImage path is covered";

    for (const bool no_shm : {false, true}) {
        SCOPED_TRACE(no_shm ? "XGetImage" : "XShm");
        if (no_shm)
            setenv("ORVANE_X11_NO_SHM", "1", 1);
        else
            unsetenv("ORVANE_X11_NO_SHM");
        auto b = make_x11_backend();
        unsetenv("ORVANE_X11_NO_SHM");
        // The backend says so when it gives up shared memory; here it must not.
        ::testing::internal::CaptureStderr();

        EXPECT_TRUE(shows(grab_screen(*b, {300, 400, 400, 100}), picture));
        EXPECT_TRUE(shows(grab_screen(*b, {310, 420, 196, 16}), picture(cv::Rect(10, 20, 196, 16))));
        // Again at the same size: a cached segment must not serve stale pixels.
        EXPECT_TRUE(shows(grab_screen(*b, {320, 430, 196, 16}), picture(cv::Rect(20, 30, 196, 16))));

        // Hanging over the screen's right and bottom edges: the rest is black.
        const cv::Mat over = grab_screen(*b, {1920 - 60, 1080 - 30, 100, 50});
        ASSERT_EQ(over.size(), cv::Size(100, 50));
        EXPECT_TRUE(shows(over(cv::Rect(0, 0, 60, 30)), edge_picture));
        EXPECT_EQ(cv::countNonZero(over(cv::Rect(60, 0, 40, 50)).reshape(1)), 40 * 50);  // alpha only
        EXPECT_EQ(cv::countNonZero(over(cv::Rect(0, 30, 60, 20)).reshape(1)), 60 * 20);
        // Wholly off the screen: black; empty rectangles: nothing.
        const cv::Mat off = grab_screen(*b, {-500, -500, 20, 10});
        ASSERT_EQ(off.size(), cv::Size(20, 10));
        EXPECT_EQ(cv::countNonZero(off.reshape(1)), 20 * 10);
        EXPECT_TRUE(grab_screen(*b, {0, 0, 0, 10}).empty());
        EXPECT_TRUE(grab_screen(*b, {0, 0, 10, -1}).empty());
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(diagnostics.find("refused"), std::string::npos) << diagnostics;
    }

    // Repainted: the next grab shows the new picture.
    const cv::Mat second = test_picture(400, 100) + cv::Scalar(40, 40, 40);
    window.paint(second);
    EXPECT_TRUE(shows(grab_screen({300, 400, 400, 100}), second));
}

TEST_F(X11BackendTest, PreciseDelayWaitsTheIntervalAndNoMore) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(NtDelayExecution(false, -200000), 0);  // 20 ms
    const auto slept = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(slept, 20ms);
    EXPECT_LT(slept, 1s);

    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(NtDelayExecution(false, 0), 0);
    EXPECT_EQ(NtDelayExecution(false, 50'000'000), 0);  // absolute times are not waited for
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 100ms);
}

TEST_F(X11BackendTest, ThreadPriorityIsSetOnTheCallingThreadOrRefused) {
    bool normal = false;
    std::jthread([&] {
        normal = SetThreadPriority(THREAD_PRIORITY_NORMAL);
        // Raising needs privileges the tests may not have: either answer, no crash.
        (void)SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        (void)SetThreadPriority(THREAD_PRIORITY_HIGHEST);
    }).join();
    EXPECT_TRUE(normal);
}

TEST_F(X11BackendTest, ManyThreadsTapAndGrabAtOnce) {
    X11TestWindow window(800, 100, 300, 100);
    const cv::Mat picture = test_picture(300, 100);
    window.paint(picture);

    constexpr int kThreads = 4, kTaps = 25;
    const std::uint16_t scans[kThreads] = {0x1E, 0x1F, 0x20, 0x21};  // A S D F
    std::atomic<int> bad_grabs{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kTaps; ++i) {
                    keybd_event(0, static_cast<std::uint8_t>(scans[t]), kScanDown, 0);
                    keybd_event(0, static_cast<std::uint8_t>(scans[t]), kScanUp, 0);
                    if (!shows(grab_screen({800, 100, 300, 100}), picture)) ++bad_grabs;
                }
            });
    }
    EXPECT_EQ(bad_grabs.load(), 0);
    ASSERT_TRUE(window.wait_for_events(kThreads * kTaps * 2, 10s)) << window.events().size() << " events";
    // Each key alternates press and release.
    for (int t = 0; t < kThreads; ++t) {
        Type expect = Type::KeyDown;
        int presses = 0;
        for (const auto& e : window.events()) {
            if (e.code != scans[t] + 8u) continue;
            EXPECT_EQ(e.type, expect);
            expect = expect == Type::KeyDown ? Type::KeyUp : Type::KeyDown;
            presses += e.type == Type::KeyDown;
        }
        EXPECT_EQ(presses, kTaps);
    }
}

}  // namespace
