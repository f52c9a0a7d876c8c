#include "overlays/frameless_panel.hpp"

#include <QMouseEvent>

namespace overlays {

FramelessPanel::FramelessPanel(const Options& options)
    : QWidget(nullptr), panel_frame(new QFrame(this)), drag_(options.drag) {
    setWindowFlags(options.flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(options.size);
    panel_frame->setObjectName(options.frame_name);
    panel_frame->setGeometry(options.frame_rect.isEmpty() ? QRect(QPoint(0, 0), options.size)
                                                          : options.frame_rect);
}

void FramelessPanel::mousePressEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) drag_pos_ = event->globalPos() - frameGeometry().topLeft();
}

void FramelessPanel::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (drag_pos_ && event->buttons() == Qt::LeftButton) move(event->globalPos() - *drag_pos_);
}

void FramelessPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    drag_pos_.reset();
}

}  // namespace overlays
