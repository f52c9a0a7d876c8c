// The melee panel as built and as it acts: its defaults, the cache wiring,
// the trigger-key capture, the critical-HP guards, the position picks, the
// combos' and reactions' event timelines on the fake backend, the
// skill-control switch, and quitting while work is under way.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "engine/bot_engine.hpp"
#include "input/key_capture.hpp"
#include "input/key_tap.hpp"
#include "input/mouse.hpp"
#include "mele_panel/mele_panel.hpp"
#include "platform/fake/fake_backend.hpp"
#include "dialogs/services.hpp"
#include "support/engine_events.hpp"
#include "support/event_timing.hpp"
#include "support/fake_main_link.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;
using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using testsupport::Clock;
using testsupport::ms_between;

namespace {

// The main window as the panel sees it, scripted by the test.
struct FakeMeleLink final : mele_panel::MainLink {
    explicit FakeMeleLink(engine::BotEngine& e) : eng(e) {}
    std::atomic<bool> run{false};
    std::atomic<int> hp{-1};
    bool shield = false;
    engine::BotEngine& eng;
    bool running() const override { return run.load(); }
    int hp_percent() const override { return hp.load(); }
    bool shield_ticked() const override { return shield; }
    engine::BotEngine& engine() const override { return eng; }
};

std::vector<std::string> tap(int scan) {
    return {"key " + std::to_string(scan) + " down", "key " + std::to_string(scan) + " up"};
}
void add(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

class MeleTest : public ::testing::Test {
protected:
    void SetUp() override {
        input::probe_interception();  // no client: press_key taps by scan code
        dialogs::set_message_handler([this](const dialogs::MessageRequest& r) {
            boxes.push_back(r);
            if (on_box) on_box(r);
            return true;
        });
        main_window.setFixedSize(308, 620);
        main_window.move(500, 100);
        make_panel();
    }
    void make_panel() {
        panel.reset();
        auto l = std::make_unique<FakeMeleLink>(eng);
        link = l.get();
        panel = std::make_unique<mele_panel::MelePanel>(&main_window, std::move(l));
    }
    void TearDown() override {
        panel.reset();
        dialogs::set_message_handler(nullptr);
    }
    // Every recorded event but timer and priority calls, as short texts.
    std::vector<std::string> trace() const {
        std::vector<std::string> out;
        for (const auto& e : input_events()) out.push_back(testsupport::describe(e));
        return out;
    }
    std::vector<FakeEvent> input_events() const { return testsupport::input_events(fake); }
    bool workers_done(std::chrono::milliseconds timeout = 5s) {
        return testsupport::wait_until([&] { return panel->actions_running() == 0; }, timeout);
    }

    testsupport::TempDir cache;
    testsupport::ScopedEnv temp_env{"ORVANE_TEMP_DIR", cache.path().string()};
    platform::FakeBackend& fake = platform::use_fake_backend();
    testsupport::FakeMainLink* engine_link = new testsupport::FakeMainLink;
    engine::BotEngine eng{nullptr, nullptr, std::unique_ptr<engine::MainLink>(engine_link)};
    QWidget main_window;
    FakeMeleLink* link = nullptr;
    std::unique_ptr<mele_panel::MelePanel> panel;
    std::vector<dialogs::MessageRequest> boxes;
    std::function<void(const dialogs::MessageRequest&)> on_box;
};

QStringList items_of(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// ---- the widgets as built ---------------------------------------------------------

TEST_F(MeleTest, ANewPanelShowsItsDefaults) {
    mele_panel::MelePanel& p = *panel;
    const std::pair<QComboBox*, const char*> combos[] = {
        {p.r_skill_combo, "2"},      {p.combo_descent_bar, "F1"},  {p.combo_descent_key, "3"},
        {p.combo_kilici_bar, "F1"},  {p.combo_kilici_key, "1"},    {p.combo_yv_bar, "F1"},
        {p.combo_frenzy_bar, "F1"},  {p.combo_frenzy_key, "1"},    {p.combo_sk_str15_bar, "F1"},
        {p.combo_sk_boost_key, "1"}, {p.combo_sk_lrpot_bar, "F1"}, {p.combo_sk_frpot_key, "1"}};
    for (const auto& [c, text] : combos) EXPECT_EQ(c->currentText(), QString::fromUtf8(text));
    const std::pair<QLineEdit*, const char*> fields[] = {
        {p.r_speed, "10"}, {p.r_hizi, "1"}, {p.atla_delay, "450"}, {p.frenzy_hp, "30"}, {p.kritik_hp_val, "20"}};
    for (const auto& [f, text] : fields) EXPECT_EQ(f->text(), QString::fromUtf8(text));
    for (QPushButton* b : {p.btn_r_tus, p.btn_atla_key, p.btn_descent_tus, p.btn_yv_tus}) {
        EXPECT_EQ(b->text(), QStringLiteral("Tuş Seç"));
        EXPECT_EQ(b->size(), QSize(70, 22));
    }
    for (QPushButton* b : {p.btn_descent_konum, p.btn_kritik_konum}) {
        EXPECT_EQ(b->text(), QStringLiteral("Konum"));
        EXPECT_EQ(b->size(), QSize(60, 22));
    }
    EXPECT_EQ(p.atla_delay->size(), QSize(40, 22));
    // Only "Basılı Tut (Önerilir)" starts ticked.
    for (QCheckBox* box : p.findChildren<QCheckBox*>())
        EXPECT_EQ(box->isChecked(), box == p.r_basili_tut) << box->text().toStdString();
    EXPECT_EQ(p.r_basili_tut->text(), QStringLiteral("Basılı Tut (Önerilir)"));
    for (std::size_t i = 0; i < p.yv_chks.size(); ++i) EXPECT_EQ(p.yv_chks[i]->text(), QString::number(i + 1));
    EXPECT_EQ(items_of(p.r_skill_combo), QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(items_of(p.combo_descent_key), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(items_of(p.combo_yv_bar), QStringList({"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"}));
    EXPECT_EQ(p.lbl_status->text(), QStringLiteral("Durum: Bekleniyor"));
    EXPECT_EQ(p.r_tus_vk.load() + p.descent_tus_vk.load() + p.atla_vk.load() + p.yv_tus_vk.load(), 0);
    EXPECT_FALSE(p.des_pos.get() || p.kritik_hp_pos.get());
    EXPECT_TRUE(p.frenzy_timer.isActive());
    EXPECT_TRUE(p.kritik_hp_timer.isActive());
    // The never-shown label stays hidden whatever it holds.
    p.show();
    p.lbl_des_konum->setText(QStringLiteral("Konum: 1, 2  ✓"));
    QApplication::processEvents();
    EXPECT_FALSE(p.lbl_des_konum->isVisible());
    // The cache as the constructor leaves it.
    EXPECT_DOUBLE_EQ(p.r_rhythm._cache_skill_delay.load(), 0.01);
    EXPECT_DOUBLE_EQ(p.r_rhythm._cache_r_delay.load(), 0.001);
    EXPECT_EQ(p.r_rhythm._cache_skill_no.load(), '2');
    EXPECT_FALSE(p.r_rhythm._cache_r_chk.load());
    EXPECT_TRUE(p.r_rhythm._cache_basili_tut.load());
}

TEST_F(MeleTest, TheAttackWidgetsRefreshTheCacheOnEveryChange) {
    mele_panel::RRhythm& r = panel->r_rhythm;
    r._cache_skill_delay.store(9.0);  // a sentinel only a refresh overwrites
    panel->r_skill_combo->setCurrentIndex(panel->r_skill_combo->currentIndex());
    EXPECT_DOUBLE_EQ(r._cache_skill_delay.load(), 9.0) << "choosing the selected item refreshes nothing";
    QTest::keyClick(panel->r_speed, Qt::Key_5);  // "105"
    EXPECT_DOUBLE_EQ(r._cache_skill_delay.load(), 0.105);
    panel->r_hizi->setText(QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(r._cache_r_delay.load(), 0.05);
    panel->r_skill_combo->setCurrentText(QStringLiteral("7"));
    EXPECT_EQ(r._cache_skill_no.load(), '7');
    panel->r_chk->setChecked(true);
    EXPECT_TRUE(r._cache_r_chk.load());
    panel->r_basili_tut->setChecked(false);
    EXPECT_FALSE(r._cache_basili_tut.load());
    // A key code set by other means waits for the next refresh.
    panel->r_tus_vk.store(70);
    EXPECT_EQ(r._cache_r_tus_vk.load(), 0);
    panel->_update_r_cache();
    EXPECT_EQ(r._cache_r_tus_vk.load(), 70);
}

// ---- trigger-key capture -------------------------------------------------------------

TEST_F(MeleTest, CaptureFilesTheLowestKeyDownIntoTheFirstWaitingSlot) {
    struct Case {
        const char* name;
        std::vector<int> down;  // held at the poll
        int code;               // filed (0: cleared)
        const char* text;
    };
    const Case cases[] = {
        {"right button held at the start", {2}, 2, "RClick"},
        {"Shift and A in one poll", {16, 65, 160}, 16, "Shift"},
        {"number-row 5", {53}, 53, "5"},
        {"keypad 5", {101}, 101, "Num5"},
        {"keypad minus", {109}, 109, "VK_109"},
        {"F12", {123}, 123, "F12"},
        {"side button", {6}, 6, "Mouse5"},
        {"Esc", {27}, 0, "Tuş Seç"},
    };
    for (const Case& c : cases) {
        panel->descent_tus_vk.store(99);
        QTest::mouseClick(panel->btn_descent_tus, Qt::LeftButton);
        EXPECT_EQ(panel->btn_descent_tus->text(), QStringLiteral("Tusa Basin...")) << c.name;
        EXPECT_EQ(panel->descent_tus_vk.load(), 99) << "kept until a key arrives";
        fake.set_key_down(1, true);  // the click's own button is never taken
        fake.set_key_down(4, true);
        for (int vk : c.down) fake.set_key_down(vk, true);
        panel->_universal_key_poll();
        fake.release_all_keys();
        EXPECT_EQ(panel->descent_tus_vk.load(), c.code) << c.name;
        EXPECT_EQ(panel->btn_descent_tus->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_FALSE(panel->descent_tus_capturing) << c.name;
        EXPECT_FALSE(panel->key_capture().polling()) << c.name;
    }
}

TEST_F(MeleTest, TheRSlotRefreshesTheCacheAndWinsOverAPendingSlot) {
    panel->_start_descent_tus_capture();
    panel->_start_r_tus_capture();
    fake.set_key_down(70, true);
    panel->_universal_key_poll();
    fake.set_key_down(70, false);
    EXPECT_EQ(panel->r_tus_vk.load(), 70);
    EXPECT_EQ(panel->r_rhythm._cache_r_tus_vk.load(), 70) << "the trigger loop follows at once";
    EXPECT_EQ(panel->btn_r_tus->text(), QStringLiteral("F"));
    // The descent slot still waits, with its prompt, but nothing polls.
    EXPECT_TRUE(panel->descent_tus_capturing);
    EXPECT_EQ(panel->btn_descent_tus->text(), QStringLiteral("Tusa Basin..."));
    EXPECT_FALSE(panel->key_capture().polling());
    // Any capture start resumes the poll; the next key goes to the descent slot.
    panel->_start_yv_tus_capture();
    fake.set_key_down(71, true);
    panel->_universal_key_poll();
    fake.set_key_down(71, false);
    EXPECT_EQ(panel->descent_tus_vk.load(), 71);
    EXPECT_TRUE(panel->yv_tus_capturing);
    // Esc on the R slot clears the key and the cache.
    panel->_start_r_tus_capture();
    fake.set_key_down(27, true);
    panel->_universal_key_poll();
    fake.set_key_down(27, false);
    EXPECT_EQ(panel->r_tus_vk.load(), 0);
    EXPECT_EQ(panel->r_rhythm._cache_r_tus_vk.load(), 0);
    EXPECT_EQ(panel->btn_r_tus->text(), QStringLiteral("Tuş Seç"));
}

// ---- guards of the critical-HP boxes ---------------------------------------------------

TEST_F(MeleTest, BothGuardsUntickBeforeTheyWarnWhetherClickedOrTickedByCode) {
    std::vector<bool> ticked_at_warning;
    on_box = [&](const dialogs::MessageRequest&) {
        ticked_at_warning.push_back(panel->chk_kritik_hp->isChecked() || panel->chk_kritik_kalkan->isChecked());
    };
    QTest::mouseClick(panel->chk_kritik_hp, Qt::LeftButton, {}, QPoint(6, panel->chk_kritik_hp->height() / 2));
    panel->chk_kritik_kalkan->setChecked(true);  // by code, as a settings restore does
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Kritik HP"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Önce 'Konum' butonundan des atılacak kişinin konumunu seçiniz."));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Ana Ekrandaki Kalkan Özelliğini Aktif Etmelisiniz."));
    EXPECT_EQ(boxes[0].kind, dialogs::MessageKind::Warning);
    EXPECT_EQ(boxes[0].parent, panel.get());
    EXPECT_EQ(ticked_at_warning, std::vector<bool>({false, false}));
    EXPECT_FALSE(panel->state.chk_kritik_kalkan.ticked()) << "the workers see the untick";

    // With their preconditions the ticks stay, and unticking never warns.
    panel->kritik_hp_pos.set(platform::POINT{0, 0});
    link->shield = true;
    panel->chk_kritik_hp->setChecked(true);
    panel->chk_kritik_kalkan->setChecked(true);
    EXPECT_TRUE(panel->chk_kritik_hp->isChecked());
    EXPECT_TRUE(panel->state.chk_kritik_kalkan.ticked());
    link->shield = false;
    panel->chk_kritik_hp->setChecked(false);
    panel->chk_kritik_kalkan->setChecked(false);
    EXPECT_EQ(boxes.size(), 2u);
}

// ---- position picking -----------------------------------------------------------------------

TEST_F(MeleTest, ALeftClickPicksTheGlobalPointAndARightClickCancels) {
    panel->toggle();
    ASSERT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->btn_descent_konum, Qt::LeftButton);
    ASSERT_TRUE(panel->_point_selector);
    mele_panel::PointSelector* ov = panel->_point_selector.get();
    EXPECT_FALSE(panel->isVisible()) << "hidden while the overlay is open";
    EXPECT_TRUE(ov->isVisible());
    EXPECT_EQ(ov->geometry(), ov->screen_geom);
    // The cursor cross follows the mouse with no button held.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 60), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(ov, &move);
    EXPECT_EQ(ov->mouse_pos, QPoint(50, 60));
    // Middle button and keys change nothing.
    QTest::mouseClick(ov, Qt::MiddleButton, {}, QPoint(5, 5));
    QTest::keyClick(ov, Qt::Key_Escape);
    EXPECT_TRUE(ov->isVisible());
    const QPoint at(123, 45);
    const QPoint global = ov->mapToGlobal(at);
    QTest::mouseClick(ov, Qt::LeftButton, {}, at);
    EXPECT_FALSE(ov->isVisible());
    ASSERT_TRUE(panel->des_pos.get());
    EXPECT_EQ(panel->des_pos.get()->x, global.x());
    EXPECT_EQ(panel->des_pos.get()->y, global.y());
    EXPECT_EQ(panel->btn_descent_konum->text(), QStringLiteral("Konum ●"));
    EXPECT_EQ(panel->lbl_des_konum->text(), QStringLiteral("Konum: %1, %2  ✓").arg(global.x()).arg(global.y()));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->kritik_hp_pos.get()) << "the other kind stays as it was";
    EXPECT_EQ(panel->btn_kritik_konum->text(), QStringLiteral("Konum"));

    // A cancelled pick keeps the position and shows the panel again.
    QTest::mouseClick(panel->btn_kritik_konum, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(panel->_kritik_point_selector.get(), Qt::RightButton, {}, QPoint(9, 9));
    EXPECT_FALSE(panel->kritik_hp_pos.get());
    EXPECT_EQ(panel->btn_kritik_konum->text(), QStringLiteral("Konum"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->is_open);
    // So does an overlay closed any other way.
    QTest::mouseClick(panel->btn_kritik_konum, Qt::LeftButton);
    panel->_kritik_point_selector->close();
    EXPECT_TRUE(panel->isVisible());
}

// ---- combos --------------------------------------------------------------------------------------

TEST_F(MeleTest, GroundHitOnlyTapsZThenOnePassPerTickedBoxAndF1) {
    panel->yv_chks[1]->setChecked(true);
    panel->yv_chks[4]->setChecked(true);
    panel->combo_yv_bar->setCurrentText(QStringLiteral("F3"));
    panel->atla_delay->setText(QStringLiteral("300"));
    fake.clear_events();
    const auto t0 = Clock::now();
    panel->_execute_only_yv();
    const double took = ms_between(t0, Clock::now());
    std::vector<std::string> want = tap(44);
    for (int slot : {3, 6}) {
        add(want, tap(44));
        add(want, tap(44));
        for (int twice = 0; twice < 2; ++twice) {
            add(want, tap(61));
            add(want, tap(slot));
        }
        add(want, tap(19));
        add(want, tap(19));
    }
    add(want, tap(59));
    EXPECT_EQ(trace(), want);
    // 0.08 + 2 x (0.25 + 0.3) + 0.05 s of waits, besides the 3 ms holds.
    EXPECT_GE(took, 1230);
    EXPECT_LT(took, 1230 + 14 * 3 + testsupport::kSlackMs * 2);
    const auto ev = input_events();
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 78) << "0.08 s after the first Z";

    // No box ticked: Z, 0.08 s, F1.
    for (QCheckBox* b : panel->yv_chks) b->setChecked(false);
    fake.clear_events();
    panel->_execute_only_yv();
    std::vector<std::string> bare = tap(44);
    add(bare, tap(59));
    EXPECT_EQ(trace(), bare);
}

TEST_F(MeleTest, DescentOnlyPressesTheSwordFirstAndHoldsSAcrossTheCast) {
    panel->chk_kilici->setChecked(true);
    panel->combo_kilici_bar->setCurrentText(QStringLiteral("F2"));
    panel->combo_kilici_key->setCurrentText(QStringLiteral("4"));
    panel->des_pos.set(platform::POINT{640, 360});
    fake.clear_events();
    panel->_execute_only_descent();
    std::vector<std::string> want = tap(60);
    add(want, tap(5));
    add(want, {"move 640,360", "me 2", "me 4", "me 2", "me 4", "key 31 down"});
    add(want, tap(59));
    add(want, tap(4));
    add(want, {"key 31 up"});
    add(want, tap(59));
    EXPECT_EQ(trace(), want);
    const auto ev = input_events();
    EXPECT_GE(ms_between(ev[3].at, ev[4].at), 45) << "0.05 s after the sword's slot";
    EXPECT_GE(ms_between(ev[9].at, ev[14].at), 105) << "S held 0.11 s";

    // Without the sword box the cursor move comes first.
    panel->chk_kilici->setChecked(false);
    fake.clear_events();
    panel->_execute_only_descent();
    EXPECT_EQ(trace().front(), "move 640,360");
}

TEST_F(MeleTest, TheWarriorComboRunsItsWholeTraceIn1405MsOfWaits) {
    panel->des_pos.set(platform::POINT{500, 300});
    panel->chk_kilici->setChecked(true);
    panel->combo_kilici_bar->setCurrentText(QStringLiteral("F2"));
    panel->combo_kilici_key->setCurrentText(QStringLiteral("1"));
    panel->combo_yv_bar->setCurrentText(QStringLiteral("F3"));
    panel->yv_chks[1]->setChecked(true);
    fake.clear_events();
    const auto t0 = Clock::now();
    panel->_execute_warrior_combo();
    const double took = ms_between(t0, Clock::now());
    std::vector<std::string> want = {"move 500,300", "me 2", "me 4", "me 2", "me 4"};
    add(want, tap(60));
    add(want, tap(2));
    add(want, {"key 31 down"});
    add(want, tap(59));
    add(want, tap(4));
    add(want, {"key 31 up"});
    add(want, tap(44));
    add(want, tap(44));
    add(want, tap(44));
    for (int twice = 0; twice < 2; ++twice) {
        add(want, tap(61));
        add(want, tap(3));
    }
    add(want, tap(19));
    add(want, tap(19));
    add(want, tap(59));
    EXPECT_EQ(trace(), want);
    EXPECT_GE(took, 1405);
    EXPECT_LT(took, 1405 + 6 * 3 + testsupport::kSlackMs * 2);
    const auto ev = input_events();
    EXPECT_GE(ms_between(ev[14].at, ev[15].at), 148) << "0.15 s from S up to Z";

    // Without a position the first event is Z, whatever the sword box says.
    panel->des_pos.set(std::nullopt);
    fake.clear_events();
    panel->_execute_warrior_combo();
    EXPECT_EQ(trace().front(), "key 44 down");
}

TEST_F(MeleTest, ANegativeGroundHitDelayIsNoWaitAndTheComboStillEndsWithF1) {
    panel->yv_chks[0]->setChecked(true);
    panel->yv_chks[2]->setChecked(true);
    for (const char* delay : {"-100", "0"}) {
        panel->atla_delay->setText(QString::fromUtf8(delay));
        fake.clear_events();
        const auto t0 = Clock::now();
        panel->_execute_warrior_combo();
        const auto t = trace();
        EXPECT_EQ(t.size(), 2u + 2 * 16 + 2) << delay;
        EXPECT_EQ(t.back(), "key 59 up") << delay;
        EXPECT_LT(ms_between(t0, Clock::now()), 80 + 2 * 250 + 50 + testsupport::kSlackMs * 2);
    }
}

TEST_F(MeleTest, AComboOnItsHotkeyPausesToggledTapsAndResumesThem) {
    panel->r_skill_combo->setCurrentText(QStringLiteral("8"));  // scan 9: no combo key
    panel->r_basili_tut->setChecked(false);
    panel->r_speed->setText(QStringLiteral("30"));
    panel->r_chk->setChecked(true);
    panel->r_tus_vk.store(70);
    panel->_update_r_cache();
    panel->yv_tus_vk.store(71);
    link->run.store(true);
    fake.set_key_down(70, true);  // toggle on
    std::this_thread::sleep_for(50ms);
    fake.set_key_down(70, false);
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(panel->r_rhythm._r_active.load());

    fake.set_key_down(71, true);  // the ground-hit hotkey, held
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(testsupport::wait_until([&] { return panel->actions_running() == 0; }, 5s));
    std::this_thread::sleep_for(150ms);
    fake.set_key_down(71, false);
    const auto ev = input_events();
    std::size_t z = ev.size(), f1 = ev.size();
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (z == ev.size() && ev[i].scan == 44) z = i;
        if (ev[i].scan == 59 && ev[i].flags == 10) f1 = i;
    }
    ASSERT_LT(z, f1) << "the combo ran once";
    std::size_t skill_before = 0, skill_during = 0, skill_after = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].scan != 9 || ev[i].flags != 8) continue;
        (i < z ? skill_before : i < f1 ? skill_during : skill_after) += 1;
    }
    EXPECT_GT(skill_before, 0u);
    EXPECT_EQ(skill_during, 0u) << "the taps stop for the combo";
    EXPECT_GT(skill_after, 0u) << "and come back after it";
    EXPECT_GE(ms_between(ev[z - 1].at, ev[z].at), 45) << "50 ms between the last tap and the combo";
    std::size_t combos = 0;
    for (const auto& e : ev) combos += e.scan == 44 && e.flags == 8;
    EXPECT_EQ(combos, 1u) << "a held hotkey starts one combo";
}

