#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <QLocale>

#include "input/keys.hpp"

using namespace input;

namespace {

struct ScanCase {
    const char* name;
    KeySubset subset;
    std::optional<int> scan;
};

std::optional<int> lookup(const char* name, KeySubset subset) {
    auto s = scan_code_of(name, subset);
    return s ? std::optional<int>(*s) : std::nullopt;
}

}  // namespace

TEST(KeyTables, ScanCodeLookupNormalisesAndHonoursTheSubset) {
    const ScanCase cases[] = {
        {" g ", ALL_KEYS, 34},
        {"f1", ALL_KEYS, 59},
        {"Space", ALL_KEYS, 57},
        {"enter", ALL_KEYS, 28},
        {"esc", ALL_KEYS, 1},
        {"\tq\n", ALL_KEYS, 16},
        {"0", ALL_KEYS, 11},
        {"9", ALL_KEYS, 10},
        {"M", ALL_KEYS, 50},
        {"F8", ALL_KEYS, 66},
        {"F9", ALL_KEYS, std::nullopt},
        {"TAB", ALL_KEYS, std::nullopt},
        {"UP", ALL_KEYS, std::nullopt},
        {"NUM1", ALL_KEYS, std::nullopt},
        {"", ALL_KEYS, std::nullopt},
        {"   ", ALL_KEYS, std::nullopt},
        {"10", ALL_KEYS, std::nullopt},
        {"F 1", ALL_KEYS, std::nullopt},
        // attack, versus and melee panels: no ENTER and ESC
        {"ENTER", KEYS_WITHOUT_ENTER_ESC, std::nullopt},
        {"ESC", KEYS_WITHOUT_ENTER_ESC, std::nullopt},
        {"space", KEYS_WITHOUT_ENTER_ESC, 57},
        {"q", KEYS_WITHOUT_ENTER_ESC, 16},
        // assassin panel: digits and F1..F8 only
        {"Q", DIGITS_AND_F_KEYS, std::nullopt},
        {"SPACE", DIGITS_AND_F_KEYS, std::nullopt},
        {"0", DIGITS_AND_F_KEYS, 11},
        {" f3", DIGITS_AND_F_KEYS, 61},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(lookup(c.name, c.subset), c.scan) << '"' << c.name << "\" subset " << int(c.subset);
}

TEST(KeyTables, SubsetsHaveTheirSizes) {
    auto count = [](KeySubset subset) {
        int n = 0;
        for (const auto& e : DX_SCANCODE) n += (e.group & subset) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(ALL_KEYS), 47);
    EXPECT_EQ(count(KEYS_WITHOUT_ENTER_ESC), 45);
    EXPECT_EQ(count(DIGITS_AND_F_KEYS), 18);
    // every name is reachable by its own spelling and is unique
    for (const auto& e : DX_SCANCODE) EXPECT_EQ(lookup(std::string(e.name).c_str(), ALL_KEYS), e.scan) << e.name;
}

TEST(KeyTables, UpperCasingDoesNotDependOnTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(lookup("i", ALL_KEYS), 23);
    EXPECT_EQ(normalize_key_name(" i "), "I");
    QLocale::setDefault(before);
}

TEST(KeyTables, VkToNameFollowsItsRulesInOrder) {
    const std::pair<int, const char*> cases[] = {
        {1, "LClick"}, {2, "RClick"},   {4, "MClick"},   {5, "Mouse4"},   {6, "Mouse5"}, {7, "Mouse6"},   {13, "Enter"},
        {16, "Shift"}, {32, "Space"},   {46, "Del"},     {48, "0"},       {57, "9"},     {58, "VK_58"},   {65, "A"},
        {90, "Z"},     {91, "VK_91"},   {96, "Num0"},    {99, "Num3"},    {105, "Num9"}, {106, "VK_106"}, {112, "F1"},
        {123, "F12"},  {124, "VK_124"}, {27, "VK_27"},   {160, "LShift"}, {165, "RAlt"}, {186, ";"},      {192, "`"},
        {220, "\\"},   {222, "'"},      {255, "VK_255"}, {3, "VK_3"},
    };
    for (const auto& [vk, name] : cases) EXPECT_EQ(_vk_to_name(vk), name) << vk;
}

TEST(KeyTables, PotionNamingDropsMouse6AndWritesHex) {
    const std::pair<int, const char*> cases[] = {
        {7, "VK_07"},  {255, "VK_FF"}, {27, "VK_1B"}, {91, "VK_5B"},   {3, "VK_03"}, {106, "VK_6A"}, {1, "LClick"},
        {5, "Mouse4"}, {32, "Space"},  {116, "F5"},   {160, "LShift"}, {99, "Num3"}, {48, "0"},      {90, "Z"},
    };
    for (const auto& [vk, name] : cases) EXPECT_EQ(_vk_to_name(vk, POTION_VK_NAMING), name) << vk;
}
