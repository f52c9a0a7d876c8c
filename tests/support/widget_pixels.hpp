#pragma once
// Helpers for widget tests that look at rendered pixels and send mouse events.

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPoint>

class QWidget;

namespace testsupport {

// Renders a widget and its children onto a transparent canvas, so that what
// the widget does not paint stays alpha 0.
QImage render_transparent(QWidget& widget);

// Whether two colours agree within tol on each of red, green and blue.
bool colour_near(const QColor& a, const QColor& b, int tol = 8);

// Sends one mouse event at exactly `local` (QTest reads (0, 0) as "the
// centre"), with the matching global position.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons);

}  // namespace testsupport
