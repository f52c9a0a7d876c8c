#pragma once
// The state of the X server's keys and mouse buttons, read without a round
// trip. One owned thread listens on a connection of its own to XInput2's raw
// key and button events of the root window (every client's input, whatever
// window has the focus) and keeps a table of what is down; it seeds the table
// and re-synchronises it from XQueryKeymap and the pointer's button mask at a
// slow, fixed pace, so that a lost event heals. Readers on any thread read the
// table's atomic bits.

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform {

class X11KeyTable {
public:
    struct Options {
        // The pace of the re-synchronisation from the server's own state.
        std::chrono::milliseconds resync{250};
        // false: no events are listened to and the re-synchronisation alone
        // keeps the table (tests).
        bool listen = true;
    };
    // Opens its own connection to the display of DISPLAY and starts the
    // thread; none when there is no display or it has no XInput 2.
    static std::unique_ptr<X11KeyTable> start(Options options);
    static std::unique_ptr<X11KeyTable> start() { return start(Options{}); }
    X11KeyTable(const X11KeyTable&) = delete;
    X11KeyTable& operator=(const X11KeyTable&) = delete;
    // Stops and joins the thread, then closes its connection.
    ~X11KeyTable();

    // Whether the key with this keycode (8..255) is down.
    bool key_down(unsigned keycode) const;
    // Whether the mouse button (1 left, 2 middle, 3 right, ... 31) is down.
    bool button_down(unsigned button) const;

    // Our own synthetic input, noted at once so that a read right after it
    // sees it. The server's event of it comes a moment later, maybe after a
    // later note of ours: it is matched to its note and changes nothing, and
    // until then the re-synchronisation keeps our last note of that key.
    void note_key(unsigned keycode, bool down);
    void note_button(unsigned button, bool down);

private:
    // A note of ours whose event the server has not sent yet.
    struct Pending {
        bool button;
        unsigned code;
        bool down;
        std::chrono::steady_clock::time_point at;
    };
    void note(bool button, unsigned code, bool down);
    // An event of the server's: ours (matched to its note) or another's.
    void heard(bool button, unsigned code, bool down);
    void apply(bool button, unsigned code, bool down);
    // Forgets notes whose event never came (the listener was not yet listening).
    void expire_pending_locked(std::chrono::steady_clock::time_point now);
    X11KeyTable(Display* display, int xi_opcode, Options options);
    void run(std::stop_token stop);
    // Reads every event Xlib has or the socket holds, without blocking.
    void drain();
    void resync();

    Display* display_;
    int xi_opcode_;
    Options options_;
    int wake_fd_ = -1;  // written on stop, so that the wait ends at once
    std::array<std::atomic<std::uint64_t>, 4> keys_{};
    std::atomic<std::uint32_t> buttons_{0};
    std::mutex pending_mutex_;  // also orders the table's writers
    std::deque<Pending> pending_;
    std::jthread thread_;
};

}  // namespace platform
