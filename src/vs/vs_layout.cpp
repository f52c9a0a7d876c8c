// The versus panel's widget tree: header, the VS key row, the column header,
// the ten slot rows, the delay fields, the speed slider and the status line.
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "overlays/frameless_panel.hpp"
#include "vs/vs_panel.hpp"

namespace vs {

namespace {

QString gold_style(const char* rest) {
    return QStringLiteral("color:") + QLatin1String(GOLD) + QString::fromUtf8(rest);
}

QLabel* label(const QString& text, const QString& style) {
    auto* l = new QLabel(text);
    l->setStyleSheet(style);
    return l;
}

// A column header: its text in grey; a width that is given and not 0 fixes it.
QLabel* _col_hdr(const QString& txt, int w = 0) {
    QLabel* l = label(txt, QStringLiteral("color:#505868; font-size:9px; font-family:'Segoe UI';"));
    if (w) l->setFixedWidth(w);
    return l;
}

// A field and its "sn" label side by side.
QHBoxLayout* _edit_sn(QLineEdit* edit, QLabel* sn_lbl) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(edit);
    row->addWidget(sn_lbl);
    return row;
}

QHBoxLayout* hbox(int left, int top, int right, int bottom, int spacing = -1) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, top, right, bottom);
    if (spacing >= 0) row->setSpacing(spacing);
    return row;
}

const QString COMBO_STY = QStringLiteral(
    "QComboBox{background:rgba(255,255,255,0.05);color:#f0e8d0;border:none;border-bottom:1px solid #606070;"
    "border-radius:0;padding:0 4px;font-family:'Segoe UI';font-size:10px;font-weight:bold;min-width:148px;"
    "max-width:148px;}QComboBox:focus{border-bottom:1px solid #f0c060;}QComboBox:disabled{color:#4a4840;"
    "border-bottom:1px solid #3a3830;}QComboBox::drop-down{border:none;width:14px;}QComboBox::down-arrow{image:none;"
    "border-left:3px solid transparent;border-right:3px solid transparent;border-top:4px solid #909090;"
    "margin-right:2px;}QComboBox QAbstractItemView{background:#222228;color:#f0e8d0;border:1px solid #505060;"
    "selection-background-color:#3a3a4a;font-size:10px;}");
const QString LBL_STYLE = QStringLiteral("color:#a09080; font-size:9px; font-family:'Segoe UI'; font-weight:bold;");
const QString EDIT_STY = QStringLiteral(
    "QLineEdit{background:rgba(255,255,255,0.06); color:#f0e0a0;border:none; border-bottom:1px solid #606070;"
    "border-radius:0; padding:1px 3px;font-family:'Segoe UI'; font-size:10px; font-weight:bold;}"
    "QLineEdit:focus{border-bottom:1px solid #f0c060;}");
const QString SN_STY = QStringLiteral("color:#808070; font-size:9px; font-family:'Segoe UI';");

QString qt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

QFrame* VsPanel::_make_sep(const QString& color) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background:") + color + QStringLiteral("; max-height:1px;"));
    return line;
}

