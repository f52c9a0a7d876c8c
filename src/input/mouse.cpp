#include "input/mouse.hpp"

#include <algorithm>
#include <cmath>

#include "input/records.hpp"
#include "platform/platform.hpp"

namespace input {
namespace {

void send_mouse_record(std::int32_t dx, std::int32_t dy, std::uint32_t flags, std::uint64_t extra_info) {
    Input in = make_zeroed_input();
    in.type = platform::INPUT_MOUSE;
    in.ii.mi.dx = dx;
    in.ii.mi.dy = dy;
    in.ii.mi.mouseData = 0;
    in.ii.mi.dwFlags = flags;
    in.ii.mi.time = 0;
    in.ii.mi.dwExtraInfo = extra_info;
    platform::SendInput(1, &in, sizeof(Input));
}

// The smallest normalised coordinate that Windows maps onto pixel v: it takes
// the pixel as floor(dx * extent / 65536), so dx = ceil(v * 65536 / extent).
// (v * 65535 / (extent - 1), truncated, lands one pixel short for most v.)
std::int32_t normalise(int v, int extent) {
    const std::int64_t units = static_cast<std::int64_t>(v) * 65536;
    const std::int64_t e = std::max(extent, 1);
    return static_cast<std::int32_t>(units >= 0 ? (units + e - 1) / e : units / e);
}

void move_cursor(CursorMove how, int x, int y) {
    if (how == CursorMove::SetCursorPos)
        platform::SetCursorPos(x, y);
    else
        _mouse_move_abs(x, y);
}

}  // namespace

void send_button(MouseBackend backend, MouseButton button, bool down, std::uint64_t extra_info) {
    std::uint32_t flags;
    if (button == MouseButton::Left)
        flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    else
        flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    if (backend == MouseBackend::SendInput)
        send_mouse_record(0, 0, flags, extra_info);
    else
        platform::mouse_event(flags, 0, 0, 0, extra_info);
}

void MouseClick::click_here() const {
    for (int i = 0; i < clicks; ++i) {
        if (i > 0) sleep_ms(sleeper, gap.draw());
        send_button(backend, button, true, extra_info);
        sleep_ms(sleeper, hold.draw());
        send_button(backend, button, false, extra_info);
    }
    sleep_ms(sleeper, after.draw());
    if (park_at_centre) {
        park_cursor_at_centre();
        sleep_ms(sleeper, after_park.draw());
    }
}

void MouseClick::operator()(int x, int y) const {
    platform::SetCursorPos(x, y);
    sleep_ms(sleeper, settle.draw());
    click_here();
}

void Drag::operator()(int from_x, int from_y, int to_x, int to_y) const {
    move_cursor(move, from_x, from_y);
    sleep_ms(sleeper, after_move.draw());
    send_button(backend, MouseButton::Left, true);
    sleep_ms(sleeper, after_down.draw());
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int cx = static_cast<int>(std::trunc(from_x + (to_x - from_x) * t));
        const int cy = static_cast<int>(std::trunc(from_y + (to_y - from_y) * t));
        move_cursor(move, cx, cy);
        sleep_ms(sleeper, step_delay.draw());
    }
    sleep_ms(sleeper, before_up.draw());
    send_button(backend, MouseButton::Left, false);
    sleep_ms(sleeper, after_up.draw());
}

ScreenPoint screen_centre() {
    const platform::ScreenRect screen = platform::primary_screen_rect();
    return {screen.width / 2, screen.height / 2};
}

void park_cursor_at_centre() {
    const ScreenPoint c = screen_centre();
    platform::SetCursorPos(c.x, c.y);
}

void fast_right_click(int x, int y) {
    static constexpr MouseClick kClick{.button = MouseButton::Right,
                                       .backend = MouseBackend::MouseEvent,
                                       .settle = 30,
                                       .hold = 30,
                                       .after = 30,
                                       .park_at_centre = true};
    kClick(x, y);
}

void _mouse_move_abs(int x, int y) {
    const int w = platform::GetSystemMetrics(platform::SM_CXSCREEN);
    const int h = platform::GetSystemMetrics(platform::SM_CYSCREEN);
    send_mouse_record(normalise(x, w), normalise(y, h), MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0);
}

void _mouse_left_down() { send_button(MouseBackend::SendInput, MouseButton::Left, true); }
void _mouse_left_up() { send_button(MouseBackend::SendInput, MouseButton::Left, false); }

void _do_drag(int from_x, int from_y, int to_x, int to_y, int steps, double step_delay) {
    Drag drag;
    drag.steps = steps;
    drag.step_delay = step_delay * 1000.0;
    drag(from_x, from_y, to_x, to_y);
}

void _freeze_mouse(bool freeze) {
    if (!freeze) {
        platform::ClipCursor(nullptr);
        return;
    }
    platform::POINT p{};
    platform::GetCursorPos(&p);
    const platform::RECT one{p.x, p.y, p.x + 1, p.y + 1};
    platform::ClipCursor(&one);
}

}  // namespace input
