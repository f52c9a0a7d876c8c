#include "vs/vs_tables.hpp"

namespace vs {

std::optional<double> action_delay(std::string_view action) {
    for (const ActionDelay& d : ACTION_DELAY)
        if (d.action == action) return d.seconds;
    return std::nullopt;
}

DelayDisplay delay_display(std::string_view action) {
    for (const DelayDisplay& d : DELAY_DISPLAY)
        if (d.action == action) return d;
    return {action, "—", "#404038"};
}

std::string_view scaled_delay_colour(std::string_view action) {
    for (const DelayDisplay& d : DELAY_DISPLAY)
        if (d.action == action && d.action != ATAK_SKILLI) return d.colour;
    return "#c0a040";
}

QString delay_label_style(std::string_view colour) {
    return QStringLiteral("color:") + QString::fromUtf8(colour.data(), static_cast<int>(colour.size())) +
           QStringLiteral("; font-size:9px; font-family:'Segoe UI';");
}

const QString VS_STYLE = QStringLiteral(
    "QWidget#VsFrame{background-color: rgba(28,30,38,252); border: 1px solid #50505a; border-radius: 10px;}"
    "QLabel{color: #c8c0b0; font-family: 'Segoe UI'; font-size: 10px;}"
    "QPushButton{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #d4aa60, stop:1 #a07830); color: #1a1200; "
    "border-radius: 4px; font-weight: bold; font-family: 'Segoe UI'; font-size: 10px; padding: 5px 8px; border: none;}"
    "QPushButton:hover{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e8c070, stop:1 #b08840);}"
    "QCheckBox{color: #b8b0a0; font-family: 'Segoe UI'; font-size: 10px; spacing: 5px;}"
    "QCheckBox:checked{color: #f0c060;}"
    "QCheckBox:disabled{color: #4a4840;}"
    "QCheckBox::indicator{width: 13px; height: 13px; border: 1px solid #606070; border-radius: 2px; "
    "background: rgba(255,255,255,0.03);}"
    "QCheckBox::indicator:checked{background: #f0c060; border: 1px solid #d4a040; border-radius: 2px;}"
    "QCheckBox::indicator:disabled{background: rgba(70,68,58,0.4); border: 1px solid #3a3830;}"
    "QComboBox{background: rgba(255,255,255,0.05); color: #f0e8d0; border: none; border-bottom: 1px solid #606070; "
    "border-radius: 0; padding: 0 4px; font-family: 'Segoe UI'; font-size: 10px; font-weight: bold;}"
    "QComboBox:focus{border-bottom: 1px solid #f0c060;}"
    "QComboBox:disabled{color: #4a4840; border-bottom: 1px solid #3a3830;}"
    "QComboBox::drop-down{border: none; width: 14px;}"
    "QComboBox::down-arrow{image: none; border-left: 3px solid transparent; border-right: 3px solid transparent; "
    "border-top: 4px solid #909090; margin-right: 2px;}"
    "QComboBox QAbstractItemView{background: #222228; color: #f0e8d0; border: 1px solid #505060; "
    "selection-background-color: #3a3a4a; font-size: 10px;}"
    "QSlider::groove:horizontal{border: 1px solid #3a3a4a; height: 6px; background: #2a2a35; border-radius: 3px;}"
    "QSlider::sub-page:horizontal{background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #c07030, "
    "stop:0.5 #f0c060, stop:1 #f0e060); border: none; height: 6px; border-radius: 3px;}"
    "QSlider::add-page:horizontal{background: #2a2a35; border: none; height: 6px; border-radius: 3px;}"
    "QSlider::handle:horizontal{background: #f0c060; border: 2px solid #d4a040; width: 12px; height: 12px; "
    "margin: -4px 0; border-radius: 6px;}"
    "QSlider::handle:horizontal:hover{background: #f0e060; border: 2px solid #f0c060;}");

}  // namespace vs
