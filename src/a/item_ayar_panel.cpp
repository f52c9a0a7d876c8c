#include "a/item_ayar_panel.hpp"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "cfg/settings_document.hpp"
#include "cfg/value_forms.hpp"
#include "overlays/click_overlay.hpp"
#include "overlays/widgets.hpp"

namespace a {
namespace {

constexpr char POS1_BUTTON_STYLE[] =
    "QPushButton{background:rgba(20,60,20,0.5);color:#5acc77;border:1px solid #1a4a24;border-radius:3px;"
    "font-size:9px;padding:2px 5px;}QPushButton:hover{background:rgba(30,90,40,0.7);}";
constexpr char POS2_BUTTON_STYLE[] =
    "QPushButton{background:rgba(20,40,80,0.5);color:#5a88cc;border:1px solid #1a2a5a;border-radius:3px;"
    "font-size:9px;padding:2px 5px;}QPushButton:hover{background:rgba(30,60,120,0.7);}";

constexpr char PICK_PROMPT_STYLE[] = "color:#f0c060;font-size:9px;font-family:'Segoe UI';";
constexpr char PICK_TAKEN_STYLE[] = "color:#44aa66;font-size:8px;font-family:'Segoe UI';";
constexpr char PICK_DELETED_STYLE[] = "color:#cc6644;font-size:9px;font-family:'Segoe UI';";

constexpr int INV_MS_DEFAULT = 200;
constexpr int INV_MS_MAX = 10000;

const QString SECTION = QStringLiteral("items");

// Keys "item_<i>_pos<s>_x" and "..._y" of a point pair.
QString point_name(int item, int slot) { return QStringLiteral("item_%1_pos%2").arg(item).arg(slot); }

QString check_key(int item) { return QStringLiteral("item_%1_chk").arg(item); }

using overlays::styled_label;
using overlays::styled_line;

}  // namespace

ItemAyarPanel::ItemAyarPanel() : overlays::FramelessPanel(QSize(360, 620), QStringLiteral("ItemFrame")) {
    _build_ui();
    setStyleSheet(QString::fromUtf8(ITEM_PANEL_STYLE.data()));
}

void ItemAyarPanel::_build_ui() {
    auto* root = new QVBoxLayout(panel_frame);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(4);

    auto* hdr = overlays::panel_header(this, QStringLiteral("📦"), QStringLiteral("ITEM KONUMLARI"));
    root->addLayout(hdr);

    root->addWidget(styled_line(overlays::GOLD_LINE_STYLE));
    root->addSpacing(2);

    lbl_status =
        styled_label(QStringLiteral("Konum 1 butonuna tıklayın ve Takılacak itemin konumuna tıklayın, Eğer ki "
                                    "takılacak item sağ dagger veya sağ yüzük,küpe gibi sürüklenecek bir item ise "
                                    "Konum 2 sürüklenecek yerin konumunu seçiniz"),
                     "color:#808070;font-size:11px;font-family:'Segoe UI';");
    lbl_status->setWordWrap(true);
    root->addWidget(lbl_status);
    root->addSpacing(2);

    auto lh = [](const QString& t, int w) {
        QLabel* l = styled_label(t, "color:#606070;font-size:9px;font-family:'Segoe UI';");
        l->setFixedWidth(w);
        return l;
    };
    auto* hdr2 = new QHBoxLayout;
    hdr2->setContentsMargins(0, 0, 0, 0);
    hdr2->addWidget(lh(QStringLiteral("Item"), 68));
    hdr2->addWidget(lh(QStringLiteral("Konum 1"), 96));
    hdr2->addWidget(lh(QStringLiteral("Konum 2"), 96));
    hdr2->addStretch();
    root->addLayout(hdr2);

    for (int i = 0; i < ITEM_COUNT; ++i) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* chk = new overlays::GoldCheckBox(QStringLiteral("Item %1").arg(i + 1));
        chk->setFixedWidth(68);
        item_chks.push_back(chk);
        row->addWidget(chk);
        for (int slot : {1, 2}) {
            auto* btn = new QPushButton(QStringLiteral("Konum"));
            btn->setFixedSize(92, 22);
            btn->setStyleSheet(QString::fromUtf8(slot == 1 ? POS1_BUTTON_STYLE : POS2_BUTTON_STYLE));
            btn->setProperty("item_idx", i);
            btn->setProperty("slot", slot);
            connect(btn, &QPushButton::clicked, this, &ItemAyarPanel::_on_konum_btn);
            (slot == 1 ? item_pos1_btns : item_pos2_btns).push_back(btn);
            row->addWidget(btn);
        }
        row->addStretch();
        root->addLayout(row);
    }

