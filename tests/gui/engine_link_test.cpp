// What the engine reads of the main window and its panels: every box and
// choice it names answers from the widget of that name.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "mele_panel/mele_panel.hpp"
#include "support/main_window_env.hpp"

using a::Main;
using engine::Box;
using engine::Choice;
using engine::HotKey;

TEST(EngineLink, EveryBoxAndChoiceAnswersFromItsOwnWidget) {
    testsupport::MainWindowEnv env;
    env.serve_icon("Skiller/Torment.png");
    env.serve_icon("Skiller/Parasite.png");
    Main m;
    m.shield_chk->setChecked(true);  // so that the debuff shield rows keep their tick
    const engine::MainLink& link = m.engine->link();
    const std::pair<Box, QCheckBox*> boxes[] = {
        {Box::torment_kalkan_chk, m.torment_kalkan_chk},
        {Box::torment_killic_chk, m.torment_killic_chk},
        {Box::hpdebuff_kalkan_chk, m.hpdebuff_kalkan_chk},
        {Box::hpdebuff_killic_chk, m.hpdebuff_killic_chk},
        {Box::oto_durat_chk, m.oto_durat_chk},
        {Box::manuel_durat_chk, m.manuel_durat_chk},
        {Box::chk_pri80cure, m.chk_pri80cure},
        {Box::chk_magic_shield, m.chk_magic_shield},
        {Box::chk_critic, m.chk_critic},
        {Box::lenli_hedef_chk, m.lenli_hedef_chk},
        {Box::inv_chk, m.inv_chk},
        {Box::lf_chk_panel, m.atak_panel->lf_chk_panel},
        {Box::chk_sk_str15, m.mele_panel->chk_sk_str15},
        {Box::chk_sk_lrpot, m.mele_panel->chk_sk_lrpot},
        {Box::chk_sk_boost, m.mele_panel->chk_sk_boost},
        {Box::chk_sk_frpot, m.mele_panel->chk_sk_frpot},
    };
    for (const auto& [box, widget] : boxes) {
        SCOPED_TRACE(widget->text().toStdString());
        widget->setChecked(true);
        ASSERT_TRUE(widget->isChecked());
        EXPECT_TRUE(link.ticked(box));
        for (const auto& [other, other_widget] : boxes) {
            if (other != box) {
                EXPECT_EQ(link.ticked(other), other_widget->isChecked());
            }
        }
        widget->setChecked(false);
        EXPECT_FALSE(link.ticked(box));
    }

    const std::pair<Choice, QComboBox*> choices[] = {
        {Choice::lf_key_panel, m.atak_panel->lf_key_panel},
        {Choice::combo_durat_bar, m.combo_durat_bar},
        {Choice::combo_durat_slot, m.combo_durat_slot},
        {Choice::combo_sk_str15_bar, m.mele_panel->combo_sk_str15_bar},
        {Choice::combo_sk_str15_key, m.mele_panel->combo_sk_str15_key},
        {Choice::combo_sk_lrpot_bar, m.mele_panel->combo_sk_lrpot_bar},
        {Choice::combo_sk_lrpot_key, m.mele_panel->combo_sk_lrpot_key},
        {Choice::combo_sk_boost_bar, m.mele_panel->combo_sk_boost_bar},
        {Choice::combo_sk_boost_key, m.mele_panel->combo_sk_boost_key},
        {Choice::combo_sk_frpot_bar, m.mele_panel->combo_sk_frpot_bar},
        {Choice::combo_sk_frpot_key, m.mele_panel->combo_sk_frpot_key},
    };
    for (const auto& [choice, widget] : choices) {
        SCOPED_TRACE(widget->currentText().toStdString());
        widget->setCurrentIndex(widget->count() - 1);
        EXPECT_EQ(link.text(choice), widget->currentText().toStdString());
        for (const auto& [other, other_widget] : choices) {
            if (other_widget != widget) {
                EXPECT_EQ(link.text(other), other_widget->currentText().toStdString());
            }
        }
        widget->setCurrentIndex(0);
        EXPECT_EQ(link.text(choice), widget->itemText(0).toStdString());
    }

    m.manuel_durat_vk.store(0x47);
    m.lenli_hedef_vk.store(5);
    EXPECT_EQ(link.vk(HotKey::manuel_durat_vk), 0x47);
    EXPECT_EQ(link.vk(HotKey::lenli_hedef_vk), 5);
    EXPECT_FALSE(link.shield_pos().has_value());
    m.shield_pos.set(platform::POINT{12, 34});
    ASSERT_TRUE(link.shield_pos().has_value());
    EXPECT_EQ(link.shield_pos()->x, 12);
    EXPECT_EQ(link.shield_pos()->y, 34);
    EXPECT_TRUE(link.has_side_panels());
    EXPECT_FALSE(link.running());
    m.running.store(true);
    EXPECT_TRUE(link.running());
    m.running.store(false);

    struct Case {
        const char* text;
        std::optional<int> ms;
    };
    for (const Case& c : {Case{"250", 250}, Case{" 300 ", 300}, Case{"0", 0}, Case{"-5", -5}, Case{"2.5", std::nullopt},
                          Case{"", std::nullopt}, Case{"abc", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        m.inv_ms->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(link.inv_ms(), c.ms);
    }
}
