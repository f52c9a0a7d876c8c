#pragma once
// How a window learns a hotkey: while one of its capture targets waits, it
// polls the asynchronous state of virtual keys 1..255 (without the left and
// middle mouse buttons) every 10 ms and files the first key newly down into
// the first waiting target. The main window, the attack panel and the melee
// panel each own one KeyCapture with their own targets and Esc rule.
//
// Everything here runs on the GUI thread. The codes are atomics (0 = none)
// because worker threads read them.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

class QTimer;

namespace input {

// One capture target of a window.
struct CaptureSlot {
    std::function<bool()> capturing;               // the target's capture is pending
    std::function<void()> stop_capturing;          // clears that flag
    std::atomic<int>* code = nullptr;              // the attribute holding the virtual-key code
    std::function<void(const QString&)> set_text;  // the button's caption
    std::function<void(int vk)> after_filing;      // optional: runs after a key or Esc was filed
};

// What Esc does to the stored code (the button shows "Tuş Seç" either way).
enum class EscRule { KeepCode, ClearCode };

class KeyCapture {
public:
    static constexpr int POLL_INTERVAL_MS = 10;
    static constexpr int VK_ESC = 27;

    // Targets in priority order: a key goes to the first one waiting.
    KeyCapture(std::vector<CaptureSlot> targets, EscRule esc_rule);
    ~KeyCapture();
    KeyCapture(const KeyCapture&) = delete;
    KeyCapture& operator=(const KeyCapture&) = delete;

    // Forgets the keys seen down and (re)starts the 10 ms poll; the timer is
    // made on first use. Called by a starter after it set its flag and text.
    void start();
    // One poll: stops when no target waits; else files the lowest code newly
    // down, if any. The timer calls it; tests may call it directly.
    void poll();
    // Ends the capture and files vk into the first waiting target.
    void handle(int vk);
    // Stops the poll timer if it exists.
    void stop();

    bool polling() const;

private:
    bool any_capturing() const;

    std::vector<CaptureSlot> slots_;
    EscRule esc_rule_;
    std::unique_ptr<QTimer> timer_;
    std::array<bool, 256> prev_{};
};

}  // namespace input
