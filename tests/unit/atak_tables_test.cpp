// The attack module's tables and records: the slot-area formula from a bar
// rectangle, the cooldown timer lengths, skill lookup, the slot key order and
// the slot-state lock under concurrent readers.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "atak_panel/slot_state.hpp"
#include "atak_panel/tables.hpp"

using namespace atak_panel;

namespace {

struct AreaCase {
    const char* name;
    int x, y, w, h;
    RatioSet ratios;
    int slot;
    SlotArea expected;
};

class SlotAreaFormula : public ::testing::TestWithParam<AreaCase> {};

}  // namespace

TEST_P(SlotAreaFormula, GivesTheWorkedArea) {
    const AreaCase& c = GetParam();
    const auto areas = slot_areas_of_bar(c.x, c.y, c.w, c.h, c.ratios);
    EXPECT_EQ(areas[static_cast<std::size_t>(c.slot)], c.expected);
    // All ten slots of a bar share left, width and height, and go downwards.
    for (int s = 1; s < SLOTS_PER_BAR; ++s) {
        const SlotArea& a = areas[static_cast<std::size_t>(s)];
        EXPECT_EQ(a.x, areas[0].x);
        EXPECT_EQ(a.w, areas[0].w);
        EXPECT_EQ(a.h, areas[0].h);
        EXPECT_GE(a.y, areas[static_cast<std::size_t>(s - 1)].y);
    }
}

