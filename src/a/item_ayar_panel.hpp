#pragma once
// The quick item swap's settings window: ten item slots with two screen
// positions each (where the item lies; where it is dragged to, for items
// that must be dragged into place), the open-inventory option with its
// delay, and a speed slider that adds a delay to every step of the swap.
// The main loop reads it through get_active_items, inv_ac_enabled, inv_ms
// and speed_factor; the settings file through save_to_config and
// load_from_config.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <QPoint>
#include <QPointer>

#include "overlays/frameless_panel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace cfg {
class Document;
}
namespace overlays {
class ClickOverlay;
class GoldCheckBox;
}  // namespace overlays

namespace a {

inline constexpr int ITEM_COUNT = 10;

inline constexpr auto ITEM_PANEL_STYLE = overlays::side_panel_style("ItemFrame");

inline constexpr char SPEED_SLIDER_STYLE[] =
    "QSlider::groove:horizontal{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #1a1a28,stop:1 #3a3a20);"
    "height:6px;border-radius:3px;border:1px solid #404050;}"
    "QSlider::sub-page:horizontal{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #c06010,stop:1 #f0c060);"
    "height:6px;border-radius:3px;}"
    "QSlider::handle:horizontal{background:#f0c060;border:1px solid #a08030;width:12px;height:12px;"
    "margin:-4px 0;border-radius:6px;}"
    "QSlider::handle:horizontal:hover{background:#ffe090;}";

// The picked positions of one slot, in global screen pixels: pos1 where the
// item lies, pos2 where it is dragged to. Either may be unset.
struct ItemSlot {
    std::optional<QPoint> pos1;
    std::optional<QPoint> pos2;
};

// One slot that takes part in a swap: dragged from pos1 to pos2, or
// right-clicked at pos1 when it has no pos2.
struct ActiveItem {
    QPoint pos1;
    std::optional<QPoint> pos2;
    bool operator==(const ActiveItem&) const = default;
};

class ItemAyarPanel : public overlays::FramelessPanel {
    Q_OBJECT
public:
    // A top-level window without a parent, built hidden.
    ItemAyarPanel();

    // The ticked slots that have position 1, in slot order.
    std::vector<ActiveItem> get_active_items() const;
    bool inv_ac_enabled() const;
    // The inventory delay typed in ms; 200 when the text is no integer, and
    // held within 0..10000 so that a stray entry cannot stall a swap.
    int inv_ms() const;
    // The extra delay per swap step, in seconds, from the speed slider.
    double speed_factor() const;
    // Slider value 0..100 to the extra delay in whole ms: 300 at 0, 0 at 100,
    // falling fast from the slow end.
    static int _val_to_extra_ms(int v);

    // Puts section "items" into the document, replacing one that is there.
    void save_to_config(cfg::Document& cfg) const;
    // Applies section "items" when the document holds it; positions merge.
    void load_from_config(const cfg::Document& cfg);

    // Picked positions, index = slot index.
    std::array<ItemSlot, ITEM_COUNT> item_data;
    std::vector<overlays::GoldCheckBox*> item_chks;
    std::vector<QPushButton*> item_pos1_btns;
    std::vector<QPushButton*> item_pos2_btns;
    // The pending pick: (slot index, position number 1 or 2).
    std::optional<std::pair<int, int>> _capturing;
    // The picker opened last; it deletes itself when it closes.
    QPointer<overlays::ClickOverlay> _click_overlay;

    QLabel* lbl_status = nullptr;
    QLabel* lbl_spd_val = nullptr;
    QLabel* lbl_spd_ms = nullptr;
    QSlider* spd_slider = nullptr;
    overlays::GoldCheckBox* chk_inv_ac = nullptr;
    QLineEdit* edit_inv_ms = nullptr;

public slots:
    void _on_speed_changed(int val);
    // Clicked handler of all twenty position buttons: reads the sender's
    // "item_idx" and "slot" properties and opens the point picker.
    void _on_konum_btn();
    void _on_screen_click(int x, int y);
    void _on_capture_cancel();

private:
    void _build_ui();
    std::optional<QPoint>& position(int item, int slot);
    QPushButton* position_button(int item, int slot) const;
    void set_status(const QString& text, const char* style);
};

}  // namespace a
