#pragma once
// The look every window shares: the accent colour, the gold check box, the
// fading separator line and the text-field style sheet.

#include <QCheckBox>
#include <QFrame>
#include <QString>

namespace overlays {

// Accent colour of all windows.
inline constexpr char GOLD[] = "#f0c060";

// Style sheet of a one-line text field.
inline constexpr char FIELD_STYLE[] =
    "QLineEdit{background:rgba(255,255,255,0.04);border:none;border-bottom:1px solid #606070;"
    "color:#f0e8d0;padding:3px 6px;border-radius:0;font-family:'Segoe UI';font-size:11px;"
    "font-weight:bold;}"
    "QLineEdit:focus{border-bottom:1px solid #f0c060;background:rgba(201,165,93,0.06);}";

// The gold check box's own style sheet. Being the widget's own, it wins over
// whatever the surrounding window's sheet says about check boxes.
inline constexpr char GOLD_CHECK_STYLE[] =
    "QCheckBox{color:#b8b0a0;font-family:'Segoe UI';font-size:10px;spacing:5px;}"
    "QCheckBox:checked{color:#f0c060;}"
    "QCheckBox::indicator{width:13px;height:13px;border:1px solid #606070;border-radius:2px;"
    "background:rgba(255,255,255,0.03);}"
    "QCheckBox::indicator:checked{background:#f0c060;border:1px solid #d4a040;border-radius:2px;}";

// A plain check box in the gold look: a checked box shows a filled gold
// square (no tick) and a gold label.
class GoldCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit GoldCheckBox(QWidget* parent = nullptr);
    explicit GoldCheckBox(const QString& text, QWidget* parent = nullptr);
};

// A 1 px horizontal line in `color` (any colour a style sheet accepts) that
// is transparent at both ends, reaches the full colour at `fade` of its width
// and fades out again from 1 - `fade`. The shared separator uses 30 %; the
// melee panel draws its section lines with 15 %. Returned without a parent:
// the caller's layout takes it over.
QFrame* make_sep(const QString& color = QStringLiteral("SILVER"), double fade = 0.30);

}  // namespace overlays
