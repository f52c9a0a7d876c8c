// Construction of the main window: the frame, every control with its default
// and the connections, the timers, the minor-heal thread and the side windows.
// The construction order matters: later steps hand the window to constructors
// that read what earlier steps made.

#include "a/main_window.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "a/atak_link.hpp"
#include "a/engine_link.hpp"
#include "a/item_ayar_panel.hpp"
#include "a/main_styles.hpp"
#include "atak_panel/atak_panel.hpp"
#include "engine/bot_engine.hpp"
#include "input/key_capture.hpp"
#include "a/mele_link.hpp"
#include "mele_panel/mele_panel.hpp"
#include "overlays/area_selector.hpp"
#include "overlays/widgets.hpp"
#include "potminor/pot_minor_panel.hpp"
#include "threads/threads.hpp"

namespace a {

namespace {

const QStringList DIGIT_KEYS{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
const QStringList BAR_KEYS{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};

QLabel* qlbl(const QString& text, const QString& sty = LBL_STY) {
    auto* label = new QLabel(text);
    label->setStyleSheet(sty);
    return label;
}

QLabel* lbl(const QString& text) { return qlbl(text); }

QLineEdit* field(const QString& txt, int w = 44) {
    auto* edit = new QLineEdit(txt);
    edit->setFixedWidth(w);
    edit->setFixedHeight(24);
    edit->setStyleSheet(overlays::FIELD_STYLE);
    return edit;
}

QComboBox* combo(const QStringList& items, const QString& current, int w, int h) {
    auto* box = new QComboBox;
    for (const auto& item : items) box->addItem(item);
    box->setCurrentText(current);
    box->setFixedSize(w, h);
    box->setStyleSheet(COMBO_STYLE);
    return box;
}

QPushButton* styled_button(const QString& text, const QString& style) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(style);
    return button;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

Main::Main() : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("Orvane"));
    setFixedSize(308, 620);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    engine = std::make_unique<::engine::BotEngine>(this, this, std::make_unique<MainEngineLink>(*this));
    bar_detector = std::make_unique<BarDetector>(BarDetector::Hooks{
        .debug =
            [](const std::string& line) {
                if (HPMP_DEBUG) print_line(line);
            },
        .areas_found =
            [this](const BarAreas& bars) {
                hp_area.set(bars.hp_area);
                mp_area.set(bars.mp_area);
                area_selected(bars.area, true);
            },
        .show_debug_rect =
            [this](const BarAreas& bars) {
                _show_debug_rect(bars.area.x, bars.area.y, bars.area.width, bars.area.height, bars.hp_area,
                                 bars.mp_area, bars.matched);
            },
        .running = [this] { return running.load(); },
        .toggle_bot = [this] { toggle_bot(); },
        .fetch_templates = [this] { _ensure_hpmp_templates(); },
    });

    setStyleSheet(MAIN_FRAME_STYLE);
    mf = new QFrame(this);
    mf->setObjectName(QStringLiteral("MF"));
    mf->setGeometry(0, 0, 308, 620);
    L = new QVBoxLayout(mf);
    L->setContentsMargins(14, 10, 14, 6);
    L->setSpacing(0);

    build_header_rows();
    build_potion_rows();
    build_shield_rows();
    build_target_rows();
    on_state_change(oto_durat_chk, &Main::_on_oto_durat_toggled);
    on_state_change(manuel_durat_chk, &Main::_on_manuel_durat_toggled);
    build_bottom_row();
    make_key_capture();

    connect(&timer, &QTimer::timeout, this, &Main::main_loop);
    timer.start(15);

    _minor_thread.start([this](std::stop_token token) { _minor_loop(std::move(token)); }, "minor-heal");

