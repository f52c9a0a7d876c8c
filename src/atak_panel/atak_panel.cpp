#include "atak_panel/atak_panel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/platform.hpp"

namespace atak_panel {

const QString STYLE =
    QStringLiteral("QWidget#PanelFrame{background-color: rgba(32,34,40,252);"
                   "border: 1px solid #50505a; border-left: none;"
                   "border-radius: 0px 10px 10px 0px;}"
                   "QLabel{color:#c8c0b0; font-family:'Segoe UI'; font-size:10px;}"
                   "QLineEdit{background:rgba(255,255,255,0.04); border:none;"
                   "border-bottom:1px solid #606070; color:#f0e8d0; padding:3px 5px;"
                   "border-radius:0; font-family:'Segoe UI'; font-size:11px; font-weight:bold;}"
                   "QLineEdit:focus{border-bottom:1px solid #f0c060; background:rgba(201,165,93,0.06);}"
                   "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);"
                   "color:#1a1200; border-radius:4px; font-weight:bold;"
                   "font-family:'Segoe UI'; font-size:10px; padding:5px 8px; border:none;}"
                   "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}"
                   "QPushButton#DetectBtn{background:rgba(20,70,30,0.35); color:#6acc88; border:1px solid #1a4a24; "
                   "padding:5px;}"
                   "QPushButton#DetectBtn:hover{background:rgba(20,100,40,0.55);}"
                   "QPushButton#CalibBtn{background:rgba(20,50,80,0.45); color:#6aaacc; border:1px solid #1a3a5a; "
                   "padding:5px;}"
                   "QPushButton#CalibBtn:hover{background:rgba(20,70,120,0.65);}"
                   "QCheckBox{color:#b8b0a0; font-family:'Segoe UI'; font-size:10px; spacing:5px;}"
                   "QCheckBox:checked{color:") +
    QLatin1String(GOLD) +
    QStringLiteral(";}"
                   "QCheckBox::indicator{width:13px; height:13px; border:1px solid #606070; border-radius:2px; "
                   "background:rgba(255,255,255,0.03);}"
                   "QCheckBox::indicator:checked{background:rgba(0,0,0,0);border:2px solid #f0c060;border-radius:2px;}");

namespace {

constexpr int WIDTH = 340;
constexpr int HEIGHT = 618;

const QString COMBO_STYLE = QStringLiteral(
    "QComboBox{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
    "padding:1px 2px;border-radius:0;font-family:'Segoe UI';font-size:9px;font-weight:bold;}"
    "QComboBox:focus{border-bottom:1px solid #f0c060;}"
    "QComboBox::drop-down{border:none;width:14px;}"
    "QComboBox QAbstractItemView{background:#28282e;color:#f0e8d0;selection-background-color:#4a3a18;"
    "border:1px solid #606070;}");

}  // namespace

AtakPanel::AtakPanel(a::Main* main, QWidget* main_widget)
    : DockedPanel(QSize(WIDTH, HEIGHT), QStringLiteral("PanelFrame"), Side::Right, main_widget),
      parent_window(main) {
    _build_ui();
    setStyleSheet(STYLE);
    _update_pos();
    state.lf_chk_panel.follow(lf_chk_panel);
    state.lf_key_panel.follow(lf_key_panel);
    // The attack loops pace themselves in 1 ms steps; a failure leaves the
    // default resolution.
    (void)platform::timeBeginPeriod(1);
    hide();
}

void AtakPanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(5);

    auto* hdr = new QHBoxLayout;
    auto* ico = new QLabel(QStringLiteral("⚔"));
    ico->setStyleSheet(QStringLiteral("color:") + QLatin1String(GOLD) + QStringLiteral(";font-size:15px;"));
    auto* ttl = new QLabel(QStringLiteral("ASAS AYARLAR"));
    ttl->setStyleSheet(QStringLiteral("color:") + QLatin1String(GOLD) +
                       QStringLiteral(";font-size:11px;letter-spacing:2px;font-weight:bold;"));
    auto* close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(100,15,15,0.7);color:#cc4444;border-radius:10px;font-size:9px;padding:0;"
        "border:1px solid #4a0808;}QPushButton:hover{background:rgba(160,20,20,0.9);}"));
    // Only hides: is_open and the main window's button stay as they are.
    connect(close_btn, &QPushButton::clicked, this, &QWidget::hide);
    hdr->addWidget(ico);
    hdr->addWidget(ttl);
    hdr->addStretch();
    hdr->addWidget(close_btn);
    root->addLayout(hdr);

    auto* ln = new QFrame;
    ln->setFrameShape(QFrame::HLine);
    ln->setStyleSheet(QStringLiteral("background:") + QLatin1String(GOLD) + QStringLiteral(";max-height:1px;"));
    root->addWidget(ln);
    // The detection and calibration rows go here; the speed row's attack and
    // R fields stand left of the Light Feet box, and the control grid and the
    // slot grid follow the row.

    auto* speed_row = new QHBoxLayout;
    lf_chk_panel = new GoldCheckBox(QStringLiteral("Light Feet"));
    auto* lf_tus_lbl = new QLabel(QStringLiteral("Tus"));
    lf_tus_lbl->setStyleSheet(QStringLiteral("color:#b0a890;font-size:9px;"));
    lf_key_panel = new QComboBox;
    for (int i = 1; i <= 10; ++i) lf_key_panel->addItem(i < 10 ? QString::number(i) : QStringLiteral("0"));
    lf_key_panel->setCurrentIndex(0);
    lf_key_panel->setFixedSize(24, 20);
    lf_key_panel->setStyleSheet(COMBO_STYLE);
    speed_row->addWidget(lf_chk_panel);
    speed_row->addSpacing(3);
    speed_row->addWidget(lf_tus_lbl);
    speed_row->addSpacing(2);
    speed_row->addWidget(lf_key_panel);
    root->addLayout(speed_row);
    root->addStretch();
}

QPushButton* create_atak_toggle_button(QWidget*) {
    const QString gold = QLatin1String(GOLD);
    return overlays::make_panel_toggle_button(
        QStringLiteral("⚔   ASAS AYARLAR"),
        QStringLiteral("QPushButton{background:rgba(201,165,93,0.08);color:#d0a040;border:1px solid #505060;"
                       "border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:10px;"
                       "letter-spacing:1px;text-align:left;padding:0 10px;}"
                       "QPushButton:hover{background:rgba(201,165,93,0.18);color:") +
            gold + QStringLiteral(";border-color:#6a5030;}QPushButton:checked{background:rgba(201,165,93,0.22);color:") +
            gold + QStringLiteral(";border:1px solid #6a5030;}"));
}

}  // namespace atak_panel
