// The versus panel's waits and locks as plain functions: the speed slider's
// factor and label, the delay fields' number reading, the attack interval,
// and the locks of the three key choices.

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vs/delays.hpp"
#include "vs/locks.hpp"
#include "vs/opening.hpp"
#include "vs/vs_tables.hpp"

namespace {

TEST(VsSpeed, SliderValuesGiveTheFactorAndTheLabel) {
    struct Case {
        int value;
        double multiplier;
        const char* text;
        const char* colour;
    };
    for (const Case& c : {
             Case{0, 1.2, "%80 (Yavaş)", "#c07030"},
             Case{1, 1.196, "%80 (Yavaş)", "#c07030"},
             Case{2, 1.192, "%80 (Yavaş)", "#c07030"},
             Case{3, 1.188, "%81 (Yavaş)", "#c07030"},
             Case{25, 1.0999999999999999, "%90 (Yavaş)", "#c07030"},
             Case{49, 1.004, "%99 (Yavaş)", "#c07030"},
             Case{50, 1.0, "%100 (Normal)", "#909090"},
             Case{51, 0.996, "%100 (Hızlı)", "#70c030"},
             Case{100, 0.7999999999999999, "%120 (Hızlı)", "#70c030"},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(vs::speed_multiplier(c.value), c.multiplier, 1e-12);
        const vs::SpeedLabel label = vs::speed_label(c.value);
        EXPECT_EQ(label.text, QString::fromUtf8(c.text));
        EXPECT_EQ(label.colour, QString::fromUtf8(c.colour));
    }
    // The exact doubles the settings file would see.
    EXPECT_EQ(vs::speed_multiplier(25), 1.2 - 0.25 * 0.4);
    EXPECT_EQ(vs::speed_multiplier(100), 1.2 - 1.0 * 0.4);
}

TEST(VsDelayText, OnlyOneWholeFiniteDecimalNumberIsRead) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (const Case& c : {
             Case{"0.84", 0.84},
             Case{" 1 ", 1.0},
             Case{"-0.5", -0.5},
             Case{"+2", 2.0},
             Case{"1e-1", 0.1},
             Case{"5.", 5.0},
             Case{".5", 0.5},
             Case{"", std::nullopt},
             Case{"   ", std::nullopt},
             Case{"0,84", std::nullopt},
             Case{"1.2.3", std::nullopt},
             Case{"abc", std::nullopt},
             Case{"1 2", std::nullopt},
             Case{"--1", std::nullopt},
             Case{"+-1", std::nullopt},
             Case{"inf", std::nullopt},
             Case{"-infinity", std::nullopt},
             Case{"nan", std::nullopt},
             Case{"1e400", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vs::parse_delay_text(c.text), c.value);
    }
}

TEST(VsDelayText, TwoDecimalsIgnoreTheLocale) {
    EXPECT_EQ(vs::two_decimals(0.84 * 1.2), "1.01");
    EXPECT_EQ(vs::two_decimals(1.0), "1.00");
    EXPECT_EQ(vs::two_decimals(-0.5), "-0.50");
}

TEST(VsBaseDelays, OwnEntriesThenTheFixedWaitsThenZero) {
    vs::BaseDelays delays;
    EXPECT_EQ(delays.base_of(vs::YUZDE_10), 0.84);
    EXPECT_EQ(delays.base_of(vs::YUZDE_5), 1.24);
    EXPECT_EQ(delays.base_of(vs::BICAK_FIRLAT), 0.78);
    EXPECT_EQ(delays.base_of(vs::ATAK_SKILLI), 0.0);
    EXPECT_FALSE(delays.get(vs::ATAK_SKILLI));
    EXPECT_EQ(delays.base_of("Başka"), 0.0);
    delays.set(vs::YUZDE_10, 2.5);
    EXPECT_EQ(delays.base_of(vs::YUZDE_10), 2.5);
    // What a settings file may hold that is no wait: the default instead.
    delays.set(vs::YUZDE_10, std::numeric_limits<double>::infinity());
    EXPECT_EQ(delays.base_of(vs::YUZDE_10), 0.84);
    delays.set(vs::YUZDE_5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(delays.base_of(vs::YUZDE_5), 1.24);
    // The module's fixed table is not the panel's.
    EXPECT_EQ(vs::action_delay(vs::YUZDE_10), 0.84);
}

TEST(VsAtkWait, TheIntervalFieldAsSeconds) {
    struct Case {
        const char* text;
        double seconds;
    };
    for (const Case& c : {Case{"765", 0.765}, Case{" 765 ", 0.765}, Case{"+100", 0.1}, Case{"0", 0.0},
                          Case{"-5", -0.005}, Case{"", 0.82}, Case{"abc", 0.82}, Case{"76.5", 0.82}}) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(vs::atk_wait_of(c.text), c.seconds);
    }
}

TEST(VsLocks, TheThreeKeyChoicesLockTheirSlots) {
    using M = vs::LockedMap;
    struct Case {
        std::optional<std::string> hp, minor, lf;
        M locks;
    };
    for (const Case& c : {
             Case{"7", "9", "1", M{{"1", "Light Feet"}, {"7", "HP Pot"}, {"9", "Minor"}}},
             Case{"5", "5", "1", M{{"1", "Light Feet"}, {"5", "Minor"}}},
             Case{"5", "5", "5", M{{"5", "Light Feet"}}},
             Case{" 3 ", "0", "2", M{{"0", "Minor"}, {"2", "Light Feet"}, {"3", "HP Pot"}}},
             Case{"", "F1", "x", M{}},
             Case{std::nullopt, std::nullopt, "4", M{{"4", "Light Feet"}}},
         }) {
        EXPECT_EQ(vs::locked_map_of(c.hp, c.minor, c.lf), c.locks);
    }
    EXPECT_TRUE(vs::locked_map_of(nullptr).empty());
}

}  // namespace
