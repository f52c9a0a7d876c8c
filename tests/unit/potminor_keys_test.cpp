// The potion panel's key tap, its names for key codes, the hold keys it
// accepts from a settings file, and one pass of the mana thread.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"
#include "potminor/mana_pass.hpp"
#include "potminor/potion_keys.hpp"
#include "support/event_timing.hpp"

using platform::FakeEvent;
using namespace potminor;
using namespace std::chrono_literals;

namespace {

std::vector<FakeEvent> key_events(const platform::FakeBackend& fake) {
    return fake.events_of(FakeEvent::Kind::SendInputKey);
}

}  // namespace

TEST(PotionKeyTap, TapsTheScanCodeHeldFiveMillisecondsWithExtraInfoZero) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    _press_key(" q ");
    _press_key("f1");
    const auto ev = key_events(fake);
    ASSERT_EQ(ev.size(), 4u);
    const unsigned scans[] = {16, 16, 59, 59};
    for (std::size_t i = 0; i < ev.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i].vk, 0u);
        EXPECT_EQ(ev[i].scan, scans[i]);
        EXPECT_EQ(ev[i].flags, i % 2 == 0 ? 8u : 10u);
        EXPECT_EQ(ev[i].extra, 0u);
        EXPECT_EQ(ev[i].record.ii.ki.time, 0u);
    }
    EXPECT_GE(testsupport::ms_between(ev[0].at, ev[1].at), 5);
    EXPECT_GE(testsupport::ms_between(ev[2].at, ev[3].at), 5);
    // No pause after a key up: the next key down follows at once.
    EXPECT_LT(testsupport::ms_between(ev[1].at, ev[2].at), 5 + testsupport::kSlackMs);
}

TEST(PotionKeyTap, NamesOutsideTheTableSendAndWaitNothing) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    const struct {
        const char* name;
        int scan;  // 0: nothing is sent
    } cases[] = {{"0", 11}, {"space", 57}, {"Enter", 28}, {"esc", 1}, {"m", 50},
                 {"", 0},   {"   ", 0},    {"F9", 0},     {"Tab", 0}, {"Shift", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_events();
        const auto t0 = testsupport::Clock::now();
        _press_key(c.name);
        const auto ev = key_events(fake);
        if (c.scan == 0) {
            EXPECT_TRUE(ev.empty());
            EXPECT_LT(testsupport::ms_since(t0), 4);
        } else {
            ASSERT_EQ(ev.size(), 2u);
            EXPECT_EQ(ev[0].scan, unsigned(c.scan));
        }
    }
}

TEST(PotionKeyNames, TableThenDigitsLettersNumPadThenHex) {
    const struct {
        int vk;
        const char* name;
    } cases[] = {
        {1, "LClick"}, {2, "RClick"}, {4, "MClick"},   {5, "Mouse4"},  {6, "Mouse5"}, {7, "VK_07"},
        {32, "Space"}, {116, "F5"},   {160, "LShift"}, {16, "Shift"},  {48, "0"},     {57, "9"},
        {65, "A"},     {90, "Z"},     {96, "Num0"},    {99, "Num3"},   {105, "Num9"}, {91, "VK_5B"},
        {27, "VK_1B"}, {3, "VK_03"},  {254, "VK_FE"},  {255, "VK_FF"}, {222, "'"},
    };
    for (const auto& c : cases) EXPECT_EQ(_vk_to_name(c.vk), c.name) << c.vk;
}

TEST(PotionHoldKey, FromASettingsFileOnlyDigitRunsWithinOneTo254) {
    const struct {
        const char* text;
        int vk;
    } cases[] = {
        {"65", 65},
        {"065", 65},
        {"1", 1},
        {"254", 254},
        {"000000000000002", 2},
        {"0", 0},
        {"255", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"-65", 0},
        {"+65", 0},
        {"0x41", 0},
        {"65.0", 0},
        {" 65", 0},
        {"６５", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mana_vk_from_setting(QString::fromUtf8(c.text)), c.vk) << c.text;
}

namespace {

struct PassCase {
    const char* name;
    bool ready;
    int hold_vk;
    int hp;
    std::chrono::milliseconds age;  // of the cache
    bool held;
    const char* minor;
    ManaPass want;
};

}  // namespace

TEST(ManaPassPlan, WaitsRestsOrTapsThePotionThenTheMinorKey) {
    const PassCase cases[] = {
        {"HP 96, hold key up: MP then minor", true, 2, 96, 0ms, false, "9", {{"8", "9"}, MANA_PASS_MS}},
        {"HP 96, hold key down: HP then minor", true, 2, 96, 0ms, true, "9", {{"7", "9"}, MANA_PASS_MS}},
        {"HP 0", true, 65, 0, 0ms, false, "9", {{"8", "9"}, MANA_PASS_MS}},
        {"HP 97 is full", true, 2, 97, 0ms, true, "9", {{}, MANA_PASS_MS}},
        {"HP 100 is full", true, 2, 100, 0ms, false, "9", {{}, MANA_PASS_MS}},
        {"no HP reading", true, 2, -1, 0ms, false, "9", {{}, MANA_PASS_MS}},
        {"no minor key", true, 2, 50, 0ms, true, "", {{"7"}, MANA_PASS_MS}},
        {"not ready (bot stopped, no bars or no main window)", false, 2, 50, 0ms, true, "9", {{}, MANA_WAIT_MS}},
        {"no hold key", true, 0, 50, 0ms, true, "9", {{}, MANA_WAIT_MS}},
        {"cache just within its age", true, 2, 50, 500ms, false, "9", {{"8", "9"}, MANA_PASS_MS}},
        {"stale cache", true, 2, 50, 501ms, false, "9", {{}, MANA_WAIT_MS}},
    };
    const auto now = std::chrono::steady_clock::now();
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManaView view;
        view.ready = c.ready;
        view.hold_vk = c.hold_vk;
        view.cache = {"7", "8", c.minor, c.hp, now - c.age};
        view.now = now;
        std::vector<int> asked;
        const ManaPass pass = plan_mana_pass(view, [&](int vk) {
            asked.push_back(vk);
            return c.held;
        });
        EXPECT_EQ(pass.keys, c.want.keys);
        EXPECT_EQ(pass.pause_ms, c.want.pause_ms);
        // The hold key is asked about only by a pass that taps.
        EXPECT_EQ(asked, pass.keys.empty() ? std::vector<int>{} : std::vector<int>{c.hold_vk});
    }
}

TEST(ManaPassPlan, ACacheNeverRefreshedIsStale) {
    ManaView view;
    view.ready = true;
    view.hold_vk = 2;
    view.cache = {"7", "8", "9", 10, {}};
    view.now = std::chrono::steady_clock::now();
    EXPECT_TRUE(plan_mana_pass(view, [](int) { return true; }).keys.empty());
}
