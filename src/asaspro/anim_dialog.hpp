#pragma once
// The animation-time dialog: one field per PRO skill, seconds with two
// decimals. Saving parses the five fields (a comma counts as a point); the
// first field that is not a finite number rejects the dialog.

#include <optional>

#include <QDialog>
#include <QString>

class QLineEdit;

namespace asaspro {

// A decimal number as the dialog takes it: blanks around it, an optional
// sign, digits with at most one decimal point (a comma counts as one), an
// optional exponent. None for anything else, infinity and NaN included.
std::optional<double> parse_seconds(const QString& text);

class AnimasyonSuresiDialog : public QDialog {
    Q_OBJECT
public:
    AnimasyonSuresiDialog(QWidget* parent, double bicakat, double m20, double yuzdeon, double mshield, double cure);

    double val_bicakat, val_m20, val_yuzdeon, val_mshield, val_cure;
    QLineEdit *edit_bicakat = nullptr, *edit_m20 = nullptr, *edit_yuzdeon = nullptr, *edit_mshield = nullptr,
              *edit_cure = nullptr;

    static QString _dialog_style();
    void _on_kaydet();

private:
    void _build_ui();
};

}  // namespace asaspro
