// The upper half of the attack panel: header, detection and calibration rows
// with their status lines, the speed row with the Light Feet key, and the
// grid of attack-loop switches with their three hotkey buttons.

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "atak_panel/atak_panel.hpp"
#include "overlays/frameless_panel.hpp"

namespace atak_panel {

namespace {

const QString FIELD_SHEET = QStringLiteral(
    "QLineEdit{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
    "padding:2px 3px;border-radius:0;font-family:'Segoe UI';font-size:11px;font-weight:bold;}"
    "QLineEdit:focus{border-bottom:1px solid #f0c060;}");

const QString COMBO_SHEET = QStringLiteral(
    "QComboBox{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
    "padding:1px 2px;border-radius:0;font-family:'Segoe UI';font-size:9px;font-weight:bold;}"
    "QComboBox:focus{border-bottom:1px solid #f0c060;}"
    "QComboBox::drop-down{border:none;width:14px;}"
    "QComboBox QAbstractItemView{background:#28282e;color:#f0e8d0;selection-background-color:#4a3a18;"
    "border:1px solid #606070;}");

const QString TOGGLE_KEY_SHEET = QStringLiteral(
    "QPushButton{background:rgba(201,165,93,0.10);color:#f0c060;border:1px solid #505060;border-radius:3px;"
    "font-size:10px;font-weight:bold;}QPushButton:hover{background:rgba(201,165,93,0.25);}");

// The F3-burst and support-minor key buttons: darker text, gold on hover.
const QString KEY_SHEET_K = QStringLiteral(
    "QPushButton{background:rgba(201,165,93,0.10);color:#d0a040;border:1px solid #505060;border-radius:3px;"
    "font-size:10px;font-weight:bold;}QPushButton:hover{background:rgba(201,165,93,0.22);color:#f0c060;}");

constexpr char STATUS_SHEET[] = "color:#a09060;font-size:9px;";
constexpr char SPEED_LABEL_SHEET[] = "color:#b0a890;font-size:10px;";
constexpr auto ICON_SHEET = overlays::concat("color:", GOLD, ";font-size:15px;");
constexpr auto TITLE_SHEET = overlays::concat("color:", GOLD, ";font-size:11px;letter-spacing:2px;font-weight:bold;");

using overlays::styled_label;
using overlays::styled_line;

QPushButton* key_button(const QString& text, const QString& sheet) {
    auto* button = new QPushButton(text);
    button->setFixedSize(52, 20);
    button->setStyleSheet(sheet);
    return button;
}

}  // namespace

void AtakPanel::build_controls(QVBoxLayout* root) {
    auto* hdr = new QHBoxLayout;
    auto* ico = styled_label(QStringLiteral("⚔"), ICON_SHEET.data());
    auto* ttl = styled_label(QStringLiteral("ASAS AYARLAR"), TITLE_SHEET.data());
    auto* close_btn = new QPushButton(QStringLiteral("✕"));
    close_btn->setFixedSize(20, 20);
    close_btn->setStyleSheet(QLatin1String(overlays::PANEL_CLOSE_STYLE));
    // Only hides: is_open and the main window's button stay as they are.
    connect(close_btn, &QPushButton::clicked, this, &QWidget::hide);
    hdr->addWidget(ico);
    hdr->addWidget(ttl);
    hdr->addStretch();
    hdr->addWidget(close_btn);
    root->addLayout(hdr);

    root->addWidget(styled_line(overlays::GOLD_LINE_STYLE));

    auto* detect_row = new QHBoxLayout;
    detect_row->setSpacing(4);
    btn_detect_usko = new QPushButton(QStringLiteral("🔍 Skilleri Algıla"));
    btn_detect_usko->setObjectName(QStringLiteral("DetectBtn"));
    btn_detect_pvp = new QPushButton(QStringLiteral("⚔ Vs Başlangıç Ayar"));
    btn_detect_pvp->setObjectName(QStringLiteral("DetectBtn"));
    btn_detect_pvp->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(80,20,100,0.45);color:#cc88ff;border:1px solid #602080;border-radius:4px;"
        "font-weight:bold;font-family:'Segoe UI';font-size:10px;padding:5px 8px;}"
        "QPushButton:hover{background:rgba(100,30,140,0.65);}"));
    detect_row->addWidget(btn_detect_usko);
    detect_row->addWidget(btn_detect_pvp);
    root->addLayout(detect_row);
    lbl_detect = styled_label(QStringLiteral("Algilama: Yapilmadi"), STATUS_SHEET);
    root->addWidget(lbl_detect);

    auto* calib_row = new QHBoxLayout;
    calib_row->setSpacing(4);
    btn_calib = new QPushButton(QStringLiteral("⚙ İşaretli Skilleri Kalibre Et"));
    btn_calib->setObjectName(QStringLiteral("CalibBtn"));
    btn_pro = new QPushButton(QStringLiteral("⚙ Pro Ozellikler"));
    btn_pro->setFixedWidth(158);
    btn_pro->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(60,40,100,0.55);color:#bb88ff;border:1px solid #5a3a8a;border-radius:4px;"
        "font-weight:bold;font-family:'Segoe UI';font-size:9px;padding:5px 6px;}"
        "QPushButton:hover{background:rgba(80,50,130,0.75);}"));
    calib_row->addWidget(btn_calib);
    calib_row->addWidget(btn_pro);
    root->addLayout(calib_row);
    lbl_calib = styled_label(QStringLiteral("Kalibrasyon: Yapilmadi"), STATUS_SHEET);
    root->addWidget(lbl_calib);

    auto* speed_row = new QHBoxLayout;
    edit_atk_speed = new QLineEdit(QStringLiteral("765"));
    edit_atk_speed->setFixedWidth(34);
    edit_atk_speed->setStyleSheet(FIELD_SHEET);
    edit_r_speed = new QLineEdit(QStringLiteral("1"));
    edit_r_speed->setFixedWidth(24);
    edit_r_speed->setStyleSheet(FIELD_SHEET);
    lf_chk_panel = new GoldCheckBox(QStringLiteral("Light Feet"));
    lf_key_panel = new QComboBox;
    for (int i = 1; i <= 10; ++i) lf_key_panel->addItem(i < 10 ? QString::number(i) : QStringLiteral("0"));
    lf_key_panel->setCurrentIndex(0);
    lf_key_panel->setFixedSize(24, 20);
    lf_key_panel->setStyleSheet(COMBO_SHEET);
    speed_row->addWidget(styled_label(QStringLiteral("Atak Hizi:"), SPEED_LABEL_SHEET));
    speed_row->addSpacing(2);
    speed_row->addWidget(edit_atk_speed);
    speed_row->addWidget(styled_label(QStringLiteral("ms"), SPEED_LABEL_SHEET));
    speed_row->addSpacing(4);
    speed_row->addWidget(styled_label(QStringLiteral("R Hizi:"), SPEED_LABEL_SHEET));
    speed_row->addSpacing(2);
    speed_row->addWidget(edit_r_speed);
    speed_row->addWidget(styled_label(QStringLiteral("ms"), SPEED_LABEL_SHEET));
    speed_row->addSpacing(8);
    speed_row->addWidget(lf_chk_panel);
    speed_row->addSpacing(3);
    speed_row->addWidget(styled_label(QStringLiteral("Tus"), "color:#b0a890;font-size:9px;"));
    speed_row->addSpacing(2);
    speed_row->addWidget(lf_key_panel);
    root->addLayout(speed_row);

    root->addWidget(styled_line(DARK_LINE_STYLE));

    ctrl_grid = new QGridLayout;
    ctrl_grid->setSpacing(4);
    ctrl_grid->setContentsMargins(0, 0, 0, 0);
    chk_active = new GoldCheckBox(QStringLiteral("Atak Döngüsü"));
    btn_toggle_key = key_button(QStringLiteral("F"), TOGGLE_KEY_SHEET);
    connect(btn_toggle_key, &QPushButton::clicked, this, [this] { _start_toggle_key_capture(); });
    chk_basili_tut = new GoldCheckBox(QStringLiteral("Basılı Tut(Önerilir)"));
    chk_basili_tut->setChecked(true);
    chk_oto_z = new GoldCheckBox(QStringLiteral("Oto Z"));
    chk_f3_patla = new GoldCheckBox(QStringLiteral("F3'dekileri PATLA"));
    btn_f3_patla_key = key_button(QStringLiteral("Tuş Seç"), KEY_SHEET_K);
    connect(btn_f3_patla_key, &QPushButton::clicked, this, [this] { _start_f3_patla_key_capture(); });
    chk_destek_minor = new GoldCheckBox(QStringLiteral("Destek Minör   ⟹"));
    btn_destek_key_panel = key_button(QStringLiteral("Tuş Seç"), KEY_SHEET_K);
    connect(btn_destek_key_panel, &QPushButton::clicked, this, [this] { _start_destek_key_capture_panel(); });
    ctrl_grid->addWidget(chk_active, 0, 0);
    ctrl_grid->addWidget(btn_toggle_key, 0, 1);
    ctrl_grid->addWidget(chk_basili_tut, 0, 3);
    ctrl_grid->addWidget(chk_oto_z, 0, 4);
    ctrl_grid->addWidget(chk_f3_patla, 1, 0);
    ctrl_grid->addWidget(btn_f3_patla_key, 1, 1);
    ctrl_grid->addWidget(chk_destek_minor, 1, 3);
    ctrl_grid->addWidget(btn_destek_key_panel, 1, 4);
    chk_tokat_combo = new GoldCheckBox(QStringLiteral("Tokat COMBO"));
    ctrl_grid->addWidget(chk_tokat_combo, 2, 0, 1, 2);
    ctrl_grid->setColumnStretch(0, 0);
    ctrl_grid->setColumnStretch(1, 0);
    ctrl_grid->setColumnMinimumWidth(2, 10);
    ctrl_grid->setColumnStretch(2, 0);
    ctrl_grid->setColumnStretch(3, 1);
    ctrl_grid->setColumnStretch(4, 0);
    root->addLayout(ctrl_grid);
}

}  // namespace atak_panel
