#include "potminor/pot_minor_panel.hpp"
#include "input/key_state.hpp"

#include <exception>
#include <functional>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "logging/log.hpp"
#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace potminor {
namespace {

using overlays::styled_label;
using overlays::styled_line;

const QString TUS_SEC = QStringLiteral("Tuş Seç");
const QString TUS_BEKLEME = QStringLiteral("Tuşa BAS... (ESC = İptal)");

constexpr int CAPTURE_POLL_MS = 50;
// The cache is refreshed on every 10th pass of the mana thread.
constexpr int CACHE_REFRESH_PASSES = 10;

// Changes a mode box without running its handler.
void set_quietly(QCheckBox* box, bool ticked) {
    const QSignalBlocker block(box);
    box->setChecked(ticked);
}

void set_look(QPushButton* button, const QString& caption, const char* style) {
    button->setText(caption);
    button->setStyleSheet(QString::fromUtf8(style));
}

}  // namespace

PotMinorPanel::PotMinorPanel() : overlays::FramelessPanel(QSize(390, 340), QStringLiteral("PotMinorFrame")) {
    _build_ui();
    setStyleSheet(QString::fromUtf8(POT_MINOR_STYLE.data()));
}

PotMinorPanel::~PotMinorPanel() {
    _capture_poll_timer.stop();
    _capture_thread.request_stop();
    _mana_thread.shutdown();
    if (_capture_thread.joinable()) _capture_thread.join();
}

void PotMinorPanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(14, 10, 14, 10);
    root->setSpacing(5);

    root->addLayout(overlays::panel_header(this, QStringLiteral("⚗️"), QStringLiteral("POT - MİNOR AYARLARI")));
    root->addWidget(styled_line(overlays::GOLD_LINE_STYLE));
    root->addSpacing(5);
    root->addWidget(styled_label(QStringLiteral("▸  HP KORUMA MODLARI"), SEC_LBL_STY));
    root->addSpacing(5);

    auto* oto_row = new QWidget;
    auto* oto_layout = new QHBoxLayout(oto_row);
    oto_layout->setContentsMargins(0, 0, 0, 0);
    oto_layout->setSpacing(5);
    chk_oto_mode = new QCheckBox;
    chk_oto_mode->setStyleSheet(
        QStringLiteral("QCheckBox::indicator{width:13px;height:13px;border:1px solid #506030;border-radius:2px;"
                       "background:rgba(255,255,255,0.03);}"
                       "QCheckBox::indicator:checked{background:#608020;border:1px solid #80a030;border-radius:2px;}"));
    chk_oto_mode->setChecked(true);
    chk_oto_mode->setFixedWidth(20);
    oto_layout->addWidget(chk_oto_mode);
    QLabel* oto_lbl =
        styled_label(QStringLiteral("Hasar Aldığımda OTO HP POT + Minör ile Maximum Koruma   (PK İçin Önerilir)"),
                     "color:#b8d888;font-family:'Segoe UI';font-size:12px;");
    oto_lbl->setWordWrap(true);
    oto_layout->addWidget(oto_lbl, 1);
    root->addWidget(oto_row);
    root->addWidget(styled_label(QString(), "color:#4a5838;font-size:9px;font-family:'Segoe UI';font-style:italic;"));
    root->addSpacing(10);

    root->addWidget(styled_line("background:#303040;max-height:1px;"));
    root->addSpacing(8);
    chk_mana_mode = new QCheckBox(QStringLiteral("Hasar Aldığımda Minör + MP POT ile Başla ( VS İçin Önerilir )"));
    chk_mana_mode->setStyleSheet(
        QStringLiteral("QCheckBox{color:#88bbff;font-family:'Segoe UI';font-size:11px;font-weight:bold;spacing:6px;}"
                       "QCheckBox:checked{color:#aad4ff;}"
                       "QCheckBox::indicator{width:14px;height:14px;border:1px solid #405080;border-radius:2px;"
                       "background:rgba(255,255,255,0.03);}"
                       "QCheckBox::indicator:checked{background:#2050c0;border:1px solid #3070e0;border-radius:2px;}"));
    root->addWidget(chk_mana_mode);
    root->addSpacing(6);

    auto* key_row = new QHBoxLayout;
    key_row->setContentsMargins(10, 0, 0, 0);
    key_row->setSpacing(6);
    key_row->addWidget(styled_label(QString(), "color:#7090aa;font-size:12px;font-family:'Segoe UI';"));
    btn_mana_key = new QPushButton;
    set_look(btn_mana_key, TUS_SEC, TUS_SEL_STYLE);
    btn_mana_key->setFixedSize(72, 22);
    connect(btn_mana_key, &QPushButton::clicked, this, &PotMinorPanel::_start_key_capture);
    key_row->addWidget(btn_mana_key);
    QLabel* hold_lbl = styled_label(
        QStringLiteral("Tuşuna basılı tuttuğumda  HP POT + Minöre geç bıraktığımda  MP POT + Minöre geri dön."),
        "color:#8090a0;font-size:12px;font-family:'Segoe UI';");
    hold_lbl->setWordWrap(true);
    key_row->addWidget(hold_lbl);
    key_row->addStretch();
    root->addLayout(key_row);
    root->addSpacing(4);
    root->addWidget(styled_label(QString(), "color:#405060;font-size:9px;font-family:'Segoe UI';font-style:italic;"));
    root->addSpacing(10);

    // Connected only now: the OTO box is ticked already, so building the
    // window runs no mode logic and leaves the main window's boxes alone.
    connect(chk_oto_mode, &QCheckBox::stateChanged, this, &PotMinorPanel::_on_oto_changed);
    connect(chk_mana_mode, &QCheckBox::stateChanged, this, &PotMinorPanel::_on_mana_changed);

    _capture_poll_timer.setInterval(CAPTURE_POLL_MS);
    connect(&_capture_poll_timer, &QTimer::timeout, this, &PotMinorPanel::_check_capture_result);
}

