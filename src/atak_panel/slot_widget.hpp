#pragma once
// One slot of the slot grid: a 36 x 36 square with the slot's icon as last
// grabbed from the screen, a border that says whether the slot is ready
// (green), cooling down (red, under a dark veil) or not decided (grey), and
// the slot's key digit in its top-left corner.

#include <optional>
#include <string>

#include <QPixmap>
#include <QWidget>

namespace cv {
class Mat;
}

namespace atak_panel {

class SlotWidget : public QWidget {
    Q_OBJECT
public:
    // idx: slot index 0..9 (digit idx + 1, "0" for 9); bar: bar index 0..2.
    SlotWidget(int idx, int bar, QWidget* parent = nullptr);

    // Stores the icon (none removes it); always repaints.
    void set_preview(const std::optional<QPixmap>& px);
    // true: ready, false: cooling down, none: not decided. Repaints only when
    // the value changes.
    void set_ready(std::optional<bool> val);
    // Stored only: the painting does not show it. Always repaints.
    void set_skill_label(const std::optional<std::string>& name);

    const int idx;
    const int bar;
    std::optional<bool> ready;
    std::optional<QPixmap> pixmap;
    std::optional<std::string> skill_name;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The slot's digit: "1".."9" for slot indexes 0..8, "0" for 9.
QString slot_digit(int idx);

// A slot preview from an 8-bit BGR image: converted to RGB and wrapped in a
// pixmap that owns a copy of the pixels. None for an empty image or one that
// is not three 8-bit channels.
std::optional<QPixmap> make_slot_preview(const cv::Mat& bgr);

}  // namespace atak_panel
