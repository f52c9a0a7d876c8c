// The panel's widget tree, top to bottom: header, "Attack", the warrior-combo
// row, "Descent OL", "Yere VUR", "Frenzy", "Kritik HP", "Skill Kontrol" and
// the status row; then the two reaction timers and the cache wiring.

#include <initializer_list>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "mele_panel/mele_panel.hpp"

namespace mele_panel {
namespace {

const QString gold() { return QLatin1String(GOLD); }

// Builder constants.
constexpr int H = 22;
constexpr int FW_BAR = 35;
constexpr int FW_KEY = 35;
constexpr int FW_NUM = 34;

const QStringList F_ITEMS = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
const QStringList K_ITEMS = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};

const QString COMBO_SS = QStringLiteral(
    "QComboBox{background:rgba(255,255,255,0.05);border:none;border-bottom:1px solid #484858;color:#f0e8d0;"
    "padding:1px 4px;border-radius:2px 2px 0 0;font-family:'Consolas';font-size:10px;font-weight:bold;}"
    "QComboBox::drop-down{border:none;width:14px;}"
    "QComboBox::down-arrow{width:0;height:0;border-left:3px solid transparent;border-right:3px solid transparent;"
    "border-top:4px solid #f0c060;margin-right:3px;}"
    "QComboBox QAbstractItemView{background:#1e2030;color:#f0e8d0;selection-background-color:#3a3220;"
    "border:1px solid #484858;outline:none;}");
const QString FIELD_SS = QStringLiteral(
    "QLineEdit{background:rgba(255,255,255,0.05);border:none;border-bottom:1px solid #484858;color:#f0e8d0;"
    "padding:1px 5px;border-radius:2px 2px 0 0;font-family:'Consolas';font-size:11px;font-weight:bold;}"
    "QLineEdit:focus{border-bottom:1px solid #f0c060;background:rgba(201,165,93,0.07);}");
const QString BTN_KEY_SS = QStringLiteral(
    "QPushButton{background:rgba(201,165,93,0.09);color:#c8a050;border:1px solid #3e3820;border-radius:3px;"
    "font-size:9px;font-family:'Segoe UI';font-weight:bold;padding:0 8px;}"
    "QPushButton:hover{background:rgba(201,165,93,0.20);color:#f0c060;border-color:#6a5030;}");
const QString BTN_GREEN_SS = QStringLiteral(
    "QPushButton{background:rgba(20,75,35,0.30);color:#60c070;border:1px solid #1a4a22;border-radius:3px;"
    "font-size:9px;font-family:'Segoe UI';font-weight:bold;padding:0 8px;}"
    "QPushButton:hover{background:rgba(20,105,40,0.50);}");

QString gold_caption_style(bool bold) {
    return QStringLiteral("color:") + gold() + QStringLiteral(";font-family:'Segoe UI';font-size:10px;spacing:6px;") +
           (bold ? QStringLiteral("font-weight:bold;") : QString());
}

QLabel* lbl(const QString& text, const QString& color = QStringLiteral("#808070"), int size = 10, bool bold = false) {
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:") + color + QStringLiteral(";font-size:") + QString::number(size) +
                     QStringLiteral("px;font-family:'Segoe UI';") +
                     (bold ? QStringLiteral("font-weight:bold;") : QString()));
    return l;
}

QLineEdit* field(const QString& val, int w = 40) {
    auto* f = new QLineEdit(val);
    f->setFixedWidth(w);
    f->setFixedHeight(H);
    f->setStyleSheet(FIELD_SS);
    return f;
}

QComboBox* combo(const QStringList& items, int w = 35, int default_index = 0) {
    auto* c = new QComboBox;
    c->addItems(items);
    c->setCurrentIndex(default_index);
    c->setFixedWidth(w);
    c->setFixedHeight(H);
    c->setStyleSheet(COMBO_SS);
    return c;
}

// The panel's section lines fade over 15 % at each end.
QFrame* sep(const QString& color = QStringLiteral("#2e3040")) { return overlays::make_sep(color, 0.15); }

QWidget* section_label(const QString& title) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* bar = new QFrame;
    bar->setFixedSize(3, 11);
    bar->setStyleSheet(QStringLiteral("background:#c05050;border-radius:1px;"));
    auto* text = new QLabel(title);
    text->setStyleSheet(
        QStringLiteral("color:") + gold() +
        QStringLiteral(";font-size:10px;font-family:'Segoe UI';font-weight:bold;letter-spacing:0.5px;"));
    row->addWidget(bar);
    row->addWidget(text);
    row->addStretch();
    return w;
}

