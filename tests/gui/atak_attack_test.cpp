// The attack panel runs its loops: the seven threads start with the panel,
// read its controls through their mirrors, show their status and cooldowns
// on the panel, and end when the panel goes, busy or not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <thread>

#include <opencv2/imgproc.hpp>

#include "atak_panel/atak_panel.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/stand_in_main.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;
using std::chrono::milliseconds;

namespace {

class RunningMain final : public MainLink {
public:
    std::atomic<bool> run{true};
    bool running() const override { return run.load(); }
    std::string hp_key() const override { return "7"; }
    std::string mp_key() const override { return "8"; }
    std::string minor_key() const override { return "9"; }
};

class AtakAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &platform::use_fake_backend();
        input::bind_precise_sleep();
        fake->set_screen_size(300, 300);
        make_stand_in_main(main_window, false);
        panel = std::make_unique<AtakPanel>(&main_window, &main);
    }
    void TearDown() override { panel.reset(); }
    bool pressed(unsigned scan) const {
        for (const FakeEvent& e : fake->events_of(FakeEvent::Kind::SendInputKey))
            if (e.scan == scan && e.flags == 8) return true;
        return false;
    }

    platform::FakeBackend* fake = nullptr;
    RunningMain main;
    QWidget main_window;
    std::unique_ptr<AtakPanel> panel;
};

TEST_F(AtakAttackTest, HoldingTheAttackKeyFiresATickedSlotAndShowsItsStatus) {
    panel->slot_state.set_area({0, 2}, {10, 10, 32, 32});
    panel->slot_chks.at({0, 2})->setChecked(true);
    panel->chk_active->setChecked(true);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(pressed(59));  // not engaged yet
    fake->set_key_down(70, true);
    ASSERT_TRUE(wait_until([&] { return pressed(59) && pressed(4); }, milliseconds(1000)));
    ASSERT_TRUE(wait_until([&] { return panel->lbl_status->text() == QStringLiteral("▶ F1 Slot 3  [F1+3]"); },
                           milliseconds(1000)));
    EXPECT_TRUE(panel->r_held);
    EXPECT_TRUE(pressed(19));  // the R sender taps R meanwhile
}

TEST_F(AtakAttackTest, AReportedCooldownShowsTheSlotNotReadyUntilItsTimerEnds) {
    const SlotKey key{1, 0};
    panel->slot_state.set_skill_name(key, "Stroke");
    panel->slot_state.add_active(key);
    std::jthread worker([&] { emit panel->_cd_signals->cd_detected(key); });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return panel->slot_widgets.at(key)->ready == false; }, milliseconds(1000)));
    const auto t0 = Clock::now();
    ASSERT_TRUE(wait_until([&] { return panel->slot_widgets.at(key)->ready == true; }, milliseconds(2000)));
    EXPECT_GE(ms_since(t0), 300.0);
    EXPECT_FALSE(panel->slot_state.is_active(key));
    emit panel->_cd_signals->slot_ready({2, 9});
    QApplication::processEvents();
    EXPECT_EQ(panel->slot_widgets.at({2, 9})->ready, true);
}

TEST_F(AtakAttackTest, ThePanelGoesWithinASecondWithEveryThreadBusy) {
    const SlotKey key{0, 0};
    panel->slot_state.set_area(key, {10, 10, 32, 32});
    panel->slot_state.set_baseline(key, 0.9);  // never red: the watcher grabs on
    panel->slot_state.set_scan_order({key});
    panel->slot_chks.at(key)->setChecked(true);
    panel->chk_active->setChecked(true);
    panel->chk_oto_z->setChecked(true);
    panel->edit_atk_speed->setText(QStringLiteral("99999"));  // 113 s after the first press
    fake->set_key_down(70, true);
    ASSERT_TRUE(wait_until([&] { return pressed(59); }, milliseconds(1000)));
    const int grabs = fake->grab_count();
    ASSERT_TRUE(wait_until([&] { return fake->grab_count() > grabs + 3; }, milliseconds(1000)));
    const auto t = Clock::now();
    panel.reset();
    EXPECT_LT(ms_since(t), 1000.0);
}

}  // namespace
