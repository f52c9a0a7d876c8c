#include "overlays/area_selector.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <opencv2/core.hpp>

#include "overlays/widgets.hpp"
#include "logging/log.hpp"

namespace overlays {

namespace {
constexpr int MAGNIFIER = 500;  // side of the magnifier square
constexpr int ZOOM = 3;
constexpr int SOURCE = MAGNIFIER / ZOOM;  // 166: side of the screenshot square shown
constexpr int MAGNIFIER_GAP = 25;
constexpr int CROSS_ARM = 15;

// The grabber leaves the fourth byte to the platform (often 0); the
// magnifier shows the screen opaque, so it is forced to 255.
QPixmap to_pixmap(const cv::Mat& bgra) {
    cv::Mat opaque;
    cv::bitwise_or(bgra, cv::Scalar(0, 0, 0, 255), opaque);
    const QImage img(opaque.data, opaque.cols, opaque.rows, static_cast<int>(opaque.step), QImage::Format_ARGB32);
    return QPixmap::fromImage(img.copy());
}
}  // namespace

AreaSelector::AreaSelector(Callback callback_) : QWidget(nullptr), callback(std::move(callback_)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    screen_geom = QGuiApplication::primaryScreen()->geometry();
    setGeometry(screen_geom);
    mouse_pos = QCursor::pos();
    // Taken before the overlay shows, so the magnifier never sees the overlay.
    const cv::Mat shot = platform::grab_primary_screen();
    if (shot.empty() || shot.type() != CV_8UC4) throw std::runtime_error("AreaSelector: screen grab failed");
    bg_pixmap = to_pixmap(shot);
    setMouseTracking(true);
    show();
    raise();
    activateWindow();
}

AreaSelector::Magnifier AreaSelector::place_magnifier(QPoint cursor, QSize overlay) {
    const int x = cursor.x();
    const int y = cursor.y();
    int hud_x = x + MAGNIFIER_GAP;
    int hud_y = y + MAGNIFIER_GAP;
    if (hud_x + MAGNIFIER > overlay.width()) hud_x = x - MAGNIFIER - MAGNIFIER_GAP;
    if (hud_y + MAGNIFIER > overlay.height()) hud_y = y - MAGNIFIER - MAGNIFIER_GAP;
    const int src_x = std::max(0, std::min(x - SOURCE / 2, overlay.width() - SOURCE));
    const int src_y = std::max(0, std::min(y - SOURCE / 2, overlay.height() - SOURCE));
    return {QRect(hud_x, hud_y, MAGNIFIER, MAGNIFIER), QRect(src_x, src_y, SOURCE, SOURCE),
            QPoint(hud_x + (x - src_x) * ZOOM, hud_y + (y - src_y) * ZOOM)};
}

QRect AreaSelector::painted_selection(QPoint start, QPoint end) { return QRect(start, end); }

platform::ScreenRect AreaSelector::picked_rect(QPoint start, QPoint end) {
    return {std::min(start.x(), end.x()), std::min(start.y(), end.y()), std::abs(start.x() - end.x()),
            std::abs(start.y() - end.y())};
}

void AreaSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!is_selecting) {
        start = end = event->pos();
        is_selecting = true;
        return;
    }
    end = event->pos();
    const platform::ScreenRect picked = picked_rect(*start, *end);
    if (picked.width <= 2 || picked.height <= 2) return;
    try {
        if (callback) callback(picked);
    } catch (const std::exception& e) {
        logging::log_error(std::string("area selector callback: ") + e.what());
    } catch (...) {
        logging::log_error("area selector callback: unknown error");
    }
    close();
}

void AreaSelector::mouseMoveEvent(QMouseEvent* event) {
    mouse_pos = event->pos();
    if (is_selecting) end = mouse_pos;
    update();
}

void AreaSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 140));

    std::optional<QRect> selection;
    if (start && end) {
        selection = painted_selection(*start, *end);
        // Punch the selection out of the dimming so the live screen shows there.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(*selection, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(QColor(GOLD), 2));
        p.drawRect(*selection);
    }

    const Magnifier m = place_magnifier(mouse_pos, size());
    p.save();
    p.setPen(QPen(QColor(GOLD), 3));
    const QPixmap cropped = bg_pixmap.copy(m.source);
    const QPixmap scaled = cropped.scaled(QSize(MAGNIFIER, MAGNIFIER), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawPixmap(m.hud, scaled);
    p.drawRect(m.hud);
    if (selection) {
        p.setClipRect(m.hud);
        p.setPen(QPen(QColor(GOLD), 2));
        p.drawRect(m.hud.x() + (selection->x() - m.source.x()) * ZOOM,
                   m.hud.y() + (selection->y() - m.source.y()) * ZOOM, selection->width() * ZOOM,
                   selection->height() * ZOOM);
    }
    p.setPen(QPen(QColor(Qt::green), 3));
    p.drawLine(m.cross.x() - CROSS_ARM, m.cross.y(), m.cross.x() + CROSS_ARM, m.cross.y());
    p.drawLine(m.cross.x(), m.cross.y() - CROSS_ARM, m.cross.x(), m.cross.y() + CROSS_ARM);
    p.restore();
}

}  // namespace overlays
