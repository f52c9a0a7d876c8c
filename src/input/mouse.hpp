#pragma once
// MouseClick and Drag: the cursor moves and button events we send. Every
// clicker of the program is one MouseClick value (button, backend, extra info,
// number of clicks, waits, whether the cursor is parked at the screen centre),
// every drag one Drag value, e.g. the quick-town double click:
//
//   const input::MouseClick town_click{.backend = input::MouseBackend::SendInput,
//                                      .clicks = 2, .settle = 250, .hold = 10, .gap = 60};
//
// Button events carry no coordinates and act where the cursor is. Nothing
// takes a lock: the cursor is one system-wide resource, so sequences of
// different threads interleave.

#include <cstdint>

#include "input/timing.hpp"
#include "platform/input_records.hpp"

namespace input {

using platform::MOUSEEVENTF_ABSOLUTE;
using platform::MOUSEEVENTF_LEFTDOWN;
using platform::MOUSEEVENTF_LEFTUP;
using platform::MOUSEEVENTF_MOVE;
using platform::MOUSEEVENTF_RIGHTDOWN;
using platform::MOUSEEVENTF_RIGHTUP;

enum class MouseButton { Left, Right };
enum class MouseBackend {
    SendInput,   // one mouse Input record per event
    MouseEvent,  // mouse_event(flags, 0, 0, 0, extra)
};

// One button event at the cursor.
void send_button(MouseBackend backend, MouseButton button, bool down, std::uint64_t extra_info = 0);

struct MouseClick {
    MouseButton button = MouseButton::Left;
    MouseBackend backend = MouseBackend::SendInput;
    std::uint64_t extra_info = 0;
    int clicks = 1;
    Wait settle{};                // after the cursor move
    Wait hold{};                  // button down to up, drawn anew for every click
    Wait gap{};                   // an up to the next down
    Wait after{};                 // after the last up
    bool park_at_centre = false;  // then the cursor goes to the primary screen's centre
    Wait after_park{};
    Sleeper sleeper = Sleeper::Ordinary;

    // SetCursorPos(x, y), settle, then the clicks.
    void operator()(int x, int y) const;
    // The clicks where the cursor is.
    void click_here() const;
};

enum class CursorMove {
    SetCursorPos,
    AbsoluteSendInput,  // _mouse_move_abs
};

// A left-button drag: move to the start, press, `steps` moves along the
// straight line (the last one on the end point), release.
struct Drag {
    CursorMove move = CursorMove::AbsoluteSendInput;
    MouseBackend backend = MouseBackend::SendInput;
    Wait after_move = 40;  // after the move to the start
    Wait after_down = 30;
    int steps = 5;
    Wait step_delay = 1;  // after every intermediate move
    Wait before_up = 30;
    Wait after_up = 0;
    Sleeper sleeper = Sleeper::Ordinary;

    void operator()(int from_x, int from_y, int to_x, int to_y) const;
};

// The primary screen's centre, (width / 2, height / 2), read anew each call
// from the system metrics, so any thread may ask.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};
ScreenPoint screen_centre();
// Moves the cursor to the primary screen's centre.
void park_cursor_at_centre();

// ---- the shared members ---------------------------------------------------------
// Right click at (x, y) through mouse_event, 30 ms after the move, the press
// and the release each; then the cursor goes to the screen centre. 90 ms.
void fast_right_click(int x, int y);
// One absolute SendInput move, normalised to 0..65535 across the primary screen
// so that the cursor lands on pixel (x, y).
void _mouse_move_abs(int x, int y);
void _mouse_left_down();
void _mouse_left_up();
// Absolute left drag: 40 ms, press, 30 ms, `steps` moves `step_delay` seconds
// apart, 30 ms, release on (to_x, to_y).
void _do_drag(int from_x, int from_y, int to_x, int to_y, int steps = 5, double step_delay = 0.001);
// true: confine the cursor to the pixel under it; false: lift any confinement.
void _freeze_mouse(bool freeze);

}  // namespace input
