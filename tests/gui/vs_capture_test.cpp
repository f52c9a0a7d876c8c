// The VS key capture: the keys it takes and their names, Esc, the button's
// two looks, and a captured key that is still held starting nothing.

#include <chrono>
#include <thread>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "support/vs_panel_fixture.hpp"
#include "support/support.hpp"
#include "vs/vs_panel.hpp"

using namespace std::chrono_literals;
using platform::FakeEvent;

namespace {

using VsCaptureTest = testsupport::VsPanelFixture;

TEST_F(VsCaptureTest, EachKeyIsFiledUnderItsCodeAndName) {
    struct Case {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        int vk;
        const char* name;
    };
    for (const Case& c : {
             Case{Qt::Key_F5, "", Qt::NoModifier, 116, "F5"},
             Case{Qt::Key_F9, "", Qt::NoModifier, 120, "F9"},
             Case{Qt::Key_F12, "", Qt::NoModifier, 123, "F12"},
             Case{Qt::Key_F13, "", Qt::NoModifier, 124, "VK_124"},
             Case{Qt::Key_Space, " ", Qt::NoModifier, 32, "SPACE"},
             Case{Qt::Key_A, "a", Qt::NoModifier, 65, "A"},
             Case{Qt::Key_I, "i", Qt::NoModifier, 73, "I"},
             Case{Qt::Key_Shift, "", Qt::ShiftModifier, 16, "VK_16"},
             Case{Qt::Key_Return, "\r", Qt::NoModifier, 13, "VK_13"},
             Case{Qt::Key_Tab, "\t", Qt::NoModifier, 9, "VK_9"},
             Case{Qt::Key_1, "1", Qt::KeypadModifier, 97, "1"},
         }) {
        SCOPED_TRACE(c.name);
        panel.btn_vs_key->click();
        EXPECT_TRUE(panel.vs_capturing);
        EXPECT_EQ(panel.btn_vs_key->text(), "— Bekle —");
        EXPECT_EQ(panel.btn_vs_key->styleSheet(), QString::fromUtf8(vs::TUS_BTN_STY_ACTIVE));
        EXPECT_EQ(panel.lbl_status->text(), "Tuşa basın... (ESC = iptal)");
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
        QApplication::sendEvent(&panel, &press);
        EXPECT_FALSE(panel.vs_capturing);
        EXPECT_EQ(panel.vs_vk.load(), c.vk);
        EXPECT_EQ(panel.lbl_vs_key->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(panel.lbl_status->text(), QStringLiteral("VS tuşu: ") + QString::fromUtf8(c.name) + "  —  hazır.");
        EXPECT_EQ(panel.btn_vs_key->text(), "Tuş Seç");
        EXPECT_EQ(panel.btn_vs_key->styleSheet(), QString::fromUtf8(vs::TUS_BTN_STY_NORMAL));
        // What the capture leaves in _vs_prev_phys the key monitor overwrites
        // at its next poll; what it is for (no opening from the key that was
        // captured) is the test below.
    }
}

TEST_F(VsCaptureTest, EscClearsTheKeyAndAPressWithoutACaptureChangesNothing) {
    panel.btn_vs_key->click();
    panel.btn_vs_key->click();  // two clicks, one capture
    QTest::keyClick(&panel, Qt::Key_F5);
    ASSERT_EQ(panel.vs_vk.load(), 116);
    QTest::keyClick(&panel, Qt::Key_F9);  // no capture waits
    EXPECT_EQ(panel.vs_vk.load(), 116);
    EXPECT_EQ(panel.lbl_vs_key->text(), "F5");
    panel._vs_prev_phys.store(false);
    panel.btn_vs_key->click();
    EXPECT_EQ(panel.vs_vk.load(), 116);  // kept while the capture waits
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_EQ(panel.vs_vk.load(), 0);
    EXPECT_EQ(panel.lbl_vs_key->text(), "—");
    EXPECT_EQ(panel.lbl_status->text(), "Tuş seçimi iptal edildi.");
    EXPECT_EQ(panel.btn_vs_key->text(), "Tuş Seç");
    EXPECT_FALSE(panel.vs_capturing);
    EXPECT_FALSE(panel._vs_prev_phys.load());
}

TEST_F(VsCaptureTest, TheKeyThatCompletesTheCaptureStartsNothingUntilPressedAgain) {
    for (QCheckBox* chk : panel._slot_chks) chk->setChecked(false);
    fake->set_key_down(116, true);  // F5 held while it is captured
    panel.btn_vs_key->click();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&panel, &press);
    ASSERT_EQ(panel.vs_vk.load(), 116);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f8_taps(), 0);
    fake->set_key_down(116, false);
    std::this_thread::sleep_for(50ms);
    fake->set_key_down(116, true);
    EXPECT_TRUE(testsupport::wait_until([&] { return f8_taps() == 1; }, 3s));
    fake->set_key_down(116, false);
}

TEST_F(VsCaptureTest, HidingThePanelLeavesTheCaptureWaiting) {
    panel.show();
    panel.btn_vs_key->click();
    panel.close();
    panel.show();
    EXPECT_EQ(panel.btn_vs_key->text(), "— Bekle —");
    QTest::keyClick(&panel, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(panel.vs_vk.load(), 65);
}

}  // namespace
