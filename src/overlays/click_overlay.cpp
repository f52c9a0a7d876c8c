#include "overlays/click_overlay.hpp"

#include <exception>
#include <string>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "overlays/widgets.hpp"
#include "logging/log.hpp"

namespace overlays {

namespace {
// A callback's failure must not escape the event handler.
template <class F>
void run_guarded(const F& f, const char* what) {
    try {
        f();
    } catch (const std::exception& e) {
        logging::log_error(std::string(what) + ": " + e.what());
    } catch (...) {
        logging::log_error(std::string(what) + ": unknown error");
    }
}
}  // namespace

ClickOverlay::ClickOverlay(Callback callback_, CancelCallback cancel_callback_)
    : QWidget(nullptr), callback(std::move(callback_)), cancel_callback(std::move(cancel_callback_)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    // The full geometry, not the available one: the taskbar is covered too.
    setGeometry(QGuiApplication::primaryScreen()->geometry());
    show();
    raise();
    activateWindow();
    setFocus();
}

void ClickOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->globalPos();
    // close() only schedules the deletion, but the callback may open another
    // picker or quit; keep nothing of this object in use after it.
    Callback picked = callback;
    close();
    if (picked) run_guarded([&] { picked(at.x(), at.y()); }, "point picker callback");
}

void ClickOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return;
    CancelCallback cancelled = cancel_callback;
    close();
    if (cancelled) run_guarded(cancelled, "point picker cancel callback");
}

void ClickOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // No pixel stays fully transparent, so every click lands on the overlay.
    p.fillRect(rect(), QColor(0, 0, 0, 30));
    p.setPen(QPen(QColor(GOLD), 1));
    const int cx = width() / 2;
    const int cy = height() / 2;
    p.drawLine(cx - 20, cy, cx + 20, cy);
    p.drawLine(cx, cy - 20, cx, cy + 20);
}

}  // namespace overlays