    root->addWidget(styled_line("background:#2a2a3a;max-height:1px;"));
    root->addSpacing(4);

    auto* spd_lbl_row = new QHBoxLayout;
    spd_lbl_row->setContentsMargins(0, 0, 0, 0);
    spd_lbl_row->addWidget(styled_label(QStringLiteral("⚡ İşlem Hızı"),
                                        "color:#b0a890;font-size:9px;font-family:'Segoe UI';font-weight:bold;"));
    spd_lbl_row->addStretch();
    lbl_spd_ms = styled_label(QStringLiteral("(+0ms)"), "color:#707060;font-size:8px;font-family:'Segoe UI';");
    spd_lbl_row->addWidget(lbl_spd_ms);
    spd_lbl_row->addSpacing(6);
    lbl_spd_val = styled_label(QStringLiteral("Hız: MAX"),
                               "color:#f0c060;font-size:9px;font-family:'Segoe UI';font-weight:bold;");
    spd_lbl_row->addWidget(lbl_spd_val);
    root->addLayout(spd_lbl_row);
    root->addSpacing(2);

    spd_slider = new QSlider(Qt::Horizontal);
    spd_slider->setMinimum(0);
    spd_slider->setMaximum(100);
    spd_slider->setValue(100);
    spd_slider->setFixedHeight(16);
    spd_slider->setStyleSheet(QString::fromUtf8(SPEED_SLIDER_STYLE));
    // Connected only now, so the labels keep their initial texts while built.
    connect(spd_slider, &QSlider::valueChanged, this, &ItemAyarPanel::_on_speed_changed);
    root->addWidget(spd_slider);
    root->addSpacing(4);

    root->addWidget(styled_line("background:#2a2a3a;max-height:1px;"));
    root->addSpacing(4);

    auto* inv_row = new QHBoxLayout;
    inv_row->setContentsMargins(0, 0, 0, 0);
    inv_row->setSpacing(5);
    chk_inv_ac = new overlays::GoldCheckBox(QStringLiteral("Önce Inventory Aç"));
    inv_row->addWidget(chk_inv_ac);
    edit_inv_ms = new QLineEdit(QStringLiteral("200"));
    edit_inv_ms->setFixedWidth(36);
    edit_inv_ms->setFixedHeight(18);
    edit_inv_ms->setStyleSheet(QStringLiteral(
        "QLineEdit{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
        "padding:1px 3px;border-radius:0;font-family:'Segoe UI';font-size:9px;font-weight:bold;}"
        "QLineEdit:focus{border-bottom:1px solid #f0c060;}"));
    inv_row->addWidget(edit_inv_ms);
    inv_row->addWidget(styled_label(QStringLiteral("ms"), "color:#b0a890;font-size:8px;font-family:'Segoe UI';"));
    inv_row->addStretch();
    root->addLayout(inv_row);
}

void ItemAyarPanel::_on_speed_changed(int val) {
    const int extra_ms = _val_to_extra_ms(val);
    const char* colour = val == 100 ? "#f0c060" : val >= 70 ? "#d4b040" : val >= 40 ? "#cc8830" : "#cc4444";
    lbl_spd_val->setText(val == 100 ? QStringLiteral("Hız: MAX") : QStringLiteral("Hız: %") + QString::number(val));
    lbl_spd_val->setStyleSheet(
        QStringLiteral("color:%1;font-size:9px;font-family:'Segoe UI';font-weight:bold;").arg(QLatin1String(colour)));
    lbl_spd_ms->setText(QStringLiteral("(+%1ms/adım)").arg(extra_ms));
}

int ItemAyarPanel::_val_to_extra_ms(int v) {
    // Outside 0..100 the base would turn negative and the power undefined.
    const double rest = 1.0 - std::clamp(v, 0, 100) / 100.0;
    return static_cast<int>(std::pow(rest, 1.5) * 300);
}

std::vector<ActiveItem> ItemAyarPanel::get_active_items() const {
    std::vector<ActiveItem> items;
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const ItemSlot& slot = item_data[i];
        if (!item_chks[i]->isChecked() || !slot.pos1) continue;
        items.push_back({*slot.pos1, slot.pos2});
    }
    return items;
}

bool ItemAyarPanel::inv_ac_enabled() const { return chk_inv_ac->isChecked(); }

int ItemAyarPanel::inv_ms() const {
    const auto ms = cfg::read_int(edit_inv_ms->text(), cfg::SignRule::PlusMinus, cfg::OutOfRange::Saturate);
    return std::clamp(ms.value_or(INV_MS_DEFAULT), 0, INV_MS_MAX);
}

double ItemAyarPanel::speed_factor() const { return _val_to_extra_ms(spd_slider->value()) / 1000.0; }

