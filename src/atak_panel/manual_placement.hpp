#pragma once
// The manual placement window: a draggable, see-through overlay of four
// columns of ten outlined cells that the user lays over the game's skill
// bars when detection fails or is wrong. The first column ("XXX", the main
// bar) only helps line the window up; saving turns the cells of the "F1" to
// "F3" columns into the attack panel's bar rectangles and slot areas.

#include <array>
#include <map>
#include <string_view>
#include <utility>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "atak_panel/slot_types.hpp"
#include "overlays/frameless_panel.hpp"

namespace atak_panel {

class AtakPanel;

class ManuelTemplateWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int SLOT_PX = 34;       // cell side, and the width of a heading
    static constexpr int SLOT_GAP = 2;       // vertical gap between rows
    static constexpr int COL_GAP = 15;       // horizontal gap between columns
    static constexpr int BORDER_W = 2;       // outline around the whole window
    static constexpr int CELL_BORDER_W = 2;  // a cell's outline

    struct Column {
        std::string_view label;
        std::string_view color;
        bool grab;  // whether saving takes slot areas from it
    };
    // Column c >= 1 stands for skill bar c - 1.
    static constexpr std::array<Column, 4> COLS{{
        {"XXX", "#ff5555", false},
        {"F1", "#55cc88", true},
        {"F2", "#55cc88", true},
        {"F3", "#55cc88", true},
    }};

    // Not shown; a top-level window when parent is null.
    explicit ManuelTemplateWindow(AtakPanel* atak_panel, QWidget* parent = nullptr);

    // Rebuilds the cells when the attack panel has slot areas; else nothing.
    void refresh_slots();
    // Stores the F-columns' cells as the panel's bars and slot areas, in
    // screen pixels, with a fresh picture of every slot; hides the window.
    void _save_position();

    AtakPanel* const atak_panel;
    // (column index 0..3, row index 0..9) -> cell.
    std::map<std::pair<int, int>, QLabel*> cell_widgets;
    QPushButton* btn_save = nullptr;  // "📌  Konumu Kaydet"

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void _build_ui();

    overlays::OffsetDrag _drag_pos;
};

}  // namespace atak_panel