TEST_F(MeleTest, EachComboHotkeyActsOnlyWithItsGateOpen) {
    struct Case {
        const char* name;
        std::atomic<int> mele_panel::MelePanel::*vk;
        bool atla_ticked;
        bool position;
        bool running;
        bool acts;
    };
    const Case cases[] = {
        {"ground hit, warrior box unticked", &mele_panel::MelePanel::yv_tus_vk, false, false, true, true},
        {"ground hit, bot stopped", &mele_panel::MelePanel::yv_tus_vk, false, false, false, false},
        {"warrior combo, box unticked", &mele_panel::MelePanel::atla_vk, false, true, true, false},
        {"warrior combo, box ticked, no position", &mele_panel::MelePanel::atla_vk, true, false, true, true},
        {"descent, no position", &mele_panel::MelePanel::descent_tus_vk, true, false, true, false},
        {"descent at (0, 0)", &mele_panel::MelePanel::descent_tus_vk, false, true, true, true},
    };
    for (const Case& c : cases) {
        make_panel();
        panel->chk_atla->setChecked(c.atla_ticked);
        if (c.position) panel->des_pos.set(platform::POINT{0, 0});
        (panel.get()->*c.vk).store(73);
        link->run.store(c.running);
        fake.clear_events();
        fake.set_key_down(73, true);
        std::this_thread::sleep_for(80ms);
        ASSERT_TRUE(workers_done()) << c.name;
        fake.set_key_down(73, false);
        EXPECT_EQ(!trace().empty(), c.acts) << c.name;
    }
}

