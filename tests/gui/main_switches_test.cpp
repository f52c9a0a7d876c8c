// The feature switches and the run switch: warnings with their exact texts,
// boxes that untick themselves when a template cannot be had, and the
// engine's skill scan and marked-target scan started and stopped as the
// boxes, the templates and the run flag say.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "support/main_window_env.hpp"

using a::Main;

namespace {

struct SwitchesTest : ::testing::Test {
    testsupport::MainWindowEnv env;
    std::unique_ptr<Main> w = std::make_unique<Main>();

    bool skill_scan() const { return w->engine->_skill_scan_running.load(); }
    bool lenli_scan() const { return w->engine->_lenli_scan_running.load(); }
    int requests(const std::string& path) const { return env.repo.requests(path); }
    // The fetches run on workers; their outcome follows on this thread.
    void settle() const { ASSERT_TRUE(env.settle(*w)); }
    std::vector<std::string> box_texts() const {
        std::vector<std::string> out;
        for (const auto& b : env.boxes) out.push_back(b.title.toStdString() + "|" + b.text.toStdString());
        return out;
    }
};

const std::string SHIELD_FIRST = "Uyarı|Lütfen Öncelikle Kalkan Özelliğini Aktif Ediniz.";

struct ShieldCase {
    const char* name;
    std::function<QCheckBox*(Main&)> box;
    std::function<bool(Main&)> mirror;
    std::vector<std::string> icons;          // what the switch fetches
    std::vector<std::string> failure_boxes;  // boxes when none of them can be had
    const char* active;
    const char* passive;
};

const std::vector<ShieldCase> SHIELD_CASES{
    {"Torment",
     [](Main& m) -> QCheckBox* { return m.torment_kalkan_chk; },
     [](Main& m) { return m.state.torment_kalkan_chk.ticked(); },
     {"Skiller/Torment.png"},
     {"Hata|Torment görseli indirilemedi!\nİnternet bağlantınızı kontrol edin."},
     "Torment koruması aktif ✓",
     "Torment koruması pasif"},
    {"HpDebuff",
     [](Main& m) -> QCheckBox* { return m.hpdebuff_kalkan_chk; },
     [](Main& m) { return m.state.hpdebuff_kalkan_chk.ticked(); },
     {"Skiller/Parasite.png", "Skiller/SuperiorParasite.png"},
     {"Hata|Parasite/SuperiorParasite.png indirilemedi.",
      "Hata|HP Debuff görselleri indirilemedi!\nİnternet bağlantınızı kontrol edin."},
     "HP Debuff koruması aktif ✓",
     "HP Debuff koruması pasif"},
};

}  // namespace

TEST_F(SwitchesTest, ShieldSwitchesRefuseWithoutKalkanThenWorkOnceItIsOn) {
    for (const ShieldCase& c : SHIELD_CASES) {
        SCOPED_TRACE(c.name);
        env.boxes.clear();
        w->shield_chk->setChecked(false);
        for (const auto& icon : c.icons) env.serve_icon(icon);
        w->info->setText("önceki");
        QCheckBox* box = c.box(*w);

        box->setChecked(true);

        settle();
        EXPECT_EQ(box_texts(), std::vector<std::string>{SHIELD_FIRST});
        EXPECT_EQ(env.boxes.front().parent, w.get());
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(c.mirror(*w));
        EXPECT_EQ(w->info->text(), QStringLiteral("önceki"));
        EXPECT_FALSE(skill_scan());
        EXPECT_EQ(requests(c.icons[0]), 0);
        // Refused again: the box is reconnected the same way.
        env.boxes.clear();
        box->setChecked(true);
        settle();
        EXPECT_EQ(box_texts(), std::vector<std::string>{SHIELD_FIRST});
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(c.mirror(*w));

        // The handler still answers the next ticking.
        env.boxes.clear();
        w->shield_chk->setChecked(true);
        settle();
        const int before = requests(c.icons[0]);
        box->setChecked(true);
        settle();
        EXPECT_TRUE(env.boxes.empty());
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(c.mirror(*w));
        EXPECT_EQ(requests(c.icons[0]), before + 1);
        EXPECT_EQ(w->info->text(), QString::fromUtf8(c.active));
        EXPECT_TRUE(skill_scan());

        box->setChecked(false);
        EXPECT_EQ(w->info->text(), QString::fromUtf8(c.passive));
        EXPECT_FALSE(skill_scan());
    }
}

TEST_F(SwitchesTest, ShieldSwitchesFetchTheirIconAtEveryTickingAndTheSwordOnlyWhileMissing) {
    for (const ShieldCase& c : SHIELD_CASES) {
        SCOPED_TRACE(c.name);
        for (const auto& icon : c.icons) env.serve_icon(icon);
        env.serve_icon("Skiller/kilic.png");
        w->shield_chk->setChecked(true);
        settle();
        QCheckBox* box = c.box(*w);
        const int icon0 = requests(c.icons[0]);
        const int kilic0 = requests("Skiller/kilic.png");
        box->setChecked(true);
        settle();
        box->setChecked(false);
        box->setChecked(true);
        settle();
        for (const auto& icon : c.icons) EXPECT_EQ(requests(icon), icon0 + 2) << icon;
        // Once loaded (by the first switch), the sword is not fetched again.
        EXPECT_LE(requests("Skiller/kilic.png"), kilic0 + 1);
        EXPECT_FALSE(w->engine->_kilic_template.empty());
        box->setChecked(false);
    }
    EXPECT_EQ(requests("Skiller/kilic.png"), 1);
}