void VsPanel::_build_ui() {
    QFrame* frame = panel_frame;
    auto* root = new QVBoxLayout(frame);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(4);

    auto* hdr = new QHBoxLayout;
    hdr->addWidget(label(QStringLiteral("⚔"), gold_style("; font-size:14px;")));
    hdr->addSpacing(5);
    hdr->addWidget(label(QStringLiteral("VS BAŞLANGIÇ AYAR"),
                         gold_style("; font-size:11px; letter-spacing:2px;font-weight:bold; font-family:'Segoe UI';")));
    hdr->addStretch();
    auto* close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(QString::fromUtf8(overlays::PANEL_CLOSE_STYLE));
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    hdr->addWidget(close_btn);
    root->addLayout(hdr);
    root->addWidget(_make_sep(QLatin1String(GOLD)));

    QHBoxLayout* vs_row = hbox(0, 2, 0, 2, 6);
    chk_vs = new QCheckBox(QStringLiteral("VS Başlangıç ( F8 Bar Dizilimi)"));
    chk_vs->setChecked(true);
    chk_vs->setStyleSheet(
        gold_style(";font-family:'Segoe UI';font-size:11px;font-weight:bold;spacing:5px;}").prepend("QCheckBox{") +
        QStringLiteral("QCheckBox::indicator{width:14px;height:14px;border:1px solid #606070;border-radius:2px;"
                       "background:rgba(255,255,255,0.03);}QCheckBox::indicator:checked{background:") +
        QLatin1String(GOLD) + QStringLiteral(";border:1px solid #d4a040;border-radius:2px;}"));
    vs_row->addWidget(chk_vs);
    vs_row->addStretch();
    lbl_vs_key = label(QStringLiteral("—"), gold_style("; font-size:10px; font-weight:bold; font-family:'Segoe UI';"));
    vs_row->addWidget(lbl_vs_key);
    vs_row->addSpacing(4);
    btn_vs_key = new QPushButton(QStringLiteral("Tuş Seç"));
    btn_vs_key->setFixedSize(66, 22);
    btn_vs_key->setStyleSheet(QString::fromUtf8(TUS_BTN_STY_NORMAL));
    vs_row->addWidget(btn_vs_key);
    root->addLayout(vs_row);
    root->addWidget(_make_sep(QStringLiteral("#3a3a4a")));

    QHBoxLayout* ch_row = hbox(2, 0, 2, 0);
    ch_row->addWidget(_col_hdr(QStringLiteral("#"), 12));
    ch_row->addSpacing(4);
    ch_row->addWidget(_col_hdr(QString(), 16));
    ch_row->addSpacing(4);
    ch_row->addWidget(_col_hdr(QStringLiteral("Aksiyon")));
    ch_row->addStretch();
    ch_row->addWidget(_col_hdr(QStringLiteral("Bekleme"), 50));
    root->addLayout(ch_row);

    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        QHBoxLayout* row = hbox(2, 0, 2, 0, 5);
        QLabel* num = label(qt(SLOT_KEYS[i]), QString::fromUtf8(SLOT_NUM_STY));
        num->setFixedWidth(12);
        auto* chk = new QCheckBox;
        chk->setChecked(true);
        chk->setFixedSize(16, 16);
        _slot_chks.push_back(chk);
        auto* combo = new QComboBox;
        for (std::string_view action : SLOT_ACTIONS) combo->addItem(qt(action));
        combo->setCurrentIndex(0);
        combo->setFixedHeight(22);
        combo->setStyleSheet(COMBO_STY);
        _slot_combos.push_back(combo);
        QLabel* delay_lbl = label(QStringLiteral("—"), delay_label_style("#404038"));
        delay_lbl->setFixedWidth(46);
        delay_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _slot_delay_lbl.push_back(delay_lbl);
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, delay_lbl](int idx) { _on_combo_change(idx, delay_lbl); });
        QLabel* locked_lbl = label(QStringLiteral("—"), QString::fromUtf8(LOCKED_LBL_STY));
        locked_lbl->setFixedHeight(22);
        locked_lbl->hide();
        _slot_locked_lbl.push_back(locked_lbl);
        row->addWidget(num);
        row->addWidget(chk);
        row->addWidget(combo);
        row->addWidget(locked_lbl);
        row->addStretch();
        row->addWidget(delay_lbl);
        root->addLayout(row);
    }
    root->addStretch();
    root->addWidget(_make_sep(QStringLiteral("#2a2a3a")));

    QHBoxLayout* delay_lbl_row = hbox(2, 2, 2, 0, 4);
    for (std::string_view caption : {YUZDE_10, YUZDE_5, BICAK_FIRLAT}) {
        QLabel* l = label(qt(caption), LBL_STYLE);
        l->setAlignment(Qt::AlignCenter);
        delay_lbl_row->addWidget(l);
    }
    root->addLayout(delay_lbl_row);
    QHBoxLayout* delay_edit_row = hbox(2, 0, 2, 4, 4);
    const auto field = [&delay_edit_row](const char* text) {
        auto* edit = new QLineEdit(QString::fromUtf8(text));
        edit->setFixedHeight(22);
        edit->setStyleSheet(EDIT_STY);
        QLabel* sn = label(QStringLiteral("sn"), SN_STY);
        sn->setFixedWidth(14);
        delay_edit_row->addLayout(_edit_sn(edit, sn));
        return edit;
    };
    edit_delay_y10 = field("0.84");
    edit_delay_y5 = field("1.24");
    edit_delay_bicak = field("0.78");
    root->addLayout(delay_edit_row);
    connect(edit_delay_y10, &QLineEdit::textChanged, this, [this](const QString& t) { _on_delay_edited(YUZDE_10, t); });
    connect(edit_delay_y5, &QLineEdit::textChanged, this, [this](const QString& t) { _on_delay_edited(YUZDE_5, t); });
    connect(edit_delay_bicak, &QLineEdit::textChanged, this,
            [this](const QString& t) { _on_delay_edited(BICAK_FIRLAT, t); });
    root->addWidget(_make_sep(QStringLiteral("#2a2a3a")));

    auto* speed_header = new QHBoxLayout;
    speed_header->addWidget(
        label(QStringLiteral("⚡ HIZ AYARI"),
              QStringLiteral("color:#f0c060; font-size:10px; font-weight:bold; font-family:'Segoe UI';")));
    speed_header->addStretch();
    lbl_speed_value =
        label(QStringLiteral("%100 (Normal)"), QStringLiteral("color:#909090; font-size:9px; font-family:'Segoe UI';"));
    speed_header->addWidget(lbl_speed_value);
    root->addLayout(speed_header);
    auto* slider_row = new QHBoxLayout;
    const QString end_style = QStringLiteral("color:#606060; font-size:9px; font-family:'Segoe UI';");
    slider_row->addWidget(label(QStringLiteral("Yavaş"), end_style));
    slider_row->addSpacing(5);
    slider_speed = new QSlider(Qt::Horizontal);
    slider_speed->setMinimum(SPEED_MIN);
    slider_speed->setMaximum(SPEED_MAX);
    slider_speed->setValue(SPEED_NORMAL);
    slider_speed->setFixedHeight(20);
    connect(slider_speed, &QSlider::valueChanged, this, &VsPanel::_on_speed_changed);
    slider_row->addWidget(slider_speed);
    slider_row->addSpacing(5);
    slider_row->addWidget(label(QStringLiteral("Hızlı"), end_style));
    root->addLayout(slider_row);
    root->addWidget(_make_sep(QStringLiteral("#2a2a3a")));

    lbl_status = label(QStringLiteral("Hazır — tuş seçin ve slotları yapılandırın."),
                       QStringLiteral("color:#707060; font-size:9px; font-family:'Segoe UI';"));
    root->addWidget(lbl_status);
}

}  // namespace vs
