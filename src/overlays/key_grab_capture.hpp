#pragma once
// The keyboard-grab form of hotkey capture, for the panels whose key buttons
// take the next key press that reaches them: a click puts one target into
// waiting and grabs the keyboard for the window; the window hands its key
// presses here, and the first waiting target in priority order takes the key
// (or the Esc) and the grab ends. Mouse buttons cannot be captured this way.
//
// The stored code is a Windows virtual-key code on every backend (the
// pollers ask GetAsyncKeyState for it); each window passes how it names keys
// and what Esc does to the code. Everything here runs on the GUI thread; the
// codes are atomics (0 = none) because monitor threads read them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include <QString>

#include "input/key_capture.hpp"

class QEvent;
class QKeyEvent;
class QWidget;

namespace overlays {

// The Windows virtual-key code of the physical key of a key event, whatever
// the windowing system: the native code on Windows, the keysym (or keycode)
// mapped on X11, the toolkit's key code mapped where the event carries no
// native key (the offscreen platform). 0 for a key we cannot name.
int key_event_vk(const QKeyEvent& event);

// The key's typed text without white space around it, upper-cased by the
// Unicode default mapping (no locale: "i" becomes "I").
QString typed_key_text(const QKeyEvent& event);

struct GrabTarget {
    std::atomic<int>* code = nullptr;
    // The button shows it waits (true) or is at rest again (false).
    std::function<void(bool waiting)> show_waiting;
    // A key was filed under `name`; runs after the code was stored.
    std::function<void(const QString& name)> taken;
    // Esc ended the wait (after the Esc rule was applied to the code).
    std::function<void()> cancelled;
    // Optional: runs just before the code is stored.
    std::function<void()> before_store;
};

class KeyGrabCapture {
public:
    using KeyNamer = std::function<QString(int vk, const QKeyEvent& event)>;

    // Targets in priority order. `window` grabs the keyboard while a target waits.
    KeyGrabCapture(QWidget* window, std::vector<GrabTarget> targets, input::EscRule esc_rule, KeyNamer namer);

    // Puts the target into waiting and grabs the keyboard. Again while it
    // waits: the same state.
    void start(std::size_t target);
    bool waiting(std::size_t target) const { return waiting_.at(target); }
    // Serves the first waiting target; false when none waits (the window then
    // hands the event to its base handler).
    bool key_press(QKeyEvent* event);
    // For the window's event(): while a target waits, every key press is
    // the capture's, Tab and Backtab too (which the toolkit would otherwise
    // spend on moving the focus). True when the event was taken.
    bool event(QEvent* event);

private:
    QWidget* window_;
    std::vector<GrabTarget> targets_;
    std::vector<bool> waiting_;
    input::EscRule esc_rule_;
    KeyNamer namer_;
};

}  // namespace overlays
