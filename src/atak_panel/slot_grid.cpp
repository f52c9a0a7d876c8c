// The lower half of the attack panel: the three skill bars as a grid of slot
// widgets with their boxes, the status line below it, and the grab of one
// slot's picture.

#include <QFrame>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include "atak_panel/atak_panel.hpp"
#include "overlays/frameless_panel.hpp"
#include "platform/platform.hpp"

namespace atak_panel {

void AtakPanel::build_slot_grid(QVBoxLayout* root) {
    root->addWidget(overlays::styled_line(DARK_LINE_STYLE));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea{background:transparent;}QScrollBar:vertical{width:6px;background:rgba(0,0,0,0.2);}"
                       "QScrollBar::handle:vertical{background:#505060;border-radius:3px;}"));

    auto* grid_widget = new QWidget;
    grid_widget->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* grid = new QGridLayout(grid_widget);
    grid->setSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);

    const std::array<QString, BAR_COUNT> bar_colours{QLatin1String(GOLD), QStringLiteral("#ff9999"),
                                                     QStringLiteral("#99ccff")};
    for (int b = 0; b < BAR_COUNT; ++b) {
        auto* heading = new QLabel(QString::fromUtf8(BAR_NAMES[static_cast<std::size_t>(b)].data(),
                                                     static_cast<int>(BAR_NAMES[static_cast<std::size_t>(b)].size())));
        heading->setStyleSheet(QStringLiteral("color:") + bar_colours[static_cast<std::size_t>(b)] +
                               QStringLiteral(";font-weight:bold;font-size:10px;"));
        heading->setAlignment(Qt::AlignCenter);
        grid->addWidget(heading, 0, 4 * b, 1, 4);
    }

    slot_widgets.clear();
    slot_chks.clear();
    for (int s = 0; s < SLOTS_PER_BAR; ++s) {
        const int r = s + 1;
        for (int b = 0; b < BAR_COUNT; ++b) {
            const int c = 4 * b;
            const SlotKey key{b, s};
            auto* widget = new SlotWidget(s, b);
            slot_widgets[key] = widget;
            auto* box = new GoldCheckBox;
            box->setChecked(false);
            auto* digit = new QLabel(slot_digit(s));
            digit->setStyleSheet(QStringLiteral("color:#808080;font-size:9px;font-family:'Segoe UI';"));
            digit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            digit->setFixedWidth(10);
            slot_chks[key] = box;
            grid->addWidget(digit, r, c);
            grid->addWidget(widget, r, c + 1);
            grid->addWidget(box, r, c + 3);
        }
    }
    for (int b = 0; b < BAR_COUNT; ++b) {
        const int c = 4 * b;
        grid->setColumnStretch(c, 0);
        grid->setColumnStretch(c + 1, 1);
        grid->setColumnMinimumWidth(c + 2, 15);
        grid->setColumnStretch(c + 2, 0);
        grid->setColumnStretch(c + 3, 0);
    }
    scroll->setWidget(grid_widget);
    root->addWidget(scroll);

    lbl_status = new QLabel(QStringLiteral("Durum: Bekleniyor"));
    lbl_status->setStyleSheet(QStringLiteral("color:#909090;font-size:9px;"));
    root->addWidget(lbl_status);
}

int AtakPanel::ticked_slot_count() const {
    int count = 0;
    for (int b = 0; b < BAR_COUNT; ++b)
        for (int s = 0; s < SLOTS_PER_BAR; ++s) {
            const SlotKey key{b, s};
            auto box = slot_chks.find(key);
            if (box != slot_chks.end() && box->second->isChecked() && slot_state.area(key)) ++count;
        }
    return count;
}

cv::Mat AtakPanel::_grab_slot(const SlotArea& area) const {
    if (area.w <= 0 || area.h <= 0) return {};
    const cv::Mat bgra = platform::grab_screen(platform::ScreenRect{area.x, area.y, area.w, area.h});
    if (bgra.empty() || bgra.channels() != 4) return {};
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

}  // namespace atak_panel
