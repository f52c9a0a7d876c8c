// The engage monitor, the R sender and the auto-Z and support-minor loops.

#include <gtest/gtest.h>

#include <thread>

#include "atak_panel/engage_monitor.hpp"
#include "atak_panel/r_sender.hpp"
#include "atak_panel/support_loops.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_attack_link.hpp"
#include "support/scripted_keys.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;
using std::chrono::milliseconds;

namespace {

constexpr int F_KEY = 70;
constexpr int F3_KEY = 114;

struct Fixture : ::testing::Test {
    void SetUp() override { input::bind_precise_sleep(); }
    std::vector<FakeEvent> downs() const {
        std::vector<FakeEvent> out;
        for (const FakeEvent& e : fake.events_of(FakeEvent::Kind::SendInputKey))
            if (e.flags == 8) out.push_back(e);
        return out;
    }
    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeAttackLink link;
    AttackShared shared;
};

// ---- engage monitor ----------------------------------------------------------

struct EngageTest : Fixture {
    EngageMonitor monitor{shared, link};
    EngageMonitor::Clock::time_point t0 = EngageMonitor::Clock::now();
    void poll_at(int ms, bool f_down) {
        fake.set_key_down(F_KEY, f_down);
        monitor.poll(t0 + milliseconds(ms));
    }
};

TEST_F(EngageTest, HoldModeKeepsTheAttackEngagedFor150MsAfterTheKeyWasLastDown) {
    link.tick(Switch::chk_basili_tut);
    poll_at(0, false);
    EXPECT_FALSE(shared.r_held);  // key up at start: off from the first poll
    poll_at(10, true);
    EXPECT_TRUE(shared.r_held);
    poll_at(100, false);
    EXPECT_TRUE(shared.r_held);
    poll_at(160, false);  // exactly 150 ms: not more than the grace
    EXPECT_TRUE(shared.r_held);
    poll_at(200, true);  // pressed again within the grace: no gap
    EXPECT_TRUE(shared.r_held);
    poll_at(351, false);
    EXPECT_FALSE(shared.r_held);
}

TEST_F(EngageTest, ToggleModeFlipsOnEveryPressWhateverTheBotDoes) {
    poll_at(0, true);
    EXPECT_TRUE(shared.r_held);
    EXPECT_TRUE(shared._toggle_state);
    for (int ms = 1; ms < 3000; ms += 100) poll_at(ms, true);  // held: one flip only
    EXPECT_TRUE(shared.r_held);
    poll_at(3000, false);
    poll_at(3001, true);
    EXPECT_FALSE(shared.r_held);
    EXPECT_FALSE(shared._toggle_state);
}

TEST_F(EngageTest, SwitchingFromHoldToToggleKeepsTheFlagUntilThePressCopiesTheToggleState) {
    link.tick(Switch::chk_basili_tut);
    poll_at(0, true);
    EXPECT_TRUE(shared.r_held);
    link.tick(Switch::chk_basili_tut, false);
    poll_at(10, false);
    poll_at(500, false);
    EXPECT_TRUE(shared.r_held);
    poll_at(510, true);  // _toggle_state was false: flips to true, stays engaged
    EXPECT_TRUE(shared.r_held);
    poll_at(520, false);
    poll_at(530, true);
    EXPECT_FALSE(shared.r_held);
}

TEST_F(EngageTest, F3PressCountsOnlyAfterAReleaseSinceTrackingWasArmed) {
    link.tick(Switch::chk_f3_patla);
    shared.f3_patla_vk = F3_KEY;
    fake.set_key_down(F3_KEY, true);  // held when tracking starts
    poll_at(0, false);
    poll_at(1, false);
    EXPECT_FALSE(shared._f3_patla_active);
    fake.set_key_down(F3_KEY, false);
    poll_at(2, false);
    fake.set_key_down(F3_KEY, true);
    poll_at(3, false);
    EXPECT_TRUE(shared._f3_patla_active);

    // A new key code arms again: held, it needs a release first.
    shared._f3_patla_active = false;
    shared.f3_patla_vk = 115;
    fake.set_key_down(115, true);
    poll_at(4, false);
    EXPECT_FALSE(shared._f3_patla_active);
    fake.set_key_down(115, false);
    poll_at(5, false);
    fake.set_key_down(115, true);
    poll_at(6, false);
    EXPECT_TRUE(shared._f3_patla_active);
}

TEST_F(EngageTest, F3BoxUntickedOrNoKeyMakesNoRequestAndLeavesTheFlag) {
    shared.f3_patla_vk = F3_KEY;
    for (int i = 0; i < 6; ++i) {
        fake.set_key_down(F3_KEY, i % 2 == 1);
        poll_at(i, false);
    }
    EXPECT_FALSE(shared._f3_patla_active);
    shared._f3_patla_active = true;
    poll_at(10, false);
    EXPECT_TRUE(shared._f3_patla_active);  // the monitor never clears it

    link.tick(Switch::chk_f3_patla);
    shared.f3_patla_vk = 0;
    shared._f3_patla_active = false;
    for (int i = 0; i < 6; ++i) poll_at(20 + i, false);
    EXPECT_FALSE(shared._f3_patla_active);
}

TEST_F(EngageTest, MonitorThreadFollowsTheKeyAndEndsOnStop) {
    link.tick(Switch::chk_basili_tut);
    fake.set_key_down(F_KEY, true);
    std::jthread loop([&](std::stop_token st) { monitor.run(st); });
    ASSERT_TRUE(wait_until([&] { return shared.r_held.load(); }, milliseconds(500)));
    fake.set_key_down(F_KEY, false);
    const auto released = Clock::now();
    ASSERT_TRUE(wait_until([&] { return !shared.r_held.load(); }, milliseconds(1000)));
    // Still engaged well after the release: the grace counts from the last
    // poll that saw the key down, which a loaded machine may have run a few
    // milliseconds before it (the exact 150 ms is the hold-mode test's).
    EXPECT_GE(ms_since(released), 100.0);
    const auto t = Clock::now();
    loop.request_stop();
    loop.join();
    EXPECT_LT(ms_since(t), 50.0 + kSlackMs);
}

// ---- R sender ----------------------------------------------------------------

struct RSenderTest : Fixture {
    void SetUp() override {
        Fixture::SetUp();
        shared.r_held = true;
        link.run = true;
        link.tick(Switch::chk_active);
        link.set_number(Field::edit_r_speed, 1);
    }
    RSender sender{shared, link};
};

TEST_F(RSenderTest, EachGateAloneSilencesR) {
    struct Case {
        const char* what;
        std::function<void(RSenderTest&)> fail, undo;
    };
    const std::vector<Case> cases{
        {"not engaged", [](RSenderTest& t) { t.shared.r_held = false; },
         [](RSenderTest& t) { t.shared.r_held = true; }},
        {"bot stopped", [](RSenderTest& t) { t.link.run = false; }, [](RSenderTest& t) { t.link.run = true; }},
        {"switch unticked", [](RSenderTest& t) { t.link.tick(Switch::chk_active, false); },
         [](RSenderTest& t) { t.link.tick(Switch::chk_active); }},
        {"Tokat mode", [](RSenderTest& t) { t.link.tick(Switch::chk_tokat_combo); },
         [](RSenderTest& t) { t.link.tick(Switch::chk_tokat_combo, false); }},
        {"paused", [](RSenderTest& t) { t.shared._atk_paused = true; },
         [](RSenderTest& t) { t.shared._atk_paused = false; }},
    };
    std::this_thread::sleep_for(milliseconds(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clear_events();
        c.fail(*this);
        sender.pass();
        EXPECT_TRUE(downs().empty());
        c.undo(*this);
        sender.pass();  // after a spell without taps: at once
        ASSERT_EQ(downs().size(), 1u);
        EXPECT_EQ(downs()[0].scan, 19u);
        std::this_thread::sleep_for(milliseconds(2));
    }
}

TEST_F(RSenderTest, IntervalCountsFromTheEndOfTheTap) {
    link.set_number(Field::edit_r_speed, 25);
    std::jthread loop([&](std::stop_token st) { sender.run(st); });
    ASSERT_TRUE(wait_until([&] { return downs().size() >= 4; }, std::chrono::seconds(3)));
    loop.request_stop();
    loop.join();
    const auto keys = fake.events_of(FakeEvent::Kind::SendInputKey);
    for (std::size_t i = 2; i + 1 < keys.size(); i += 2) {
        EXPECT_GE(ms_between(keys[i - 1].at, keys[i].at), 24.9) << "from key-up " << i - 1;
        EXPECT_LT(ms_between(keys[i - 1].at, keys[i].at), 25 + kSlackMs);
    }
}

TEST_F(RSenderTest, AFieldThatIsNotANumberActsAs1Ms) {
    link.set_number(Field::edit_r_speed, std::nullopt);
    std::this_thread::sleep_for(milliseconds(2));
    sender.pass();
    ASSERT_EQ(downs().size(), 1u);
    // Passes as fast as they come: the next tap waits 1 ms from the end of
    // the last, however late this thread gets to run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (downs().size() < 2 && std::chrono::steady_clock::now() < until) sender.pass();
    const auto keys = fake.events_of(FakeEvent::Kind::SendInputKey);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_GE(ms_between(keys[1].at, keys[2].at), 0.95) << "from the first key-up";
    EXPECT_LT(ms_between(keys[1].at, keys[2].at), 1 + kSlackMs);
}

// ---- auto-Z and support minor --------------------------------------------------

TEST_F(Fixture, AutoZTapsZOnlyWhileTheBotRunsAndTheBoxIsTicked) {
    EXPECT_EQ(oto_z_pass(link), OTO_Z_IDLE);
    link.tick(Switch::chk_oto_z);
    EXPECT_EQ(oto_z_pass(link), OTO_Z_IDLE);  // bot stopped
    link.run = true;
    link.tick(Switch::chk_oto_z, false);
    EXPECT_EQ(oto_z_pass(link), OTO_Z_IDLE);
    EXPECT_TRUE(downs().empty());
    // Engaged or not, paused or not: only the run flag and the box count.
    shared._atk_paused = true;
    link.tick(Switch::chk_oto_z);
    EXPECT_EQ(oto_z_pass(link), OTO_Z_PAUSE);
    ASSERT_EQ(downs().size(), 1u);
    EXPECT_EQ(downs()[0].scan, 44u);
}

TEST_F(Fixture, AutoZLoopTapsEvery50MsAndStartsWithin10MsOfTheBot) {
    link.tick(Switch::chk_oto_z);
    std::jthread loop([&](std::stop_token st) { oto_z_loop(link, st); });
    std::this_thread::sleep_for(milliseconds(40));
    EXPECT_TRUE(downs().empty());
    const auto started = Clock::now();
    link.run = true;
    ASSERT_TRUE(wait_until([&] { return downs().size() >= 3; }, std::chrono::seconds(2)));
    loop.request_stop();
    loop.join();
    const auto d = downs();
    EXPECT_LT(ms_between(started, d[0].at), 10 + kSlackMs);
    EXPECT_GE(ms_between(d[0].at, d[1].at), 59.0);  // the 10 ms tap, then 50 ms
}

TEST_F(Fixture, SupportMinorTapsMpThenMinorWhileItsKeyIsHeld) {
    constexpr int KEY = 5;  // Mouse4
    link.set_key_text(MainKey::mp_key, "8");
    link.set_key_text(MainKey::minor_key, "9");
    ScriptedKeys keys(fake, [&](int, int, int) { return true; });
    // No key captured: no key state read, nothing tapped.
    link.run = true;
    link.tick(Switch::chk_destek_minor);
    destek_minor_pass(shared, link);
    EXPECT_TRUE(keys.queries().empty());
    EXPECT_TRUE(downs().empty());

    shared.destek_vk_panel = KEY;
    link.run = false;
    destek_minor_pass(shared, link);
    link.run = true;
    link.tick(Switch::chk_destek_minor, false);
    destek_minor_pass(shared, link);
    EXPECT_TRUE(downs().empty());
    EXPECT_TRUE(keys.queries().empty());

    link.tick(Switch::chk_destek_minor);
    destek_minor_pass(shared, link);
    const auto taps = fake.events_of(FakeEvent::Kind::SendInputKey);
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_EQ(taps[0].scan, 9u);
    EXPECT_EQ(taps[2].scan, 10u);
    EXPECT_GE(ms_between(taps[0].at, taps[1].at), 4.5);
    EXPECT_LT(ms_between(taps[0].at, taps[1].at), 5 + kSlackMs);
}

TEST_F(Fixture, SupportMinorStillTapsTheMinorKeyWhenTheMpKeyIsNotAKey) {
    link.run = true;
    link.tick(Switch::chk_destek_minor);
    shared.destek_vk_panel = 5;
    fake.set_key_down(5, true);
    link.set_key_text(MainKey::mp_key, "");
    link.set_key_text(MainKey::minor_key, "9");
    destek_minor_pass(shared, link);
    ASSERT_EQ(downs().size(), 1u);
    EXPECT_EQ(downs()[0].scan, 10u);
}

}  // namespace
