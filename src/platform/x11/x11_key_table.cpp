#include "platform/x11/x11_key_table.hpp"

#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/x11/x11_errors.hpp"

namespace platform {
namespace {

constexpr unsigned kMaxButton = 31;
// How long a note of ours waits for the server's event of it.
constexpr std::chrono::seconds kPendingLife{1};

void set_bit(std::atomic<std::uint64_t>& word, unsigned bit, bool on) {
    const std::uint64_t mask = std::uint64_t{1} << bit;
    if (on)
        word.fetch_or(mask);
    else
        word.fetch_and(~mask);
}

// The XInput opcode when the server speaks XInput 2.0 or later; none else.
bool query_xi2(Display* display, int& opcode) {
    int event, error;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2, minor = 2;
    const bool ok = XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    return take_x_error(display) == 0 && ok;
}

bool select_raw_events(Display* display) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease}) XISetMask(bits, type);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    return take_x_error(display) == 0;
}

}  // namespace

std::unique_ptr<X11KeyTable> X11KeyTable::start(Options options) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    watch_errors(display);
    int opcode = 0;
    if (!query_xi2(display, opcode) || (options.listen && !select_raw_events(display))) {
        unwatch_errors(display);
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11KeyTable>(new X11KeyTable(display, opcode, options));
}

X11KeyTable::X11KeyTable(Display* display, int xi_opcode, Options options)
    : display_(display), xi_opcode_(xi_opcode), options_(options), wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
    // Seeded before the first reader can ask.
    resync();
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    // Named here, before any caller looks: the platform layer sits below the
    // program's thread helpers.
    pthread_setname_np(thread_.native_handle(), "x11-keys");
}

X11KeyTable::~X11KeyTable() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
    unwatch_errors(display_);
    XCloseDisplay(display_);
}

bool X11KeyTable::key_down(unsigned keycode) const {
    if (keycode > 255) return false;
    return (keys_[keycode / 64].load(std::memory_order_relaxed) >> (keycode % 64)) & 1;
}

bool X11KeyTable::button_down(unsigned button) const {
    if (button == 0 || button > kMaxButton) return false;
    return (buttons_.load(std::memory_order_relaxed) >> button) & 1;
}

void X11KeyTable::note_key(unsigned keycode, bool down) { note(false, keycode, down); }

void X11KeyTable::note_button(unsigned button, bool down) { note(true, button, down); }

void X11KeyTable::apply(bool button, unsigned code, bool down) {
    if (!button) {
        if (code <= 255) set_bit(keys_[code / 64], code % 64, down);
        return;
    }
    if (code == 0 || code > kMaxButton) return;
    const std::uint32_t mask = std::uint32_t{1} << code;
    if (down)
        buttons_.fetch_or(mask);
    else
        buttons_.fetch_and(~mask);
}

void X11KeyTable::expire_pending_locked(std::chrono::steady_clock::time_point now) {
    while (!pending_.empty() && now - pending_.front().at > kPendingLife) pending_.pop_front();
}

void X11KeyTable::note(bool button, unsigned code, bool down) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(pending_mutex_);
    expire_pending_locked(now);
    pending_.push_back({button, code, down, now});
    apply(button, code, down);
}

void X11KeyTable::heard(bool button, unsigned code, bool down) {
    std::lock_guard lock(pending_mutex_);
    expire_pending_locked(std::chrono::steady_clock::now());
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->button != button || it->code != code) continue;
        // Ours: the table already holds it, or a later note of ours. Another
        // client's change in between is left to the re-synchronisation.
        if (it->down == down) pending_.erase(it);
        return;
    }
    apply(button, code, down);
}

void X11KeyTable::resync() {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);

    std::lock_guard lock(pending_mutex_);
    for (unsigned word = 0; word < keys_.size(); ++word) {
        std::uint64_t bits = 0;
        for (unsigned byte = 0; byte < 8; ++byte)
            bits |= std::uint64_t{static_cast<unsigned char>(keys[word * 8 + byte])} << (8 * byte);
        keys_[word].store(bits);
    }
    // The mask knows buttons 1 to 5; the others keep what their events said.
    std::uint32_t known = 0, down = 0;
    const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (unsigned b = 1; b <= 5; ++b) {
        known |= std::uint32_t{1} << b;
        if (mask & masks[b - 1]) down |= std::uint32_t{1} << b;
    }
    std::uint32_t old = buttons_.load();
    while (!buttons_.compare_exchange_weak(old, (old & ~known) | down)) {
    }
    // What the server has not yet taken of ours keeps our last note.
    expire_pending_locked(std::chrono::steady_clock::now());
    for (const Pending& p : pending_) apply(p.button, p.code, p.down);
}

void X11KeyTable::drain() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xi_opcode_ || !XGetEventData(display_, &cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        const auto detail = static_cast<unsigned>(raw->detail);
        switch (cookie.evtype) {
            case XI_RawKeyPress:
                heard(false, detail, true);
                break;
            case XI_RawKeyRelease:
                heard(false, detail, false);
                break;
            case XI_RawButtonPress:
                heard(true, detail, true);
                break;
            case XI_RawButtonRelease:
                heard(true, detail, false);
                break;
            default:
                break;
        }
        XFreeEventData(display_, &cookie);
    }
}

void X11KeyTable::run(std::stop_token stop) {
    std::stop_callback wake(stop, [this] {
        const std::uint64_t one = 1;
        if (wake_fd_ < 0) return;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    });
    using Clock = std::chrono::steady_clock;
    auto next_resync = Clock::now() + options_.resync;
    while (!stop.stop_requested()) {
        drain();
        const auto now = Clock::now();
        if (now >= next_resync) {
            resync();
            next_resync = now + options_.resync;
            continue;  // the replies may have brought events along
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_resync - now);
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        ::poll(fds, wake_fd_ >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    }
}

}  // namespace platform
