// The settings file behind the main window's save and load buttons: the exact
// file a fresh program writes, values carried over into a fresh program, the
// reading of each section's keys and the order in which a load applies them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "a/item_ayar_panel.hpp"
#include "a/main_window.hpp"
#include "a/settings_link.hpp"
#include "asaspro/pro_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "cfg/settings_document.hpp"
#include "cfg/settings_procedures.hpp"
#include "logging/log.hpp"
#include "mele_panel/mele_panel.hpp"
#include "potminor/pot_minor_panel.hpp"
#include "support/main_window_env.hpp"
#include "vs/vs_panel.hpp"
#include "vs/vs_tables.hpp"

using a::Main;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// One section of the expected file, CR LF line ends and the closing empty line.
std::string section(const std::string& name, const std::vector<std::string>& lines) {
    std::string out = "[" + name + "]\r\n";
    for (const std::string& l : lines) out += l + "\r\n";
    return out + "\r\n";
}

// What a program that nobody has touched writes, key by key from the tables
// of each section.
std::string fresh_main() {
    return section("main", {
                               "hp_key = 7",
                               "mp_key = 8",
                               "mp_limit = 30",
                               "minor_key = 9",
                               "hp_pot_chk = False",
                               "mp_pot_chk = False",
                               "minor_chk = False",
                               "shield_key = G",
                               "inv_ms = 250",
                               "shield_chk = False",
                               "inv_chk = False",
                               "shield_pos_x = ",
                               "shield_pos_y = ",
                               "hizli_item_chk = False",
                               "hizli_item_vk = ",
                               "hizli_item_btn = Tuş Seç",
                               "torment_kalkan_chk = False",
                               "torment_killic_chk = False",
                               "hpdebuff_kalkan_chk = False",
                               "hpdebuff_killic_chk = False",
                               "lenli_hedef_chk = False",
                               "lenli_hedef_vk = ",
                               "lenli_hedef_btn = Tuş Seç",
                               "hizli_town_chk = False",
                               "hizli_town_pos_x = ",
                               "hizli_town_pos_y = ",
                               "hizli_town_vk = ",
                               "hizli_town_btn = Tuş Seç",
                               "oto_durat_chk = False",
                               "manuel_durat_chk = False",
                               "manuel_durat_vk = ",
                               "manuel_durat_btn = Tuş Seç",
                               "durat_bar = F1",
                               "durat_slot = 1",
                               "chk_pri80cure = False",
                               "chk_critic = False",
                               "chk_magic_shield = False",
                               "chk_rogue_def = False",
                               "stay_top_chk = True",
                           });
}

std::string fresh_potminor() {
    return section("potminor", {"oto_mode = True", "mana_mode = False", "mana_vk = ", "mana_btn = Tuş Seç"});
}

std::string fresh_items() {
    std::vector<std::string> lines{"inv_ac = False", "inv_ms = 200", "spd_slider = 100"};
    for (int i = 0; i < a::ITEM_COUNT; ++i) lines.push_back("item_" + std::to_string(i) + "_chk = False");
    return section("items", lines);
}

std::string fresh_atak() {
    std::vector<std::string> lines{
        "edit_thresh = 8",
        "chk_active = False",
        "toggle_vk = 70",
        "toggle_key_text = F",
        "atk_speed = 765",
        "r_speed = 1",
        "lf_chk = False",
        "lf_key = 1",
        "destek_chk = False",
        "destek_vk = ",
        "destek_btn_text = Tuş Seç",
        "chk_basili_tut = True",
        "chk_oto_z = False",
        "chk_f3_patla = False",
        "f3_patla_vk = ",
        "f3_patla_btn = Tuş Seç",
    };
    for (int bar = 0; bar < 3; ++bar)
        for (int slot = 0; slot < 10; ++slot)
            lines.push_back("slot_chk_" + std::to_string(bar) + "_" + std::to_string(slot) + " = False");
    return section("atak", lines);
}

std::string fresh_mele() {
    return section("mele", {
                               "r_chk = False",
                               "r_skill_combo = 2",
                               "r_basili_tut = True",
                               "r_tus_vk = ",
                               "r_tus_btn = Tuş Seç",
                               "r_speed = 10",
                               "r_hizi = 1",
                               "chk_atla = False",
                               "atla_vk = ",
                               "atla_btn_text = Tuş Seç",
                               "atla_delay = 450",
                               "combo_descent_bar = F1",
                               "combo_descent_key = 3",
                               "descent_tus_vk = ",
                               "descent_tus_btn = Tuş Seç",
                               "des_pos_x = ",
                               "des_pos_y = ",
                               "chk_kilici = False",
                               "combo_kilici_bar = F1",
                               "combo_kilici_key = 1",
                               "combo_yv_bar = F1",
                               "yv_tus_vk = ",
                               "yv_tus_btn = Tuş Seç",
                               "yv_chks = False,False,False,False,False,False,False,False",
                               "chk_frenzy = False",
                               "frenzy_hp = 30",
                               "combo_frenzy_bar = F1",
                               "combo_frenzy_key = 1",
                               "chk_kritik_hp = False",
                               "kritik_hp_val = 20",
                               "chk_kritik_kalkan = False",
                               "kritik_hp_pos_x = ",
                               "kritik_hp_pos_y = ",
                               "chk_sk_str15 = False",
                               "combo_sk_str15_bar = F1",
                               "combo_sk_str15_key = 1",
                               "chk_sk_lrpot = False",
                               "combo_sk_lrpot_bar = F1",
                               "combo_sk_lrpot_key = 1",
                               "chk_sk_boost = False",
                               "combo_sk_boost_bar = F1",
                               "combo_sk_boost_key = 1",
                               "chk_sk_frpot = False",
                               "combo_sk_frpot_bar = F1",
                               "combo_sk_frpot_key = 1",
                           });
}

class SettingsFileTest : public ::testing::Test {
protected:
    testsupport::MainWindowEnv env;
    std::unique_ptr<Main> w = std::make_unique<Main>();
    fs::path file = env.program.path() / "config.txt";

    void TearDown() override { ASSERT_TRUE(env.settle(*w)); }

    std::string info() const { return w->info->text().toStdString(); }
    void save() { QTest::mouseClick(w->btn_save, Qt::LeftButton); }
    void load() { QTest::mouseClick(w->btn_load, Qt::LeftButton); }
    // A program started afresh, as the next run of it would be.
    void restart() {
        ASSERT_TRUE(env.settle(*w));
        w.reset();
        w = std::make_unique<Main>();
    }
    void load_text(const std::string& text) {
        spit(file, text);
        load();
    }
};

TEST_F(SettingsFileTest, AFreshProgramSavesTheTablesDefaultsAndASecondSaveIsIdentical) {
    save();
    EXPECT_EQ(info(), "Ayarlar kaydedildi ✓");
    const std::string first = slurp(file);
    EXPECT_EQ(first, fresh_main() + fresh_potminor() + fresh_items() + fresh_atak() + fresh_mele());
    save();
    EXPECT_EQ(slurp(file), first);
}

TEST_F(SettingsFileTest, LoadWithoutAFileOnlySaysSo) {
    w->mp_limit->setText("44");
    load();
    EXPECT_EQ(info(), "config.txt bulunamadi");
    EXPECT_EQ(w->mp_limit->text(), "44");
}