// ---- finding the main window -----------------------------------------------------------

MainLink* PotMinorPanel::_find_main() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = dynamic_cast<MainLink*>(w)) return main;
    return nullptr;
}

void PotMinorPanel::showEvent(QShowEvent* event) {
    if (!_main.load()) _main.store(_find_main());
    overlays::FramelessPanel::showEvent(event);
}

// ---- modes -------------------------------------------------------------------------------

void PotMinorPanel::_on_oto_changed(int state) {
    if (state != Qt::Checked) {
        // OTO cannot be left by unticking it: only by ticking MANA.
        set_quietly(chk_oto_mode, true);
        return;
    }
    set_quietly(chk_mana_mode, false);
    _stop_mana_mode();
    _mode = MODE_OTO;
    _restore_main_pot_states();
}

void PotMinorPanel::_on_mana_changed(int state) {
    if (state == Qt::Checked) {
        set_quietly(chk_oto_mode, false);
        _mode = MODE_MANA;
        _setup_mana_pot_states();
        _start_mana_mode();
        return;
    }
    _stop_mana_mode();
    _mode = MODE_OTO;
    set_quietly(chk_oto_mode, true);
    _restore_main_pot_states();
}

void PotMinorPanel::_on_main_hp_pot_changed(int state) {
    if (state != Qt::Checked) return;
    const bool leaving_mana = _mode == MODE_MANA;
    set_quietly(chk_mana_mode, false);
    set_quietly(chk_oto_mode, true);
    _stop_mana_mode();
    _mode = MODE_OTO;
    // The HP box stays as the user just ticked it (restoring it could undo
    // that very tick); the MP box, which MANA mode forced on, goes back.
    MainLink* main = _main.load();
    if (leaving_mana && main) main->set_pot_checked(PotBox::mp_pot_chk, _saved_mp_pot_state);
}

void PotMinorPanel::with_main_boxes(const char* failure, const std::function<void(MainLink&)>& change) {
    MainLink* main = _main.load();
    if (!main) return;
    try {
        change(*main);
    } catch (const std::exception& e) {
        logging::log_line(failure + std::string(e.what()));
    }
}

void PotMinorPanel::_setup_mana_pot_states() {
    with_main_boxes("[PotMinor] MANA pot ayar hatası: ", [this](MainLink& main) {
        _saved_hp_pot_state = main.pot_checked(PotBox::hp_pot_chk);
        _saved_mp_pot_state = main.pot_checked(PotBox::mp_pot_chk);
        main.set_pot_checked(PotBox::hp_pot_chk, false);
        main.set_pot_checked(PotBox::mp_pot_chk, true);
    });
}

void PotMinorPanel::_restore_main_pot_states() {
    with_main_boxes("[PotMinor] OTO pot restore hatası: ", [this](MainLink& main) {
        // Ticking the HP box reaches _on_main_hp_pot_changed from here; the
        // mode is OTO already, so it changes nothing.
        main.set_pot_checked(PotBox::hp_pot_chk, _saved_hp_pot_state);
        main.set_pot_checked(PotBox::mp_pot_chk, _saved_mp_pot_state);
    });
}

void PotMinorPanel::_start_mana_mode() {
    if (!_main.load()) _main.store(_find_main());
    _update_cache();
    // A fresh thread every time: one that runs is told to end, and the new
    // one begins only after it has returned, so two never tap at once.
    _mana_thread.stop();
    _mana_thread.start([this](std::stop_token token) { _mana_loop(std::move(token)); }, "mana-pot");
}