std::optional<QPoint>& ItemAyarPanel::position(int item, int slot) {
    return slot == 1 ? item_data[item].pos1 : item_data[item].pos2;
}

QPushButton* ItemAyarPanel::position_button(int item, int slot) const {
    return slot == 1 ? item_pos1_btns[item] : item_pos2_btns[item];
}

void ItemAyarPanel::set_status(const QString& text, const char* style) {
    lbl_status->setText(text);
    lbl_status->setStyleSheet(QString::fromUtf8(style));
}

void ItemAyarPanel::_on_konum_btn() {
    const QObject* btn = sender();
    if (!btn) return;
    const int i = btn->property("item_idx").toInt();
    const int s = btn->property("slot").toInt();
    _capturing = std::make_pair(i, s);
    set_status(QStringLiteral("Item %1 Konum %2 — ekranda konuma tıklayın... (ESC=iptal/sil)").arg(i + 1).arg(s),
               PICK_PROMPT_STYLE);
    // The picker may outlive a panel that is torn down first (tests, quit).
    QPointer<ItemAyarPanel> self(this);
    _click_overlay = new overlays::ClickOverlay(
        [self](int x, int y) {
            if (self) self->_on_screen_click(x, y);
        },
        [self] {
            if (self) self->_on_capture_cancel();
        });
}

void ItemAyarPanel::_on_screen_click(int x, int y) {
    if (!_capturing) return;
    const auto [i, s] = *_capturing;
    _capturing.reset();
    position(i, s) = QPoint(x, y);
    position_button(i, s)->setText(QStringLiteral("%1,%2").arg(x).arg(y));
    set_status(QStringLiteral("Item %1 Konum %2 alındı: (%3,%4)").arg(i + 1).arg(s).arg(x).arg(y), PICK_TAKEN_STYLE);
}

void ItemAyarPanel::_on_capture_cancel() {
    if (!_capturing) return;
    const auto [i, s] = *_capturing;
    _capturing.reset();
    position(i, s).reset();
    position_button(i, s)->setText(QStringLiteral("Konum"));
    set_status(QStringLiteral("Item %1 Konum %2 silindi.").arg(i + 1).arg(s), PICK_DELETED_STYLE);
}

void ItemAyarPanel::save_to_config(cfg::Document& cfg) const {
    cfg::Section& sec =
        cfg.add_section(SECTION, {
                                     {QStringLiteral("inv_ac"), cfg::check_value(chk_inv_ac->isChecked())},
                                     {QStringLiteral("inv_ms"), edit_inv_ms->text()},
                                     {QStringLiteral("spd_slider"), cfg::int_value(spd_slider->value())},
                                 });
    for (int i = 0; i < ITEM_COUNT; ++i) {
        sec.set(check_key(i), cfg::check_value(item_chks[i]->isChecked()));
        for (int s : {1, 2}) {
            const std::optional<QPoint>& p = s == 1 ? item_data[i].pos1 : item_data[i].pos2;
            if (!p) continue;
            // Unlike the general point pair, an unset position writes no keys.
            sec.set(point_name(i, s) + QStringLiteral("_x"), cfg::int_value(p->x()));
            sec.set(point_name(i, s) + QStringLiteral("_y"), cfg::int_value(p->y()));
        }
    }
}

void ItemAyarPanel::load_from_config(const cfg::Document& cfg) {
    const cfg::Section* sec = cfg.section(SECTION);
    if (!sec) return;
    chk_inv_ac->setChecked(cfg::is_checked(sec->get(QStringLiteral("inv_ac"), QStringLiteral("False"))));
    edit_inv_ms->setText(sec->get(QStringLiteral("inv_ms"), QStringLiteral("200")));
    const auto speed =
        cfg::read_int(sec->get(QStringLiteral("spd_slider"), QStringLiteral("100")), cfg::SignRule::PlusMinus);
    spd_slider->setValue(speed.value_or(100));
    for (int i = 0; i < ITEM_COUNT; ++i) {
        item_chks[i]->setChecked(cfg::is_checked(sec->get(check_key(i), QStringLiteral("False"))));
        for (int s : {1, 2}) {
            // Merge: a position the section lacks, or holds as no whole
            // number, stays as it was.
            const QString name = point_name(i, s);
            const std::optional<QPoint> p = cfg::read_point(*sec, name);
            if (!p) continue;
            position(i, s) = p;
            // The caption shows the texts as stored ("007,12").
            position_button(i, s)->setText(sec->get(name + QStringLiteral("_x")) + QLatin1Char(',') +
                                           sec->get(name + QStringLiteral("_y")));
        }
    }
}

}  // namespace a