TEST_F(SwitchesTest, ShieldSwitchesUntickThemselvesWhenTheirIconCannotBeHad) {
    w->shield_chk->setChecked(true);
    settle();
    for (const ShieldCase& c : SHIELD_CASES) {
        SCOPED_TRACE(c.name);
        env.boxes.clear();
        w->info->setText("önceki");
        QCheckBox* box = c.box(*w);
        box->setChecked(true);
        settle();
        EXPECT_EQ(box_texts(), c.failure_boxes);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(c.mirror(*w));
        EXPECT_EQ(w->info->text(), QStringLiteral("önceki"));
        EXPECT_FALSE(skill_scan());
        for (const auto& icon : c.icons) EXPECT_EQ(requests(icon), 1) << icon;
        EXPECT_EQ(requests("Skiller/kilic.png"), 0);
    }
}

TEST_F(SwitchesTest, UntickingOneFeatureKeepsTheScanWhileAnotherNeedsIt) {
    env.serve_icon("Skiller/Torment.png");
    env.serve_icon("Skiller/LightFeet.png");
    w->shield_chk->setChecked(true);
    settle();
    w->toggle_bot();
    settle();
    QCheckBox* lf = w->atak_panel->lf_chk_panel;
    lf->setChecked(true);
    settle();
    EXPECT_TRUE(skill_scan());
    w->torment_kalkan_chk->setChecked(true);
    settle();
    w->torment_kalkan_chk->setChecked(false);
    EXPECT_EQ(w->info->text(), QStringLiteral("Torment koruması pasif"));
    EXPECT_TRUE(skill_scan()) << "Light Feet still needs the scan";
    lf->setChecked(false);
    EXPECT_FALSE(skill_scan());
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(SwitchesTest, LightFeetFetchesWhenMissingAndStartsTheScanOnlyWhileRunning) {
    env.serve_icon("Skiller/LightFeet.png");
    QCheckBox* lf = w->atak_panel->lf_chk_panel;
    lf->setChecked(true);
    settle();
    EXPECT_EQ(requests("Skiller/LightFeet.png"), 1);
    EXPECT_FALSE(skill_scan());
    w->toggle_bot();
    settle();
    EXPECT_TRUE(skill_scan());
    // Loaded: ticking again fetches nothing.
    lf->setChecked(false);
    EXPECT_FALSE(skill_scan());
    lf->setChecked(true);
    settle();
    EXPECT_EQ(requests("Skiller/LightFeet.png"), 1);
    EXPECT_TRUE(skill_scan());
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(SwitchesTest, AFailedLightFeetOrDuratFetchLeavesTheBoxTickedWithoutAMessage) {
    QCheckBox* lf = w->atak_panel->lf_chk_panel;
    w->toggle_bot();
    settle();
    lf->setChecked(true);
    settle();
    w->oto_durat_chk->setChecked(true);
    settle();
    EXPECT_TRUE(lf->isChecked());
    EXPECT_TRUE(w->oto_durat_chk->isChecked());
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(requests("Skiller/80Cure.png"), 1);
    // The scan is started for the ticked boxes; the loop passes over features
    // whose template is missing.
    EXPECT_TRUE(skill_scan());
    lf->setChecked(false);
    EXPECT_FALSE(skill_scan()) << "no feature with a template left";
}

TEST_F(SwitchesTest, DuratModesExcludeEachOtherAndKeepTheScanWhileOneIsOn) {
    env.serve_icon("Skiller/80Cure.png");
    w->toggle_bot();
    settle();
    w->manuel_durat_chk->setChecked(true);
    settle();
    EXPECT_EQ(requests("Skiller/80Cure.png"), 1);
    EXPECT_EQ(requests("Skiller/MagicShield.png"), 1);
    EXPECT_EQ(requests("Skiller/CriticalPoint.png"), 1);
    EXPECT_TRUE(skill_scan());

    w->oto_durat_chk->setChecked(true);

    settle();
    EXPECT_FALSE(w->manuel_durat_chk->isChecked());
    EXPECT_FALSE(w->state.manuel_durat_chk.ticked());
    EXPECT_TRUE(w->state.oto_durat_chk.ticked());
    EXPECT_TRUE(skill_scan());
    EXPECT_EQ(requests("Skiller/80Cure.png"), 1) << "one durat icon is loaded: nothing fetched";

    w->oto_durat_chk->setChecked(false);
    EXPECT_FALSE(skill_scan()) << "only automatic durat used the scan";
}

TEST_F(SwitchesTest, DuratWhileStoppedFetchesButStartsNothing) {
    env.serve_icon("Skiller/CriticalPoint.png");
    w->oto_durat_chk->setChecked(true);
    settle();
    EXPECT_EQ(requests("Skiller/CriticalPoint.png"), 1);
    EXPECT_FALSE(skill_scan());
    w->toggle_bot();
    settle();
    EXPECT_TRUE(skill_scan());
    EXPECT_EQ(requests("Skiller/CriticalPoint.png"), 1);
}

TEST_F(SwitchesTest, MarkedTargetStartsOnlyWithTheBotRunningAndAKey) {
    w->lenli_hedef_chk->setChecked(true);
    settle();
    EXPECT_FALSE(lenli_scan()) << "no key, bot stopped";
    w->lenli_hedef_chk->setChecked(false);
    w->toggle_bot();
    settle();
    w->lenli_hedef_chk->setChecked(true);
    settle();
    EXPECT_FALSE(lenli_scan()) << "no key";
    w->lenli_hedef_chk->setChecked(false);
    w->lenli_hedef_vk.store(0x47);
    w->lenli_hedef_chk->setChecked(true);
    settle();
    EXPECT_TRUE(lenli_scan());
    EXPECT_TRUE(w->info->text() == QStringLiteral("Ayarlar yuklendi ✓"));
    w->toggle_bot();
    settle();
    EXPECT_FALSE(lenli_scan());

    // Unticking while stopped still tells the scan to stop.
    w->engine->_lenli_scan_running.store(true);
    w->lenli_hedef_chk->setChecked(false);
    EXPECT_FALSE(lenli_scan());
}

// ---- the run switch -----------------------------------------------------------------

TEST_F(SwitchesTest, StartingWithNothingTickedStopsTheSkillScanAndLeavesTheTargetScan) {
    w->engine->_skill_scan_running.store(true);
    w->engine->_lenli_scan_running.store(true);
    w->toggle_bot();
    settle();
    EXPECT_TRUE(w->running.load());
    EXPECT_FALSE(skill_scan());
    EXPECT_TRUE(lenli_scan());
    EXPECT_EQ(w->btn_toggle->text(), QStringLiteral("■   DURDUR  —  DEL"));
}

TEST_F(SwitchesTest, StartingWithTheMarkedTargetAndAKeyStartsBothScans) {
    w->lenli_hedef_vk.store(5);
    w->lenli_hedef_chk->setChecked(true);
    settle();
    w->toggle_bot();
    settle();
    EXPECT_TRUE(lenli_scan());
    EXPECT_TRUE(skill_scan());
    // Stopping tells both to stop although the box stays ticked.
    w->toggle_bot();
    settle();
    EXPECT_FALSE(lenli_scan());
    EXPECT_FALSE(skill_scan());
    EXPECT_EQ(w->btn_toggle->text(), QStringLiteral("▶   BASLAT  —  DEL"));
}

TEST_F(SwitchesTest, StartingWithTheMarkedTargetButNoKeyStartsNeither) {
    w->lenli_hedef_chk->setChecked(true);
    settle();
    w->toggle_bot();
    settle();
    EXPECT_FALSE(lenli_scan());
    EXPECT_FALSE(skill_scan());
}

TEST_F(SwitchesTest, StartingWithDuratAndNoTemplateLoadsThemFirst) {
    struct Case {
        const char* name;
        bool served;
        bool scan;
        int loads;  // requests per durat icon
    };
    for (const Case& c : {Case{"served", true, true, 1}, Case{"unreachable", false, false, 2}}) {
        SCOPED_TRACE(c.name);
        testsupport::MainWindowEnv local_env;
        if (c.served) local_env.serve_icon("Skiller/MagicShield.png");
        Main m;
        // Ticked while stopped the box fetches once; starting fetches again
        // only while all three are still missing.
        m.oto_durat_chk->setChecked(true);
        ASSERT_TRUE(local_env.settle(m));
        m.toggle_bot();
        ASSERT_TRUE(local_env.settle(m));
        EXPECT_EQ(m.engine->_skill_scan_running.load(), c.scan);
        EXPECT_EQ(local_env.repo.requests("Skiller/MagicShield.png"), c.loads);
        EXPECT_EQ(local_env.repo.requests("Skiller/80Cure.png"), c.loads);
    }
}

TEST_F(SwitchesTest, LightFeetWithoutItsTemplateDoesNotCountAtStart) {
    QCheckBox* lf = w->atak_panel->lf_chk_panel;
    lf->setChecked(true);  // the fetch fails
    settle();
    w->engine->_skill_scan_running.store(true);
    w->toggle_bot();
    settle();
    EXPECT_FALSE(skill_scan());
}

TEST_F(SwitchesTest, TwoTogglesFromTheStartLeaveEverythingStopped) {
    w->toggle_bot();
    settle();
    w->toggle_bot();
    settle();
    EXPECT_FALSE(w->running.load());
    EXPECT_FALSE(skill_scan());
    EXPECT_FALSE(lenli_scan());
    EXPECT_EQ(w->btn_toggle->text(), QStringLiteral("▶   BASLAT  —  DEL"));
}
