// The engine's one-shot actions: the shield equip, the durat cast, the sword
// double-click run and the marked-target track run. Each runs on the thread
// that calls it; the engine's loops start them on threads of their own.

#include <chrono>
#include <cstdint>
#include <exception>

#include "engine/bot_engine.hpp"
#include "engine/target_mark.hpp"
#include "input/key_state.hpp"
#include "input/mouse.hpp"
#include "platform/platform.hpp"

namespace engine {
namespace {

using input::MouseBackend;
using input::MouseButton;

// A wait between two steps of an action; the application's stop request ends
// the action here.
void wait(const std::stop_token& stop, double seconds) {
    if (!threads::sleep_for(stop, std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9))))
        throw ActionStopped{};
}

// One mouse button event at the cursor through SendInput, extra info 0.
void si(MouseButton button, bool down) { input::send_button(MouseBackend::SendInput, button, down, 0); }

// Confines the cursor to the 3 x 3 pixels around (x, y), then moves it there:
// the cursor cannot be moved out of a confinement, so the confinement goes first.
void move_confined(int x, int y) {
    const platform::RECT around{x - 1, y - 1, x + 2, y + 2};
    platform::ClipCursor(&around);
    platform::SetCursorPos(x, y);
}

}  // namespace

void _press_key(std::string_view key_str) { ENGINE_KEY_TAP(key_str); }

void BotEngine::do_shield_equip(std::optional<int> ox, std::optional<int> oy, std::stop_token stop) {
    const std::optional<platform::POINT> pos = link_->shield_pos();
    if (!pos) return;
    const threads::BusyFlag::Claim claim = _shield_busy.try_claim();
    if (!claim) return;
    // Declared after the claim, so it runs first: the cursor is free again
    // before another shield action may start.
    struct Unfreeze {
        ~Unfreeze() { input::_freeze_mouse(false); }
    } unfreeze;
    try {
        const bool lbtn_was_down = input::key_held(1);
        const bool rbtn_was_down = input::key_held(2);
        input::_freeze_mouse(true);
        if (link_->ticked(Box::inv_chk)) {
            _press_key("I");
            // A negative delay cannot be waited: it waits nothing.
            const std::optional<int> ms = link_->inv_ms();
            wait(stop, ms ? *ms / 1000.0 : 0.2);
        }
        if (lbtn_was_down) {
            si(MouseButton::Left, false);
            wait(stop, 0.05);
        }
        if (rbtn_was_down) {
            si(MouseButton::Right, false);
            wait(stop, 0.05);
        }
        if (input::key_held(2)) {
            si(MouseButton::Right, false);
            wait(stop, 0.05);
        }
        move_confined(pos->x, pos->y);
        wait(stop, 0.05);
        si(MouseButton::Right, true);
        wait(stop, 0.08);
        si(MouseButton::Right, false);
        wait(stop, 0.05);
        if (link_->ticked(Box::inv_chk)) {
            _press_key("I");
            wait(stop, 0.05);
        }
        input::ScreenPoint ret = input::screen_centre();
        if (ox && oy) ret = {*ox, *oy};
        move_confined(ret.x, ret.y);
        wait(stop, 0.05);
        if (lbtn_was_down) {
            si(MouseButton::Left, true);
            wait(stop, 0.008);
        }
        if (rbtn_was_down) {
            si(MouseButton::Right, true);
            wait(stop, 0.008);
        }
    } catch (const ActionStopped&) {
    }
}

void BotEngine::do_durat_cast(const std::string& bar_key, const std::string& slot_key, int cx, int cy,
                              threads::BusyFlag::Claim claim, std::stop_token stop) {
    // Released when the cast ends, whichever way.
    const threads::BusyFlag::Claim held_claim = std::move(claim);
    try {
        _press_key(bar_key);
        wait(stop, 0.05);
        _press_key(slot_key);
        wait(stop, 0.05);
        // The click's extra info points at a zero word of the cast's own.
        const std::uint32_t extra = 0;
        const input::MouseClick click{.button = MouseButton::Right,
                                      .backend = MouseBackend::SendInput,
                                      .extra_info = reinterpret_cast<std::uintptr_t>(&extra),
                                      .settle = 100,
                                      .hold = 50,
                                      .after = 100,
                                      .park_at_centre = true};
        click(cx, cy);
        wait(stop, 1.0);
    } catch (const ActionStopped&) {
    }
}

void BotEngine::do_kilic_sil_loop(std::stop_token stop) {
    static constexpr input::MouseClick kDoubleClick{.button = MouseButton::Left,
                                                    .backend = MouseBackend::MouseEvent,
                                                    .clicks = 2,
                                                    .settle = 20,
                                                    .hold = {20, 30},
                                                    .gap = {50, 70},
                                                    .after = 100,
                                                    .park_at_centre = true,
                                                    .after_park = 350};
    try {
        if (link_->ticked(Box::torment_killic_chk) || link_->ticked(Box::hpdebuff_killic_chk)) wait(stop, 0.2);
        const threads::BusyFlag::Claim claim = _kilic_sil_running.try_claim();
        if (!claim) return;
        const platform::ScreenRect region = scan_region();
        while (link_->running() && !stop.stop_requested()) {
            const Haystack haystack(grab_bgr(region));
            const LocatedMatch m = match_template_loc(haystack, _kilic_template.get(), 0.55, region.x, region.y);
            if (!m.found) break;
            kDoubleClick(m.cx, m.cy);
        }
    } catch (const ActionStopped&) {
    } catch (const std::exception&) {
        // A failed step (a missing sword icon included) ends the run quietly.
    }
}

void BotEngine::lenli_hedef_track_loop(threads::BusyFlag::Claim claim, std::stop_token stop) {
    const threads::BusyFlag::Claim held_claim = std::move(claim);
    try {
        const platform::ScreenRect screen = platform::primary_screen_rect();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            try {
                if (const std::optional<cv::Point> at = target_click_point(grab_bgr(screen))) {
                    const std::uint32_t extra = 0;
                    const input::MouseClick click{.button = MouseButton::Left,
                                                  .backend = MouseBackend::SendInput,
                                                  .extra_info = reinterpret_cast<std::uintptr_t>(&extra),
                                                  .hold = 20};
                    click(at->x, at->y);
                }
            } catch (const std::exception&) {
                // A failed pass clicks nothing; the next one tries again.
            }
            wait(stop, 0.016);
        }
    } catch (const ActionStopped&) {
    }
}

}  // namespace engine
