#pragma once
// The full-screen rectangle picker: dims the primary screen, takes two left
// clicks as opposite corners, shows the marked rectangle undimmed with a gold
// outline and keeps a 3x magnifier of a screenshot beside the cursor. A second
// click that closes a rectangle of at least 3 x 3 pixels hands it to the
// callback and closes the overlay (hidden, not deleted: the creator owns it).

#include <functional>
#include <optional>

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/platform.hpp"

namespace overlays {

class AreaSelector : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const platform::ScreenRect&)>;

    // Grabs the primary screen, then shows the overlay over it (raised and
    // active). Throws std::runtime_error when the screen cannot be grabbed.
    explicit AreaSelector(Callback callback);

    // Where the magnifier stands for a cursor at `cursor` on an overlay of
    // `overlay` size: `hud` is the 500 x 500 square on the overlay, `source`
    // the 166 x 166 screenshot square shown in it, `cross` the crosshair
    // centre on the overlay.
    struct Magnifier {
        QRect hud;
        QRect source;
        QPoint cross;
    };
    static Magnifier place_magnifier(QPoint cursor, QSize overlay);

    // The painted selection (corner pixels included, not normalised) and the
    // rectangle handed to the callback (one pixel narrower and lower).
    static QRect painted_selection(QPoint start, QPoint end);
    static platform::ScreenRect picked_rect(QPoint start, QPoint end);

    Callback callback;
    QRect screen_geom;
    std::optional<QPoint> start;
    std::optional<QPoint> end;
    bool is_selecting = false;
    QPoint mouse_pos;
    QPixmap bg_pixmap;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace overlays