void section_break(QVBoxLayout* root) {
    root->addSpacing(9);
    root->addWidget(sep(QStringLiteral("#c05050")));
    root->addSpacing(8);
}

QCheckBox* check(const QString& caption, const QString& style) {
    auto* box = new QCheckBox(caption);
    box->setStyleSheet(style);
    return box;
}

QPushButton* button(const QString& text, int w, const QString& style) {
    auto* b = new QPushButton(text);
    b->setFixedSize(w, H);
    b->setStyleSheet(style);
    return b;
}

// One item of a row: a widget, a fixed gap or the stretch.
struct Item {
    Item(QWidget* w) : widget(w) {}  // implicit: rows read as plain lists
    static Item gap(int px) { return Item(nullptr, px, false); }
    static Item stretch() { return Item(nullptr, 0, true); }
    QWidget* widget = nullptr;
    int gap_px = 0;
    bool is_stretch = false;

private:
    Item(QWidget* w, int px, bool s) : widget(w), gap_px(px), is_stretch(s) {}
};

// A row with contents margins 0, filled in the order given.
QHBoxLayout* row(int spacing, std::initializer_list<Item> items) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    for (const Item& item : items) {
        if (item.widget)
            r->addWidget(item.widget);
        else if (item.is_stretch)
            r->addStretch();
        else
            r->addSpacing(item.gap_px);
    }
    return r;
}

}  // namespace

void MelePanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(0);
    build_upper_rows(root);
    build_lower_rows(root);
}

