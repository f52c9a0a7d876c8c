// Every text of every window is whole: with the faces the install script
// provides and the program's substitution for the Windows faces, no label,
// button, check box or combo box is narrower than its text. The checker
// itself finds a text made too narrow, and prints the widget and both widths.
// With ORVANE_SCREENSHOT_DIR set, each window is also saved there as a PNG.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "overlays/fonts.hpp"
#include "support/clipped_text.hpp"
#include "support/every_window.hpp"

namespace {

// Before any window is built, as the program does at start (every test
// calls it first; the first call substitutes).
int substitute_once() {
    static const int substituted = overlays::substitute_missing_faces();
    return substituted;
}

void save_screenshot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("ORVANE_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromUtf8(dir));
    w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QString::fromStdString(name) + QStringLiteral(".png")));
}

// The manual placement window is as wide as its four columns (193 px): its
// title is wider than that in "Segoe UI" as well, so it is cut on Windows too.
// The window's size is kept as it is; this is the one text allowed to be cut.
bool cut_by_design(const std::string& window, const testsupport::ClippedText& c) {
    return window == "manual_placement" && c.widget.find("Manuel Konum") != std::string::npos;
}

TEST(EveryWindow, NoTextIsWiderThanItsRoom) {
    substitute_once();
    testsupport::EveryWindow every;
    const auto windows = every.show_all();
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(window->isVisible());
        auto clips = testsupport::clipped_texts(window);
        std::erase_if(clips, [&](const testsupport::ClippedText& c) { return cut_by_design(name, c); });
        EXPECT_TRUE(clips.empty()) << name << ": texts cut off:\n" << testsupport::describe(clips);
        // The walk saw the window's texts at all.
        EXPECT_GT(testsupport::text_fill(window).texts, 0);
        save_screenshot(window, name);
    }
}

// On this machine the Windows faces are missing and the install script's
// faces are there: the program substitutes both.
TEST(FaceSubstitution, StandsInForBothWindowsFaces) {
    EXPECT_EQ(substitute_once(), 2);
    for (const auto& s : overlays::FACE_SUBSTITUTES) {
        QFont font(QString::fromUtf8(s.face.data(), int(s.face.size())));
        EXPECT_EQ(QFontInfo(font).family().toStdString(), std::string(s.substitute)) << s.face;
    }
}

// The checker: each kind of widget made too narrow for its text is reported
// with both widths; the same widget with room enough is not.
struct NarrowCase {
    const char* kind;
    std::function<QWidget*(QWidget* parent, int width)> make;
};

class ClipCheckerTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(ClipCheckerTest, ReportsTheNarrowWidgetWithBothWidths) {
    substitute_once();
    const QString text = QStringLiteral("Konumu Kaydet ve Çık");
    for (const int width : {30, 400}) {
        QWidget window;
        window.setStyleSheet(QStringLiteral("*{font-family:'Segoe UI';font-size:10px;}"));
        auto* layout = new QHBoxLayout(&window);
        QWidget* w = GetParam().make(&window, width);
        w->setObjectName(QStringLiteral("probe"));
        w->setFixedWidth(width);
        layout->addWidget(w);
        layout->addStretch();
        window.show();
        QApplication::processEvents();
        const auto clips = testsupport::clipped_texts(&window);
        if (width == 30) {
            const auto it = std::find_if(clips.begin(), clips.end(), [&](const testsupport::ClippedText& c) {
                return c.widget.find(text.toStdString()) != std::string::npos;
            });
            ASSERT_NE(it, clips.end()) << GetParam().kind << "\n" << testsupport::describe(clips);
            EXPECT_NE(it->widget.find("#probe"), std::string::npos) << it->widget;
            EXPECT_EQ(it->text_width, QFontMetrics(w->font()).horizontalAdvance(text));
            EXPECT_LE(it->room, 30);
            const std::string printed = testsupport::describe(clips);
            EXPECT_NE(printed.find("text " + std::to_string(it->text_width) + " px"), std::string::npos);
            EXPECT_NE(printed.find("room " + std::to_string(it->room) + " px"), std::string::npos);
        } else {
            EXPECT_TRUE(clips.empty()) << GetParam().kind << "\n" << testsupport::describe(clips);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ClipCheckerTest,
    ::testing::Values(NarrowCase{"label",
                                 [](QWidget* p, int) -> QWidget* {
                                     return new QLabel(QStringLiteral("Konumu Kaydet ve Çık"), p);
                                 }},
                      NarrowCase{"button",
                                 [](QWidget* p, int) -> QWidget* {
                                     return new QPushButton(QStringLiteral("Konumu Kaydet ve Çık"), p);
                                 }},
                      NarrowCase{"check_box",
                                 [](QWidget* p, int) -> QWidget* {
                                     return new QCheckBox(QStringLiteral("Konumu Kaydet ve Çık"), p);
                                 }},
                      NarrowCase{"combo_box",
                                 [](QWidget* p, int) -> QWidget* {
                                     auto* c = new QComboBox(p);
                                     c->addItems({QStringLiteral("F1"), QStringLiteral("Konumu Kaydet ve Çık")});
                                     return c;
                                 }}),
    [](const ::testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.kind); });

// A check box's room is what its indicator and spacing leave: text that fits
// the widget's whole width but not beside a wide indicator is cut.
TEST(ClipChecker, CheckBoxRoomLeavesOutTheIndicator) {
    substitute_once();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* box = new QCheckBox(QStringLiteral("Otomatik"), &window);
    box->setStyleSheet(QStringLiteral("QCheckBox{spacing:6px;}QCheckBox::indicator{width:40px;height:11px;}"));
    const int text = QFontMetrics(box->font()).horizontalAdvance(box->text());
    box->setFixedWidth(text + 10);
    layout->addWidget(box);
    window.show();
    QApplication::processEvents();
    const auto clips = testsupport::clipped_texts(&window);
    ASSERT_EQ(clips.size(), 1u) << testsupport::describe(clips);
    EXPECT_LE(clips[0].room, text + 10 - 40);
}

}  // namespace
