// The x11 backend's key table against a real X server: keys and buttons that
// another client presses (XTest on a connection of its own) show in the table,
// a change the listener never hears heals at the resync pace, and without
// XInput 2 the backend asks the server as before.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/keymap.hpp"
#include "platform/x11/x11_backend.hpp"
#include "platform/x11/x11_key_table.hpp"
#include "platform/x11/x11_keymap.hpp"
#include "support/support.hpp"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::wait_until;
using Clock = std::chrono::steady_clock;

namespace {

// Another client of the server, pressing keys and buttons through XTest.
struct OtherClient {
    OtherClient() : display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display) XCloseDisplay(display);
    }
    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void button(unsigned button, bool down) {
        XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    Display* display;
};

unsigned keycode_of(int vk) { return x11_keycodes_for_vk(static_cast<unsigned>(vk))[0]; }

// Threads of this process with the name.
int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    return n;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Pressable {
    const char* what;
    std::function<void(OtherClient&, bool)> press;
    std::function<bool(const X11KeyTable&)> down;
};

const Pressable kPressables[] = {
    {"Q", [](OtherClient& c, bool d) { c.key(keycode_of('Q'), d); },
     [](const X11KeyTable& t) { return t.key_down(keycode_of('Q')); }},
    {"right Ctrl", [](OtherClient& c, bool d) { c.key(keycode_of(0xA3), d); },
     [](const X11KeyTable& t) { return t.key_down(keycode_of(0xA3)); }},
    {"left button", [](OtherClient& c, bool d) { c.button(1, d); },
     [](const X11KeyTable& t) { return t.button_down(1); }},
    {"right button", [](OtherClient& c, bool d) { c.button(3, d); },
     [](const X11KeyTable& t) { return t.button_down(3); }},
};

TEST(X11KeyTable, KeysAndButtonsOfAnotherClientShowUpAndGoAgain) {
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    // A slow resync, so that what shows within the bound came by the events.
    const auto table = X11KeyTable::start({.resync = 60s, .listen = true});
    ASSERT_NE(table, nullptr) << "the server has no XInput 2";
    EXPECT_EQ(threads_named("x11-keys"), 1);
    for (const Pressable& p : kPressables) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(p.down(*table));
        p.press(other, true);
        EXPECT_TRUE(wait_until([&] { return p.down(*table); }, 2000ms));
        p.press(other, false);
        EXPECT_TRUE(wait_until([&] { return !p.down(*table); }, 2000ms));
    }
}

TEST(X11KeyTable, AChangeTheListenerNeverHeardHealsAtTheResyncPace) {
    OtherClient other;
    const unsigned q = keycode_of('Q');
    // Held before the table starts: seeded at once.
    other.key(q, true);
    const auto table = X11KeyTable::start({.resync = 200ms, .listen = false});
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->key_down(q));
    for (const Pressable& p : kPressables) {
        SCOPED_TRACE(p.what);
        // Q starts held; the others start up, so their first step changes nothing.
        for (bool down : {false, true, false}) {
            p.press(other, down);
            const auto changed = Clock::now();
            EXPECT_TRUE(wait_until([&] { return p.down(*table) == down; }, 2000ms));
            EXPECT_LT(ms_since(changed), 200.0 + 500.0);  // one pace, and room for a loaded machine
        }
    }
}

TEST(X11KeyTable, TheBackendReadsTheTableOrWithoutXInput2AsksTheServer) {
    for (const bool without_xi2 : {false, true}) {
        SCOPED_TRACE(without_xi2 ? "without XInput 2" : "with the table");
        if (without_xi2)
            ::setenv("ORVANE_X11_NO_XI2", "1", 1);
        else
            ::unsetenv("ORVANE_X11_NO_XI2");
        const int listeners = threads_named("x11-keys");
        std::unique_ptr<Backend> backend = make_x11_backend();
        EXPECT_EQ(threads_named("x11-keys") - listeners, without_xi2 ? 0 : 1);

        // Our own key: seen at once, as Windows does.
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE, 0);
        EXPECT_NE(backend->GetAsyncKeyState('Q') & 0x8000, 0);
        EXPECT_EQ(backend->GetAsyncKeyState('Q') & 0x7FFF, 0);  // no other bit, as before
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 0);
        EXPECT_EQ(backend->GetAsyncKeyState('Q'), 0);

        // Another client's key and button.
        OtherClient other;
        const auto held = [&](int vk) { return (backend->GetAsyncKeyState(vk) & 0x8000) != 0; };
        other.key(keycode_of('W'), true);
        other.button(3, true);
        EXPECT_TRUE(wait_until([&] { return held('W') && held(VK_RBUTTON); }, 2000ms));
        EXPECT_FALSE(held(VK_LBUTTON));
        EXPECT_FALSE(held(VK_XBUTTON1));
        other.key(keycode_of('W'), false);
        other.button(3, false);
        EXPECT_TRUE(wait_until([&] { return !held('W') && !held(VK_RBUTTON); }, 2000ms));
        backend.reset();
        EXPECT_EQ(threads_named("x11-keys"), listeners);
    }
    ::unsetenv("ORVANE_X11_NO_XI2");
}

// The server's events of our own taps come a moment after we noted them:
// they must not undo a later note (a released key read as held, or a held key
// read as released, until the next event).
TEST(X11KeyTable, OurOwnTapsLateEventsNeverUndoALaterNote) {
    ::unsetenv("ORVANE_X11_NO_XI2");
    std::unique_ptr<Backend> backend = make_x11_backend();
    ASSERT_EQ(threads_named("x11-keys"), 1) << "the server has no XInput 2";
    int wrong = 0;
    const auto reads_for = [&](bool want, std::chrono::microseconds span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end)
            if (((backend->GetAsyncKeyState('Q') & 0x8000) != 0) != want) ++wrong;
    };
    for (int i = 0; i < 300; ++i) {
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE, 0);
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 0);
        reads_for(false, 300us);
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE, 0);
        reads_for(true, 300us);
        backend->keybd_event(0, 0x10, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 0);
    }
    EXPECT_EQ(wrong, 0) << "reads that disagreed with our last tap";
    // And the server's own state agrees once its events are in.
    EXPECT_TRUE(wait_until([&] { return backend->GetAsyncKeyState('Q') == 0; }, 2000ms));
}

}  // namespace
