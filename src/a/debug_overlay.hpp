#pragma once
// Where the bar detection found the bars: a click-through window over the
// whole primary screen that outlines the two-bar block in yellow, the HP bar
// in green and the MP bar in blue, each bar with its label.
//
// The window exists only where it draws (a window mask of the outlines and
// the labels), and every outline lies just outside the rectangles it marks:
// without a compositor a translucent window shows black, and a window over
// the bars would hide their fill from the bar reading. The block's outline
// runs OUTLINE_WIDTH pixels further out than the bars', and the bars'
// outlines leave out the edge where the two bars meet; nothing covers the
// image the detection matched either.

#include <optional>

#include <QRegion>
#include <QWidget>

#include "platform/platform.hpp"

namespace a {

struct DebugOverlayData {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::optional<platform::ScreenRect> hp_area;
    std::optional<platform::ScreenRect> mp_area;
    // The image the detection matched (the anchor just above the bars): left
    // uncovered as well, so that the next re-check still finds it.
    std::optional<platform::ScreenRect> keep_clear;
};

// Width of each outline, in pixels.
inline constexpr int OUTLINE_WIDTH = 2;

class DebugOverlay : public QWidget {
    Q_OBJECT
public:
    // A parentless window over the primary screen's full geometry that takes
    // neither input nor the focus; closing it only hides it.
    explicit DebugOverlay(DebugOverlayData data);

    const DebugOverlayData data;

    // What each element covers, in the overlay's coordinates (the screen's).
    QRegion block_outline() const;
    QRegion hp_outline() const;
    QRegion mp_outline() const;
    QRegion hp_label() const;
    QRegion mp_label() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace a
