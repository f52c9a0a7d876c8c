#include "mele_panel/point_selector.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>

#include "overlays/widgets.hpp"

namespace mele_panel {

PointSelector::PointSelector(Callback cb, std::function<void()> on_cancel)
    : QWidget(nullptr), callback(std::move(cb)), on_cancel_(std::move(on_cancel)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    if (QScreen* screen = QGuiApplication::primaryScreen()) screen_geom = screen->geometry();
    setGeometry(screen_geom);
    mouse_pos = mapFromGlobal(QCursor::pos());
    setMouseTracking(true);
    show();
    raise();
    activateWindow();
}

void PointSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        picked_ = true;
        if (callback) callback(event->globalPos());
        close();
    } else if (event->button() == Qt::RightButton) {
        close();
    }
}

void PointSelector::mouseMoveEvent(QMouseEvent* event) {
    mouse_pos = event->pos();
    update();
}

void PointSelector::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The panel hid itself for the pick: whatever closed the overlay without
    // a point brings it back.
    if (!picked_ && on_cancel_) on_cancel_();
}

void PointSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 170));
    const int cx = width() / 2;
    const int cy = height() / 2;
    const QColor gold(QLatin1String(overlays::GOLD));
    QFont font(QStringLiteral("Segoe UI"), 13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(gold);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Konuma Tıkla  (Sağ Tık = İptal)"));
    QPen cross(gold, 3);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(cx - 40, cy, cx + 40, cy);
    p.drawLine(cx, cy - 40, cx, cy + 40);
    p.setPen(QPen(QColor(QStringLiteral("#60ff80")), 1));
    const int mx = mouse_pos.x();
    const int my = mouse_pos.y();
    p.drawLine(mx - 12, my, mx + 12, my);
    p.drawLine(mx, my - 12, mx, my + 12);
}

}  // namespace mele_panel