// ---- HP reactions ------------------------------------------------------------------------------------

TEST_F(MeleTest, FrenzyActsOneBelowItsThresholdOncePerMinute) {
    auto now = Clock::now();
    panel->_now = [&] { return now; };
    panel->frenzy_timer.stop();
    panel->chk_frenzy->setChecked(true);
    panel->combo_frenzy_bar->setCurrentText(QStringLiteral("F3"));
    panel->combo_frenzy_key->setCurrentText(QStringLiteral("7"));
    link->run.store(true);
    auto tick = [&](int hp) {
        link->hp.store(hp);
        fake.clear_events();
        panel->_frenzy_loop();
        EXPECT_TRUE(workers_done());
        return trace();
    };
    EXPECT_TRUE(tick(30).empty()) << "at the threshold";
    EXPECT_TRUE(tick(-1).empty()) << "no reading";
    EXPECT_TRUE(tick(0).empty());
    std::vector<std::string> want = tap(61);
    add(want, tap(8));
    EXPECT_EQ(tick(29), want);
    const auto ev = input_events();
    for (std::size_t i = 1; i < ev.size(); ++i) EXPECT_GE(ms_between(ev[i - 1].at, ev[i].at), 13);
    now += 59500ms;
    EXPECT_TRUE(tick(10).empty()) << "59.5 s later";
    now += 500ms;
    EXPECT_EQ(tick(10), want) << "60 s later";
    panel->frenzy_hp->setText(QStringLiteral("25.5"));
    now += 120s;
    EXPECT_TRUE(tick(10).empty());
    link->run.store(false);
    panel->frenzy_hp->setText(QStringLiteral("30"));
    EXPECT_TRUE(tick(10).empty()) << "bot stopped";
}

