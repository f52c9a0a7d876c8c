#include "a/debug_overlay.hpp"

#include <QFont>
#include <QFontMetrics>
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

QFont label_font() { return QFont(QStringLiteral("Segoe UI"), 8); }

// The band `width` pixels wide that starts `gap` pixels outside the rectangle.
QRegion band_outside(const QRect& r, int gap, int width) {
    const QRect inner = r.adjusted(-gap, -gap, gap, gap);
    return QRegion(inner.adjusted(-width, -width, width, width)).subtracted(QRegion(inner));
}

// Where the label's glyphs go when its baseline starts at `at`.
QRegion label_area(const QString& text, QPoint at) {
    return QRegion(QFontMetrics(label_font()).boundingRect(text).translated(at));
}

const QString HP_LABEL = QStringLiteral("HP Bar");
const QString MP_LABEL = QStringLiteral("MP Bar");

}  // namespace

DebugOverlay::DebugOverlay(DebugOverlayData data_) : QWidget(nullptr), data(std::move(data_)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    setMask(block_outline() + hp_outline() + mp_outline() + hp_label() + mp_label());
}

// Nothing the overlay draws may cover a marked rectangle.
static QRegion marked(const DebugOverlayData& d) {
    QRegion r(QRect(d.x, d.y, d.w, d.h));
    if (d.hp_area) r += qrect(*d.hp_area);
    if (d.mp_area) r += qrect(*d.mp_area);
    if (d.keep_clear) r += qrect(*d.keep_clear);
    return r;
}

QRegion DebugOverlay::block_outline() const {
    return band_outside(QRect(data.x, data.y, data.w, data.h), OUTLINE_WIDTH, OUTLINE_WIDTH).subtracted(marked(data));
}

QRegion DebugOverlay::hp_outline() const {
    if (!data.hp_area) return {};
    return band_outside(qrect(*data.hp_area), 0, OUTLINE_WIDTH).subtracted(marked(data));
}

QRegion DebugOverlay::mp_outline() const {
    if (!data.mp_area) return {};
    return band_outside(qrect(*data.mp_area), 0, OUTLINE_WIDTH).subtracted(marked(data));
}

QRegion DebugOverlay::hp_label() const {
    if (!data.hp_area) return {};
    return label_area(HP_LABEL, QPoint(data.hp_area->x, data.hp_area->y - 3)).subtracted(marked(data));
}

QRegion DebugOverlay::mp_label() const {
    if (!data.mp_area) return {};
    const auto& mp = *data.mp_area;
    return label_area(MP_LABEL, QPoint(mp.x, mp.y + mp.height + 12)).subtracted(marked(data));
}

void DebugOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    auto fill = [&](const QRegion& region, const QColor& colour) {
        p.setClipRegion(region);
        p.fillRect(region.boundingRect(), colour);
    };
    fill(block_outline(), BLOCK_COLOUR);
    p.setFont(label_font());
    if (data.hp_area) {
        fill(hp_outline(), HP_COLOUR);
        p.setClipRegion(hp_label());
        p.setPen(QPen(HP_COLOUR, OUTLINE_WIDTH));
        p.drawText(data.hp_area->x, data.hp_area->y - 3, HP_LABEL);
    }
    if (data.mp_area) {
        fill(mp_outline(), MP_COLOUR);
        p.setClipRegion(mp_label());
        p.setPen(QPen(MP_COLOUR, OUTLINE_WIDTH));
        p.drawText(data.mp_area->x, data.mp_area->y + data.mp_area->height + 12, MP_LABEL);
    }
    p.end();
}

}  // namespace a