void MelePanel::build_upper_rows(QVBoxLayout* root) {
    auto* ico = new QLabel(QStringLiteral("⚔"));
    ico->setStyleSheet(QStringLiteral("color:#c05555;font-size:14px;"));
    auto* ttl = new QLabel(QStringLiteral("WARRIOR ATAK AYAR"));
    ttl->setStyleSheet(
        QStringLiteral("color:#c05555;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';"));
    root->addLayout(row(7, {ico, ttl, Item::stretch()}));
    root->addSpacing(5);
    root->addWidget(sep(QStringLiteral("#c05050")));
    root->addSpacing(9);

    // "Attack"
    root->addWidget(section_label(QStringLiteral("Attack")));
    root->addSpacing(10);
    r_chk = check(QStringLiteral("R + Skill"), gold_caption_style(true));
    r_skill_combo = combo({"1", "2", "3", "4", "5", "6", "7", "8"}, 36, 1);
    r_basili_tut = check(
        QStringLiteral("Basılı Tut (Önerilir)"),
        QStringLiteral("color:") + gold() + QStringLiteral(";font-family:'Segoe UI';font-size:10px;spacing:5px;"));
    r_basili_tut->setChecked(true);
    r_basili_tut->setFixedWidth(120);
    btn_r_tus = button(QStringLiteral("Tuş Seç"), 70, BTN_KEY_SS);
    connect(btn_r_tus, &QPushButton::clicked, this, &MelePanel::_start_r_tus_capture);
    root->addLayout(
        row(5, {r_chk, lbl(QString()), r_skill_combo, Item::gap(6), r_basili_tut, Item::stretch(), btn_r_tus}));
    root->addSpacing(6);
    r_speed = field(QStringLiteral("10"), FW_NUM);
    r_hizi = field(QStringLiteral("1"), FW_NUM);
    root->addLayout(row(5, {lbl(QStringLiteral("Atak Hızı(ms)")), r_speed, Item::gap(8), lbl(QStringLiteral("R Hızı:")),
                            r_hizi, lbl(QStringLiteral("ms")), Item::stretch()}));
    root->addSpacing(10);
    root->addWidget(sep(QStringLiteral("#c05050")));
    root->addSpacing(8);

    // The warrior combo: descent, then the ground hit, on one key.
    chk_atla = check(QStringLiteral("Descent OL + Yere VUR"), gold_caption_style(true));
    btn_atla_key = button(QStringLiteral("Tuş Seç"), 70, BTN_KEY_SS);
    connect(btn_atla_key, &QPushButton::clicked, this, &MelePanel::_start_atla_capture);
    root->addLayout(row(6, {chk_atla, Item::stretch(), btn_atla_key}));
    root->addSpacing(10);
    root->addWidget(sep(QStringLiteral("#c05050")));
    root->addSpacing(10);

    // "Descent OL"
    root->addWidget(section_label(QStringLiteral("Descent OL")));
    root->addSpacing(10);
    combo_descent_bar = combo(F_ITEMS, FW_BAR);
    combo_descent_key = combo(K_ITEMS, FW_KEY, 2);
    btn_descent_konum = button(QStringLiteral("Konum"), 60, BTN_GREEN_SS);
    connect(btn_descent_konum, &QPushButton::clicked, this, &MelePanel::_select_des_pos);
    btn_descent_tus = button(QStringLiteral("Tuş Seç"), 70, BTN_KEY_SS);
    connect(btn_descent_tus, &QPushButton::clicked, this, &MelePanel::_start_descent_tus_capture);
    root->addLayout(row(5, {lbl(QStringLiteral("Skill Nerede?")), combo_descent_bar, combo_descent_key, Item::gap(6),
                            Item::gap(5), btn_descent_konum, Item::gap(10), btn_descent_tus, Item::stretch()}));
    root->addSpacing(6);
    chk_kilici = check(QStringLiteral("Des Öncesi Kılıç Bas"), gold_caption_style(false));
    combo_kilici_bar = combo(F_ITEMS, FW_BAR);
    combo_kilici_key = combo(K_ITEMS, FW_KEY, 0);
    root->addLayout(row(5, {chk_kilici, Item::gap(19), lbl(QStringLiteral("Kılıç Skilli Nerede?")), Item::stretch(),
                            combo_kilici_bar, combo_kilici_key}));
    // Owned by the panel, placed in no row: it never shows.
    lbl_des_konum = new QLabel(QString(), panel_frame);
    lbl_des_konum->hide();
    section_break(root);

    // "Yere VUR"
    root->addWidget(section_label(QStringLiteral("Yere VUR")));
    root->addSpacing(10);
    combo_yv_bar = combo(F_ITEMS, FW_BAR);
    atla_delay = field(QStringLiteral("450"), 40);
    btn_yv_tus = button(QStringLiteral("Tuş Seç"), 70, BTN_KEY_SS);
    connect(btn_yv_tus, &QPushButton::clicked, this, &MelePanel::_start_yv_tus_capture);
    root->addLayout(row(5, {lbl(QStringLiteral("Skiller Nerede?")), combo_yv_bar, Item::gap(4),
                            lbl(QStringLiteral("Hız(ms)")), atla_delay, btn_yv_tus}));
    root->addSpacing(6);
    const QString CHK_SS =
        QStringLiteral(
            "QCheckBox{color:#909080;font-family:'Segoe UI';font-size:10px;spacing:2px;}"
            "QCheckBox:checked{color:") +
        gold() +
        QStringLiteral(
            ";}QCheckBox::indicator{width:11px;height:11px;border:1px solid #484858;border-radius:2px;"
            "background:rgba(255,255,255,0.03);}QCheckBox::indicator:checked{background:") +
        gold() + QStringLiteral(";border-color:") + gold() + QStringLiteral(";}");
    auto* yv_slots = row(0, {});
    for (std::size_t i = 0; i < yv_chks.size(); ++i) {
        yv_chks[i] = check(QString::number(i + 1), CHK_SS);
        yv_chks[i]->setFixedWidth(34);
        yv_slots->addWidget(yv_chks[i]);
    }
    yv_slots->addStretch();
    root->addLayout(yv_slots);
    section_break(root);
}