TEST_F(MeleTest, CriticalHpClicksCastsAndSwapsTheShieldOnlyWithKalkanTak) {
    auto now = Clock::now();
    panel->_now = [&] { return now; };
    panel->kritik_hp_timer.stop();
    panel->kritik_hp_pos.set(platform::POINT{700, 400});
    panel->chk_kritik_hp->setChecked(true);
    engine_link->set_shield_pos(platform::POINT{900, 800});
    link->run.store(true);
    link->hp.store(15);
    std::vector<std::string> want = {"move 700,400", "me 2", "me 4", "me 2", "me 4", "key 31 down"};
    add(want, tap(59));
    add(want, tap(4));
    add(want, {"key 31 up"});

    fake.clear_events();
    panel->_kritik_hp_loop();
    ASSERT_TRUE(workers_done());
    EXPECT_EQ(trace(), want) << "without Kalkan Tak nothing follows";

    link->shield = true;
    panel->chk_kritik_kalkan->setChecked(true);
    ASSERT_TRUE(panel->chk_kritik_kalkan->isChecked());
    now += 29s;
    fake.clear_events();
    panel->_kritik_hp_loop();
    EXPECT_TRUE(trace().empty()) << "29 s later";
    now += 1s;
    panel->_kritik_hp_loop();
    ASSERT_TRUE(workers_done());
    const auto t = trace();
    ASSERT_GT(t.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + static_cast<long>(want.size())), want);
    // The swap: a right click at the shield position, then the screen's centre.
    EXPECT_NE(std::find(t.begin() + static_cast<long>(want.size()), t.end(), "move 900,800"), t.end());
    const input::ScreenPoint centre = input::screen_centre();
    EXPECT_EQ(fake.cursor().x, centre.x);
    EXPECT_EQ(fake.cursor().y, centre.y);
}

