#pragma once
// The side windows' common frame: a frameless, translucent window of fixed
// size whose only visible part is one child frame that the window's own style
// sheet draws (selected by the frame's object name). Floating panels move by
// dragging with the left button; docked panels do not drag and move only
// with the main window.

#include <optional>

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace overlays {

class FramelessPanel : public QWidget {
    Q_OBJECT
public:
    enum class Drag {
        None,    // no drag handling: the window moves only when code moves it
        Offset,  // left press grabs the window, moves keep the grab offset
    };

    struct Options {
        QSize size;
        QString frame_name;  // object name the window's style sheet selects the frame by
        Drag drag = Drag::Offset;
        QRect frame_rect;    // empty: the frame covers the whole window
        Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;
    };

    explicit FramelessPanel(const Options& options);

    // The styled body; every widget of the panel lives inside it.
    QFrame* const panel_frame;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Drag drag_;
    // Offset of the grab point from the window's top-left corner while dragged.
    std::optional<QPoint> drag_pos_;
};

}  // namespace overlays
