// A program of its own, which the test prefix runs with shcore and winmm
// disabled (fallbacks.reg): the calls that bind them at run time answer "not here",
// and the start-up goes through with SetProcessDPIAware and the 96 dpi scale.

#include <gtest/gtest.h>

#include "input/startup.hpp"
#include "input/timing.hpp"
#include "platform/platform.hpp"

#include "test_window.hpp"

namespace {

TEST(FallbacksOnWindows, WithoutShcoreAndWinmmTheStartUpFallsBack) {
    ASSERT_EQ(LoadLibraryW(L"shcore.dll"), nullptr) << "run with shcore and winmm disabled";
    ASSERT_EQ(LoadLibraryW(L"winmm.dll"), nullptr) << "run with shcore and winmm disabled";
    platform::set_backend(platform::make_backend("win32"));

    EXPECT_FALSE(platform::SetProcessDpiAwareness(2).has_value());
    EXPECT_FALSE(platform::timeBeginPeriod(1).has_value());
    EXPECT_TRUE(platform::SetProcessDPIAware());

    // (Wine makes every process DPI-aware from its start, so which call made
    // it so cannot be seen here.)
    input::DPI_SCALE.store(0.5);
    input::init_startup();
    EXPECT_DOUBLE_EQ(input::DPI_SCALE.load(), 1.0);
    EXPECT_TRUE(input::precise_sleep_is_native());  // ntdll is always there
}

}  // namespace
