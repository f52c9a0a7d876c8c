#pragma once
// Where the bar detection found the bars: a click-through window over the
// whole primary screen that outlines the two-bar block in yellow, the HP bar
// in green and the MP bar in blue, each bar with its label.

#include <optional>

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
};

class DebugOverlay : public QWidget {
    Q_OBJECT
public:
    // A parentless window over the primary screen's full geometry that takes
    // neither input nor the focus; closing it only hides it.
    explicit DebugOverlay(DebugOverlayData data);

    const DebugOverlayData data;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace a
