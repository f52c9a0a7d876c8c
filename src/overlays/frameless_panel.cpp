#include "overlays/frameless_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace overlays {

FramelessPanel::FramelessPanel(const Options& options)
    : QWidget(nullptr), panel_frame(new QFrame(this)), drag_(options.drag) {
    setWindowFlags(options.flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(options.size);
    panel_frame->setObjectName(options.frame_name);
    panel_frame->setGeometry(options.frame_rect.isEmpty() ? QRect(QPoint(0, 0), options.size) : options.frame_rect);
}

namespace {

FramelessPanel::Options whole_window(QSize size, const QString& frame_name, FramelessPanel::Drag drag) {
    FramelessPanel::Options o;
    o.size = size;
    o.frame_name = frame_name;
    o.drag = drag;
    return o;
}

}  // namespace

FramelessPanel::FramelessPanel(QSize size, const QString& frame_name, Drag drag)
    : FramelessPanel(whole_window(size, frame_name, drag)) {}

void FramelessPanel::mousePressEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mousePressEvent(event);
        return;
    }
    offset_drag_.press(*this, event);
}

void FramelessPanel::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    offset_drag_.move(*this, event);
}

void FramelessPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    offset_drag_.release();
}

void OffsetDrag::press(QWidget& window, QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_pos_ = event->globalPos() - window.frameGeometry().topLeft();
}

void OffsetDrag::move(QWidget& window, QMouseEvent* event) {
    if (drag_pos_ && event->buttons() == Qt::LeftButton) window.move(event->globalPos() - *drag_pos_);
}

void OffsetDrag::release() { drag_pos_.reset(); }

QLabel* styled_label(const QString& text, const char* style) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

QFrame* styled_line(const char* style) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QString::fromUtf8(style));
    return line;
}

QHBoxLayout* panel_header(QWidget* window, const QString& icon, const QString& title, const HeaderLook& look) {
    auto* hdr = new QHBoxLayout;
    if (!icon.isEmpty()) {
        hdr->addWidget(styled_label(icon, look.icon_style));
        hdr->addSpacing(4);
    }
    hdr->addWidget(styled_label(title, look.title_style));
    hdr->addStretch();
    auto* close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(QString::fromUtf8(PANEL_CLOSE_STYLE));
    if (look.on_close)
        QObject::connect(close_btn, &QPushButton::clicked, window, look.on_close);
    else
        QObject::connect(close_btn, &QPushButton::clicked, window, &QWidget::hide);
    hdr->addWidget(close_btn);
    return hdr;
}

}  // namespace overlays
