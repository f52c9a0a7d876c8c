// The PRO panel's widgets: header, five skill rows, the drag-target row, the
// animation-time row and the status line.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "asaspro/pro_panel.hpp"

namespace asaspro {
namespace {

constexpr char GREY_LINE_STYLE[] = "background:#3a3a4a;max-height:1px;";
constexpr char KEY_BUTTON_STYLE[] =
    "QPushButton{background:rgba(201,165,93,0.10);color:#d0a040;border:1px solid #505060;border-radius:3px;"
    "font-size:9px;font-weight:bold;font-family:'Segoe UI';}"
    "QPushButton:hover{background:rgba(201,165,93,0.22);color:#f0c060;}";
constexpr char HINT_STYLE[] = "color:#a09878;font-size:9px;font-family:'Segoe UI';";
constexpr char ANIM_BUTTON_STYLE[] =
    "QPushButton{background:rgba(120,60,180,0.25);color:#cc88ff;border:1px solid #7a40aa;border-radius:3px;"
    "font-size:9px;font-weight:bold;font-family:'Segoe UI';}"
    "QPushButton:hover{background:rgba(140,80,200,0.40);color:#e8aaff;}";

QComboBox* make_fn_combo() {
    auto* c = new QComboBox;
    c->setFixedSize(40, 20);
    for (int i = 1; i <= 8; ++i) c->addItem(QStringLiteral("F") + QString::number(i));
    return c;
}

QComboBox* make_num_combo() {
    auto* c = new QComboBox;
    c->setFixedSize(34, 20);
    for (const char* k : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}) c->addItem(QString::fromLatin1(k));
    return c;
}

QPushButton* make_tus_btn() {
    auto* b = new QPushButton(QStringLiteral("Tuş Seç"));
    b->setFixedSize(68, 22);
    b->setStyleSheet(QString::fromUtf8(KEY_BUTTON_STYLE));
    return b;
}

// This panel's divider mark between the slot combo and the shield box.
QLabel* make_sep() {
    auto* l = new QLabel(QStringLiteral("|"));
    l->setFixedWidth(10);
    l->setStyleSheet(QStringLiteral("color:#404050;font-size:12px;"));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel* make_blank(int width) {
    auto* l = new QLabel(QString());
    l->setFixedWidth(width);
    return l;
}

}  // namespace

const QString PRO_STYLE = QString::fromUtf8(
    overlays::concat(
        "QWidget#ProFrame{background-color:rgba(32,34,40,252);border:1px solid #50505a;border-radius:10px;}"
        "QLabel{color:#c8c0b0;font-family:'Segoe UI';font-size:10px;}"
        "QCheckBox{color:#b8b0a0;font-family:'Segoe UI';font-size:10px;spacing:5px;}"
        "QCheckBox:checked{color:",
        overlays::GOLD,
        ";}"
        "QCheckBox::indicator{width:13px;height:13px;border:1px solid #606070;border-radius:2px;"
        "background:rgba(255,255,255,0.03);}"
        "QCheckBox::indicator:checked{background:rgba(0,0,0,0);border:2px solid #f0c060;border-radius:2px;}"
        "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #d4aa60, stop:1 #a07830);color:#1a1200;"
        "border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:10px;padding:5px 8px;border:none;}"
        "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e8c070, stop:1 #b08840);}"
        "QComboBox{background:rgba(255,255,255,0.06);border:1px solid #505060;color:#f0e8d0;border-radius:3px;"
        "font-family:'Segoe UI';font-size:9px;font-weight:bold;padding:1px 3px;min-height:18px;}"
        "QComboBox:focus{border:1px solid #f0c060;}"
        "QComboBox::drop-down{border:none;width:12px;}"
        "QComboBox QAbstractItemView{background:#1e2028;color:#f0e8d0;border:1px solid #505060;"
        "selection-background-color:#3a3a50;font-family:'Segoe UI';font-size:9px;}")
        .data());

void AsasProPanel::_build_ui() {
    QFrame* frame = panel_frame;
    auto* root = new QVBoxLayout(frame);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(6);

    root->addLayout(overlays::panel_header(this, QStringLiteral("⚙"), QStringLiteral("PRO ÖZELLIKLER"),
                                           {.icon_style = "color:#bb88ff;font-size:14px;",
                                            .title_style = PURPLE_TITLE_STYLE,
                                            .on_close = [this] { close(); }}));
    root->addWidget(overlays::styled_line(PURPLE_LINE_STYLE));
    root->addSpacing(2);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(5);
    using Starter = void (AsasProPanel::*)();
    constexpr Starter starters[SKILL_COUNT] = {
        &AsasProPanel::_start_bicakat_key_capture, &AsasProPanel::_start_m20_key_capture,
        &AsasProPanel::_start_yuzdeon_key_capture, &AsasProPanel::_start_mshield_key_capture,
        &AsasProPanel::_start_key_capture};
    for (std::size_t row = 0; row < SKILL_COUNT; ++row) {
        const Skill skill = static_cast<Skill>(row);
        SkillMembers m = members(skill);
        auto* chk = new GoldCheckBox(QString::fromUtf8(texts(skill).label));
        chk->setFixedWidth(70);
        *m.chk = chk;
        *m.fn = make_fn_combo();
        *m.num = make_num_combo();
        if (m.kalkan) {
            *m.kalkan = new GoldCheckBox(QStringLiteral("+Kalkan"));
            (*m.kalkan)->setFixedWidth(65);
        }
        *m.key_button = make_tus_btn();
        connect(*m.key_button, &QPushButton::clicked, this, starters[row]);
        const int r = static_cast<int>(row);
        grid->addWidget(chk, r, 0);
        grid->addWidget(*m.fn, r, 1);
        grid->addWidget(*m.num, r, 2);
        if (m.kalkan) {
            grid->addWidget(make_sep(), r, 3);
            grid->addWidget(*m.kalkan, r, 4);
        } else {
            grid->addWidget(make_blank(10), r, 3);
            grid->addWidget(make_blank(65), r, 4);
        }
        grid->addWidget(*m.key_button, r, 5);
    }
    root->addLayout(grid);
    root->addWidget(overlays::styled_line(GREY_LINE_STYLE));
    root->addSpacing(2);

    // A hint, a stretch and its 56 x 22 button.
    const auto hint_row = [&](const QString& hint, const QString& caption, const char* style,
                              void (AsasProPanel::*slot)(), QLabel*& label, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        label = overlays::styled_label(hint, HINT_STYLE);
        label->setWordWrap(false);
        row->addWidget(label);
        row->addStretch();
        button = new QPushButton(caption);
        button->setFixedSize(56, 22);
        button->setStyleSheet(QString::fromUtf8(style));
        connect(button, &QPushButton::clicked, this, slot);
        row->addWidget(button);
        root->addLayout(row);
    };
    hint_row(QStringLiteral("Assas Kalkan İçin Sağ Dagger Konumunu Seçmelisiniz."), QStringLiteral("Konum"),
             KEY_BUTTON_STYLE, &AsasProPanel::_start_konum_capture, lbl_konum_info, btn_konum);
    hint_row(QStringLiteral("Skill Kullanılırken Failed Veriyorsa Animasyon Süreleri İçin ==>"), QStringLiteral("AYAR"),
             ANIM_BUTTON_STYLE, &AsasProPanel::_open_animasyon_dialog, lbl_anim_info, btn_anim_ayar);

    root->addStretch();
    lbl_status = overlays::styled_label(QStringLiteral("Durum: Bekleniyor"), REST_STATUS_STYLE);
    root->addWidget(lbl_status);
}

}  // namespace asaspro
