#include "overlays/docked_panel.hpp"

namespace overlays {

DockedPanel::DockedPanel(QSize size, const QString& frame_name, Side side, QWidget* main_window)
    : FramelessPanel(size, frame_name, Drag::None), side_(side), main_window_(main_window) {}

void DockedPanel::finish_construction(const QString& style_sheet, const std::function<void()>& start_threads) {
    setStyleSheet(style_sheet);
    _update_pos();
    start_threads();
    hide();
    is_open = false;
}

void DockedPanel::_update_pos() {
    if (!main_window_) return;
    const int x = side_ == Side::Right ? main_window_->x() + main_window_->width() : main_window_->x() - width();
    move(x, main_window_->y());
}

void DockedPanel::toggle() {
    _update_pos();
    if (is_open) {
        hide();
        is_open = false;
    } else {
        show();
        raise();
        is_open = true;
    }
}

void DockedPanel::move_with_parent() {
    if (is_open) _update_pos();
}

QPushButton* make_panel_toggle_button(const QString& text, const QString& style) {
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setFixedHeight(28);
    button->setStyleSheet(style);
    return button;
}

}  // namespace overlays