void PotMinorPanel::_stop_mana_mode() { _mana_thread.stop(); }

// ---- mana thread ------------------------------------------------------------------------

void PotMinorPanel::_update_cache() {
    refresh_requested_.store(false);
    MainLink* main = _main.load();
    if (!main) return;
    ManaCache fresh;
    fresh.hp_key = main->key_text(KeyBox::hp_key);
    fresh.mp_key = main->key_text(KeyBox::mp_key);
    fresh.minor_k = main->key_text(KeyBox::minor_key);
    fresh.hp_val = main->hp_value();
    fresh.refreshed = std::chrono::steady_clock::now();
    std::lock_guard lock(_cache_lock);
    _cache = std::move(fresh);
}

ManaCache PotMinorPanel::cache() const {
    std::lock_guard lock(_cache_lock);
    return _cache;
}

void PotMinorPanel::request_cache_refresh() {
    // While the GUI thread is blocked the requests would pile up; one is enough.
    if (refresh_requested_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { _update_cache(); }, Qt::QueuedConnection);
}

void PotMinorPanel::_mana_loop(std::stop_token token) {
    int cache_counter = 0;
    while (_mana_thread.keep_going(token)) {
        double pause_ms = MANA_PASS_MS;
        try {
            if (++cache_counter >= CACHE_REFRESH_PASSES) {
                cache_counter = 0;
                request_cache_refresh();
            }
            pause_ms = mana_pass(token);
        } catch (const std::exception& e) {
            logging::log_line(std::string("[ManaLoop HATA] ") + e.what());
        } catch (...) {
            logging::log_line("[ManaLoop HATA] unknown error");
        }
        threads::sleep_ms(token, pause_ms);
    }
}

double PotMinorPanel::mana_pass(const std::stop_token& token) {
    ManaView view;
    const MainLink* main = _main.load();
    view.ready = main && main->running_with_area();
    if (view.ready) view.cache = cache();
    view.hold_vk = _mana_key_vk.load();
    view.now = std::chrono::steady_clock::now();
    const ManaPass pass = plan_mana_pass(view, [](int vk) { return input::key_held(vk); });
    for (const std::string& key : pass.keys) {
        if (token.stop_requested()) break;
        _press_key(key);
    }
    return pass.pause_ms;
}

// ---- key capture --------------------------------------------------------------------------

void PotMinorPanel::_start_key_capture() {
    threads::BusyFlag::Claim claim = _capturing_key.try_claim();
    if (!claim) return;
    _capture_result_vk.store(0);
    set_look(btn_mana_key, TUS_BEKLEME, TUS_BEKLEME_STYLE);
    // Space must not click the button again while the user presses keys.
    btn_mana_key->clearFocus();
    if (MainLink* main = _main.load()) main->take_focus();
    // The flag was clear, so the previous capture thread has done its last act.
    if (_capture_thread.joinable()) _capture_thread.join();
    try {
        _capture_thread = std::jthread([this, claim = std::move(claim)](std::stop_token token) mutable {
            threads::set_thread_name("pot-key-capture");
            _capture_key_thread(std::move(token));
            claim.release();  // publishes the result to the timer
        });
    } catch (const std::system_error& e) {
        // The claim went with the thread that never ran: the next timer tick
        // finds the capture over without a key.
        logging::log_error(std::string("[PotMinor] cannot start the key capture: ") + e.what());
    }
    _capture_poll_timer.start();
}

void PotMinorPanel::_capture_key_thread(std::stop_token token) {
    _capture_result_vk.store(0);
    try {
        _capture_result_vk.store(capture_key(std::move(token), capture_timing));
    } catch (const std::exception& e) {
        logging::log_error(std::string("[PotMinor] key capture failed: ") + e.what());
    } catch (...) {
        logging::log_error("[PotMinor] key capture failed");
    }
}

void PotMinorPanel::_check_capture_result() {
    if (_capturing_key.is_set()) return;
    _capture_poll_timer.stop();
    const int vk = _capture_result_vk.load();
    if (vk == 0 || vk == VK_ESC) {
        set_look(btn_mana_key, TUS_SEC, TUS_SEL_STYLE);
        return;
    }
    _mana_key_vk.store(vk);
    const QString name = QString::fromStdString(_vk_to_name(vk));
    set_look(btn_mana_key, name, TUS_SECILI_STYLE);
    logging::log_line(QStringLiteral("[PotMinor] ✅ Tuş kaydedildi: %1 (VK: 0x%2)")
                          .arg(name, QStringLiteral("%1").arg(vk, 2, 16, QLatin1Char('0')).toUpper())
                          .toStdString());
}

}  // namespace potminor
