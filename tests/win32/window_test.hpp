#pragma once
// The fixture of the tests that send input to the shared test window through
// the win32 backend: the backend is installed once, and every test starts
// with the window in front, nothing received and the cursor unclipped.

#include <gtest/gtest.h>

#include "platform/platform.hpp"

#include "test_window.hpp"

namespace wintest {

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::set_backend(platform::make_backend("win32")); }
    void SetUp() override {
        ClipCursor(nullptr);
        window.reset();
    }
    void TearDown() override { ClipCursor(nullptr); }

    static POINT cursor() {
        POINT p{};
        GetCursorPos(&p);
        return p;
    }
    // A point of the window, (dx, dy) from its top left corner.
    POINT inside(int dx, int dy) const { return {window.rect().left + dx, window.rect().top + dy}; }

    TestWindow& window = test_window();
};

}  // namespace wintest
