#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "input/key_tap.hpp"
#include "input/startup.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"

using namespace input;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using namespace testsupport;

namespace {

class TimingTest : public ::testing::Test {
protected:
    void TearDown() override {
        DPI_SCALE = 1.0;
        fake.set_interception(platform::FakeBackend::InterceptionMode::Missing);
        probe_interception();
    }
    platform::FakeBackend& fake = platform::use_fake_backend();
};

}  // namespace

TEST_F(TimingTest, PreciseSleepPassesRelativeIntervalsIn100ns) {
    fake.set_sleeps(false);
    ASSERT_TRUE(bind_precise_sleep());
    EXPECT_TRUE(precise_sleep_is_native());
    const std::pair<double, std::int64_t> cases[] = {
        {10, -100000}, {5, -50000}, {8, -80000}, {1.23456, -12345}, {0.25, -2500}, {0, 0}, {1000, -10000000},
    };
    for (const auto& [ms, interval] : cases) {
        fake.clear_events();
        _precise_sleep_ms(ms);
        const auto ev = fake.events_of(Kind::NtDelayExecution);
        ASSERT_EQ(ev.size(), 1u) << ms;
        EXPECT_EQ(ev[0].interval, interval) << ms;
    }
    fake.clear_events();
    _precise_sleep_ms(-3);  // a negative sleep is no sleep
    EXPECT_TRUE(fake.events().empty());
}

TEST_F(TimingTest, NativeSleepReallyWaits) {
    ASSERT_TRUE(bind_precise_sleep());
    const auto t0 = Clock::now();
    _precise_sleep_ms(10);
    const double took = ms_since(t0);
    EXPECT_GE(took, 10.0);
    EXPECT_LT(took, 10.0 + kSlackMs);
}

TEST_F(TimingTest, WithoutNtdllTheOrdinarySleepServes) {
    fake.set_ntdll_available(false);
    EXPECT_FALSE(bind_precise_sleep());
    EXPECT_FALSE(precise_sleep_is_native());
    const auto t0 = Clock::now();
    _precise_sleep_ms(10);
    const double took = ms_since(t0);
    EXPECT_TRUE(fake.events().empty());
    EXPECT_GE(took, 10.0);
    EXPECT_LT(took, 10.0 + kSlackMs);
    const auto t1 = Clock::now();
    _precise_sleep_ms(-50);
    EXPECT_LT(ms_since(t1), 5.0);
}

TEST_F(TimingTest, DpiScaleIsLogicalPixelsOver96) {
    const std::pair<int, double> cases[] = {{96, 1.0}, {120, 1.25}, {144, 1.5}, {192, 2.0}, {72, 0.75}};
    for (const auto& [dpi, scale] : cases) {
        fake.set_dpi(dpi);
        EXPECT_DOUBLE_EQ(_get_dpi_scale(), scale) << dpi;
    }
    fake.set_gdi_available(false);
    EXPECT_DOUBLE_EQ(_get_dpi_scale(), 1.0);
}

TEST_F(TimingTest, QtToPhysScalesAndTruncates) {
    struct Case {
        double scale, x, y, w, h;
        PhysCoords want;
    };
    const Case cases[] = {
        {1.25, 100, 200, 0, 0, {125, 250}},
        {1.25, 100, 200, 36, 36, {125, 250, true, 45, 45}},
        {1.25, 10, 10, 36, 0, {12, 12}},  // one size of 0: a position only
        {1.25, 10, 10, 0, 36, {12, 12}},
        {1.25, -101, 7, 0, 0, {-126, 8}},  // toward zero, not down
        {1.5, 33, 47, 36, 36, {49, 70, true, 54, 54}},
        {0.75, 0, 0, 1, 1, {0, 0, true, 1, 1}},  // sizes held at 1
        {0.75, 5, 5, -1, 1, {3, 3, true, 1, 1}},
        {1.0, 1919, 1079, 196, 16, {1919, 1079, true, 196, 16}},
        {1.0, 12.9, -12.9, 0, 0, {12, -12}},
    };
    for (const Case& c : cases) {
        DPI_SCALE = c.scale;
        EXPECT_EQ(_qt_to_phys(c.x, c.y, c.w, c.h), c.want) << c.scale << " " << c.x << "," << c.y;
    }
}

TEST_F(TimingTest, StartupSetsAwarenessScaleSleepAndProbe) {
    fake.set_dpi(120);
    fake.set_sleeps(false);
    fake.set_interception(platform::FakeBackend::InterceptionMode::Works);
    init_startup();
    EXPECT_EQ(fake.dpi_awareness(), 2);
    EXPECT_FALSE(fake.dpi_aware_legacy());
    EXPECT_DOUBLE_EQ(DPI_SCALE.load(), 1.25);
    EXPECT_TRUE(precise_sleep_is_native());
    EXPECT_TRUE(HAS_INTERCEPTION);
    const auto ev = fake.events();
    ASSERT_EQ(ev.size(), 2u);  // the probe types one "a"
    EXPECT_EQ(ev[0].key_name, "a");
    EXPECT_EQ(ev[1].key_name, "a");
}

TEST_F(TimingTest, StartupFallbacks) {
    // shcore missing: the legacy call; no gdi: scale 1.0; no ntdll: the
    // ordinary sleep; no driver: no tap
    fake.set_shcore_available(false);
    fake.set_gdi_available(false);
    fake.set_ntdll_available(false);
    DPI_SCALE = 3.0;
    init_startup();
    EXPECT_TRUE(fake.dpi_aware_legacy());
    EXPECT_DOUBLE_EQ(DPI_SCALE.load(), 1.0);
    EXPECT_FALSE(precise_sleep_is_native());
    EXPECT_FALSE(HAS_INTERCEPTION);
    EXPECT_TRUE(fake.events().empty());
}

TEST_F(TimingTest, StartupIgnoresARefusedAwarenessAndAFailedProbe) {
    fake.SetProcessDpiAwareness(1);  // already set: the next call is refused
    fake.set_interception(platform::FakeBackend::InterceptionMode::Throws);
    init_startup();
    EXPECT_EQ(fake.dpi_awareness(), 1);
    EXPECT_FALSE(fake.dpi_aware_legacy());
    EXPECT_FALSE(HAS_INTERCEPTION);
}
