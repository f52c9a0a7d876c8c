#include "mele_panel/mele_panel.hpp"

#include <QKeyEvent>
#include <QSignalBlocker>

#include <utility>

#include "engine/bot_engine.hpp"
#include "input/key_capture.hpp"
#include "platform/platform.hpp"
#include "dialogs/services.hpp"

namespace mele_panel {

namespace {
const QString gold() { return QLatin1String(GOLD); }
constexpr int WIDTH = 320;
constexpr int HEIGHT = 620;
}  // namespace

const QString STYLE =
    QStringLiteral(
        "QWidget#MelePanelFrame{background-color: rgba(32,34,40,252); border: 1px solid #2e3040; "
        "border-right: none; border-radius: 10px 0px 0px 10px;}"
        "QLabel{color: #a8a098; font-family: 'Segoe UI'; font-size: 10px;}"
        "QLineEdit{background: rgba(255,255,255,0.05); border: none; border-bottom: 1px solid #484858; "
        "color: #f0e8d0; padding: 2px 6px; border-radius: 2px 2px 0 0; font-family: 'Consolas'; "
        "font-size: 11px; font-weight: bold; selection-background-color: #4a3a18;}"
        "QLineEdit:focus{border-bottom: 1px solid ") +
    gold() +
    QStringLiteral(
        "; background: rgba(201,165,93,0.07);}"
        "QPushButton{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #d4aa60, stop:1 #9a7228); "
        "color: #1a1000; border-radius: 3px; font-weight: bold; font-family: 'Segoe UI'; "
        "font-size: 10px; padding: 4px 10px; border: none;}"
        "QPushButton:hover{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e8c070, "
        "stop:1 #b08840);}"
        "QPushButton:pressed{background: #8a6220;}"
        "QCheckBox{color: #a0988a; font-family: 'Segoe UI'; font-size: 10px; spacing: 6px;}"
        "QCheckBox:checked{color: ") +
    gold() +
    QStringLiteral(
        ";}"
        "QCheckBox::indicator{width: 13px; height: 13px; border: 1px solid #505060; "
        "border-radius: 2px; background: rgba(255,255,255,0.03);}"
        "QCheckBox::indicator:checked{background: ") +
    gold() + QStringLiteral("; border-color: ") + gold() +
    QStringLiteral(
        "; image: none;}"
        "QComboBox{background: rgba(255,255,255,0.05); border: none; border-bottom: 1px solid #484858; "
        "color: #f0e8d0; padding: 2px 4px; border-radius: 2px 2px 0 0; font-family: 'Consolas'; "
        "font-size: 10px; font-weight: bold; selection-background-color: #3a3828;}"
        "QComboBox::drop-down{border: none; width: 16px;}"
        "QComboBox::down-arrow{width: 0; height: 0; border-left: 4px solid transparent; "
        "border-right: 4px solid transparent; border-top: 5px solid ") +
    gold() +
    QStringLiteral(
        "; margin-right: 4px;}"
        "QComboBox QAbstractItemView{background: #1e2030; color: #f0e8d0; "
        "selection-background-color: #3a3220; border: 1px solid #484858; outline: none;}");

MelePanel::MelePanel(QWidget* main_window, std::unique_ptr<MainLink> link)
    : DockedPanel(QSize(WIDTH, HEIGHT), QStringLiteral("MelePanelFrame"), Side::Left, main_window),
      parent_window(std::move(link)),
      r_rhythm([this] { return running(); }, [this](std::stop_token s) { return wait_running(std::move(s)); }) {
    _build_ui();
    follow_widgets();
    des_pos.set(std::nullopt);
    kritik_hp_pos.set(std::nullopt);
    finish_construction(STYLE, [this] {
        // The melee loops pace themselves in steps of a millisecond or more; a
        // failure leaves the default resolution.
        try {
            (void)platform::timeBeginPeriod(1);
        } catch (const std::exception&) {
        }
        r_rhythm.start();
        start_monitors();
    });
}

MelePanel::~MelePanel() { shutdown(); }

void MelePanel::shutdown() {
    _stop_universal_key_capture();
    frenzy_timer.stop();
    kritik_hp_timer.stop();
    // The monitors first, so that no combo starts while the others end.
    for (std::jthread* t : {&_warrior_thread, &_descent_key_thread, &_yv_key_thread}) t->request_stop();
    for (std::jthread* t : {&_warrior_thread, &_descent_key_thread, &_yv_key_thread})
        if (t->joinable()) t->join();
    _actions.shutdown();
    r_rhythm.stop();
}

bool MelePanel::running() const { return parent_window && parent_window->running(); }

bool MelePanel::wait_running(std::stop_token stop) const {
    return threads::wait_running(parent_window.get(), std::move(stop));
}

void MelePanel::follow_widgets() {
    MeleState& s = state;
    s.chk_atla.follow(chk_atla);
    s.chk_kilici.follow(chk_kilici);
    s.combo_kilici_bar.follow(combo_kilici_bar);
    s.combo_kilici_key.follow(combo_kilici_key);
    s.combo_descent_bar.follow(combo_descent_bar);
    s.combo_descent_key.follow(combo_descent_key);
    s.combo_yv_bar.follow(combo_yv_bar);
    for (std::size_t i = 0; i < yv_chks.size(); ++i) s.yv_chks[i].follow(yv_chks[i]);
    s.atla_delay.set(atla_delay->text().toStdString());
    connect(atla_delay, &QLineEdit::textChanged, this,
            [this](const QString& text) { state.atla_delay.set(text.toStdString()); });
    s.chk_kritik_kalkan.follow(chk_kritik_kalkan);
    const struct {
        BuffRowState& state;
        QCheckBox* chk;
        QComboBox* bar;
        QComboBox* key;
    } rows[] = {
        {s.sk_str15, chk_sk_str15, combo_sk_str15_bar, combo_sk_str15_key},
        {s.sk_lrpot, chk_sk_lrpot, combo_sk_lrpot_bar, combo_sk_lrpot_key},
        {s.sk_boost, chk_sk_boost, combo_sk_boost_bar, combo_sk_boost_key},
        {s.sk_frpot, chk_sk_frpot, combo_sk_frpot_bar, combo_sk_frpot_key},
    };
    for (const auto& r : rows) {
        r.state.chk.follow(r.chk);
        r.state.bar.follow(r.bar);
        r.state.key.follow(r.key);
    }
}

void MelePanel::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

// ---- trigger-key capture ---------------------------------------------------------

void MelePanel::start_capture(bool& flag, QPushButton* button) {
    flag = true;
    button->setText(QStringLiteral("Tusa Basin..."));
    _start_universal_key_capture();
}

void MelePanel::_start_r_tus_capture() { start_capture(r_tus_capturing, btn_r_tus); }
void MelePanel::_start_descent_tus_capture() { start_capture(descent_tus_capturing, btn_descent_tus); }
void MelePanel::_start_atla_capture() { start_capture(atla_capturing, btn_atla_key); }
void MelePanel::_start_yv_tus_capture() { start_capture(yv_tus_capturing, btn_yv_tus); }

void MelePanel::_start_universal_key_capture() {
    if (!_key_capture) {
        auto slot = [](bool& flag, std::atomic<int>& code, QPushButton* button) {
            input::CaptureSlot s;
            s.capturing = [&flag] { return flag; };
            s.stop_capturing = [&flag] { flag = false; };
            s.code = &code;
            s.set_text = [button](const QString& text) { button->setText(text); };
            return s;
        };
        std::vector<input::CaptureSlot> targets{
            slot(r_tus_capturing, r_tus_vk, btn_r_tus),
            slot(descent_tus_capturing, descent_tus_vk, btn_descent_tus),
            slot(atla_capturing, atla_vk, btn_atla_key),
            slot(yv_tus_capturing, yv_tus_vk, btn_yv_tus),
        };
        // The trigger loop follows a new R key (or none after Esc) at once.
        targets[0].after_filing = [this](int) { _update_r_cache(); };
        _key_capture = std::make_unique<input::KeyCapture>(std::move(targets), input::EscRule::ClearCode);
    }
    _key_capture->start();
}

void MelePanel::_stop_universal_key_capture() {
    if (_key_capture) _key_capture->stop();
}

void MelePanel::_universal_key_poll() {
    if (_key_capture) _key_capture->poll();
}

void MelePanel::_handle_universal_key(int vk) {
    if (!_key_capture) _start_universal_key_capture();
    _key_capture->handle(vk);
}

// ---- position picking ------------------------------------------------------------

void MelePanel::show_again() {
    show();
    raise();
}

void MelePanel::_select_des_pos() {
    lbl_des_konum->setText(QStringLiteral("Konuma tiklayin..."));
    hide();
    _point_selector = std::make_unique<PointSelector>(
        [this](QPoint p) {
            const platform::POINT pos{p.x(), p.y()};
            des_pos.set(pos);
            lbl_des_konum->setText(QStringLiteral("Konum: ") + QString::number(pos.x) + QStringLiteral(", ") +
                                   QString::number(pos.y) + QStringLiteral("  ✓"));
            btn_descent_konum->setText(QStringLiteral("Konum ●"));
            lbl_des_konum->setStyleSheet(QStringLiteral("color:#6aaa6a;font-size:9px;font-family:'Segoe UI';"));
            show_again();
        },
        [this] { show_again(); });
}

void MelePanel::_select_kritik_pos() {
    hide();
    _kritik_point_selector = std::make_unique<PointSelector>(
        [this](QPoint p) {
            kritik_hp_pos.set(platform::POINT{p.x(), p.y()});
            btn_kritik_konum->setText(QStringLiteral("Konum ●"));
            show_again();
        },
        [this] { show_again(); });
}

// ---- guards of the critical-HP boxes ---------------------------------------------------

void MelePanel::_on_kritik_hp_chk_changed(int check_state) {
    if (check_state != Qt::Checked) return;
    if (kritik_hp_pos.get()) return;
    {
        const QSignalBlocker blocker(chk_kritik_hp);
        chk_kritik_hp->setChecked(false);
    }
    dialogs::warning_box(this, QStringLiteral("Kritik HP"),
                         QStringLiteral("Önce 'Konum' butonundan des atılacak kişinin konumunu seçiniz."));
}

void MelePanel::_on_kritik_kalkan_chk_changed(int check_state) {
    if (check_state != Qt::Checked) return;
    if (parent_window && parent_window->shield_ticked()) return;
    {
        const QSignalBlocker blocker(chk_kritik_kalkan);
        chk_kritik_kalkan->setChecked(false);
    }
    dialogs::warning_box(this, QStringLiteral("Kritik HP"),
                         QStringLiteral("Ana Ekrandaki Kalkan Özelliğini Aktif Etmelisiniz."));
}

// ---- skill-control switch --------------------------------------------------------------

void MelePanel::_on_skill_kontrol_chk_changed(int) {
    const bool any_checked = chk_sk_str15->isChecked() || chk_sk_lrpot->isChecked() || chk_sk_boost->isChecked() ||
                             chk_sk_frpot->isChecked();
    if (!parent_window) return;
    if (any_checked) {
        _actions.spawn([this](std::stop_token stop) { _load_sk_templates_then_start(stop); }, "mele-sk-load");
    } else {
        parent_window->engine().stop_skill_kontrol_thread();
    }
}

void MelePanel::_load_sk_templates_then_start(std::stop_token stop) {
    if (!parent_window) return;
    engine::BotEngine& engine = parent_window->engine();
    try {
        engine.load_skill_kontrol_templates(stop);
        // Quitting abandons the downloads and starts nothing.
        if (stop.stop_requested()) return;
        engine.start_skill_kontrol_thread();
    } catch (const std::exception&) {
        // The loop stays as it was; nothing is shown.
    }
}

QPushButton* create_mele_toggle_button(QWidget*) {
    return overlays::make_panel_toggle_button(
        QStringLiteral("⚔   WARRIOR / BP ATAK AYAR"),
        QStringLiteral("QPushButton{background:rgba(180,60,60,0.10);color:#a05858;border:1px solid #3a1414;"
                       "border-radius:3px;font-weight:bold;font-family:'Segoe UI';font-size:10px;"
                       "letter-spacing:1.5px;text-align:left;padding:0 10px;}"
                       "QPushButton:hover{background:rgba(180,60,60,0.20);color:#cc7070;border-color:#6a3030;}"
                       "QPushButton:checked{background:rgba(200,80,80,0.22);color:#dd8080;"
                       "border:1px solid #7a3535;}"));
}

}  // namespace mele_panel