TEST_F(MeleTest, TheFiveHundredMillisecondTimersDriveBothReactions) {
    panel->kritik_hp_pos.set(platform::POINT{10, 10});
    panel->chk_frenzy->setChecked(true);
    panel->chk_kritik_hp->setChecked(true);
    link->run.store(true);
    link->hp.store(15);  // below both thresholds: both act in the same period
    fake.clear_events();
    QTest::qWait(700);
    ASSERT_TRUE(workers_done());
    const auto t = trace();
    EXPECT_NE(std::find(t.begin(), t.end(), "move 10,10"), t.end()) << "critical HP";
    EXPECT_NE(std::find(t.begin(), t.end(), "key 2 down"), t.end()) << "Frenzy on F1 / 1";
    fake.clear_events();
    QTest::qWait(700);
    EXPECT_TRUE(trace().empty()) << "not again within their intervals";
}

// ---- skill-control switch ------------------------------------------------------------------------------

TEST_F(MeleTest, TwentyFastBuffTicksLeaveOneLoopAndEveryWorkerJoins) {
    testsupport::HttpTestServer repo;
    testsupport::ScopedEnv repo_env("ORVANE_TEMPLATE_REPO_BASE", repo.base_url());
    for (int i = 0; i < 20; ++i) {
        panel->chk_sk_str15->setChecked(true);
        panel->chk_sk_str15->setChecked(false);
    }
    panel->chk_sk_lrpot->setChecked(true);
    ASSERT_TRUE(workers_done(20s));
    EXPECT_TRUE(eng._skill_kontrol_running.load());
    // With the bot stopped the loop reads the run flag once per 0.2 s pass:
    // one loop makes about 7 reads in 1.5 s, two would make twice as many.
    engine_link->running_reads.store(0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(engine_link->running_reads.load(), 2);
    EXPECT_LE(engine_link->running_reads.load(), 10) << "one loop";
    panel->chk_sk_lrpot->setChecked(false);
    EXPECT_FALSE(eng._skill_kontrol_running.load()) << "the last untick stops it";
    panel->chk_sk_boost->setChecked(true);
    ASSERT_TRUE(workers_done(20s));
    EXPECT_TRUE(eng._skill_kontrol_running.load()) << "and a tick starts it again";
}

// ---- quitting ---------------------------------------------------------------------------------------------

TEST_F(MeleTest, QuittingMidComboIsQuickAndLeavesNoKeyOrButtonDown) {
    for (const auto at : {150ms, 260ms, 330ms, 700ms}) {
        make_panel();
        panel->des_pos.set(platform::POINT{300, 300});
        panel->chk_atla->setChecked(true);
        panel->yv_chks[0]->setChecked(true);
        panel->atla_delay->setText(QStringLiteral("5000"));
        panel->atla_vk.store(72);
        link->run.store(true);
        fake.clear_events();
        fake.set_key_down(72, true);
        std::this_thread::sleep_for(at);
        const auto t0 = Clock::now();
        panel.reset();
        EXPECT_LT(ms_between(t0, Clock::now()), 1000) << at.count();
        fake.set_key_down(72, false);
        int held = 0;
        for (const auto& e : input_events()) {
            if (e.kind == Kind::KeybdEvent) held += e.flags == 8 ? 1 : -1;
            if (e.kind == Kind::MouseEvent) held += e.flags == 2 ? 1 : e.flags == 4 ? -1 : 0;
        }
        EXPECT_EQ(held, 0) << "every down has its up, quit at " << at.count() << " ms";
        EXPECT_FALSE(fake.button_down(1));
        EXPECT_FALSE(input_events().empty()) << "the combo had begun";
    }
}

TEST_F(MeleTest, QuittingMidDownloadAbandonsIt) {
    testsupport::HttpTestServer repo;
    repo.route("Skiller/str15.png", testsupport::HttpTestServer::Route::never_answer());
    testsupport::ScopedEnv repo_env("ORVANE_TEMPLATE_REPO_BASE", repo.base_url());
    panel->chk_sk_str15->setChecked(true);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(panel->actions_running(), 1u) << "the worker waits for the repository";
    const auto t0 = Clock::now();
    panel.reset();
    EXPECT_LT(ms_between(t0, Clock::now()), 1000);
    EXPECT_FALSE(eng._skill_kontrol_running.load()) << "nothing started after the quit";
}

}  // namespace
