#include "asaspro/anim_dialog.hpp"

#include <cmath>
#include <functional>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "asaspro/pro_panel.hpp"

namespace asaspro {

std::optional<double> parse_seconds(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString s = text.trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!form.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);  // QString::toDouble is locale-free
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

AnimasyonSuresiDialog::AnimasyonSuresiDialog(QWidget* parent, double bicakat, double m20, double yuzdeon,
                                             double mshield, double cure)
    : QDialog(parent), val_bicakat(bicakat), val_m20(m20), val_yuzdeon(yuzdeon), val_mshield(mshield), val_cure(cure) {
    setWindowTitle(QStringLiteral("Animasyon Süreleri Ayar"));
    setFixedSize(340, 320);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    _build_ui();
    setStyleSheet(_dialog_style());
}

QString AnimasyonSuresiDialog::_dialog_style() {
    return QStringLiteral(
        "QDialog{background-color:#1e2028;border:2px solid #5a3a8a;border-radius:10px;}"
        "QLabel{color:#c8c0b0;font-family:'Segoe UI';font-size:10px;}"
        "QLineEdit{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;color:#f0e8d0;"
        "padding:3px 5px;border-radius:0;font-family:'Segoe UI';font-size:11px;font-weight:bold;}"
        "QLineEdit:focus{border-bottom:1px solid #f0c060;background:rgba(201,165,93,0.06);}"
        "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);color:#1a1200;"
        "border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:10px;padding:5px 12px;border:none;}"
        "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}");
}

void AnimasyonSuresiDialog::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 10, 14, 12);
    root->setSpacing(6);

    root->addLayout(overlays::panel_header(this, QString(), QStringLiteral("⚙  ANİMASYON SÜRELERİ"),
                                           {.title_style = PURPLE_TITLE_STYLE, .on_close = [this] { reject(); }}));
    root->addWidget(overlays::styled_line(PURPLE_LINE_STYLE));
    root->addSpacing(4);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    struct Row {
        const char* label;
        double value;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"Bıçak AT", val_bicakat, &edit_bicakat}, {"M20", val_m20, &edit_m20},    {"%10", val_yuzdeon, &edit_yuzdeon},
        {"M.Shield", val_mshield, &edit_mshield}, {"Cure", val_cure, &edit_cure},
    };
    int r = 0;
    for (const Row& row : rows) {
        auto* label = overlays::styled_label(QString::fromUtf8(row.label) + QStringLiteral(":"),
                                             "color:#b8b0a0;font-family:'Segoe UI';font-size:10px;");
        label->setFixedWidth(70);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit(QString::number(row.value, 'f', 2));
        edit->setFixedWidth(60);
        edit->setAlignment(Qt::AlignCenter);
        *row.edit = edit;
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(
            overlays::styled_label(QStringLiteral("sn"), "color:#808080;font-family:'Segoe UI';font-size:9px;"), r, 2);
        ++r;
    }
    root->addLayout(grid);
    root->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    const auto add_button = [&](const QString& text, const char* style, std::function<void()> slot) {
        auto* b = new QPushButton(text);
        b->setStyleSheet(QString::fromUtf8(style));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    add_button(QStringLiteral("💾  Kaydet"),
               "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830);"
               "color:#1a1200;border-radius:4px;font-weight:bold;font-family:'Segoe UI';font-size:10px;"
               "padding:5px 14px;border:none;}"
               "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #e8c070,stop:1 #b08840);}",
               [this] { _on_kaydet(); });
    add_button(QStringLiteral("İptal"),
               "QPushButton{background:rgba(80,40,40,0.6);color:#cc8888;border:1px solid #604040;"
               "border-radius:4px;font-family:'Segoe UI';font-size:10px;padding:5px 14px;}"
               "QPushButton:hover{background:rgba(100,50,50,0.8);}",
               [this] { reject(); });
    root->addLayout(buttons);
}

void AnimasyonSuresiDialog::_on_kaydet() {
    const std::pair<QLineEdit*, double*> fields[] = {
        {edit_bicakat, &val_bicakat}, {edit_m20, &val_m20},   {edit_yuzdeon, &val_yuzdeon},
        {edit_mshield, &val_mshield}, {edit_cure, &val_cure},
    };
    for (const auto& [edit, value] : fields) {
        const std::optional<double> parsed = parse_seconds(edit->text());
        if (!parsed) {
            reject();
            return;
        }
        *value = *parsed;
    }
    accept();
}

// ---- the panel's "AYAR" button ------------------------------------------------------

void AsasProPanel::_open_animasyon_dialog() {
    AnimasyonSuresiDialog dialog(this, _anim_bicakat.get(), _anim_m20.get(), _anim_yuzdeon.get(), _anim_mshield.get(),
                                 _anim_cure.get());
    if (dialog.exec() != QDialog::Accepted) return;
    _anim_bicakat.set(dialog.val_bicakat);
    _anim_m20.set(dialog.val_m20);
    _anim_yuzdeon.set(dialog.val_yuzdeon);
    _anim_mshield.set(dialog.val_mshield);
    _anim_cure.set(dialog.val_cure);
    const auto two = [](double v) { return QString::number(v, 'f', 2); };
    lbl_status->setText(QStringLiteral("Animasyon süreleri güncellendi: Bıçak=") + two(dialog.val_bicakat) +
                        QStringLiteral("s, M20=") + two(dialog.val_m20) + QStringLiteral("s, %10=") +
                        two(dialog.val_yuzdeon) + QStringLiteral("s, M.Shield=") + two(dialog.val_mshield) +
                        QStringLiteral("s, Cure=") + two(dialog.val_cure) + QStringLiteral("s"));
}

}  // namespace asaspro
