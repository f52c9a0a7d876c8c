// The main window's key buttons (hotkey capture by global polling) and its
// position buttons (full-screen point picker), with their exact texts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "engine/bot_engine.hpp"
#include "input/key_capture.hpp"
#include "overlays/click_overlay.hpp"
#include "support/main_window_env.hpp"

using a::Main;
using namespace std::chrono_literals;

namespace {

struct CaptureTest : ::testing::Test {
    testsupport::MainWindowEnv env;
    std::unique_ptr<Main> w = std::make_unique<Main>();

    // Holds vk down until the window files it (or the time runs out).
    bool press(int vk, const std::function<bool()>& filed) {
        env.fake.set_key_down(vk, true);
        const bool ok = testsupport::wait_until(filed, 3s);
        env.fake.set_key_down(vk, false);
        return ok;
    }
};

struct Target {
    const char* name;
    std::function<QPushButton*(Main&)> button;
    std::function<bool(Main&)> waiting;
    std::function<int(Main&)> code;
    const char* waiting_text;
};

const std::vector<Target> TARGETS{
    {"quick town", [](Main& m) { return m.btn_hizli_town_tus[0]; },
     [](Main& m) { return m.hizli_town_capturing_slot == 0; }, [](Main& m) { return m.hizli_town_vk[0].load(); },
     "Tuşa Basın..."},
    {"quick item", [](Main& m) { return m.btn_hizli_item_tus; }, [](Main& m) { return m.hizli_item_capturing; },
     [](Main& m) { return m.hizli_item_vk.load(); }, "Tusa Basin..."},
    {"marked target", [](Main& m) { return m.btn_lenli_hedef_tus; }, [](Main& m) { return m.lenli_hedef_capturing; },
     [](Main& m) { return m.lenli_hedef_vk.load(); }, "Tusa Basin..."},
    {"manual durat", [](Main& m) { return m.btn_manuel_durat_tus; }, [](Main& m) { return m.manuel_durat_capturing; },
     [](Main& m) { return m.manuel_durat_vk.load(); }, "Tuşa Basın..."},
};

}  // namespace

TEST_F(CaptureTest, EachKeyButtonWaitsThenFilesTheKeyAndItsName) {
    struct Key {
        int vk;
        const char* name;
    };
    const std::vector<Key> keys{{0x47, "G"}, {5, "Mouse4"}, {116, "F5"}, {46, "Del"}};
    for (std::size_t i = 0; i < TARGETS.size(); ++i) {
        const Target& t = TARGETS[i];
        const Key& k = keys[i];
        SCOPED_TRACE(t.name);
        QPushButton* b = t.button(*w);
        const QString style = b->styleSheet();
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(t.waiting(*w));
        EXPECT_EQ(b->text(), QString::fromUtf8(t.waiting_text));
        EXPECT_TRUE(w->_key_capture->polling());
        ASSERT_TRUE(press(k.vk, [&] { return !t.waiting(*w); }));
        EXPECT_EQ(t.code(*w), k.vk);
        EXPECT_EQ(b->text(), QString::fromUtf8(k.name));
        EXPECT_EQ(b->styleSheet(), style) << "only the text changes";
        EXPECT_FALSE(w->_key_capture->polling());
    }
}

TEST_F(CaptureTest, EscKeepsTheStoredKeyAndResetsTheCaption) {
    for (const Target& t : TARGETS) {
        SCOPED_TRACE(t.name);
        QPushButton* b = t.button(*w);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(press(0x51, [&] { return !t.waiting(*w); }));
        ASSERT_EQ(t.code(*w), 0x51);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(press(27, [&] { return !t.waiting(*w); }));
        EXPECT_EQ(t.code(*w), 0x51);
        EXPECT_EQ(b->text(), QStringLiteral("Tuş Seç"));
    }
}

TEST_F(CaptureTest, TheFirstWaitingTargetInOrderGetsTheKey) {
    QTest::mouseClick(w->btn_lenli_hedef_tus, Qt::LeftButton);
    QTest::mouseClick(w->btn_hizli_item_tus, Qt::LeftButton);
    ASSERT_TRUE(press(0x31, [&] { return !w->hizli_item_capturing; }));
    EXPECT_EQ(w->hizli_item_vk.load(), 0x31);
    EXPECT_EQ(w->btn_hizli_item_tus->text(), QStringLiteral("1"));
    EXPECT_TRUE(w->lenli_hedef_capturing);
    EXPECT_EQ(w->btn_lenli_hedef_tus->text(), QStringLiteral("Tusa Basin..."));
    EXPECT_FALSE(w->_key_capture->polling()) << "one key ends the poll";
    EXPECT_EQ(w->lenli_hedef_vk.load(), 0);
}

