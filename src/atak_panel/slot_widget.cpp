#include "atak_panel/slot_widget.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <opencv2/imgproc.hpp>

#include "overlays/widgets.hpp"

namespace atak_panel {

namespace {

constexpr int SIDE = 36;
constexpr qreal RADIUS = 4;

}  // namespace

QString slot_digit(int idx) { return idx < 9 ? QString::number(idx + 1) : QStringLiteral("0"); }

SlotWidget::SlotWidget(int idx_, int bar_, QWidget* parent) : QWidget(parent), idx(idx_), bar(bar_) {
    setFixedSize(SIDE, SIDE);
}

void SlotWidget::set_preview(const std::optional<QPixmap>& px) {
    pixmap = px;
    update();
}

void SlotWidget::set_ready(std::optional<bool> val) {
    const bool changed = val != ready;
    ready = val;
    if (changed) update();
}

void SlotWidget::set_skill_label(const std::optional<std::string>& name) {
    skill_name = name;
    update();
}

void SlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();

    p.setBrush(QColor(18, 18, 22));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(0, 0, w, h, RADIUS, RADIUS);

    if (pixmap) p.drawPixmap(QRect(2, 2, w - 4, h - 4), *pixmap);

    if (ready == false) {
        p.setBrush(QColor(0, 0, 0, 160));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(0, 0, w, h, RADIUS, RADIUS);
    }

    if (ready == true)
        p.setPen(QPen(QColor(QStringLiteral("#00ff88")), 2));
    else if (ready == false)
        p.setPen(QPen(QColor(QStringLiteral("#ff4444")), 2));
    else
        p.setPen(QPen(QColor(QStringLiteral("#444444")), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(1, 1, w - 2, h - 2, RADIUS, RADIUS);

    p.setPen(QColor(QLatin1String(overlays::GOLD)));
    p.setFont(QFont(QStringLiteral("Segoe UI"), 6, QFont::Bold));
    p.drawText(QRect(1, 0, 14, 14), Qt::AlignCenter, slot_digit(idx));
}

std::optional<QPixmap> make_slot_preview(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return std::nullopt;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888);
    // fromImage copies the pixels, so the pixmap outlives rgb.
    return QPixmap::fromImage(image);
}

}  // namespace atak_panel