void MelePanel::build_lower_rows(QVBoxLayout* root) {
    // "Frenzy"
    root->addWidget(section_label(QStringLiteral("Frenzy")));
    root->addSpacing(8);
    chk_frenzy = check(QStringLiteral("Can %"), gold_caption_style(false));
    frenzy_hp = field(QStringLiteral("30"), FW_NUM);
    combo_frenzy_bar = combo(F_ITEMS, FW_BAR);
    combo_frenzy_key = combo(K_ITEMS, FW_KEY);
    root->addLayout(row(5, {chk_frenzy, frenzy_hp, lbl(QStringLiteral("< Frenzy Bas")), Item::gap(4),
                            lbl(QStringLiteral("Skill?")), combo_frenzy_bar, combo_frenzy_key, Item::stretch()}));

    // "Kritik HP"
    section_break(root);
    root->addWidget(section_label(QStringLiteral("Kritik HP")));
    root->addSpacing(8);
    chk_kritik_hp = check(QStringLiteral("Can %"), gold_caption_style(false));
    kritik_hp_val = field(QStringLiteral("20"), FW_NUM);
    btn_kritik_konum = button(QStringLiteral("Konum"), 60, BTN_GREEN_SS);
    connect(btn_kritik_konum, &QPushButton::clicked, this, &MelePanel::_select_kritik_pos);
    chk_kritik_kalkan = check(QStringLiteral("Kalkan Tak"), gold_caption_style(false));
    root->addLayout(row(5, {chk_kritik_hp, kritik_hp_val, lbl(QStringLiteral("< Des OL")), Item::gap(6),
                            btn_kritik_konum, Item::gap(4), chk_kritik_kalkan, Item::stretch()}));
    connect(chk_kritik_hp, &QCheckBox::stateChanged, this, &MelePanel::_on_kritik_hp_chk_changed);
    connect(chk_kritik_kalkan, &QCheckBox::stateChanged, this, &MelePanel::_on_kritik_kalkan_chk_changed);

    // "Skill Kontrol"
    section_break(root);
    root->addWidget(section_label(QStringLiteral("Skill Kontrol")));
    root->addSpacing(8);
    const QString CHK_SK_SS =
        QStringLiteral("QCheckBox{color:") + gold() +
        QStringLiteral(
            ";font-family:'Segoe UI';font-size:10px;spacing:5px;}QCheckBox::indicator{width:11px;"
            "height:11px;border:1px solid #505060;border-radius:2px;background:rgba(255,255,255,0.03);}"
            "QCheckBox::indicator:checked{background:") +
        gold() + QStringLiteral(";border-color:") + gold() + QStringLiteral(";}");
    auto buff_row = [&](const char* caption, QCheckBox*& box, QComboBox*& bar, QComboBox*& key) {
        box = check(QString::fromUtf8(caption), CHK_SK_SS);
        bar = combo(F_ITEMS, FW_BAR);
        key = combo(K_ITEMS, FW_KEY);
    };
    buff_row("STR 15", chk_sk_str15, combo_sk_str15_bar, combo_sk_str15_key);
    buff_row("HP BOOST", chk_sk_boost, combo_sk_boost_bar, combo_sk_boost_key);
    root->addLayout(row(4, {chk_sk_str15, Item::gap(8), combo_sk_str15_bar, combo_sk_str15_key, Item::gap(8),
                            chk_sk_boost, combo_sk_boost_bar, combo_sk_boost_key, Item::stretch()}));
    chk_sk_boost->setFixedWidth(120);
    root->addSpacing(5);
    buff_row("LR POT", chk_sk_lrpot, combo_sk_lrpot_bar, combo_sk_lrpot_key);
    buff_row("FR POT", chk_sk_frpot, combo_sk_frpot_bar, combo_sk_frpot_key);
    root->addLayout(row(4, {chk_sk_lrpot, Item::gap(4), combo_sk_lrpot_bar, combo_sk_lrpot_key, Item::gap(8),
                            chk_sk_frpot, Item::gap(22), combo_sk_frpot_bar, combo_sk_frpot_key, Item::stretch()}));
    for (QCheckBox* box : {chk_sk_str15, chk_sk_lrpot, chk_sk_boost, chk_sk_frpot})
        connect(box, &QCheckBox::stateChanged, this, &MelePanel::_on_skill_kontrol_chk_changed);
    root->addStretch();

    // Status row.
    auto* dot = new QLabel(QStringLiteral("●"));
    dot->setStyleSheet(QStringLiteral("color:#404050;font-size:8px;"));
    lbl_status = new QLabel(QStringLiteral("Durum: Bekleniyor"));
    lbl_status->setStyleSheet(QStringLiteral("color:#505050;font-size:9px;font-family:'Consolas';"));
    root->addLayout(row(5, {dot, lbl_status, Item::stretch()}));

    // The reaction ticks, every 500 ms from now on, shown or hidden.
    last_frenzy_time.reset();
    connect(&frenzy_timer, &QTimer::timeout, this, &MelePanel::_frenzy_loop);
    frenzy_timer.start(500);
    last_kritik_hp_time.reset();
    connect(&kritik_hp_timer, &QTimer::timeout, this, &MelePanel::_kritik_hp_loop);
    kritik_hp_timer.start(500);

    // Every default is set: building fired none of these.
    auto refresh = [this] { _update_r_cache(); };
    connect(r_speed, &QLineEdit::textChanged, this, refresh);
    connect(r_hizi, &QLineEdit::textChanged, this, refresh);
    connect(r_skill_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, refresh);
    connect(r_chk, &QCheckBox::stateChanged, this, refresh);
    connect(r_basili_tut, &QCheckBox::stateChanged, this, refresh);
}

}  // namespace mele_panel
