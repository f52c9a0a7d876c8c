#pragma once
// The side windows' common frame: a frameless, translucent window of fixed
// size whose only visible part is one child frame that the window's own style
// sheet draws (selected by the frame's object name). Floating panels move by
// dragging with the left button; docked panels do not drag and move only
// with the main window.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "overlays/widgets.hpp"

class QHBoxLayout;
class QMouseEvent;
class QLabel;

namespace overlays {

// Joins string literals at compile time, so a style sheet built from shared
// parts is still one constant character array.
template <std::size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> concat(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    (
        [&] {
            for (std::size_t i = 0; i + 1 < N; ++i) out[at++] = parts[i];
        }(),
        ...);
    out[at] = '\0';
    return out;
}

// The floating settings panels (item panel, potion panel) share one look: the
// frame the window's sheet selects by `frame_name`, then labels, gold check
// boxes and gold buttons.
template <std::size_t N>
constexpr auto side_panel_style(const char (&frame_name)[N]) {
    return concat("QWidget#", frame_name,
                  "{background-color:rgba(32,34,40,252);border:1px solid #50505a;border-radius:10px;}"
                  "QLabel{color:#c8c0b0;font-family:'Segoe UI';font-size:10px;}",
                  GOLD_CHECK_STYLE,
                  "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);"
                  "color:#1a1200;border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:9px;"
                  "padding:3px 6px;border:none;}"
                  "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}");
}

// Style sheets of the side panels' header and lines.
inline constexpr char PANEL_TITLE_STYLE[] =
    "color:#f0c060;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';";
inline constexpr char PANEL_CLOSE_STYLE[] =
    "QPushButton{background:rgba(100,15,15,0.7);color:#cc4444;border-radius:10px;font-size:9px;padding:0;"
    "border:1px solid #4a0808;}QPushButton:hover{background:rgba(160,20,20,0.9);}";
inline constexpr char GOLD_LINE_STYLE[] = "background:#f0c060;max-height:1px;";

// A label with its own style sheet.
QLabel* styled_label(const QString& text, const char* style);
// A horizontal line drawn by its style sheet.
QFrame* styled_line(const char* style);
// How a header row looks and what its "✕" does.
struct HeaderLook {
    const char* icon_style = "font-size:14px;";
    const char* title_style = PANEL_TITLE_STYLE;
    // Called by "✕"; empty: "✕" hides the window.
    std::function<void()> on_close = {};
};
// A side panel's header row: icon, 4 px (both left out for an empty icon),
// title, stretch, and a 20 x 20 "✕" that hides `window`.
QHBoxLayout* panel_header(QWidget* window, const QString& icon, const QString& title, const HeaderLook& look = {});

// The offset drag of a frameless window: a left press grabs the window, a
// move with exactly the left button held keeps the grab offset, any release
// lets go. A window forwards its three mouse handlers here.
class OffsetDrag {
public:
    void press(QWidget& window, QMouseEvent* event);
    void move(QWidget& window, QMouseEvent* event);
    void release();
    // Offset of the grab point from the window's top-left corner while dragged.
    const std::optional<QPoint>& offset() const { return drag_pos_; }

private:
    std::optional<QPoint> drag_pos_;
};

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
        QRect frame_rect;  // empty: the frame covers the whole window
        Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;
    };

    explicit FramelessPanel(const Options& options);
    // The frame covers the whole window; floating panels drag by their offset.
    FramelessPanel(QSize size, const QString& frame_name, Drag drag = Drag::Offset);

    // The styled body; every widget of the panel lives inside it.
    QFrame* const panel_frame;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Drag drag_;
    OffsetDrag offset_drag_;
};

}  // namespace overlays
