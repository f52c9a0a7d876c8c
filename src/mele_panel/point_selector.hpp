#pragma once
// The melee panel's full-screen point picker: darkens the primary screen,
// marks its centre with a gold cross and the mouse with a small green one. A
// left click hands the clicked global point to `callback` and closes the
// overlay; a right click closes it without a point. Keys do nothing.
// Closing only hides it: the panel keeps its last picker until the next pick
// of the same kind replaces it.

#include <functional>

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace mele_panel {

class PointSelector : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(QPoint global)>;
    // Opens at once: shown, raised and active. on_cancel runs when the
    // overlay closes without a point (a right click, or closed otherwise).
    explicit PointSelector(Callback callback, std::function<void()> on_cancel = {});

    Callback callback;
    QRect screen_geom;
    QPoint mouse_pos;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_cancel_;
    bool picked_ = false;
};

}  // namespace mele_panel
