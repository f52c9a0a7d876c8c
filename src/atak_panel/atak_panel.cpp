#include "atak_panel/atak_panel.hpp"

#include <QVBoxLayout>

#include "asaspro/pro_panel.hpp"
#include "atak_panel/manual_placement.hpp"
#include "atak_panel/vs_link.hpp"
#include "atak_panel/pro_link.hpp"
#include "input/key_capture.hpp"
#include "vs/vs_panel.hpp"

#include "platform/platform.hpp"

namespace atak_panel {

const QString STYLE =
    QStringLiteral(
        "QWidget#PanelFrame{background-color: rgba(32,34,40,252);"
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
    QStringLiteral(
        ";}"
        "QCheckBox::indicator{width:13px; height:13px; border:1px solid #606070; border-radius:2px; "
        "background:rgba(255,255,255,0.03);}"
        "QCheckBox::indicator:checked{background:rgba(0,0,0,0);border:2px solid #f0c060;border-radius:2px;}");

namespace {

constexpr int WIDTH = 340;
constexpr int HEIGHT = 618;

}  // namespace

AtakPanel::AtakPanel(QWidget* dock_to, MainLink* main)
    : DockedPanel(QSize(WIDTH, HEIGHT), QStringLiteral("PanelFrame"), Side::Right, dock_to),
      parent_window(main),
      cd_timers(slot_state,
                [this](SlotKey key, bool ready) {
                    if (auto it = slot_widgets.find(key); it != slot_widgets.end()) it->second->set_ready(ready);
                }),
      _pro_link(std::make_unique<ProLink>(*this)) {
    _build_ui();
    mirror_controls();
    make_key_capture();
    connect_detection();
    connect(btn_detect_pvp, &QPushButton::clicked, this, &AtakPanel::_open_vs_panel);
    connect(btn_pro, &QPushButton::clicked, this, &AtakPanel::_open_pro_panel);
    connect(_cd_signals.get(), &CDSignals::cd_detected, this, &AtakPanel::_on_cd_detected);
    connect(_cd_signals.get(), &CDSignals::slot_ready, this, &AtakPanel::_on_slot_ready);
    finish_construction(STYLE, [this] {
        // The engage monitor, support minor, auto-Z, the press worker, the R
        // sender, then (with the 1 ms timer resolution) the scheduler and the
        // cooldown watcher.
        _attack_threads = std::make_unique<AttackThreads>(*this, _attack_link, slot_state);
        _attack_threads->start();
    });
}

AtakPanel::~AtakPanel() {
    // A detection or calibration still fetching is abandoned, and its later
    // steps (which hold the slot-job claim) are dropped.
    _downloads.shutdown();
    // The side panels' monitors, actions and opening read this panel (the
    // PRO actions hold the attack pause): they end first.
    shutdown_side_panels();
    pro_panel.reset();
    _vs_panel.reset();
    _attack_threads.reset();
}

vs::VsPanel& AtakPanel::_make_vs_panel() {
    if (!_vs_panel) {
        auto link = std::make_unique<PanelVsLink>(*this);
        auto panel = std::make_unique<vs::VsPanel>(link.get());
        _vs_link = std::move(link);
        _vs_panel = std::move(panel);
    }
    return *_vs_panel;
}

void AtakPanel::_open_vs_panel() {
    _make_vs_panel();
    if (_vs_panel->isVisible()) {
        _vs_panel->raise();
        return;
    }
    _vs_panel->move(x() + width(), y());
    _vs_panel->show();
}

void AtakPanel::_on_cd_detected(SlotKey key) { cd_timers.on_cd_detected(key); }

void AtakPanel::_on_slot_ready(SlotKey key) {
    if (auto it = slot_widgets.find(key); it != slot_widgets.end()) it->second->set_ready(true);
}

void AtakPanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(5);
    build_controls(root);
    build_slot_grid(root);
}

void AtakPanel::mirror_controls() {
    state.lf_chk_panel.follow(lf_chk_panel);
    state.lf_key_panel.follow(lf_key_panel);
    state.chk_active.follow(chk_active);
    state.chk_basili_tut.follow(chk_basili_tut);
    state.chk_oto_z.follow(chk_oto_z);
    state.chk_f3_patla.follow(chk_f3_patla);
    state.chk_destek_minor.follow(chk_destek_minor);
    state.chk_tokat_combo.follow(chk_tokat_combo);
    state.edit_atk_speed.follow(edit_atk_speed);
    state.edit_r_speed.follow(edit_r_speed);
    for (const auto& [key, box] : slot_chks)
        state.slot_chks[static_cast<std::size_t>(key.bar)][static_cast<std::size_t>(key.slot)].follow(box);
}

QPushButton* create_atak_toggle_button(QWidget*) {
    const QString gold = QLatin1String(GOLD);
    return overlays::make_panel_toggle_button(
        QStringLiteral("⚔   ASAS AYARLAR"),
        QStringLiteral("QPushButton{background:rgba(201,165,93,0.08);color:#d0a040;border:1px solid #505060;"
                       "border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:10px;"
                       "letter-spacing:1px;text-align:left;padding:0 10px;}"
                       "QPushButton:hover{background:rgba(201,165,93,0.18);color:") +
            gold +
            QStringLiteral(";border-color:#6a5030;}QPushButton:checked{background:rgba(201,165,93,0.22);color:") +
            gold + QStringLiteral(";border:1px solid #6a5030;}"));
}

}  // namespace atak_panel
