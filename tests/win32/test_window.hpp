#pragma once
// A real Win32 window for the tests of the Windows backend: a topmost popup at
// a given screen rectangle that takes the focus, records the keyboard and mouse
// messages it receives (with the extra information the sender attached), and
// paints a picture the test chooses. It belongs to the thread that creates it;
// that thread pumps its messages through pump() and pump_until().
//
// Under Wine without a window manager, destroying a window waits two seconds
// for a withdrawal that never comes; the tests therefore share one window
// (test_window()) and repaint it instead of making new ones.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace wintest {

struct KeyMessage {
    UINT message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP
    WPARAM vk = 0;
    unsigned scan = 0;         // bits 16-23 of lParam
    bool extended = false;     // bit 24
    bool up = false;           // bit 31, the transition state
    ULONG_PTR extra_info = 0;  // GetMessageExtraInfo() while the message is handled
};

struct MouseMessage {
    UINT message = 0;  // WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE
    POINT screen{};    // where it happened, in screen coordinates
    ULONG_PTR extra_info = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
// The colour of pixel (x, y) of the window's client area.
using Picture = std::function<Rgb(int x, int y)>;

class TestWindow {
public:
    // Shows the window at `rect` (screen coordinates), brings it to the front
    // and gives it the keyboard focus; waits until it has been painted.
    explicit TestWindow(RECT rect, Picture picture = {});
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Paints a new picture and waits until it is on the screen.
    void show(Picture picture);
    // Makes it the foreground window with the keyboard focus again, and forgets
    // what it has received.
    void reset();

    HWND hwnd() const { return hwnd_; }
    RECT rect() const { return rect_; }
    POINT centre() const { return {(rect_.left + rect_.right) / 2, (rect_.top + rect_.bottom) / 2}; }

    // Dispatches what is queued for this thread.
    void pump();
    // Pumps until `done` holds or the time is up; returns `done()`.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Pumps for a while, for checks that nothing arrives.
    void pump_for(std::chrono::milliseconds how_long);

    const std::vector<KeyMessage>& keys() const { return keys_; }
    const std::vector<MouseMessage>& clicks() const { return clicks_; }
    const std::vector<MouseMessage>& moves() const { return moves_; }
    void clear();

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void paint();

    RECT rect_;
    Picture picture_;
    HWND hwnd_ = nullptr;
    bool painted_ = false;
    std::vector<KeyMessage> keys_;
    std::vector<MouseMessage> clicks_;
    std::vector<MouseMessage> moves_;
};

// The window the tests share, made on first use at (200, 200), 320 x 240, on
// the calling thread (the tests' main thread). Never destroyed (see above).
TestWindow& test_window();

}  // namespace wintest
