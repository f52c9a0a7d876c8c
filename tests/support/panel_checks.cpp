#include "support/panel_checks.hpp"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace testsupport {

QLabel* label_with_text(const QWidget& root, const QString& text) {
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

QPushButton* button_with_text(const QWidget& root, const QString& text) {
    for (QPushButton* b : root.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void expect_floating_panel(const QWidget& panel, QSize size) {
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.parent(), nullptr);
    EXPECT_EQ(panel.minimumSize(), size);
    EXPECT_EQ(panel.maximumSize(), size);
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
}

}  // namespace testsupport