TEST_F(SettingsFileTest, MainSectionValuesReachAFreshProgram) {
    w->hp_key->setCurrentText("3");
    w->mp_key->setCurrentText("0");
    w->mp_limit->setText("55 %");
    w->minor_key->setCurrentText("1");
    w->minor_chk->setChecked(true);
    w->shield_key->setText("H = x");
    w->inv_ms->setText("");
    w->shield_chk->setChecked(true);
    w->inv_chk->setChecked(true);
    w->shield_pos.set(platform::POINT{-40, 300});
    w->hizli_item_chk->setChecked(true);
    w->hizli_item_vk = 0x51;
    w->btn_hizli_item_tus->setText("Q");
    w->torment_killic_chk->setChecked(true);
    w->hpdebuff_killic_chk->setChecked(true);
    w->lenli_hedef_vk = 0x70;
    w->btn_lenli_hedef_tus->setText("F1");
    w->hizli_town_chk->setChecked(true);
    w->hizli_town_pos.set(platform::POINT{640, 360});
    w->hizli_town_vk[0] = 0x54;
    w->btn_hizli_town_tus[0]->setText("T");
    w->manuel_durat_vk = 0x44;
    w->btn_manuel_durat_tus->setText("D");
    w->combo_durat_bar->setCurrentText("F7");
    w->combo_durat_slot->setCurrentText("0");
    w->chk_pri80cure->setChecked(true);
    w->chk_critic->setChecked(true);
    w->chk_magic_shield->setChecked(true);
    w->chk_rogue_def->setChecked(true);
    w->stay_top_chk->setChecked(false);
    save();
    restart();
    load();
    EXPECT_EQ(info(), "Ayarlar yuklendi ✓");

    EXPECT_EQ(w->hp_key->currentText(), "3");
    EXPECT_EQ(w->mp_key->currentText(), "0");
    EXPECT_EQ(w->mp_limit->text(), "55 %");
    EXPECT_EQ(w->minor_key->currentText(), "1");
    EXPECT_TRUE(w->minor_chk->isChecked());
    EXPECT_EQ(w->shield_key->text(), "H = x");
    EXPECT_EQ(w->inv_ms->text(), "");
    EXPECT_TRUE(w->shield_chk->isChecked());
    EXPECT_TRUE(w->inv_chk->isChecked());
    ASSERT_TRUE(w->shield_pos.get());
    EXPECT_EQ(w->shield_pos.get()->x, -40);
    EXPECT_EQ(w->shield_pos.get()->y, 300);
    EXPECT_TRUE(w->hizli_item_chk->isChecked());
    EXPECT_EQ(w->hizli_item_vk, 0x51);
    EXPECT_EQ(w->btn_hizli_item_tus->text(), "Q");
    EXPECT_TRUE(w->torment_killic_chk->isChecked());
    EXPECT_TRUE(w->hpdebuff_killic_chk->isChecked());
    EXPECT_EQ(w->lenli_hedef_vk, 0x70);
    EXPECT_EQ(w->btn_lenli_hedef_tus->text(), "F1");
    EXPECT_TRUE(w->hizli_town_chk->isChecked());
    ASSERT_TRUE(w->hizli_town_pos.get());
    EXPECT_EQ(w->hizli_town_pos.get()->x, 640);
    EXPECT_EQ(w->hizli_town_pos.get()->y, 360);
    EXPECT_EQ(w->btn_hizli_town_konum->text(), "📍 640,360");
    EXPECT_EQ(w->hizli_town_vk[0], 0x54);
    EXPECT_EQ(w->btn_hizli_town_tus[0]->text(), "T");
    EXPECT_EQ(w->manuel_durat_vk, 0x44);
    EXPECT_EQ(w->btn_manuel_durat_tus->text(), "D");
    EXPECT_EQ(w->combo_durat_bar->currentText(), "F7");
    EXPECT_EQ(w->combo_durat_slot->currentText(), "0");
    EXPECT_TRUE(w->chk_pri80cure->isChecked());
    EXPECT_TRUE(w->chk_critic->isChecked());
    EXPECT_TRUE(w->chk_magic_shield->isChecked());
    EXPECT_TRUE(w->chk_rogue_def->isChecked());
    EXPECT_FALSE(w->stay_top_chk->isChecked());
}

// The point-pair reading of any position's two keys: the stored x and y
// (null: the key is missing) and the position taken, none when the position
// stays as it was.
struct PointCase {
    const char* name;
    const char* x;
    const char* y;
    std::optional<std::pair<int, int>> taken;
};
const PointCase POINT_CASES[] = {
    {"both integers", "-40", "300", std::pair{-40, 300}},
    {"leading zeros", "007", "0", std::pair{7, 0}},
    {"y empty", "-40", "", std::nullopt},
    {"y missing", "812", nullptr, std::nullopt},
    {"y no integer", "812", "4a5", std::nullopt},
    {"two minus signs", "--40", "300", std::nullopt},
    {"plus sign", "+40", "300", std::nullopt},
    {"beyond int", "2147483648", "300", std::nullopt},
    {"int's last value", "2147483647", "-2147483648", std::pair{2147483647, -2147483647 - 1}},
    {"keys missing", nullptr, nullptr, std::nullopt},
};

// The case's key lines for the position `name`.
std::string point_lines(const std::string& name, const PointCase& c) {
    std::string lines;
    if (c.x) lines += name + "_x = " + c.x + "\r\n";
    if (c.y) lines += name + "_y = " + c.y + "\r\n";
    return lines;
}

TEST_F(SettingsFileTest, MainSectionReadsEachKeyByItsForm) {
    const platform::POINT before{5, 6};
    for (const PointCase& c : POINT_CASES) {
        w->shield_pos.set(before);
        load_text("[main]\r\n" + point_lines("shield_pos", c));
        const auto p = w->shield_pos.get();
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(std::pair(p->x, p->y), c.taken.value_or(std::pair{before.x, before.y})) << c.name;
    }

    w->btn_hizli_town_konum->setText("Konum");
    load_text("[main]\r\nhizli_town_pos_x = 0640\r\nhizli_town_pos_y = 360\r\n");
    ASSERT_TRUE(w->hizli_town_pos.get());
    EXPECT_EQ(w->hizli_town_pos.get()->x, 640);
    EXPECT_EQ(w->btn_hizli_town_konum->text(), "📍 0640,360");
    load_text("[main]\r\nhizli_town_pos_x = 1\r\nhizli_town_pos_y = x\r\n");
    EXPECT_EQ(w->hizli_town_pos.get()->x, 640) << "a position that does not read stays";
    EXPECT_EQ(w->btn_hizli_town_konum->text(), "📍 0640,360");

    // Combo texts outside the items, a check value in other letters, key codes.
    w->hp_key->setCurrentText("2");
    w->combo_durat_bar->setCurrentText("F3");
    w->hizli_item_vk = 81;
    w->lenli_hedef_vk = 82;
    load_text(
        "[main]\r\nhp_key = 10\r\ndurat_bar = F9\r\nhp_pot_chk = true\r\nhizli_item_vk = abc\r\n"
        "hizli_item_btn = Q\r\nlenli_hedef_vk = \r\nmanuel_durat_vk = -5\r\nHIZLI_TOWN_VK = 65\r\n");
    EXPECT_EQ(w->hp_key->currentText(), "2");
    EXPECT_EQ(w->combo_durat_bar->currentText(), "F3");
    EXPECT_FALSE(w->hp_pot_chk->isChecked());
    EXPECT_EQ(w->hizli_item_vk, 0) << "a code that does not read clears the key";
    EXPECT_EQ(w->btn_hizli_item_tus->text(), "Q") << "the caption is a key of its own";
    EXPECT_EQ(w->lenli_hedef_vk, 0);
    EXPECT_EQ(w->manuel_durat_vk, -5) << "no range check";
    EXPECT_EQ(w->hizli_town_vk[0], 65) << "keys match whatever their letter case";
}

TEST_F(SettingsFileTest, AnEmptyMainSectionAppliesEveryDefault) {
    w->hp_key->setCurrentText("1");
    w->mp_limit->setText("1");
    w->shield_chk->setChecked(true);
    w->stay_top_chk->setChecked(false);
    w->hizli_item_vk = 81;
    w->btn_manuel_durat_tus->setText("D");
    w->shield_pos.set(platform::POINT{1, 2});
    load_text("[main]\r\n");
    EXPECT_EQ(w->hp_key->currentText(), "7");
    EXPECT_EQ(w->mp_limit->text(), "30");
    EXPECT_FALSE(w->shield_chk->isChecked());
    EXPECT_TRUE(w->stay_top_chk->isChecked());
    EXPECT_TRUE(w->mp_pot_chk->isChecked());
    EXPECT_TRUE(w->minor_chk->isChecked());
    EXPECT_EQ(w->hizli_item_vk, 0);
    EXPECT_EQ(w->btn_manuel_durat_tus->text(), "Tus Sec");
    ASSERT_TRUE(w->shield_pos.get()) << "an absent position stays";
    EXPECT_EQ(w->shield_pos.get()->x, 1);
}

