// The frameless window's own behaviour (drag, stay on top, close), the side
// windows it opens, and the template preload.

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>

#include "a/item_ayar_panel.hpp"
#include "a/main_window.hpp"
#include "atak_panel/atak_panel.hpp"
#include "mele_panel/mele_panel.hpp"
#include "overlays/widgets.hpp"
#include "dialogs/services.hpp"
#include "settings/settings.hpp"
#include "potminor/pot_minor_panel.hpp"

namespace a {

// ---- dragging -------------------------------------------------------------------

void Main::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) old_pos = event->globalPos();
}

void Main::mouseMoveEvent(QMouseEvent* event) {
    if (!old_pos) return;
    const QPoint delta = event->globalPos() - *old_pos;
    move(x() + delta.x(), y() + delta.y());
    old_pos = event->globalPos();
    if (atak_panel) atak_panel->move_with_parent();
    if (mele_panel) mele_panel->move_with_parent();
}

void Main::mouseReleaseEvent(QMouseEvent*) { old_pos.reset(); }

// ---- stay on top, keys, close ---------------------------------------------------------

void Main::set_stay_on_top(int) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    if (stay_top_chk->isChecked()) flags |= Qt::WindowStaysOnTopHint;
    // Changing the flags hides the window; show it again at once.
    setWindowFlags(flags);
    show();
}

void Main::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void Main::closeEvent(QCloseEvent* event) {
    dialogs::open_url(QString::fromStdString(settings::PRODUCT_PAGE_URL()));
    event->accept();
}

// ---- side windows ---------------------------------------------------------------------

void Main::toggle_side_window(QWidget* panel, QPoint top_left, bool raise) {
    if (!panel) return;
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    panel->move(top_left);
    panel->show();
    if (raise) panel->raise();
}

void Main::_open_item_ayar() { toggle_side_window(item_ayar_panel.get(), QPoint(x() + width() + 5, y()), true); }

void Main::_toggle_pot_minor_panel() {
    const QPoint at = minor_ayar_btn->mapToGlobal(QPoint(0, 0));
    toggle_side_window(pot_minor_panel.get(), QPoint(at.x() + minor_ayar_btn->width() + 4, at.y() - 10), false);
}

// ---- template preload ---------------------------------------------------------------------

void Main::_start_template_load() {
    if (!template_loader_factory) return;
    _template_loader = template_loader_factory(*this);
    _template_loader->start();
}

void Main::_on_template_progress(const QString& text) { info->setText(text); }

void Main::_on_templates_ready() { info->setText(QStringLiteral("Tüm sistemler hazır ✓")); }

}  // namespace a
