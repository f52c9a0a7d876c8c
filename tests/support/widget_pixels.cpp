#include "support/widget_pixels.hpp"

#include <cstdlib>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testsupport {

QImage render_transparent(QWidget& widget) {
    QImage img(widget.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    widget.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

bool colour_near(const QColor& a, const QColor& b, int tol) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

void send_mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, {});
    QApplication::sendEvent(widget, &event);
}

}  // namespace testsupport
