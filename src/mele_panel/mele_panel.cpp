#include "mele_panel/mele_panel.hpp"

#include <initializer_list>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/platform.hpp"

namespace mele_panel {

namespace {
const QString gold() { return QLatin1String(GOLD); }
}  // namespace

const QString STYLE =
    QStringLiteral("QWidget#MelePanelFrame{background-color: rgba(32,34,40,252); border: 1px solid #2e3040; "
                   "border-right: none; border-radius: 10px 0px 0px 10px;}"
                   "QLabel{color: #a8a098; font-family: 'Segoe UI'; font-size: 10px;}"
                   "QLineEdit{background: rgba(255,255,255,0.05); border: none; border-bottom: 1px solid #484858; "
                   "color: #f0e8d0; padding: 2px 6px; border-radius: 2px 2px 0 0; font-family: 'Consolas'; "
                   "font-size: 11px; font-weight: bold; selection-background-color: #4a3a18;}"
                   "QLineEdit:focus{border-bottom: 1px solid ") +
    gold() +
    QStringLiteral("; background: rgba(201,165,93,0.07);}"
                   "QPushButton{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #d4aa60, stop:1 #9a7228); "
                   "color: #1a1000; border-radius: 3px; font-weight: bold; font-family: 'Segoe UI'; "
                   "font-size: 10px; padding: 4px 10px; border: none;}"
                   "QPushButton:hover{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e8c070, "
                   "stop:1 #b08840);}"
                   "QPushButton:pressed{background: #8a6220;}"
                   "QCheckBox{color: #a0988a; font-family: 'Segoe UI'; font-size: 10px; spacing: 6px;}"
                   "QCheckBox:checked{color: ") +
    gold() +
    QStringLiteral(";}"
                   "QCheckBox::indicator{width: 13px; height: 13px; border: 1px solid #505060; "
                   "border-radius: 2px; background: rgba(255,255,255,0.03);}"
                   "QCheckBox::indicator:checked{background: ") +
    gold() + QStringLiteral("; border-color: ") + gold() +
    QStringLiteral("; image: none;}"
                   "QComboBox{background: rgba(255,255,255,0.05); border: none; border-bottom: 1px solid #484858; "
                   "color: #f0e8d0; padding: 2px 4px; border-radius: 2px 2px 0 0; font-family: 'Consolas'; "
                   "font-size: 10px; font-weight: bold; selection-background-color: #3a3828;}"
                   "QComboBox::drop-down{border: none; width: 16px;}"
                   "QComboBox::down-arrow{width: 0; height: 0; border-left: 4px solid transparent; "
                   "border-right: 4px solid transparent; border-top: 5px solid ") +
    gold() +
    QStringLiteral("; margin-right: 4px;}"
                   "QComboBox QAbstractItemView{background: #1e2030; color: #f0e8d0; "
                   "selection-background-color: #3a3220; border: 1px solid #484858; outline: none;}");

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 620;

// Builder constants.
constexpr int H = 22;
constexpr int FW_BAR = 35;
constexpr int FW_KEY = 35;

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
    text->setStyleSheet(QStringLiteral("color:") + gold() +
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

MelePanel::MelePanel(a::Main* main, QWidget* main_widget)
    : DockedPanel(QSize(WIDTH, HEIGHT), QStringLiteral("MelePanelFrame"), Side::Left, main_widget),
      parent_window(main) {
    _build_ui();
    setStyleSheet(STYLE);
    _update_pos();
    // The melee loops pace themselves in steps of a millisecond or more; a
    // failure leaves the default resolution.
    (void)platform::timeBeginPeriod(1);
    hide();
}

void MelePanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(0);

    auto* ico = new QLabel(QStringLiteral("⚔"));
    ico->setStyleSheet(QStringLiteral("color:#c05555;font-size:14px;"));
    auto* ttl = new QLabel(QStringLiteral("WARRIOR ATAK AYAR"));
    ttl->setStyleSheet(QStringLiteral(
        "color:#c05555;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';"));
    root->addLayout(row(7, {ico, ttl, Item::stretch()}));
    root->addSpacing(5);
    root->addWidget(sep(QStringLiteral("#c05050")));
    root->addSpacing(9);
    // The attack, descent, ground-hit, Frenzy and critical-HP sections go
    // here, each closed by a section break.

    // "Skill Kontrol"
    section_break(root);
    root->addWidget(section_label(QStringLiteral("Skill Kontrol")));
    root->addSpacing(8);
    const QString CHK_SK_SS =
        QStringLiteral("QCheckBox{color:") + gold() +
        QStringLiteral(";font-family:'Segoe UI';font-size:10px;spacing:5px;}QCheckBox::indicator{width:11px;"
                       "height:11px;border:1px solid #505060;border-radius:2px;background:rgba(255,255,255,0.03);}"
                       "QCheckBox::indicator:checked{background:") +
        gold() + QStringLiteral(";border-color:") + gold() + QStringLiteral(";}");
    auto buff_box = [&](const QString& caption) {
        auto* box = new QCheckBox(caption);
        box->setStyleSheet(CHK_SK_SS);
        return box;
    };

    chk_sk_str15 = buff_box(QStringLiteral("STR 15"));
    combo_sk_str15_bar = combo(F_ITEMS, FW_BAR);
    combo_sk_str15_key = combo(K_ITEMS, FW_KEY);
    chk_sk_boost = buff_box(QStringLiteral("HP BOOST"));
    chk_sk_boost->setFixedWidth(120);
    combo_sk_boost_bar = combo(F_ITEMS, FW_BAR);
    combo_sk_boost_key = combo(K_ITEMS, FW_KEY);
    root->addLayout(row(4, {chk_sk_str15, Item::gap(8), combo_sk_str15_bar, combo_sk_str15_key, Item::gap(8),
                            chk_sk_boost, combo_sk_boost_bar, combo_sk_boost_key, Item::stretch()}));
    root->addSpacing(5);

    chk_sk_lrpot = buff_box(QStringLiteral("LR POT"));
    combo_sk_lrpot_bar = combo(F_ITEMS, FW_BAR);
    combo_sk_lrpot_key = combo(K_ITEMS, FW_KEY);
    chk_sk_frpot = buff_box(QStringLiteral("FR POT"));
    combo_sk_frpot_bar = combo(F_ITEMS, FW_BAR);
    combo_sk_frpot_key = combo(K_ITEMS, FW_KEY);
    root->addLayout(row(4, {chk_sk_lrpot, Item::gap(4), combo_sk_lrpot_bar, combo_sk_lrpot_key, Item::gap(8),
                            chk_sk_frpot, Item::gap(22), combo_sk_frpot_bar, combo_sk_frpot_key, Item::stretch()}));
    root->addStretch();

    const struct {
        BuffRowState& state;
        QCheckBox* chk;
        QComboBox* bar;
        QComboBox* key;
    } rows[] = {
        {state.sk_str15, chk_sk_str15, combo_sk_str15_bar, combo_sk_str15_key},
        {state.sk_lrpot, chk_sk_lrpot, combo_sk_lrpot_bar, combo_sk_lrpot_key},
        {state.sk_boost, chk_sk_boost, combo_sk_boost_bar, combo_sk_boost_key},
        {state.sk_frpot, chk_sk_frpot, combo_sk_frpot_bar, combo_sk_frpot_key},
    };
    for (const auto& r : rows) {
        r.state.chk.follow(r.chk);
        r.state.bar.follow(r.bar);
        r.state.key.follow(r.key);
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
