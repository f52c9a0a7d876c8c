#include "a/debug_overlay.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QScreen>

namespace a {
namespace {

const QColor BLOCK_COLOUR(255, 220, 0, 220);
const QColor HP_COLOUR(0, 255, 80, 200);
const QColor MP_COLOUR(80, 160, 255, 200);

QRect qrect(const platform::ScreenRect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

DebugOverlay::DebugOverlay(DebugOverlayData data_) : QWidget(nullptr), data(std::move(data_)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

void DebugOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BLOCK_COLOUR, 2));
    p.drawRect(data.x, data.y, data.w, data.h);
    const QFont label_font(QStringLiteral("Segoe UI"), 8);
    if (data.hp_area) {
        p.setPen(QPen(HP_COLOUR, 2));
        p.drawRect(qrect(*data.hp_area));
        p.setFont(label_font);
        p.drawText(data.hp_area->x, data.hp_area->y - 3, QStringLiteral("HP Bar"));
    }
    if (data.mp_area) {
        p.setPen(QPen(MP_COLOUR, 2));
        p.drawRect(qrect(*data.mp_area));
        p.setFont(label_font);
        p.drawText(data.mp_area->x, data.mp_area->y + data.mp_area->height + 12, QStringLiteral("MP Bar"));
    }
    p.end();
}

}  // namespace a
