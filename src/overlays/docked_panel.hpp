#pragma once
// A side window docked flush against one edge of the main window, top edges
// level. It does not drag: it moves only when it re-docks, before every
// toggle and, while open, after every drag step of the main window.

#include <functional>
#include <type_traits>

#include <QPointer>
#include <QPushButton>

#include "overlays/frameless_panel.hpp"

namespace overlays {

class DockedPanel : public FramelessPanel {
    Q_OBJECT
public:
    enum class Side {
        Right,  // top-left corner at (main x + main width, main y)
        Left,   // top-left corner at (main x - own width, main y)
    };

    // A frameless, stay-on-top tool window of fixed `size` whose frame carries
    // `frame_name`. main_window: the window docked to; only its geometry is
    // read. Null leaves the panel wherever it stands.
    DockedPanel(QSize size, const QString& frame_name, Side side, QWidget* main_window);

    // Re-docks, then hides the panel when it is open, else shows and raises it.
    void toggle();
    // Re-docks while open; nothing otherwise.
    void move_with_parent();
    void _update_pos();

    // Set by toggle only: hiding the panel any other way (its close button,
    // a pick) leaves it as it was.
    bool is_open = false;

protected:
    // The end of a docked panel's constructor, once its widgets exist and are
    // wired: the panel's own style sheet, docked at the main window's edge,
    // its background threads started (start_threads), then hidden and not open.
    void finish_construction(const QString& style_sheet, const std::function<void()>& start_threads);

private:
    Side side_;
    QPointer<QWidget> main_window_;
};

// The hub a docked panel was handed: the widget itself when it is of the hub
// type, none for any other widget (a bare window to dock to, as in tests).
// Works while Hub is only declared, so panels need not see the main window.
template <class Hub, class W>
Hub* as_hub(W* widget) {
    if constexpr (std::is_same_v<W, Hub>) {
        return widget;
    } else {
        return nullptr;
    }
}

// The main window's checkable panel button: fixed height 28, no parent, no
// connection (the caller places and wires it).
QPushButton* make_panel_toggle_button(const QString& text, const QString& style);

}  // namespace overlays