TEST_F(CaptureTest, AMarkedTargetKeyStartsTheTargetScanOnlyWhileRunningAndTicked) {
    struct Case {
        const char* name;
        bool running;
        bool ticked;
        bool scan;
    };
    for (const Case& c : {Case{"stopped", false, true, false}, Case{"unticked", true, false, false},
                          Case{"running and ticked", true, true, true}}) {
        SCOPED_TRACE(c.name);
        testsupport::MainWindowEnv local;
        Main m;
        if (c.running) m.toggle_bot();
        if (c.ticked) m.lenli_hedef_chk->setChecked(true);
        EXPECT_FALSE(m.engine->_lenli_scan_running.load()) << "no key yet";
        QTest::mouseClick(m.btn_lenli_hedef_tus, Qt::LeftButton);
        local.fake.set_key_down(0x45, true);
        ASSERT_TRUE(testsupport::wait_until([&] { return !m.lenli_hedef_capturing; }, 3s));
        local.fake.set_key_down(0x45, false);
        EXPECT_EQ(m.lenli_hedef_vk.load(), 0x45);
        EXPECT_EQ(m.engine->_lenli_scan_running.load(), c.scan);
    }
}

// ---- position pickers ---------------------------------------------------------------

namespace {

void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A left press at a point of the picker (QTest would take (0, 0) for "the centre").
void press_at(QWidget* overlay, QPoint at) {
    QMouseEvent ev(QEvent::MouseButtonPress, at, overlay->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(overlay, &ev);
}

}  // namespace

TEST_F(CaptureTest, ShieldPositionPickStoresThePointAndSaysSo) {
    struct Case {
        QPoint at;
        const char* text;
    };
    for (const Case& c :
         {Case{{640, 360}, "Kalkan konumu alindi: (640,360)  ✓"}, Case{{0, 0}, "Kalkan konumu alindi: (0,0)  ✓"}}) {
        QTest::mouseClick(w->btn_shield_select, Qt::LeftButton);
        QPointer<overlays::ClickOverlay> ov = w->_click_overlay_shield;
        ASSERT_FALSE(ov.isNull());
        EXPECT_TRUE(ov->isVisible());
        press_at(ov, c.at);
        const auto pos = w->shield_pos.get();
        ASSERT_TRUE(pos.has_value());
        EXPECT_EQ(pos->x, c.at.x());
        EXPECT_EQ(pos->y, c.at.y());
        EXPECT_EQ(w->info->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(w->btn_shield_select->text(), QStringLiteral("Konum"));
        flush_deletes();
        EXPECT_TRUE(w->_click_overlay_shield.isNull());
    }
}

TEST_F(CaptureTest, QuickTownPositionPickStoresThePointAndSaysSo) {
    QTest::mouseClick(w->btn_hizli_town_konum, Qt::LeftButton);
    QPointer<overlays::ClickOverlay> ov = w->_click_overlay_town;
    ASSERT_FALSE(ov.isNull());
    press_at(ov, QPoint(1210, 845));
    const auto pos = w->hizli_town_pos.get();
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(pos->x, 1210);
    EXPECT_EQ(pos->y, 845);
    EXPECT_EQ(w->info->text(), QStringLiteral("Hızlı Town konumu alındı: (1210,845) ✓"));
    EXPECT_EQ(w->btn_hizli_town_konum->text(), QStringLiteral("Konum"));
}

TEST_F(CaptureTest, EscInAPickerChangesNothing) {
    w->shield_pos.set(a::ScreenPos{5, 6});
    w->info->setText("önceki");
    for (QPushButton* b : {w->btn_shield_select, w->btn_hizli_town_konum}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QPointer<overlays::ClickOverlay> ov =
            b == w->btn_shield_select ? w->_click_overlay_shield : w->_click_overlay_town;
        ASSERT_FALSE(ov.isNull());
        QTest::keyClick(ov, Qt::Key_Escape);
        flush_deletes();
        EXPECT_TRUE(ov.isNull());
    }
    ASSERT_TRUE(w->shield_pos.get().has_value());
    EXPECT_EQ(w->shield_pos.get()->x, 5);
    EXPECT_FALSE(w->hizli_town_pos.get().has_value());
    EXPECT_EQ(w->info->text(), QStringLiteral("önceki"));
}

TEST_F(CaptureTest, SaveShieldCoordsTakesTheCursor) {
    platform::SetCursorPos(123, 456);
    w->save_shield_coords();
    const auto pos = w->shield_pos.get();
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(pos->x, 123);
    EXPECT_EQ(pos->y, 456);
    EXPECT_EQ(w->info->text(), QStringLiteral("Kalkan konumu alindi  ✓"));
}
