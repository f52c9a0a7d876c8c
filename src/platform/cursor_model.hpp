#pragma once
// How Windows moves the cursor, for the backends that model it themselves
// (x11, fake): it stays on the screen and inside the clip rectangle, and
// absolute mouse moves come in 0..65535 units of the screen.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/input_records.hpp"
#include "platform/keymap.hpp"
#include "platform/types.hpp"

namespace platform {

// The rectangle ClipCursor keeps: cut to the screen, at least one pixel.
RECT normalise_clip_rect(const RECT& rect, int screen_width, int screen_height);

// Where the cursor ends when asked to (x, y): on the screen and inside the
// clip rectangle, whose right and bottom edges are exclusive.
POINT confine_cursor(int x, int y, const std::optional<RECT>& clip, int screen_width, int screen_height);

// MOUSEEVENTF_ABSOLUTE coordinates to screen pixels (x = dx * width / 65536).
POINT absolute_to_screen(std::int32_t dx, std::int32_t dy, int screen_width, int screen_height);

// The button flags of a mouse record, in the order Windows applies them.
struct MouseButtonFlag {
    std::uint32_t flag;
    int vk;
    bool down;
};
inline constexpr std::array<MouseButtonFlag, 6> MOUSE_BUTTON_FLAGS{{
    {MOUSEEVENTF_LEFTDOWN, VK_LBUTTON, true},
    {MOUSEEVENTF_LEFTUP, VK_LBUTTON, false},
    {MOUSEEVENTF_RIGHTDOWN, VK_RBUTTON, true},
    {MOUSEEVENTF_RIGHTUP, VK_RBUTTON, false},
    {MOUSEEVENTF_MIDDLEDOWN, VK_MBUTTON, true},
    {MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, false},
}};

// One mouse record as Windows applies it: first the move (absolute in
// 0..65535 units of the screen, else relative to here()), handed to move(x, y)
// unconfined, then each button flag in MOUSE_BUTTON_FLAGS order to button(b).
template <class Here, class Move, class Button>
void apply_mouse_record(std::uint32_t flags, std::int32_t dx, std::int32_t dy, int screen_width, int screen_height,
                        Here here, Move move, Button button) {
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            const POINT p = absolute_to_screen(dx, dy, screen_width, screen_height);
            move(p.x, p.y);
        } else {
            const POINT h = here();
            move(h.x + dx, h.y + dy);
        }
    }
    for (const MouseButtonFlag& b : MOUSE_BUTTON_FLAGS)
        if (flags & b.flag) button(b);
}

}  // namespace platform
