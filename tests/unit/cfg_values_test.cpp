// Value forms of the settings file: integer and decimal readings and texts,
// check values, key codes, point pairs, lists and set_combo.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QComboBox>

#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"
#include "support/qt_app.hpp"

using cfg::SignRule;

TEST(IntegerReading, ToIntTable) {
    const struct {
        const char* text;
        std::optional<int> want;
    } cases[] = {
        {"42", 42},
        {"  42\t", 42},
        {"-7", -7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"--5", std::nullopt},
        {"+5", std::nullopt},
        {"1.5", std::nullopt},
        {"5 5", std::nullopt},
        {"0x41", std::nullopt},
        {"12a", std::nullopt},
        {"- 5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xd9\xa3", std::nullopt},      // ARABIC-INDIC DIGIT THREE
        {"\xef\xbc\x95", std::nullopt},  // FULLWIDTH DIGIT FIVE
    };
    for (const auto& c : cases) EXPECT_EQ(cfg::to_int(QString::fromUtf8(c.text)), c.want) << '"' << c.text << '"';
}

TEST(IntegerReading, SignRules) {
    EXPECT_EQ(cfg::read_int(" +35 ", SignRule::PlusMinus), 35);
    EXPECT_EQ(cfg::read_int("-5", SignRule::PlusMinus), -5);
    EXPECT_EQ(cfg::read_int("+-5", SignRule::PlusMinus), std::nullopt);
    EXPECT_EQ(cfg::read_int("+", SignRule::PlusMinus), std::nullopt);
    EXPECT_EQ(cfg::read_int("065", SignRule::None), 65);
    EXPECT_EQ(cfg::read_int("-65", SignRule::None), std::nullopt);
    EXPECT_EQ(cfg::read_int("+65", SignRule::None), std::nullopt);
}

TEST(IntegerReading, OutOfRangeIsNoneOrTheNearestInt) {
    using cfg::OutOfRange;
    EXPECT_EQ(cfg::read_int("99999999999999999999", SignRule::PlusMinus), std::nullopt);
    EXPECT_EQ(cfg::read_int("99999999999999999999", SignRule::PlusMinus, OutOfRange::Saturate), 2147483647);
    EXPECT_EQ(cfg::read_int("-2147483649", SignRule::PlusMinus, OutOfRange::Saturate), -2147483647 - 1);
    EXPECT_EQ(cfg::read_int("-2147483648", SignRule::PlusMinus, OutOfRange::Saturate), -2147483647 - 1);
    EXPECT_EQ(cfg::read_int("2147483648x", SignRule::PlusMinus, OutOfRange::Saturate), std::nullopt)
        << "saturation never makes a bad text a number";
}

TEST(ValueForms, CheckAndKeyCodeAndIntegerTexts) {
    EXPECT_EQ(cfg::check_value(true), "True");
    EXPECT_EQ(cfg::check_value(false), "False");
    EXPECT_TRUE(cfg::is_checked("True"));
    for (const char* t : {"true", "TRUE", "1", " True", "", "yes"}) EXPECT_FALSE(cfg::is_checked(t)) << t;

    EXPECT_EQ(cfg::key_code_value(std::nullopt), "");
    EXPECT_EQ(cfg::key_code_value(0), "");
    EXPECT_EQ(cfg::key_code_value(65), "65");

    EXPECT_EQ(cfg::int_value(-40), "-40");
    EXPECT_EQ(cfg::int_value(0), "0");
}

TEST(ValueForms, DecimalTextIsTheShortestRoundTrip) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.66, "0.66"},
        {0.7, "0.7"},
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-1.41, "-1.41"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {0.000015, "1.5e-05"},
        {123.456, "123.456"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {-2.5e-300, "-2.5e-300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfg::decimal_value(c.v), c.text);
        if (std::isfinite(c.v)) {
            EXPECT_EQ(cfg::to_double(c.text), c.v) << c.text << " reads back";
        }
    }
}

TEST(ValueForms, DecimalReading) {
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {" 0.66 ", 0.66},
        {"+1.5", 1.5},
        {"-2", -2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E3", 1000.0},
        {"1e-05", 1e-05},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         0.0},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"-INF", -std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
        {"nan(1)", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cfg::to_double(c.text), c.want) << '"' << c.text << '"';
    const auto big = cfg::to_double(QString(400, QLatin1Char('9')));
    ASSERT_TRUE(big);
    EXPECT_TRUE(std::isinf(*big)) << "a digit run beyond double's range overflows";
    const auto nan = cfg::to_double("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ValueForms, PointPair) {
    cfg::Document doc;
    cfg::Section& s = doc.add_section("main");
    cfg::write_point(s, "shield_pos", QPoint(-40, 300));
    cfg::write_point(s, "town_pos", std::nullopt);
    EXPECT_EQ(s.entries(),
              (std::vector<cfg::KeyValue>{
                  {"shield_pos_x", "-40"}, {"shield_pos_y", "300"}, {"town_pos_x", ""}, {"town_pos_y", ""}}));
    EXPECT_EQ(cfg::read_point(s, "shield_pos"), QPoint(-40, 300));
    EXPECT_EQ(cfg::read_point(s, "town_pos"), std::nullopt);
    EXPECT_EQ(cfg::read_point(s, "missing"), std::nullopt);
    s.set("half_x", "12");
    EXPECT_EQ(cfg::read_point(s, "half"), std::nullopt) << "a point needs both parts";
}

TEST(ValueForms, ListValue) {
    EXPECT_EQ(cfg::list_value({"True", "False", "True"}), "True,False,True");
    EXPECT_EQ(cfg::split_list("1,,2"), (QStringList{"1", "", "2"}));
    EXPECT_EQ(cfg::split_list(""), QStringList{""}) << "an empty value is one empty item";
    EXPECT_EQ(cfg::split_list(cfg::list_value({"100", "200", "0.5"})), (QStringList{"100", "200", "0.5"}));
}

TEST(ValueForms, SetComboTakesOnlyAnExactMatch) {
    testsupport::ensure_qapplication();
    QComboBox combo;
    combo.addItems({"1", "Q", "q", "F1", "SPACE"});
    combo.setCurrentIndex(3);
    cfg::set_combo(&combo, "q");
    EXPECT_EQ(combo.currentIndex(), 2) << "letter case counts";
    cfg::set_combo(&combo, "space");
    EXPECT_EQ(combo.currentIndex(), 2) << "no item matches: the current item stays";
    cfg::set_combo(&combo, "F");
    EXPECT_EQ(combo.currentIndex(), 2) << "a prefix is no match";
    cfg::set_combo(&combo, "");
    EXPECT_EQ(combo.currentIndex(), 2);
    cfg::set_combo(&combo, "SPACE");
    EXPECT_EQ(combo.currentText(), "SPACE");
}