    item_ayar_panel = std::make_unique<ItemAyarPanel>();
    _atak_link = std::make_unique<MainAtakLink>(*this);
    atak_panel = std::make_unique<::atak_panel::AtakPanel>(this, _atak_link.get());
    mele_panel = std::make_unique<::mele_panel::MelePanel>(this, std::make_unique<MainMeleLink>(*this));
    // The potion panel comes last, without parent, with hp_pot_chk wired to
    // its _on_main_hp_pot_changed.
    pot_minor_panel = std::make_unique<::potminor::PotMinorPanel>();
    connect(hp_pot_chk, &QCheckBox::stateChanged, pot_minor_panel.get(),
            &::potminor::PotMinorPanel::_on_main_hp_pot_changed);
    on_state_change(atak_panel->lf_chk_panel, &Main::_on_lf_toggled);

    _template_loader = nullptr;
    // The window shows at once: the bar templates come on a worker, and the
    // auto-detection begins when they have arrived or failed.
    connect(&_auto_detect_timer, &QTimer::timeout, this, &Main::auto_detect_area);
    _ensure_hpmp_templates();
}

void Main::start_auto_detect() {
    if (auto_detect_started_) return;
    auto_detect_started_ = true;
    _auto_detect_timer.start(2000);
    QTimer::singleShot(800, this, &Main::auto_detect_area);
}

Main::~Main() { shutdown_background_work(); }

void Main::shutdown_background_work() {
    timer.stop();
    _auto_detect_timer.stop();
    // Downloads in flight are abandoned; what would follow them is dropped.
    _downloads.shutdown();
    _stop_universal_key_capture();
    // The clicks and swaps read this window; a swap stops between its steps.
    _actions.shutdown();
    _debug_overlay_ref.reset();
    // Every loop reads this window's members: end each before they go. The
    // engine's loops also read the attack panel, and the panels' loops call
    // the engine: the scans are told to stop before the panels go, and the
    // engine, which the panels and the preload use, goes last.
    _minor_thread.shutdown();
    _stop_skill_scan_thread();
    _stop_lenli_scan_thread();
    // The melee panel's combos and workers and the attack panel's side
    // panels use the engine: they end first.
    if (mele_panel) mele_panel->shutdown();
    if (atak_panel) atak_panel->shutdown_side_panels();
    // The engine's loops and actions read the panels below: joined first.
    engine->shutdown();
    pot_minor_panel.reset();
    item_ayar_panel.reset();
    mele_panel.reset();
    atak_panel.reset();
    // A preload still running is told to abort: it abandons the download in
    // flight and stops before the next file, so this wait is short.
    delete _template_loader;
    _template_loader = nullptr;
    engine.reset();
}

void Main::build_header_rows() {
    auto* hdr = row(0);
    auto* title = new QLabel(QStringLiteral("Orvane"));
    title->setStyleSheet(TITLE_STYLE);
    auto* ver = new QLabel(QStringLiteral("  v1.23"));
    ver->setStyleSheet(VERSION_STYLE);
    hdr->addWidget(title);
    hdr->addWidget(ver);
    hdr->addStretch();
    stay_top_chk = new overlays::GoldCheckBox(QStringLiteral("Ustte"));
    // Ticked before the connection, so building the window never re-shows it.
    stay_top_chk->setChecked(true);
    connect(stay_top_chk, &QCheckBox::stateChanged, this, &Main::set_stay_on_top);
    hdr->addWidget(stay_top_chk);
    hdr->addSpacing(8);
    close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(CLOSE_BTN_STYLE);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    hdr->addWidget(close_btn);
    L->addLayout(hdr);
    L->addSpacing(8);

    auto* panel_btn_row = row(5);
    mele_btn = ::mele_panel::create_mele_toggle_button(this);
    mele_btn->setText(QStringLiteral("⚔  WARRIOR AYAR"));
    // The panels are made after the rows; the button finds them at click time.
    connect(mele_btn, &QPushButton::toggled, this, [this] { mele_panel->toggle(); });
    atak_btn = ::atak_panel::create_atak_toggle_button(this);
    atak_btn->setText(QStringLiteral("⚔  ROGUE AYAR"));
    connect(atak_btn, &QPushButton::toggled, this, [this] { atak_panel->toggle(); });
    panel_btn_row->addWidget(mele_btn);
    panel_btn_row->addWidget(atak_btn);
    L->addLayout(panel_btn_row);
    add_separator(6, 5);

    info = new QLabel(QStringLiteral("Ayarlar yuklendi ✓"));
    info->setStyleSheet(INFO_STYLE);
    L->addWidget(info);
    L->addSpacing(2);
}

void Main::build_potion_rows() {
    // A bar under its label; the object name picks its chunk colour.
    auto bar = [this](const QString& label_text, const QString& label_style, const QString& name,
                      std::atomic<int>& mirrored) {
        auto* label = new QLabel(label_text);
        label->setStyleSheet(label_style);
        L->addWidget(label);
        L->addSpacing(2);
        auto* prog = new QProgressBar;
        prog->setObjectName(name);
        prog->setFixedHeight(15);
        mirror(prog, mirrored);
        L->addWidget(prog);
        return prog;
    };
    hp_prog = bar(QStringLiteral("HP"), HP_LBL_STYLE, QStringLiteral("hpBar"), state.hp_prog);
    L->addSpacing(5);
    mp_prog = bar(QStringLiteral("MP"), MP_LBL_STYLE, QStringLiteral("mpBar"), state.mp_prog);
    L->addSpacing(12);
    add_separator(5, 8);

    auto* hpr = row(6);
    hp_pot_chk = new overlays::GoldCheckBox(QStringLiteral("HP Pot"));
    state.hp_pot_chk.follow(hp_pot_chk);
    hpr->addWidget(hp_pot_chk);
    hpr->addStretch();
    hpr->addWidget(lbl(QStringLiteral("Tuş")));
    hp_key = combo(DIGIT_KEYS, QStringLiteral("7"), 44, 24);
    state.hp_key.follow(hp_key);
    hpr->addWidget(hp_key);
    L->addLayout(hpr);
    L->addSpacing(11);

    auto* pot_grid = new QGridLayout;
    pot_grid->setContentsMargins(0, 0, 0, 0);
    pot_grid->setHorizontalSpacing(6);
    pot_grid->setVerticalSpacing(11);
    mp_pot_chk = new overlays::GoldCheckBox(QStringLiteral("MP Pot  %"));
    state.mp_pot_chk.follow(mp_pot_chk);
    mp_limit = field(QStringLiteral("30"), 38);
    state.mp_limit.follow(mp_limit);
    auto* uzerinde_lbl = qlbl(QStringLiteral("Üzerinde Tut"));
    auto* mp_tus_lbl = lbl(QStringLiteral("Tus"));
    mp_key = combo(DIGIT_KEYS, QStringLiteral("8"), 44, 24);
    state.mp_key.follow(mp_key);
    pot_grid->addWidget(mp_pot_chk, 0, 0);
    pot_grid->addWidget(mp_limit, 0, 1);
    pot_grid->addWidget(uzerinde_lbl, 0, 2);
    pot_grid->addWidget(mp_tus_lbl, 0, 4);
    pot_grid->addWidget(mp_key, 0, 5);
    minor_chk = new overlays::GoldCheckBox(QStringLiteral("Minor"));
    state.minor_chk.follow(minor_chk);
    minor_ayar_btn = styled_button(QStringLiteral("Ayar"), AYAR_STYLE);
    minor_ayar_btn->setFixedSize(38, 24);
    connect(minor_ayar_btn, &QPushButton::clicked, this, &Main::_toggle_pot_minor_panel);
    auto* minor_tus_lbl = lbl(QStringLiteral("Tus"));
    minor_key = combo(DIGIT_KEYS, QStringLiteral("9"), 44, 24);
    state.minor_key.follow(minor_key);
    pot_grid->addWidget(minor_chk, 1, 0);
    pot_grid->addWidget(minor_ayar_btn, 1, 1);
    pot_grid->addWidget(minor_tus_lbl, 1, 4);
    pot_grid->addWidget(minor_key, 1, 5);
    pot_grid->setColumnStretch(3, 1);
    L->addLayout(pot_grid);
    add_separator(9, 9);
}

void Main::build_shield_rows() {
    auto* sr = row(6);
    shield_chk = new overlays::GoldCheckBox(QStringLiteral("Kalkan"));
    shield_chk->setFixedWidth(62);
    state.shield_chk.follow(shield_chk);
    shield_key = field(QStringLiteral("G"), 28);
    shield_key->setFixedHeight(22);
    state.shield_key.follow(shield_key);
    inv_chk = new overlays::GoldCheckBox(QStringLiteral("Inv Aç"));
    inv_chk->setFixedWidth(58);
    state.inv_chk.follow(inv_chk);
    inv_ms = new QLineEdit(QStringLiteral("250"));
    inv_ms->setFixedSize(32, 22);
    inv_ms->setStyleSheet(INV_FIELD);
    state.inv_ms.follow(inv_ms);
    btn_shield_select = styled_button(QStringLiteral("Konum"), KONUM_STYLE);
    btn_shield_select->setFixedHeight(22);
    connect(btn_shield_select, &QPushButton::clicked, this, &Main::select_shield_pos);
    sr->addWidget(shield_chk);
    sr->addWidget(qlbl(QStringLiteral("Tuş")));
    sr->addWidget(shield_key);
    sr->addSpacing(4);
    sr->addWidget(inv_chk);
    sr->addWidget(inv_ms);
    sr->addWidget(qlbl(QStringLiteral("ms")));
    sr->addStretch();
    sr->addWidget(btn_shield_select);
    L->addLayout(sr);
    L->addSpacing(10);

    auto* ir = row(6);
    hizli_item_chk = new overlays::GoldCheckBox(QStringLiteral("Hızlı Item Değiş"));
    hizli_item_chk->setFixedWidth(130);
    state.hizli_item_chk.follow(hizli_item_chk);
    btn_hizli_item_tus = styled_button(QStringLiteral("Tuş Seç"), TUS_STYLE);
    btn_hizli_item_tus->setFixedSize(60, 22);
    connect(btn_hizli_item_tus, &QPushButton::clicked, this, &Main::_start_hizli_item_capture);
    btn_hizli_item_ayar = styled_button(QStringLiteral("Ayar"), AYAR_STYLE);
    btn_hizli_item_ayar->setFixedSize(46, 22);
    connect(btn_hizli_item_ayar, &QPushButton::clicked, this, &Main::_open_item_ayar);
    ir->addWidget(hizli_item_chk);
    ir->addStretch();
    ir->addWidget(btn_hizli_item_tus);
    ir->addWidget(btn_hizli_item_ayar);
    L->addLayout(ir);
    add_separator(8, 8);

    torment_switch_ = ShieldSwitch{nullptr,
                                   {},
                                   &Main::_on_torment_kalkan_toggled,
                                   &::engine::BotEngine::load_torment_template,
                                   nullptr,
                                   &Main::torment_loaded,
                                   QStringLiteral("Torment görseli indirilemedi!\nİnternet bağlantınızı kontrol edin."),
                                   QStringLiteral("Torment koruması aktif ✓"),
                                   QStringLiteral("Torment koruması pasif")};
    hpdebuff_switch_ =
        ShieldSwitch{nullptr,
                     {},
                     &Main::_on_hpdebuff_kalkan_toggled,
                     &::engine::BotEngine::fetch_hpdebuff_templates,
                     &::engine::BotEngine::warn_hpdebuff_missing,
                     &Main::hpdebuff_loaded,
                     QStringLiteral("HP Debuff görselleri indirilemedi!\nİnternet bağlantınızı kontrol edin."),
                     QStringLiteral("HP Debuff koruması aktif ✓"),
                     QStringLiteral("HP Debuff koruması pasif")};
    // The two debuff rows differ only in their texts, colour and switch.
    auto debuff_row = [this](const QString& event_text, const QString& label_style, QLabel*& label,
                             overlays::GoldCheckBox*& kalkan, overlays::CheckMirror& kalkan_flag, ShieldSwitch& sw,
                             overlays::GoldCheckBox*& killic, overlays::CheckMirror& killic_flag) {
        auto* r = row(8);
        label = qlbl(event_text, label_style);
        label->setFixedWidth(EVT_LBL_W);
        kalkan = new overlays::GoldCheckBox(QStringLiteral("Kalkan Tak"));
        kalkan_flag.follow(kalkan);
        sw.box = kalkan;
        sw.handler = on_state_change(kalkan, sw.slot);
        killic = new overlays::GoldCheckBox(QStringLiteral("Kılıç Sil"));
        killic_flag.follow(killic);
        r->addWidget(label);
        r->addWidget(kalkan);
        r->addWidget(killic);
        r->addStretch();
        return r;
    };
    L->addLayout(debuff_row(QStringLiteral("Torment Yediğinde"), TORMENT_LBL_STYLE, t_lbl, torment_kalkan_chk,
                            state.torment_kalkan_chk, torment_switch_, torment_killic_chk, state.torment_killic_chk));
    L->addSpacing(8);
    L->addLayout(debuff_row(QStringLiteral("HP Debuff Yediğinde"), HPDEBUFF_LBL_STYLE, h_lbl, hpdebuff_kalkan_chk,
                            state.hpdebuff_kalkan_chk, hpdebuff_switch_, hpdebuff_killic_chk,
                            state.hpdebuff_killic_chk));
    add_separator(8, 8);
}

void Main::build_target_rows() {
    auto* lr = row(6);
    lenli_hedef_chk = new overlays::GoldCheckBox(QStringLiteral("1 Lenmiş Hedefi Tut"));
    lenli_hedef_chk->setFixedWidth(130);
    state.lenli_hedef_chk.follow(lenli_hedef_chk);
    on_state_change(lenli_hedef_chk, &Main::_on_lenli_hedef_toggled);
    btn_lenli_hedef_tus = styled_button(QStringLiteral("Tuş Seç"), TUS_STYLE);
    btn_lenli_hedef_tus->setFixedSize(60, 22);
    connect(btn_lenli_hedef_tus, &QPushButton::clicked, this, &Main::_start_lenli_hedef_capture);
    lr->addWidget(lenli_hedef_chk);
    lr->addStretch();
    lr->addWidget(btn_lenli_hedef_tus);
    L->addLayout(lr);
    L->addSpacing(8);

    auto* town_row = row(6);
    hizli_town_chk = new overlays::GoldCheckBox(QStringLiteral("Hızlı Town"));
    state.hizli_town_chk.follow(hizli_town_chk);
    btn_hizli_town_konum = styled_button(QStringLiteral("Konum"), KONUM_STYLE);
    btn_hizli_town_konum->setFixedHeight(22);
    connect(btn_hizli_town_konum, &QPushButton::clicked, this, &Main::_start_hizli_town_konum);
    auto* btn_town_tus = styled_button(QStringLiteral("Tuş Seç"), TUS_STYLE);
    btn_town_tus->setFixedSize(60, 22);
    connect(btn_town_tus, &QPushButton::clicked, this, [this] { _start_hizli_town_tus_capture(0); });
    btn_hizli_town_tus[0] = btn_town_tus;
    town_row->addWidget(hizli_town_chk);
    town_row->addStretch();
    town_row->addWidget(btn_hizli_town_konum);
    town_row->addWidget(btn_town_tus);
    L->addLayout(town_row);
    add_separator(8, 8);

    auto* dr = row(6);
    oto_durat_chk = new overlays::GoldCheckBox(QStringLiteral("Oto Duratla"));
    oto_durat_chk->setFixedWidth(72);
    state.oto_durat_chk.follow(oto_durat_chk);
    manuel_durat_chk = new overlays::GoldCheckBox(QStringLiteral("Manuel Duratla    ⟹⟹ "));
    manuel_durat_chk->setFixedWidth(150);
    state.manuel_durat_chk.follow(manuel_durat_chk);
    btn_manuel_durat_tus = styled_button(QStringLiteral("Tuş Seç"), TUS_STYLE);
    btn_manuel_durat_tus->setFixedSize(60, 22);
    connect(btn_manuel_durat_tus, &QPushButton::clicked, this, &Main::_start_manuel_durat_capture);
    dr->addWidget(oto_durat_chk);
    dr->addWidget(manuel_durat_chk);
    dr->addStretch();
    dr->addWidget(btn_manuel_durat_tus);
    L->addLayout(dr);
    L->addSpacing(9);

    auto* pr = row(33);
    chk_pri80cure = new overlays::GoldCheckBox(QStringLiteral("Pri 80 Cure"));
    chk_magic_shield = new overlays::GoldCheckBox(QStringLiteral("Rogue 62"));
    chk_critic = new overlays::GoldCheckBox(QStringLiteral("Critic"));
    chk_rogue_def = new overlays::GoldCheckBox(QStringLiteral("Rogue DEF ."));
    chk_pri80cure->setFixedWidth(72);
    chk_magic_shield->setFixedWidth(70);
    chk_critic->setFixedWidth(70);
    chk_rogue_def->setFixedWidth(70);
    state.chk_pri80cure.follow(chk_pri80cure);
    state.chk_magic_shield.follow(chk_magic_shield);
    state.chk_critic.follow(chk_critic);
    pr->addWidget(chk_pri80cure);
    pr->addWidget(chk_rogue_def);
    pr->addWidget(chk_magic_shield);
    pr->addWidget(chk_critic);
    pr->addStretch();
    L->addLayout(pr);
    L->addSpacing(9);

    auto* skill_row = row(6);
    combo_durat_bar = combo(BAR_KEYS, QStringLiteral("F1"), 44, 22);
    state.combo_durat_bar.follow(combo_durat_bar);
    combo_durat_slot = combo(DIGIT_KEYS, QStringLiteral("1"), 36, 22);
    state.combo_durat_slot.follow(combo_durat_slot);
    skill_row->addWidget(qlbl(QStringLiteral("Durat Skilli Nerede?")));
    skill_row->addStretch();
    skill_row->addWidget(combo_durat_bar);
    skill_row->addWidget(combo_durat_slot);
    L->addLayout(skill_row);
    L->addSpacing(9);
    L->addSpacing(4);
}

void Main::build_bottom_row() {
    btn_toggle = new QPushButton(QStringLiteral("▶   BAŞLAT  —  DEL"));
    btn_toggle->setFixedHeight(34);
    _set_toggle_style(false);
    connect(btn_toggle, &QPushButton::clicked, this, &Main::toggle_bot);
    btn_save = styled_button(QStringLiteral("💾 Kaydet"), SAVE_BTN_STYLE);
    btn_save->setFixedSize(76, 34);
    connect(btn_save, &QPushButton::clicked, this, &Main::save_config);
    btn_load = styled_button(QStringLiteral("📂 Yukle"), LOAD_BTN_STYLE);
    btn_load->setFixedSize(68, 34);
    connect(btn_load, &QPushButton::clicked, this, &Main::load_config);
    auto* bot_row = row(4);
    bot_row->addWidget(btn_toggle);
    bot_row->addWidget(btn_save);
    bot_row->addWidget(btn_load);
    L->addLayout(bot_row);
}

// ---- snapshot -------------------------------------------------------------------

void Main::add_separator(int space_before, int space_after) {
    L->addSpacing(space_before);
    L->addWidget(overlays::make_sep());
    L->addSpacing(space_after);
}

QMetaObject::Connection Main::on_state_change(QCheckBox* box, void (Main::*handler)(int)) {
    // Driven by toggled, which Qt emits after stateChanged: the box's mirror
    // (which follows toggled and was connected first) already holds the new
    // state when the handler runs, and a handler that unticks its own box has
    // the last word over the change that called it.
    return connect(box, &QCheckBox::toggled, this,
                   [this, handler](bool on) { (this->*handler)(on ? Qt::Checked : Qt::Unchecked); });
}

void Main::mirror(QProgressBar* bar, std::atomic<int>& value) {
    value.store(bar->value());
    connect(bar, &QProgressBar::valueChanged, this, [&value](int v) { value.store(v); });
}

}  // namespace a