TEST_F(SettingsFileTest, MainSectionSetsOffTheBoxesHandlersInKeyOrder) {
    // The shield switch is applied before the torment box, whose handler refuses without it.
    load_text("[main]\r\nshield_chk = False\r\ntorment_kalkan_chk = True\r\n");
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text.toStdString(), "Lütfen Öncelikle Kalkan Özelliğini Aktif Ediniz.");
    EXPECT_FALSE(w->torment_kalkan_chk->isChecked());

    // A box that already has the loaded state runs nothing.
    w->torment_kalkan_chk->blockSignals(true);
    w->torment_kalkan_chk->setChecked(true);
    w->torment_kalkan_chk->blockSignals(false);
    load_text("[main]\r\nshield_chk = False\r\ntorment_kalkan_chk = True\r\n");
    EXPECT_EQ(env.boxes.size(), 1u);
    EXPECT_TRUE(w->torment_kalkan_chk->isChecked());

    // The two durat boxes exclude each other: the later one wins.
    load_text("[main]\r\noto_durat_chk = True\r\nmanuel_durat_chk = True\r\n");
    EXPECT_FALSE(w->oto_durat_chk->isChecked());
    EXPECT_TRUE(w->manuel_durat_chk->isChecked());
}

TEST_F(SettingsFileTest, PotMinorSectionReadsTheManaKeyAsDigitsOnly) {
    potminor::PotMinorPanel& pot = *w->pot_minor_panel;
    const struct {
        const char* text;
        int vk;
    } cases[] = {{"65", 65}, {"065", 65}, {"-65", 0}, {"0x41", 0}, {"65.0", 0}, {"", 0}, {"0", 0}, {"99999999999", 0}};
    for (const auto& c : cases) {
        pot._mana_key_vk = 7;
        load_text(std::string("[potminor]\r\nmana_vk = ") + c.text + "\r\nmana_btn = A\r\n");
        EXPECT_EQ(pot._mana_key_vk, c.vk) << c.text;
        EXPECT_EQ(pot.btn_mana_key->styleSheet().toStdString(),
                  c.vk ? potminor::TUS_SECILI_STYLE : potminor::TUS_SEL_STYLE)
            << c.text;
    }
    save();
    EXPECT_NE(slurp(file).find("mana_vk = \r\n"), std::string::npos) << "no key saves empty";
    pot._mana_key_vk = 65;
    save();
    EXPECT_NE(slurp(file).find("mana_vk = 65\r\nmana_btn = A\r\n"), std::string::npos);

    // A key with either idle caption keeps the idle style.
    for (const char* caption : {"Tuş Seç", "Tuşa BAS... (ESC = İptal)"}) {
        load_text(std::string("[potminor]\r\nmana_vk = 65\r\nmana_btn = ") + caption + "\r\n");
        EXPECT_EQ(pot.btn_mana_key->text().toStdString(), caption);
        EXPECT_EQ(pot.btn_mana_key->styleSheet().toStdString(), potminor::TUS_SEL_STYLE) << caption;
    }
}

TEST_F(SettingsFileTest, PotMinorSectionPutsThePanelIntoTheStoredMode) {
    potminor::PotMinorPanel& pot = *w->pot_minor_panel;
    const std::string boxes_off = "[main]\r\nhp_pot_chk = False\r\nmp_pot_chk = False\r\n\r\n";
    // Both boxes as stored, without their handlers; MANA mode wins. The panel
    // has never been shown, so it does not know the main window yet: the
    // potion boxes stay as section main set them.
    load_text(boxes_off + "[potminor]\r\noto_mode = True\r\nmana_mode = True\r\n");
    EXPECT_TRUE(pot.chk_oto_mode->isChecked());
    EXPECT_TRUE(pot.chk_mana_mode->isChecked());
    EXPECT_EQ(pot._mode, potminor::MODE_MANA);
    EXPECT_TRUE(pot._mana_thread_running);
    EXPECT_FALSE(w->hp_pot_chk->isChecked());
    EXPECT_FALSE(w->mp_pot_chk->isChecked());

    // Leaving MANA mode restores the boxes' saved states (true until MANA mode
    // first ran with the main window known); ticking the HP box runs the
    // panel's handler, which ticks the OTO box although the file says "False".
    load_text(boxes_off + "[potminor]\r\noto_mode = False\r\nmana_mode = true\r\n");
    EXPECT_EQ(pot._mode, potminor::MODE_OTO);
    EXPECT_FALSE(pot._mana_thread_running);
    EXPECT_FALSE(pot.chk_mana_mode->isChecked());
    EXPECT_TRUE(w->hp_pot_chk->isChecked());
    EXPECT_TRUE(w->mp_pot_chk->isChecked());
    EXPECT_TRUE(pot.chk_oto_mode->isChecked());

    // Now the panel knows the main window: MANA mode keeps the boxes' states
    // and forces HP off, MP on; OTO mode gives the kept states back.
    load_text("[main]\r\nhp_pot_chk = False\r\nmp_pot_chk = True\r\n\r\n[potminor]\r\nmana_mode = True\r\n");
    EXPECT_EQ(pot._mode, potminor::MODE_MANA);
    EXPECT_FALSE(w->hp_pot_chk->isChecked());
    EXPECT_TRUE(w->mp_pot_chk->isChecked());
    load_text(boxes_off + "[potminor]\r\n");
    EXPECT_EQ(pot._mode, potminor::MODE_OTO);
    EXPECT_FALSE(w->hp_pot_chk->isChecked());
    EXPECT_TRUE(w->mp_pot_chk->isChecked()) << "the state kept when MANA mode began";

    // Already in OTO mode: the potion boxes keep what section main set.
    load_text(boxes_off + "[potminor]\r\n");
    EXPECT_FALSE(w->hp_pot_chk->isChecked());
    EXPECT_FALSE(w->mp_pot_chk->isChecked());
    EXPECT_TRUE(pot.chk_oto_mode->isChecked()) << "the section's defaults";
    EXPECT_FALSE(pot.chk_mana_mode->isChecked());
    EXPECT_EQ(pot.btn_mana_key->text(), "Tuş Seç");
}

TEST_F(SettingsFileTest, ItemsSectionGoesToTheItemPanelOnEverySaveAndLoad) {
    w->item_ayar_panel->edit_inv_ms->setText("333");
    save();
    EXPECT_NE(slurp(file).find("[items]\r\ninv_ac = False\r\ninv_ms = 333\r\n"), std::string::npos);
    w->item_ayar_panel->edit_inv_ms->setText("1");
    load_text("[items]\r\ninv_ms = 444\r\n");
    EXPECT_EQ(w->item_ayar_panel->edit_inv_ms->text(), "444");
}

