#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "input/key_capture.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/support.hpp"

using namespace input;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "input_key_capture_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// One capture target as a window keeps it: flag, code, button caption.
struct Target {
    bool capturing = false;
    std::atomic<int> code{0};
    QString text = QStringLiteral("Tuş Seç");
    std::vector<int> filed;  // what after_filing saw

    CaptureSlot slot() {
        return CaptureSlot{[this] { return capturing; }, [this] { capturing = false; }, &code,
                           [this](const QString& t) { text = t; }, [this](int vk) { filed.push_back(vk); }};
    }
    void begin() {
        capturing = true;
        text = QStringLiteral("Tusa Basin...");
    }
};

class KeyCaptureTest : public ::testing::Test {
protected:
    KeyCapture make(EscRule rule) { return KeyCapture({town.slot(), item.slot(), target.slot(), durat.slot()}, rule); }
    void SetUp() override { app(); }

    platform::FakeBackend& fake = platform::use_fake_backend();
    Target town, item, target, durat;
};

}  // namespace

TEST_F(KeyCaptureTest, AKeyHeldAtTheStartIsFiledByTheFirstPoll) {
    KeyCapture capture({item.slot()}, EscRule::KeepCode);
    fake.set_key_down('A', true);
    item.begin();
    capture.start();
    EXPECT_TRUE(capture.polling());
    capture.poll();
    EXPECT_EQ(item.code, 'A');
    EXPECT_EQ(item.text, "A");
    EXPECT_FALSE(item.capturing);
    EXPECT_FALSE(capture.polling());  // filing stops the poll
    EXPECT_EQ(item.filed, std::vector<int>{'A'});
}

TEST_F(KeyCaptureTest, TheLowestCodeNewlyDownWinsAndMouseOneAndFourAreNeverFiled) {
    KeyCapture capture({item.slot()}, EscRule::KeepCode);
    item.begin();
    capture.start();
    fake.set_key_down(1, true);  // the click that started the capture
    fake.set_key_down(4, true);
    capture.poll();
    EXPECT_TRUE(item.capturing);
    EXPECT_EQ(item.code, 0);
    EXPECT_TRUE(capture.polling());

    fake.set_key_down('Z', true);
    fake.set_key_down(0x20, true);
    fake.set_key_down(2, true);
    capture.poll();
    EXPECT_EQ(item.code, 2);
    EXPECT_EQ(item.text, "RClick");

    // the same key still held counts again in a new capture
    item.begin();
    capture.start();
    capture.poll();
    EXPECT_EQ(item.code, 2);
    fake.set_key_down(2, false);
    item.begin();
    capture.start();
    capture.poll();
    EXPECT_EQ(item.code, 0x20);
    EXPECT_EQ(item.text, "Space");
}

TEST_F(KeyCaptureTest, OneTargetIsServedPerKeyInPriorityOrder) {
    KeyCapture capture = make(EscRule::KeepCode);
    target.begin();
    item.begin();
    capture.start();
    fake.set_key_down(0x71, true);
    capture.poll();
    EXPECT_EQ(item.code, 0x71);
    EXPECT_EQ(item.text, "F2");
    EXPECT_TRUE(target.capturing);
    EXPECT_EQ(target.text, "Tusa Basin...");
    EXPECT_EQ(target.code, 0);
    EXPECT_FALSE(capture.polling());  // nothing polls for the still-waiting target

    fake.set_key_down(0x71, false);
    durat.begin();
    capture.start();
    fake.set_key_down('K', true);
    capture.poll();
    EXPECT_EQ(target.code, 'K');  // the older pending target comes first
    EXPECT_TRUE(durat.capturing);
    EXPECT_EQ(durat.code, 0);
    EXPECT_TRUE(town.filed.empty());
}

TEST_F(KeyCaptureTest, EscKeepsOrClearsTheCodeAndRestoresTheCaption) {
    for (EscRule rule : {EscRule::KeepCode, EscRule::ClearCode}) {
        Target t;
        t.code = 'R';
        t.text = QStringLiteral("R");
        KeyCapture capture({t.slot()}, rule);
        t.begin();
        capture.start();
        fake.set_key_down(27, true);
        capture.poll();
        fake.set_key_down(27, false);
        EXPECT_FALSE(t.capturing);
        EXPECT_EQ(t.text, QStringLiteral("Tuş Seç"));
        EXPECT_EQ(t.code, rule == EscRule::KeepCode ? 'R' : 0);
        EXPECT_EQ(t.filed, std::vector<int>{27});
    }
}

TEST_F(KeyCaptureTest, APollWithNothingPendingStops) {
    KeyCapture capture = make(EscRule::KeepCode);
    capture.stop();  // before the timer exists: nothing
    capture.start();
    EXPECT_TRUE(capture.polling());
    fake.set_key_down('A', true);
    capture.poll();
    EXPECT_FALSE(capture.polling());
    EXPECT_EQ(item.code, 0);
}

TEST_F(KeyCaptureTest, TheTimerDrivesThePoll) {
    KeyCapture capture = make(EscRule::KeepCode);
    town.begin();
    const auto t0 = std::chrono::steady_clock::now();
    capture.start();
    fake.set_key_down(0xA0, true);
    ASSERT_TRUE(testsupport::wait_until([&] { return town.code != 0; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(9));
    EXPECT_EQ(town.code, 0xA0);
    EXPECT_EQ(town.text, "LShift");
    EXPECT_FALSE(capture.polling());
}
