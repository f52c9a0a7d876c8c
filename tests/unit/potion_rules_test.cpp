#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "a/potion_rules.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keymap.hpp"

using a::MinorSnapshot;
using a::PotionSnapshot;

TEST(ParseWholeNumber, ReadsWhatIntOfTextAccepts) {
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"30", 30},
        {" 45 ", 45},
        {"\t-5\n", -5},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"30.5", std::nullopt},
        {"3 0", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // Arabic-Indic three
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(a::parse_whole_number(text), expected) << '"' << text << '"';
    EXPECT_EQ(a::mp_threshold("30.5"), 30);
    EXPECT_EQ(a::mp_threshold(" 45 "), 45);
}

TEST(PotionRule, PicksTheFirstRowThatHolds) {
    struct Case {
        const char* what;
        bool hp_box, mp_box;
        std::optional<int> hp, mp;
        const char* limit;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"MP below the limit goes before any HP need", true, true, 10, 29, "30", "8"},
        {"HP need goes before topping MP up", true, true, 50, 50, "30", "7"},
        {"HP full, MP below 80", true, true, 97, 79, "30", "8"},
        {"HP full, MP at 80", true, true, 97, 80, "30", ""},
        {"HP 96 taps the HP key", true, false, 96, 100, "30", "7"},
        {"MP equal to the limit is not below it", true, true, 50, 30, "30", "7"},
        {"limit 0 never holds", true, true, 50, 0, "0", "7"},
        {"negative limit never holds", true, true, 50, 0, "-5", "7"},
        {"limit with blanks", true, true, 50, 44, " 45 ", "8"},
        {"limit of letters falls back to 30", true, true, 50, 31, "abc", "7"},
        {"limit with a decimal point falls back to 30", true, true, 50, 29, "30.5", "8"},
        {"empty limit falls back to 30", true, true, 50, 29, "", "8"},
        {"boxes unticked", false, false, 10, 10, "30", ""},
    };
    for (const Case& c : cases) {
        PotionSnapshot s;
        s.hp_pot_checked = c.hp_box;
        s.mp_pot_checked = c.mp_box;
        s.hp = c.hp;
        s.mp = c.mp;
        s.mp_limit = c.limit;
        s.hp_key = "7";
        s.mp_key = "8";
        EXPECT_EQ(a::choose_potion_key(s), c.expected) << c.what;
    }
}

// A reading that was not made is not an empty bar, and only its own rows are
// passed over: every mix of read and failed bars, both boxes ticked, limit 30.
TEST(PotionRule, AFailedBarPassesOverOnlyItsOwnRows) {
    const std::optional<int> failed;
    struct Case {
        std::optional<int> hp, mp;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {10, 20, "8"}, {10, 50, "7"},     {10, 90, "7"},     {10, failed, "7"}, {100, 20, "8"},   {100, 50, "8"},
        {100, 90, ""}, {100, failed, ""}, {failed, 20, "8"}, {failed, 50, "8"}, {failed, 90, ""}, {failed, failed, ""},
    };
    for (const Case& c : cases) {
        PotionSnapshot s;
        s.hp_pot_checked = s.mp_pot_checked = true;
        s.hp = c.hp;
        s.mp = c.mp;
        s.mp_limit = "30";
        s.hp_key = "7";
        s.mp_key = "8";
        EXPECT_EQ(a::choose_potion_key(s), c.expected) << "HP " << (c.hp ? std::to_string(*c.hp) : "failed") << ", MP "
                                                       << (c.mp ? std::to_string(*c.mp) : "failed");
        // A failed bar whose box is unticked changes nothing either.
        if (!c.hp) {
            s.hp_pot_checked = false;
            EXPECT_EQ(a::choose_potion_key(s), c.expected) << "HP box unticked, MP " << (c.mp ? *c.mp : -1);
        }
    }
}

TEST(MinorHeal, TapsWhileHpIsBelowFull) {
    struct Case {
        const char* what;
        bool running, minor_box, area_set, mp_box;
        std::optional<int> hp;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"HP 96 with MP box: MP key then minor", true, true, true, true, 96, {"8", "9"}},
        {"MP box unticked: minor only", true, true, true, false, 10, {"9"}},
        {"HP 97 is full", true, true, true, true, 97, {}},
        {"HP above full", true, true, true, true, 100, {}},
        {"bars not found", true, true, false, true, 10, {}},
        {"bot stopped", false, true, true, true, 10, {}},
        {"minor box unticked", true, false, true, true, 10, {}},
        {"HP unread", true, true, true, true, std::nullopt, {}},
        {"HP 0 is a real reading", true, true, true, false, 0, {"9"}},
    };
    for (const Case& c : cases) {
        MinorSnapshot s;
        s.running = c.running;
        s.minor_checked = c.minor_box;
        s.area_set = c.area_set;
        s.mp_pot_checked = c.mp_box;
        s.hp = c.hp;
        s.mp_key = "8";
        s.minor_key = "9";
        EXPECT_EQ(a::minor_heal_keys(s), c.expected) << c.what;
    }
}

TEST(DelKeyEdge, TogglesOncePerPress) {
    platform::FakeBackend& fake = platform::use_fake_backend();
    a::DelKeyEdge del;
    EXPECT_FALSE(del.poll());

    fake.set_key_down(platform::VK_DELETE, true);
    int toggles = 0;
    for (int tick = 0; tick < 60; ++tick) toggles += del.poll();  // held for many ticks
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(del.del_pressed());

    fake.set_key_down(platform::VK_DELETE, false);
    EXPECT_FALSE(del.poll());
    EXPECT_FALSE(del.del_pressed());

    fake.set_key_down(platform::VK_DELETE, true);
    EXPECT_TRUE(del.poll());  // pressed again: toggles again
    EXPECT_FALSE(del.poll());

    // Another key does not count.
    fake.set_key_down(platform::VK_DELETE, false);
    fake.set_key_down('G', true);
    EXPECT_FALSE(del.poll());
}
