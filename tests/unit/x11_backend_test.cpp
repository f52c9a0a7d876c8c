// The x11 backend's parts that need no X server: its keymap and its refusal
// to start without a display.

#include <gtest/gtest.h>

#if defined(__linux__)

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/x11/x11_backend.hpp"
#include "platform/keymap.hpp"
#include "platform/x11/x11_keymap.hpp"

using namespace platform;

namespace {

// Restores an environment variable when the test ends.
class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    void set(const char* value) { setenv(name_, value, 1); }
    void unset() { unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(X11Keymap, VirtualKeysGiveTheEvdevKeycodes) {
    struct Case {
        unsigned vk;
        X11Keycodes codes;
    };
    const Case cases[] = {
        {'A', {38, 0}},
        {'Q', {24, 0}},
        {'Z', {52, 0}},
        {'0', {19, 0}},
        {'1', {10, 0}},
        {'9', {18, 0}},
        {0x70, {67, 0}},
        {0x79, {76, 0}},
        {0x7A, {95, 0}},
        {0x7B, {96, 0}},
        {VK_DELETE, {119, 0}},
        {0x2D, {118, 0}},
        {0x24, {110, 0}},
        {0x23, {115, 0}},
        {0x21, {112, 0}},
        {0x22, {117, 0}},
        {0x26, {111, 0}},
        {0x28, {116, 0}},
        {0x25, {113, 0}},
        {0x27, {114, 0}},
        {VK_SPACE, {65, 0}},
        {VK_ESCAPE, {9, 0}},
        {VK_RETURN, {36, 0}},
        {VK_TAB, {23, 0}},
        {VK_BACK, {22, 0}},
        {VK_SHIFT, {50, 62}},
        {VK_CONTROL, {37, 105}},
        {VK_MENU, {64, 108}},
        {0xA0, {50, 0}},
        {0xA1, {62, 0}},
        {0xA2, {37, 0}},
        {0xA3, {105, 0}},
        {0xA4, {64, 0}},
        {0xA5, {108, 0}},
        {0x5B, {133, 0}},
        {0x5C, {134, 0}},
        {0x5D, {135, 0}},
        {0x6F, {106, 0}},
        {0x2C, {107, 0}},
        {0x13, {127, 0}},
        {0x90, {77, 0}},
        {0x60, {90, 0}},
        {0x6E, {91, 0}},
        // mouse buttons and unassigned codes are no keys
        {VK_LBUTTON, {0, 0}},
        {VK_RBUTTON, {0, 0}},
        {VK_MBUTTON, {0, 0}},
        {VK_XBUTTON1, {0, 0}},
        {VK_XBUTTON2, {0, 0}},
        {0x07, {0, 0}},
        {0xFF, {0, 0}},
        {0x1234, {0, 0}},
    };
    for (const Case& c : cases) {
        const X11Keycodes got = x11_keycodes_for_vk(c.vk);
        EXPECT_EQ(got[0], c.codes[0]) << "vk 0x" << std::hex << c.vk;
        EXPECT_EQ(got[1], c.codes[1]) << "vk 0x" << std::hex << c.vk;
    }
}

TEST(X11Keymap, ScanCodesArePlusEightUnlessExtended) {
    EXPECT_EQ(x11_keycode_for_scan(0x1E, false), 38u);  // A
    EXPECT_EQ(x11_keycode_for_scan(0x53, false), 91u);  // keypad Delete
    EXPECT_EQ(x11_keycode_for_scan(0x53, true), 119u);  // Delete
    EXPECT_EQ(x11_keycode_for_scan(0x1D, true), 105u);  // right Ctrl
    EXPECT_EQ(x11_keycode_for_scan(0x1C, true), 104u);  // keypad Enter
    EXPECT_EQ(x11_keycode_for_scan(0x1E, true), 38u);   // no E0 form: the plain key
    EXPECT_EQ(x11_keycode_for_scan(0, false), 0u);
    EXPECT_EQ(x11_keycode_for_scan(0x80, false), 0u);  // a break code is no key
}

TEST(X11Backend, WithoutADisplayStartingFailsWithAClearError) {
    EnvVar display("DISPLAY");
    for (const char* value : {":4242", ""}) {
        SCOPED_TRACE(value);
        if (*value)
            display.set(value);
        else
            display.unset();
        try {
            make_x11_backend();
            ADD_FAILURE() << "an x11 backend started without a display";
        } catch (const BackendError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot open X display"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + value + "\""), std::string::npos) << e.what();
        }
    }
}

}  // namespace

#endif