INSTANTIATE_TEST_SUITE_P(Worked, SlotAreaFormula,
                         ::testing::Values(
                             // Entry 0: top offset 48, pitch 31.88, icon left 105, width 36.
                             AreaCase{"entry0_slot0", 100, 200, 50, 400, TEMPLATES[0].ratios, 0, {105, 249, 36, 30}},
                             AreaCase{"entry0_slot1", 100, 200, 50, 400, TEMPLATES[0].ratios, 1, {105, 280, 36, 30}},
                             AreaCase{"entry0_slot2", 100, 200, 50, 400, TEMPLATES[0].ratios, 2, {105, 312, 36, 30}},
                             AreaCase{"entry0_slot9", 100, 200, 50, 400, TEMPLATES[0].ratios, 9, {105, 535, 36, 30}},
                             AreaCase{"entry1_slot0", 100, 200, 50, 400, TEMPLATES[1].ratios, 0, {104, 250, 40, 30}},
                             AreaCase{"entry1_slot9", 100, 200, 50, 400, TEMPLATES[1].ratios, 9, {104, 533, 40, 30}},
                             // A short bar keeps areas at least 1 pixel high.
                             AreaCase{"short_slot0", 0, 0, 10, 20, TEMPLATES[0].ratios, 0, {1, 3, 7, 1}},
                             AreaCase{"short_slot1", 0, 0, 10, 20, TEMPLATES[0].ratios, 1, {1, 4, 7, 1}},
                             AreaCase{"short_slot9", 0, 0, 10, 20, TEMPLATES[0].ratios, 9, {1, 17, 7, 1}},
                             // The settings load's rebuild with the module ratios: a pitch of
                             // 33.474 steps 33 and 34 pixels.
                             AreaCase{"module_slot0", 100, 200, 44, 420, MODULE_RATIOS, 0, {105, 251, 31, 32}},
                             AreaCase{"module_slot1", 100, 200, 44, 420, MODULE_RATIOS, 1, {105, 284, 31, 32}},
                             AreaCase{"module_slot2", 100, 200, 44, 420, MODULE_RATIOS, 2, {105, 317, 31, 32}},
                             AreaCase{"module_slot3", 100, 200, 44, 420, MODULE_RATIOS, 3, {105, 351, 31, 32}},
                             AreaCase{"module_slot9", 100, 200, 44, 420, MODULE_RATIOS, 9, {105, 552, 31, 32}},
                             // No width: every slot is 0 wide, 1 high, and slots 0 and 1 share y.
                             AreaCase{"zero_w_slot0", 0, 0, 0, 10, MODULE_RATIOS, 0, {0, 2, 0, 1}},
                             AreaCase{"zero_w_slot1", 0, 0, 0, 10, MODULE_RATIOS, 1, {0, 2, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtakTables, ModuleRatiosAreTheFirstTemplatesRatios) {
    const RatioSet& r = TEMPLATES[0].ratios;
    EXPECT_EQ(r.top, TMPL_TOP_RATIO);
    EXPECT_EQ(r.slot, TMPL_SLOT_H_RATIO);
    EXPECT_EQ(r.padx, TMPL_PAD_X_LEFT);
    EXPECT_EQ(r.iconw, TMPL_ICON_W_RATIO);
    // Neither file holds "template2", so both detection orders are the table order.
    for (const TemplateEntry& t : TEMPLATES) EXPECT_EQ(t.file.find("template2"), std::string_view::npos);
}

TEST(AtakTables, CooldownTimerLengthsTakeTheOffsetOffAndNeverReachTheFloor) {
    struct Case {
        const char* skill;
        int timer_ms;
    };
    for (const Case& c :
         {Case{"Spike", 11090}, Case{"Thrust/Pierce", 10090}, Case{"Pierce", 10090}, Case{"Shock", 5090},
          Case{"Stroke", 390}, Case{"BeastHiding", 39890}, Case{"Eskrima", 49890}, Case{"CriticalPoint", 59890}}) {
        const SkillEntry* skill = find_skill(c.skill);
        ASSERT_NE(skill, nullptr) << c.skill;
        EXPECT_EQ(cooldown_timer_ms(skill->cd), c.timer_ms) << c.skill;
    }
    EXPECT_EQ(cooldown_timer_ms(100), 50);
    EXPECT_EQ(cooldown_timer_ms(0), 50);
}

TEST(AtakTables, SkillNamesAreExactAndPierceSharesThrustsIcon) {
    EXPECT_EQ(find_skill("criticalpoint"), nullptr);
    EXPECT_EQ(find_skill("SPIKE"), nullptr);
    EXPECT_EQ(find_skill(""), nullptr);
    const SkillEntry* pierce = find_skill("Pierce");
    const SkillEntry* thrust = find_skill("Thrust/Pierce");
    ASSERT_NE(pierce, nullptr);
    ASSERT_NE(thrust, nullptr);
    EXPECT_EQ(pierce->file, thrust->file);
    EXPECT_NE(pierce->path, thrust->path);
}

TEST(AtakTables, SlotKeysWalkBarMajorAndSlotNineIsFiredWithZero) {
    std::set<SlotKey> keys{{2, 0}, {0, 9}, {1, 3}, {0, 0}, {1, 0}};
    const std::vector<SlotKey> order(keys.begin(), keys.end());
    EXPECT_EQ(order, (std::vector<SlotKey>{{0, 0}, {0, 9}, {1, 0}, {1, 3}, {2, 0}}));
    const SlotKey k{1, 9};
    EXPECT_EQ(BAR_NAMES[static_cast<std::size_t>(k.bar)], "F2");
    EXPECT_EQ(SLOT_KEYS[static_cast<std::size_t>(k.slot)], "0");
}

TEST(AtakTables, BarRectTellsPlacedWholeNumbersFromLoadedReals) {
    const BarRect placed = BarRect::pixels(100, 200, 34, 358, 1.0);
    const BarRect loaded = BarRect::reals(100.0, 200.0, 34.0, 358.0, 1.0);
    EXPECT_TRUE(placed.integral);
    EXPECT_FALSE(loaded.integral);
    EXPECT_EQ(placed.x, loaded.x);
    EXPECT_EQ(placed.h, loaded.h);
    EXPECT_NE(placed, loaded);
}

// ---- the slot-state lock ------------------------------------------------------

namespace {

std::map<SlotKey, SlotArea> full_grid(int x) {
    std::map<SlotKey, SlotArea> areas;
    for (int b = 0; b < BAR_COUNT; ++b)
        for (int s = 0; s < SLOTS_PER_BAR; ++s) areas[{b, s}] = SlotArea{x, s, 34, 34};
    return areas;
}

}  // namespace

TEST(SlotState, AReaderNeverSeesAMapInTheMiddleOfAReplacement) {
    SlotState state;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::jthread reader([&] {
        while (!stop.load()) {
            const auto areas = state.areas();
            ++reads;
            if (areas.empty()) continue;
            // A whole map: thirty entries, all from the same write.
            if (areas.size() != 30u) ++torn;
            const int x = areas.begin()->second.x;
            for (const auto& [key, area] : areas)
                if (area.x != x) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        state.set_areas(full_grid(i));
        state.set_areas({});
    }
    while (reads.load() < 100) std::this_thread::yield();
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(SlotState, LookupsAndChangesOfEachMember) {
    SlotState state;
    EXPECT_FALSE(state.has_areas());
    EXPECT_EQ(state.area({0, 0}), std::nullopt);
    state.set_area({1, 2}, {5, 6, 7, 8});
    EXPECT_TRUE(state.has_areas());
    EXPECT_EQ(state.area({1, 2}), (SlotArea{5, 6, 7, 8}));

    state.set_baseline({1, 2}, 0.25);
    EXPECT_EQ(state.baseline({1, 2}), 0.25);
    EXPECT_EQ(state.baseline({1, 3}), std::nullopt);
    state.set_baselines({});
    EXPECT_EQ(state.baseline({1, 2}), std::nullopt);

    // A slot calibrated without a match holds "no skill", like a slot never
    // calibrated.
    state.set_skill_name({0, 0}, "Spike");
    state.set_skill_name({0, 1}, std::nullopt);
    EXPECT_EQ(state.skill_name({0, 0}), "Spike");
    EXPECT_EQ(state.skill_name({0, 1}), std::nullopt);
    EXPECT_TRUE(state.with([](const SlotMaps& m) { return m.slot_skill_name.count({0, 1}) == 1; }));

    state.add_active({2, 9});
    EXPECT_TRUE(state.is_active({2, 9}));
    state.remove_active({2, 9});
    EXPECT_FALSE(state.is_active({2, 9}));
    state.add_active({0, 0});
    state.clear_active();
    EXPECT_FALSE(state.is_active({0, 0}));

    state.set_scan_order({{0, 1}, {2, 0}});
    EXPECT_EQ(state.scan_order(), (std::vector<SlotKey>{{0, 1}, {2, 0}}));
    state.add_bar(BarRect::pixels(1, 2, 3, 4, 1.0));
    EXPECT_EQ(state.bars().size(), 1u);
    state.set_bars({});
    EXPECT_TRUE(state.bars().empty());
}
