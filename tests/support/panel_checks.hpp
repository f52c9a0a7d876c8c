#pragma once
// Lookups and checks shared by the tests of the floating settings panels.

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace testsupport {

// The first label / push button below `root` that shows exactly `text`; null when none does.
QLabel* label_with_text(const QWidget& root, const QString& text);
QPushButton* button_with_text(const QWidget& root, const QString& text);

// A floating panel as built: hidden, without parent, a frameless stay-on-top
// tool window of fixed `size` with a translucent background.
void expect_floating_panel(const QWidget& panel, QSize size);

}  // namespace testsupport