TEST_F(SettingsFileTest, AtakSectionValuesReachAFreshProgram) {
    atak_panel::AtakPanel& p = *w->atak_panel;
    p.chk_active->setChecked(true);
    p.toggle_vk = 112;
    p.btn_toggle_key->setText("F1");
    p.edit_atk_speed->setText("812");
    p.edit_r_speed->setText("3");
    p.lf_key_panel->setCurrentText("0");
    p.chk_destek_minor->setChecked(true);
    p.destek_vk_panel = 65;
    p.btn_destek_key_panel->setText("A");
    p.chk_basili_tut->setChecked(false);
    p.chk_oto_z->setChecked(true);
    p.chk_f3_patla->setChecked(true);
    p.f3_patla_vk = 66;
    p.btn_f3_patla_key->setText("B");
    p.slot_chks.at({0, 0})->setChecked(true);
    p.slot_chks.at({2, 9})->setChecked(true);
    p.slot_state.set_bars(
        {atak_panel::BarRect::pixels(100, 200, 44, 420, 0.85), atak_panel::BarRect::pixels(150, 200, 44, 420, 0.85)});
    save();
    EXPECT_NE(slurp(file).find("bar_0 = 100,200,44,420,0.85\r\nbar_1 = 150,200,44,420,0.85\r\n\r\n"),
              std::string::npos);
    restart();
    load();
    atak_panel::AtakPanel& q = *w->atak_panel;
    EXPECT_TRUE(q.chk_active->isChecked());
    EXPECT_EQ(q.toggle_vk, 112);
    EXPECT_EQ(q.btn_toggle_key->text(), "F1");
    EXPECT_EQ(q.edit_atk_speed->text(), "812");
    EXPECT_EQ(q.edit_r_speed->text(), "3");
    EXPECT_EQ(q.lf_key_panel->currentText(), "0");
    EXPECT_TRUE(q.chk_destek_minor->isChecked());
    EXPECT_EQ(q.destek_vk_panel, 65);
    EXPECT_EQ(q.btn_destek_key_panel->text(), "A");
    EXPECT_FALSE(q.chk_basili_tut->isChecked());
    EXPECT_TRUE(q.chk_oto_z->isChecked());
    EXPECT_TRUE(q.chk_f3_patla->isChecked());
    EXPECT_EQ(q.f3_patla_vk, 66);
    EXPECT_EQ(q.btn_f3_patla_key->text(), "B");
    EXPECT_EQ(q.ticked_slot_count(), 1) << "slot (2, 9) is ticked but its bar is not known";
    EXPECT_TRUE(q.slot_chks.at({0, 0})->isChecked());
    EXPECT_TRUE(q.slot_chks.at({2, 9})->isChecked());
    EXPECT_EQ(q.slot_state.bars(), (std::vector{atak_panel::BarRect::reals(100, 200, 44, 420, 0.85),
                                                atak_panel::BarRect::reals(150, 200, 44, 420, 0.85)}));
    EXPECT_EQ(q.slot_state.areas().size(), 20u);
    EXPECT_EQ(q.lbl_detect->text(), "✓ 2 bar yuklendi (config)");
    // A loaded bar holds reals, and is written so.
    save();
    EXPECT_NE(slurp(file).find("bar_0 = 100.0,200.0,44.0,420.0,0.85\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AtakSectionKeysAndTheirMissingDefaults) {
    atak_panel::AtakPanel& p = *w->atak_panel;
    const struct {
        const char* text;
        int vk;
    } toggles[] = {{"112", 112}, {"0070", 70}, {"0", 0},     {"", 70},           {"+1", 70},
                   {"-1", 70},   {"7a", 70},   {"None", 70}, {"2147483648", 70}, {"1 2", 70}};
    for (const auto& t : toggles) {
        p.toggle_vk = 5;
        load_text(std::string("[atak]\r\ntoggle_vk = ") + t.text + "\r\n");
        EXPECT_EQ(p.toggle_vk, t.vk) << t.text;
    }

    // An empty section: the first five keys take their defaults, the other
    // eleven stay, every slot box is unticked.
    p.chk_active->setChecked(true);
    p.btn_toggle_key->setText("Q");
    p.edit_atk_speed->setText("900");
    p.edit_r_speed->setText("7");
    p.destek_vk_panel = 65;
    p.lf_key_panel->setCurrentText("4");
    p.slot_chks.at({1, 3})->setChecked(true);
    load_text("[atak]\r\n");
    EXPECT_FALSE(p.chk_active->isChecked());
    EXPECT_EQ(p.toggle_vk, 70);
    EXPECT_EQ(p.btn_toggle_key->text(), "F");
    EXPECT_EQ(p.edit_atk_speed->text(), "750");
    EXPECT_EQ(p.edit_r_speed->text(), "7");
    EXPECT_EQ(p.destek_vk_panel, 65);
    EXPECT_EQ(p.lf_key_panel->currentText(), "4");
    EXPECT_FALSE(p.slot_chks.at({1, 3})->isChecked());

    // Present keys apply, an empty value included; combo texts outside the items do not.
    load_text(
        "[atak]\r\nr_speed = \r\ndestek_vk = \r\nf3_patla_vk = 66\r\nlf_key = 05\r\nchk_oto_z = true\r\n"
        "edit_thresh = 3\r\n");
    EXPECT_EQ(p.edit_r_speed->text(), "");
    EXPECT_EQ(p.destek_vk_panel, 0);
    EXPECT_EQ(p.f3_patla_vk, 66);
    EXPECT_EQ(p.lf_key_panel->currentText(), "4");
    save();
    EXPECT_NE(slurp(file).find("[atak]\r\nedit_thresh = 8\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AtakLightFeetRunsItsHandlerOnlyWhenTheLoadChangesTheBox) {
    // The handler fetches the missing Light Feet template; the repository
    // does not serve it, so each run of the handler asks once more.
    load_text("[atak]\r\nlf_chk = True\r\n");
    ASSERT_TRUE(env.settle(*w));
    EXPECT_TRUE(w->atak_panel->lf_chk_panel->isChecked());
    EXPECT_EQ(env.repo.requests("Skiller/LightFeet.png"), 1) << "once, inside the load";
    load_text("[atak]\r\nlf_chk = True\r\n");
    ASSERT_TRUE(env.settle(*w));
    EXPECT_EQ(env.repo.requests("Skiller/LightFeet.png"), 1) << "an already ticked box runs nothing";
    load_text("[atak]\r\nlf_chk = False\r\n");
    load_text("[atak]\r\nlf_chk = True\r\n");
    ASSERT_TRUE(env.settle(*w));
    EXPECT_EQ(env.repo.requests("Skiller/LightFeet.png"), 2);
}

TEST_F(SettingsFileTest, AtakBarsRebuildEverySlotArea) {
    atak_panel::AtakPanel& p = *w->atak_panel;
    using atak_panel::SlotArea;
    using atak_panel::SlotKey;
    const std::map<int, SlotArea> bar_100_200{{0, {105, 251, 31, 32}},
                                              {1, {105, 284, 31, 32}},
                                              {2, {105, 317, 31, 32}},
                                              {3, {105, 351, 31, 32}},
                                              {9, {105, 552, 31, 32}}};
    for (const char* bar : {"100,200,44,420,1.0", "100.9,200.9,44.9,420.9,1.0", " 100 , 200 , 44 , 420 , 1 "}) {
        load_text(std::string("[atak]\r\nbar_0 = ") + bar + "\r\n");
        const auto areas = p.slot_state.areas();
        ASSERT_EQ(areas.size(), 10u) << bar;
        for (const auto& [slot, area] : bar_100_200) EXPECT_EQ(areas.at(SlotKey{0, slot}), area) << bar << " " << slot;
    }

    load_text("[atak]\r\nbar_0 = 0,0,0,10,1.0\r\n");
    EXPECT_EQ(p.slot_state.area({0, 0}), (SlotArea{0, 2, 0, 1}));
    EXPECT_EQ(p.slot_state.area({0, 1})->y, 2);

    // Unreadable keys are passed over without leaving a gap.
    const char* unreadable[] = {"1,2,3,4",
                                "1,2,3,4,5,6",
                                "1,2,,4,5",
                                "1,2,3,4,5,",
                                "inf,0,44,420,1",
                                "0,nan,44,420,1",
                                "2147483648,0,44,420,1",
                                "0,0,44,420,inf",
                                "2147483600,0,4400,420,1"};
    for (const char* bad : unreadable) {
        load_text(std::string("[atak]\r\nbar_0 = ") + bad + "\r\nbar_1 = 100,200,44,420,1.0\r\n");
        EXPECT_EQ(p.slot_state.bars().size(), 1u) << bad;
        EXPECT_EQ(p.slot_state.area({0, 0}), (SlotArea{105, 251, 31, 32})) << bad;
        EXPECT_FALSE(p.slot_state.area({1, 0})) << bad;
        EXPECT_EQ(p.lbl_detect->text(), "✓ 1 bar yuklendi (config)") << bad;
    }

    // Three bars, then a file with two: bar 2 has no area; bar_3 is never read.
    load_text(
        "[atak]\r\nbar_0 = 0,0,44,420,1\r\nbar_1 = 50,0,44,420,1\r\nbar_2 = 100,0,44,420,1\r\n"
        "bar_3 = 150,0,44,420,1\r\n");
    EXPECT_EQ(p.slot_state.bars().size(), 3u);
    EXPECT_EQ(p.slot_state.areas().size(), 30u);
    load_text("[atak]\r\nbar_0 = 0,0,44,420,1\r\nbar_1 = 50,0,44,420,1\r\n");
    EXPECT_EQ(p.slot_state.areas().size(), 20u);
    EXPECT_FALSE(p.slot_state.area({2, 0}));

    // A section without a readable bar leaves bars, areas and label as they were.
    p.lbl_detect->setText("kept");
    load_text("[atak]\r\nbar_0 = x\r\n");
    EXPECT_EQ(p.slot_state.bars().size(), 2u);
    EXPECT_EQ(p.slot_state.areas().size(), 20u);
    EXPECT_EQ(p.lbl_detect->text(), "kept");
    save();
    EXPECT_NE(slurp(file).find("bar_1 = 50.0,0.0,44.0,420.0,1.0\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, MeleSectionValuesReachAFreshProgram) {
    mele_panel::MelePanel& p = *w->mele_panel;
    p.r_chk->setChecked(true);
    p.r_skill_combo->setCurrentText("5");
    p.r_basili_tut->setChecked(false);
    p.r_tus_vk = 0x52;
    p.btn_r_tus->setText("R");
    p.r_speed->setText("25");
    p.r_hizi->setText("3");
    p.chk_atla->setChecked(true);
    p.atla_vk = 0x41;
    p.btn_atla_key->setText("A");
    p.atla_delay->setText("500");
    p.combo_descent_bar->setCurrentText("F4");
    p.combo_descent_key->setCurrentText("0");
    p.descent_tus_vk = 0x44;
    p.btn_descent_tus->setText("D");
    p.des_pos.set(platform::POINT{0, 0});
    p.chk_kilici->setChecked(true);
    p.combo_kilici_bar->setCurrentText("F2");
    p.combo_kilici_key->setCurrentText("9");
    p.combo_yv_bar->setCurrentText("F8");
    p.yv_tus_vk = 0x59;
    p.btn_yv_tus->setText("Y");
    p.yv_chks[0]->setChecked(true);
    p.yv_chks[7]->setChecked(true);
    p.chk_frenzy->setChecked(true);
    p.frenzy_hp->setText("");
    p.combo_frenzy_bar->setCurrentText("F3");
    p.combo_frenzy_key->setCurrentText("7");
    p.kritik_hp_pos.set(platform::POINT{-20, 7});
    p.chk_kritik_hp->setChecked(true);
    p.kritik_hp_val->setText("15");
    p.chk_sk_lrpot->setChecked(true);
    p.combo_sk_boost_bar->setCurrentText("F6");
    p.combo_sk_frpot_key->setCurrentText("0");
    save();
    EXPECT_NE(slurp(file).find("des_pos_x = 0\r\ndes_pos_y = 0\r\n"), std::string::npos);
    EXPECT_NE(slurp(file).find("yv_chks = True,False,False,False,False,False,False,True\r\n"), std::string::npos);
    restart();
    load();
    EXPECT_TRUE(env.boxes.empty());
    mele_panel::MelePanel& q = *w->mele_panel;
    EXPECT_TRUE(q.r_chk->isChecked());
    EXPECT_EQ(q.r_skill_combo->currentText(), "5");
    EXPECT_FALSE(q.r_basili_tut->isChecked());
    EXPECT_EQ(q.r_tus_vk, 0x52);
    EXPECT_EQ(q.btn_r_tus->text(), "R");
    EXPECT_EQ(q.r_speed->text(), "25");
    EXPECT_EQ(q.r_hizi->text(), "3");
    EXPECT_TRUE(q.chk_atla->isChecked());
    EXPECT_EQ(q.atla_vk, 0x41);
    EXPECT_EQ(q.btn_atla_key->text(), "A");
    EXPECT_EQ(q.atla_delay->text(), "500");
    EXPECT_EQ(q.combo_descent_bar->currentText(), "F4");
    EXPECT_EQ(q.combo_descent_key->currentText(), "0");
    EXPECT_EQ(q.descent_tus_vk, 0x44);
    EXPECT_EQ(q.btn_descent_tus->text(), "D");
    ASSERT_TRUE(q.des_pos.get());
    EXPECT_EQ(q.des_pos.get()->x, 0);
    EXPECT_EQ(q.lbl_des_konum->text(), "Konum: 0, 0  ✓");
    EXPECT_TRUE(q.chk_kilici->isChecked());
    EXPECT_EQ(q.combo_kilici_bar->currentText(), "F2");
    EXPECT_EQ(q.combo_kilici_key->currentText(), "9");
    EXPECT_EQ(q.combo_yv_bar->currentText(), "F8");
    EXPECT_EQ(q.yv_tus_vk, 0x59);
    EXPECT_EQ(q.btn_yv_tus->text(), "Y");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q.yv_chks[static_cast<std::size_t>(i)]->isChecked(), i == 0 || i == 7) << i;
    EXPECT_TRUE(q.chk_frenzy->isChecked());
    EXPECT_EQ(q.frenzy_hp->text(), "");
    EXPECT_EQ(q.combo_frenzy_bar->currentText(), "F3");
    EXPECT_EQ(q.combo_frenzy_key->currentText(), "7");
    ASSERT_TRUE(q.kritik_hp_pos.get());
    EXPECT_EQ(q.kritik_hp_pos.get()->x, -20);
    EXPECT_EQ(q.kritik_hp_pos.get()->y, 7);
    EXPECT_TRUE(q.chk_kritik_hp->isChecked()) << "its position was in place before the box";
    EXPECT_EQ(q.kritik_hp_val->text(), "15");
    EXPECT_TRUE(q.chk_sk_lrpot->isChecked());
    EXPECT_EQ(q.combo_sk_boost_bar->currentText(), "F6");
    EXPECT_EQ(q.combo_sk_frpot_key->currentText(), "0");
    // The R loops read the cache, refreshed with the loaded key.
    EXPECT_EQ(q.r_rhythm._cache_r_tus_vk, 0x52);
    EXPECT_FALSE(q.r_rhythm._cache_basili_tut);
    EXPECT_EQ(q.r_rhythm._cache_skill_no, '5');
    // And the loaded key drives them: a press while the bot runs toggles the R taps on.
    constexpr std::uint32_t R_SCAN = 19;
    w->running = true;
    env.fake.set_key_down(0x52, true);
    const bool r_taps = testsupport::wait_until(
        [&] {
            for (const platform::FakeEvent& e : env.input_events())
                if (e.scan == R_SCAN) return true;
            return false;
        },
        std::chrono::seconds(3));
    env.fake.set_key_down(0x52, false);
    w->running = false;
    EXPECT_TRUE(r_taps);
    EXPECT_TRUE(testsupport::wait_until([&] { return !q.r_rhythm._r_active.load(); }, std::chrono::seconds(3)));
}

TEST_F(SettingsFileTest, MeleSectionDefaultsPositionsListAndGuards) {
    mele_panel::MelePanel& p = *w->mele_panel;
    p.des_pos.set(platform::POINT{1, 2});
    p.lbl_des_konum->setText("kept");
    p.yv_chks[2]->setChecked(true);
    p.r_tus_vk = 9;
    p.r_speed->setText("99");
    load_text("[mele]\r\n");
    EXPECT_FALSE(p.r_basili_tut->isChecked());
    EXPECT_EQ(p.r_skill_combo->currentText(), "1");
    EXPECT_EQ(p.r_speed->text(), "10");
    EXPECT_EQ(p.combo_descent_key->currentText(), "3");
    EXPECT_EQ(p.btn_r_tus->text(), "Tus Sec");
    EXPECT_EQ(p.r_tus_vk, 0);
    EXPECT_EQ(p.r_rhythm._cache_r_tus_vk, 0);
    EXPECT_EQ(p.des_pos.get()->x, 1) << "a missing position stays";
    EXPECT_EQ(p.lbl_des_konum->text(), "kept");
    EXPECT_TRUE(p.yv_chks[2]->isChecked()) << "an empty list changes no box";

    // Positions: the texts as stored in the label; anything but two ints leaves it.
    load_text("[mele]\r\ndes_pos_x = -20\r\ndes_pos_y = 007\r\n");
    EXPECT_EQ(p.des_pos.get()->x, -20);
    EXPECT_EQ(p.des_pos.get()->y, 7);
    EXPECT_EQ(p.lbl_des_konum->text(), "Konum: -20, 007  ✓");
    for (const char* x : {"100\r\ndes_pos_y = ", "2147483648\r\ndes_pos_y = 1", "1.0\r\ndes_pos_y = 1",
                          "+1\r\ndes_pos_y = 1", "--1\r\ndes_pos_y = 1"}) {
        load_text(std::string("[mele]\r\ndes_pos_x = ") + x + "\r\n");
        EXPECT_EQ(p.des_pos.get()->x, -20) << x;
    }

    // The ground-hit list: items in order, blanks trimmed, beyond eight ignored.
    for (auto* box : p.yv_chks) box->setChecked(true);
    load_text("[mele]\r\nyv_chks = True,False, True ,true\r\n");
    EXPECT_TRUE(p.yv_chks[0]->isChecked());
    EXPECT_FALSE(p.yv_chks[1]->isChecked());
    EXPECT_TRUE(p.yv_chks[2]->isChecked());
    EXPECT_FALSE(p.yv_chks[3]->isChecked());
    EXPECT_TRUE(p.yv_chks[4]->isChecked()) << "boxes beyond the last item keep their state";
    load_text("[mele]\r\nyv_chks = False,False,False,False,False,False,False,True,False,False\r\n");
    EXPECT_TRUE(p.yv_chks[7]->isChecked());

    // The critical-HP guards: no position, then a shield switch that section main left off.
    p.kritik_hp_pos.set(std::nullopt);
    load_text("[main]\r\nshield_chk = False\r\n\r\n[mele]\r\nchk_kritik_hp = True\r\nchk_kritik_kalkan = True\r\n");
    EXPECT_FALSE(p.chk_kritik_hp->isChecked());
    EXPECT_FALSE(p.chk_kritik_kalkan->isChecked());
    ASSERT_EQ(env.boxes.size(), 2u);
    EXPECT_EQ(env.boxes[0].title.toStdString(), "Kritik HP");
    EXPECT_EQ(env.boxes[1].text.toStdString(), "Ana Ekrandaki Kalkan Özelliğini Aktif Etmelisiniz.");
    load_text("[main]\r\nshield_chk = True\r\n\r\n[mele]\r\nchk_kritik_kalkan = True\r\n");
    EXPECT_TRUE(p.chk_kritik_kalkan->isChecked()) << "section main set the shield switch first";
    EXPECT_EQ(env.boxes.size(), 2u);
}

// ---- section pro -------------------------------------------------------------------

// The section as a panel with these values writes it.
const std::string PRO_SECTION =
    "[pro]\r\n"
    "bicakat_chk = True\r\nbicakat_fn = F3\r\nbicakat_num = 0\r\nbicakat_vk = 81\r\nbicakat_btn = Q\r\n"
    "m20_chk = False\r\nm20_fn = F8\r\nm20_num = 5\r\nm20_vk = 113\r\nm20_btn = Tuş Seç\r\n"
    "yuzdeon_chk = True\r\nyuzdeon_fn = F1\r\nyuzdeon_num = 1\r\nyuzdeon_vk = \r\nyuzdeon_btn = %\r\n"
    "mshield_chk = True\r\nmshield_fn = F4\r\nmshield_num = 2\r\nmshield_vk = 77\r\nmshield_btn = M\r\n"
    "mshield_kalkan = True\r\n"
    "cure_chk = True\r\ncure_fn = F2\r\ncure_num = 9\r\ncure_vk = 67\r\ncure_btn = C\r\ncure_kalkan = True\r\n"
    "drag_target_x = 812\r\ndrag_target_y = 455\r\n"
    "anim_bicakat = 0.7\r\nanim_m20 = 2.0\r\nanim_yuzdeon = 1e-05\r\nanim_mshield = 1.41\r\nanim_cure = -1.0\r\n"
    "konum_btn = 812,455\r\n\r\n";

std::string pro_section_of(const std::string& file) {
    const std::size_t at = file.find("[pro]\r\n");
    if (at == std::string::npos) return {};
    return file.substr(at, file.find("\r\n\r\n", at) + 4 - at);
}

TEST_F(SettingsFileTest, ProSectionValuesReachAFreshProgramInAHiddenPanelTheButtonShows) {
    asaspro::AsasProPanel& p = w->atak_panel->_make_pro_panel();
    p.chk_bicakat->setChecked(true);
    p.cmb_bicakat_fn->setCurrentText("F3");
    p.cmb_bicakat_num->setCurrentText("0");
    p._bicakat_vk = 81;
    p.btn_bicakat_key->setText("Q");
    p.cmb_m20_fn->setCurrentText("F8");
    p.cmb_m20_num->setCurrentText("5");
    p._m20_vk = 113;  // a capture cancelled with Esc: the code stays under the idle caption
    p.chk_yuzdeon->setChecked(true);
    p.btn_yuzdeon_key->setText("%");
    p.chk_mshield->setChecked(true);
    p.cmb_mshield_fn->setCurrentText("F4");
    p.cmb_mshield_num->setCurrentText("2");
    p._mshield_vk = 77;
    p.btn_mshield_key->setText("M");
    p.chk_mshield_kalkan->setChecked(true);
    p.chk_cure->setChecked(true);
    p.cmb_fn->setCurrentText("F2");
    p.cmb_num->setCurrentText("9");
    p._cure_vk = 67;
    p.btn_cure_key->setText("C");
    p.chk_kalkan->setChecked(true);
    p._on_konum_screen_click(812, 455);
    p._anim_bicakat.set(0.7);
    p._anim_m20.set(2);
    p._anim_yuzdeon.set(0.00001);
    p._anim_cure.set(-1);
    save();
    const std::string written = slurp(file);
    EXPECT_EQ(pro_section_of(written), PRO_SECTION);
    EXPECT_EQ(written.find("[pro]"), written.find("[mele]") + fresh_mele().size()) << "right after section mele";

    restart();
    load();
    EXPECT_EQ(info(), "Ayarlar yuklendi ✓");
    atak_panel::AtakPanel& atak = *w->atak_panel;
    ASSERT_TRUE(atak.pro_panel);
    asaspro::AsasProPanel& q = *atak.pro_panel;
    EXPECT_FALSE(q.isVisible());
    // Set above by the members' own names; here by each skill's members.
    const struct {
        asaspro::Skill skill;
        bool chk;
        const char* fn;
        int num_index;
        int vk;
        const char* btn;
        bool kalkan;
    } skills[] = {
        {asaspro::Skill::bicakat, true, "F3", 9, 81, "Q", false},
        {asaspro::Skill::m20, false, "F8", 4, 113, "Tuş Seç", false},
        {asaspro::Skill::yuzdeon, true, "F1", 0, 0, "%", false},
        {asaspro::Skill::mshield, true, "F4", 1, 77, "M", true},
        {asaspro::Skill::cure, true, "F2", 8, 67, "C", true},
    };
    for (const auto& c : skills) {
        const asaspro::AsasProPanel::SkillMembers m = q.members(c.skill);
        SCOPED_TRACE(static_cast<int>(c.skill));
        EXPECT_EQ((*m.chk)->isChecked(), c.chk);
        EXPECT_EQ((*m.fn)->currentText(), c.fn);
        EXPECT_EQ((*m.num)->currentIndex(), c.num_index);
        EXPECT_EQ(m.vk->load(), c.vk);
        EXPECT_EQ((*m.key_button)->text(), c.btn);
        if (m.kalkan) EXPECT_EQ((*m.kalkan)->isChecked(), c.kalkan);
    }
    ASSERT_TRUE(q._drag_target.get());
    EXPECT_EQ(q._drag_target.get()->x, 812);
    EXPECT_EQ(q._drag_target.get()->y, 455);
    EXPECT_EQ(q.btn_konum->text(), "812,455");
    EXPECT_EQ(q._anim_bicakat.get(), 0.7);
    EXPECT_EQ(q._anim_m20.get(), 2.0);
    EXPECT_EQ(q._anim_yuzdeon.get(), 0.00001);
    EXPECT_EQ(q._anim_mshield.get(), 1.41);
    EXPECT_EQ(q._anim_cure.get(), -1.0) << "no range check";
    save();
    EXPECT_EQ(pro_section_of(slurp(file)), PRO_SECTION) << "the same values back";

    // The PRO button shows the panel the load made, at the attack panel's right edge.
    QTest::mouseClick(atak.btn_pro, Qt::LeftButton);
    EXPECT_EQ(atak.pro_panel.get(), &q);
    EXPECT_TRUE(q.isVisible());
    EXPECT_EQ(q.pos(), QPoint(atak.x() + atak.width(), atak.y()));
    load();
    EXPECT_EQ(atak.pro_panel.get(), &q) << "a later load reuses the panel";
    EXPECT_TRUE(q.isVisible()) << "and leaves it shown";
}

TEST_F(SettingsFileTest, ProSectionReadsEachKeyByItsFormAndAMissingKeyResetsItsMember) {
    load_text("[main]\r\n");
    EXPECT_FALSE(w->atak_panel->pro_panel) << "no section pro, no panel";
    load_text("[pro]\r\n");
    ASSERT_TRUE(w->atak_panel->pro_panel);
    asaspro::AsasProPanel& p = *w->atak_panel->pro_panel;

    // Animation waits: a text that is no finite number takes the skill's default.
    const struct {
        const char* text;  // null: the key is missing
        double wait;
    } waits[] = {{"1.05", 1.05}, {" 1.2 ", 1.2},  {"-1", -1.0},  {"1e-05", 0.00001}, {"abc", 0.78}, {"0,9", 0.78},
                 {"", 0.78},     {nullptr, 0.78}, {"inf", 0.78}, {"-inf", 0.78},     {"nan", 0.78}, {"1e400", 0.78}};
    for (const auto& c : waits) {
        p._anim_m20.set(5);
        p._anim_cure.set(5);
        load_text(std::string("[pro]\r\n") + (c.text ? std::string("anim_m20 = ") + c.text + "\r\n" : ""));
        EXPECT_EQ(p._anim_m20.get(), c.wait) << (c.text ? c.text : "missing");
        EXPECT_EQ(p._anim_cure.get(), 1.51) << "missing: its own default";
    }

    // Key codes by to_int; the caption is a key of its own.
    const struct {
        const char* text;
        int vk;
    } codes[] = {{"65", 65}, {" 065 ", 65}, {"-5", -5}, {"", 0},          {"0", 0},
                 {"abc", 0}, {"+65", 0},    {"6.5", 0}, {"2147483648", 0}};
    for (const auto& c : codes) {
        p._bicakat_vk = 7;
        load_text(std::string("[pro]\r\nbicakat_vk = ") + c.text + "\r\nbicakat_btn = F\r\n");
        EXPECT_EQ(p._bicakat_vk, c.vk) << c.text;
        EXPECT_EQ(p.btn_bicakat_key->text(), "F") << c.text;
    }
    save();
    EXPECT_NE(slurp(file).find("bicakat_vk = \r\nbicakat_btn = F\r\n"), std::string::npos) << "code 0 saves empty";

    // The drag target: taken only as two integers, the caption with it.
    for (const PointCase& c : POINT_CASES) {
        p._drag_target.set(platform::POINT{1, 2});
        p.btn_konum->setText("1,2");
        load_text("[pro]\r\n" + point_lines("drag_target", c) + "konum_btn = 9,9\r\n");
        const auto t = p._drag_target.get();
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(std::pair(t->x, t->y), c.taken.value_or(std::pair{1, 2})) << c.name;
        EXPECT_EQ(p.btn_konum->text(), c.taken ? "9,9" : "1,2") << c.name;
    }
    load_text("[pro]\r\ndrag_target_x = -12\r\ndrag_target_y = 40\r\n");
    EXPECT_EQ(p._drag_target.get()->x, -12);
    EXPECT_EQ(p.btn_konum->text(), "Konum") << "a target without its caption key";

    // Combo texts: exact items only; the Cure row and its shield box.
    p.cmb_bicakat_fn->setCurrentText("F4");
    load_text(
        "[pro]\r\nbicakat_fn = F9\r\nbicakat_num = 0\r\ncure_fn = F7\r\ncure_num = 8\r\ncure_kalkan = True\r\n"
        "mshield_kalkan = True\r\n");
    EXPECT_EQ(p.cmb_bicakat_fn->currentText(), "F4");
    EXPECT_EQ(p.cmb_bicakat_num->currentIndex(), 9);
    EXPECT_EQ(p.cmb_fn->currentText(), "F7");
    EXPECT_EQ(p.cmb_num->currentText(), "8");
    EXPECT_TRUE(p.chk_kalkan->isChecked());
    EXPECT_TRUE(p.chk_mshield_kalkan->isChecked());
    load_text("[pro]\r\nbicakat_fn = f2\r\n");
    EXPECT_EQ(p.cmb_bicakat_fn->currentText(), "F4") << "letter case counts";

    // An empty section puts every member back as built, except the target.
    p.chk_m20->setChecked(true);
    p._m20_vk = 113;
    p.btn_m20_key->setText("F2");
    p.cmb_m20_num->setCurrentText("4");
    p.chk_kalkan->setChecked(true);
    p._anim_yuzdeon.set(3);
    p._drag_target.set(platform::POINT{812, 455});
    p.btn_konum->setText("812,455");
    load_text("[pro]\r\n");
    EXPECT_FALSE(p.chk_m20->isChecked());
    EXPECT_EQ(p._m20_vk, 0);
    EXPECT_EQ(p.btn_m20_key->text(), "Tuş Seç");
    EXPECT_EQ(p.cmb_m20_num->currentText(), "1");
    EXPECT_FALSE(p.chk_kalkan->isChecked());
    EXPECT_EQ(p._anim_yuzdeon.get(), 0.81);
    ASSERT_TRUE(p._drag_target.get()) << "a load never clears a picked target";
    EXPECT_EQ(p._drag_target.get()->x, 812);
    EXPECT_EQ(p.btn_konum->text(), "812,455");
    save();
    EXPECT_NE(slurp(file).find("drag_target_x = 812\r\ndrag_target_y = 455\r\n"), std::string::npos);
    p._drag_target.set(std::nullopt);
    p.btn_konum->setText("Konum");
    save();
    EXPECT_NE(slurp(file).find("drag_target_x = \r\ndrag_target_y = \r\n"), std::string::npos);
    EXPECT_NE(slurp(file).find("konum_btn = Konum\r\n\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, ProSectionMakesThePanelHiddenAndItsHotkeyWorks) {
    constexpr int VK_Y = 0x59;
    load_text(
        "[pro]\r\nyuzdeon_chk = True\r\nyuzdeon_fn = F2\r\nyuzdeon_num = 0\r\nyuzdeon_vk = 89\r\n"
        "anim_yuzdeon = 0.05\r\n");
    ASSERT_TRUE(w->atak_panel->pro_panel);
    asaspro::AsasProPanel& p = *w->atak_panel->pro_panel;
    EXPECT_FALSE(p.isVisible());

    // While the bot runs, a press taps the bar key and then the slot key.
    using Kind = platform::FakeEvent::Kind;
    w->running = true;
    env.fake.set_key_down(VK_Y, true);
    const bool tapped = testsupport::wait_until([&] { return env.fake.events_of(Kind::KeybdEvent).size() >= 4; },
                                                std::chrono::seconds(3));
    env.fake.set_key_down(VK_Y, false);
    w->running = false;
    ASSERT_TRUE(tapped);
    std::vector<std::uint32_t> scans;
    for (const platform::FakeEvent& e : env.fake.events_of(Kind::KeybdEvent)) scans.push_back(e.scan);
    EXPECT_EQ(scans, (std::vector<std::uint32_t>{60, 60, 11, 11})) << "F2, then 0";
    ASSERT_TRUE(testsupport::wait_until([&] { return !p._yuzdeon_busy.is_set(); }, std::chrono::seconds(5)));
    EXPECT_EQ(w->atak_panel->_atk_paused.load(), 0) << "the attack loop goes on";
}

TEST_F(SettingsFileTest, VsSectionMakesThePanelHiddenAndItsHotkeyWorks) {
    atak_panel::AtakPanel& atak = *w->atak_panel;
    load_text("[main]\r\n");
    EXPECT_FALSE(atak._vs_panel) << "no section vs, no panel";

    constexpr int VK_F5 = 116;
    load_text(
        "[vs]\r\nchk_vs = True\r\nvs_vk = 116\r\nvs_key_lbl = F5\r\nvs_key_btn = — Bekle —\r\n"
        "slot_chks = True,False, True ,true,True,False,True,True,True,True,False,False\r\n"
        "slot_combos = 1,x,7,-1,3\r\nspeed_slider = 50.0\r\ndelay_y10 = 0.5\r\ndelay_y5 = inf\r\n"
        "delay_bicak = 0.1\r\n");
    EXPECT_EQ(info(), "Ayarlar yuklendi ✓");
    ASSERT_TRUE(atak._vs_panel);
    vs::VsPanel& p = *atak._vs_panel;
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.vs_vk, VK_F5);
    EXPECT_EQ(p.lbl_vs_key->text(), "F5");
    EXPECT_EQ(p.btn_vs_key->text(), "Tuş Seç") << "the waiting caption is not loaded";
    const bool ticked[] = {true, false, true, false, true, false, true, true, true, true};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p._slot_chks[static_cast<std::size_t>(i)]->isChecked(), ticked[i]) << i;
    const int combos[] = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p._slot_combos[static_cast<std::size_t>(i)]->currentIndex(), combos[i]) << i;
    EXPECT_EQ(p._base_delays.get(vs::YUZDE_10), 0.5);
    EXPECT_EQ(p._base_delays.get(vs::YUZDE_5), 1.24) << "a delay that is no finite number ends the step";
    EXPECT_EQ(p._base_delays.get(vs::BICAK_FIRLAT), 0.78);
    EXPECT_EQ(p.get_speed_slider_value(), 50);
    EXPECT_EQ(p.edit_delay_y10->text(), "0.50") << "the fields show the loaded delays";

    // The hidden panel's hotkey starts its opening while the bot runs.
    w->running = true;
    env.fake.set_key_down(VK_F5, true);
    const bool opened = testsupport::wait_until(
        [&] { return p._running_sequence.is_set() || p.openings_running() > 0; }, std::chrono::seconds(3));
    env.fake.set_key_down(VK_F5, false);
    w->running = false;
    EXPECT_TRUE(opened);
    ASSERT_TRUE(testsupport::wait_until([&] { return p.openings_running() == 0; }, std::chrono::seconds(10)));

    // A save now writes the section; an empty section applies the defaults.
    p.set_speed_slider(80);
    save();
    EXPECT_NE(slurp(file).find("[vs]\r\nchk_vs = True\r\nvs_vk = 116\r\nvs_key_lbl = F5\r\nvs_key_btn = Tuş Seç\r\n"
                               "slot_chks = True,False,True,False,True,False,True,True,True,True\r\n"
                               "slot_combos = 1,0,0,0,3,0,0,0,0,0\r\nspeed_slider = 80\r\ndelay_y10 = 0.5\r\n"
                               "delay_y5 = 1.24\r\ndelay_bicak = 0.78\r\n\r\n"),
              std::string::npos);
    load_text("[vs]\r\n");
    EXPECT_EQ(p.vs_vk, 0);
    EXPECT_EQ(p.lbl_vs_key->text(), "—");
    EXPECT_EQ(p.get_speed_slider_value(), 50);
    EXPECT_EQ(p._base_delays.get(vs::YUZDE_10), 0.84);
    EXPECT_FALSE(p._slot_chks[1]->isChecked()) << "the slots stay";
}

TEST_F(SettingsFileTest, SaveAndLoadDoNothingWhileADetectionOrCalibrationRuns) {
    spit(file, "[main]\r\nmp_limit = 12\r\n\r\n");
    w->info->setText("detecting");
    {
        threads::BusyFlag::Claim detection = w->atak_panel->_slot_job_busy.try_claim();
        ASSERT_TRUE(detection);
        load();
        save();
        EXPECT_EQ(info(), "detecting");
        EXPECT_EQ(w->mp_limit->text(), "30");
        EXPECT_EQ(slurp(file), "[main]\r\nmp_limit = 12\r\n\r\n");
    }
    load();
    EXPECT_EQ(w->mp_limit->text(), "12");
    EXPECT_FALSE(w->atak_panel->_slot_job_busy.is_set()) << "the load gives its claim back";
}

// A window whose item panel fails while it loads: the error is logged, the
// later sections still apply, and the status says the load was incomplete.
class FailingItemsLink final : public cfg::MainLink {
public:
    explicit FailingItemsLink(Main& main) : inner_(main) {}
    cfg::MainSettings main_settings() override { return inner_.main_settings(); }
    potminor::PotMinorPanel* pot_minor_panel() override { return inner_.pot_minor_panel(); }
    void save_items(cfg::Document&) override { throw std::runtime_error("items broke"); }
    void load_items(const cfg::Document&) override { throw std::runtime_error("items broke"); }
    atak_panel::AtakPanel& atak_panel() override { return inner_.atak_panel(); }
    mele_panel::MelePanel& mele_panel() override { return inner_.mele_panel(); }
    void set_info(const QString& text) override { inner_.set_info(text); }

private:
    a::MainSettingsLink inner_;
};

TEST_F(SettingsFileTest, AFailingSectionStepIsLoggedAndOtherSectionsStillApplyOrTheOldFileStays) {
    FailingItemsLink link(*w);
    spit(file, "[main]\r\nmp_limit = 12\r\n\r\n");
    {
        logging::LogCapture log;
        cfg::load_config(link, QString::fromStdString(file.string()));
        EXPECT_TRUE(log.contains("[CFG] items: items broke")) << log.text();
    }
    EXPECT_EQ(w->mp_limit->text(), "12");
    EXPECT_EQ(info(), "Ayarlar eksik yuklendi");

    cfg::save_config(link, QString::fromStdString(file.string()));
    EXPECT_EQ(info(), "config.txt kaydedilemedi");
    EXPECT_EQ(slurp(file), "[main]\r\nmp_limit = 12\r\n\r\n");
}

TEST_F(SettingsFileTest, BrokenFilesApplyNothingAndSaySo) {
    w->mp_limit->setText("44");
    const char* broken[] = {
        "[main]\r\nmp_limit = 1\r\nmp_limit = 2\r\n",
        "[main]\r\nmp_limit = 1\r\ngarbage\r\n",
    };
    for (const char* text : broken) {
        load_text(text);
        EXPECT_EQ(info(), "config.txt okunamadi") << text;
        EXPECT_EQ(w->mp_limit->text(), "44") << text;
    }
    load_text("\xEF\xBB\xBF[main]\r\nmp_limit = 9\r\n");
    EXPECT_EQ(info(), "Ayarlar yuklendi ✓");
    EXPECT_EQ(w->mp_limit->text(), "9") << "a leading byte-order mark is passed over";

    fs::remove(file);
    fs::create_directory(file);
    load();
    EXPECT_EQ(info(), "config.txt okunamadi") << "a folder of that name";
    save();
    EXPECT_EQ(info(), "config.txt kaydedilemedi");
    fs::remove(file);

    // A folder the user may not write: the old file stays whole.
    spit(file, "[main]\r\n");
    fs::permissions(env.program.path(), fs::perms::owner_read | fs::perms::owner_exec);
    save();
    fs::permissions(env.program.path(), fs::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_EQ(info(), "config.txt kaydedilemedi");
        EXPECT_EQ(slurp(file), "[main]\r\n");
    }
}

}  // namespace
