#pragma once
// The forms in which settings values are written to the document and read
// back. Every value in the document is a text; these turn member values into
// those texts and back.

#include <optional>

#include <QPoint>
#include <QString>
#include <QStringList>

class QComboBox;

namespace cfg {

class Section;

// Check value: "True" or "False"; read back ticked exactly for "True".
QString check_value(bool ticked);
bool is_checked(const QString& value);

// Integer readings. Blanks at both ends are ignored; what remains must be
// ASCII digits with the allowed sign in front. A number outside int gives
// none, like any other text the reading does not accept, unless the caller
// asks for the nearest int instead.
enum class SignRule {
    Minus,      // an optional single "-" (the settings file's integer reading)
    PlusMinus,  // an optional "+" or "-" (the ordinary text-to-integer conversion)
    None,       // digits only
};
enum class OutOfRange { None, Saturate };
std::optional<int> read_int(const QString& text, SignRule sign, OutOfRange out_of_range = OutOfRange::None);

// The settings file's integer reading: an optional single "-" and digits.
std::optional<int> to_int(const QString& s);

// Integer value: decimal, "-" before a negative number.
QString int_value(long long v);

// Key code value: the virtual-key code in decimal, empty for none or 0.
QString key_code_value(std::optional<int> vk);

// Decimal number value: the shortest text that reads back as the same double,
// always with a decimal point or an exponent ("2.0", "0.0001", "1e-05",
// "1.5e+16", "inf", "-inf", "nan").
QString decimal_value(double v);
// The ordinary text-to-double conversion (blanks at the ends, optional sign,
// "inf", "infinity" and "nan" in any letter case); none for any other text.
std::optional<double> to_double(const QString& text);

// Point pair: keys name + "_x" and name + "_y"; taken only when both read as
// integers.
std::optional<QPoint> read_point(const Section& section, const QString& name);
// Both keys with the coordinates, or both empty when the point is not set.
void write_point(Section& section, const QString& name, const std::optional<QPoint>& p);

// List value: items joined by "," without blanks; split at every ",".
QString list_value(const QStringList& items);
QStringList split_list(const QString& value);

// Makes the first item whose text equals `val` exactly (letter case counts)
// current; without such an item the combo box keeps its current item.
void set_combo(QComboBox* combo, const QString& val);

}  // namespace cfg
