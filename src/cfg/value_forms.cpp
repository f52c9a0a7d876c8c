#include "cfg/value_forms.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <QComboBox>

#include "cfg/settings_document.hpp"

namespace cfg {
namespace {

// The power of ten of a well-formed unsigned decimal number's leading digit,
// plus one ("123.4" gives 3, "0.05" gives -1), saturated far beyond any
// double's range; tells an overflowing text from an underflowing one.
long long decimal_magnitude(const std::string& number) {
    constexpr long long cap = 1'000'000'000;
    const auto e_pos = number.find_first_of("eE");
    const std::string mant = number.substr(0, e_pos);
    long long exp = 0;
    if (e_pos != std::string::npos) {
        std::size_t k = e_pos + 1;
        bool neg = false;
        if (k < number.size() && (number[k] == '+' || number[k] == '-')) neg = number[k++] == '-';
        for (; k < number.size(); ++k) exp = std::min(cap, exp * 10 + (number[k] - '0'));
        if (neg) exp = -exp;
    }
    const auto point = mant.find('.');
    const std::string int_part = mant.substr(0, point);
    const auto first = int_part.find_first_not_of('0');
    if (first != std::string::npos) return exp + static_cast<long long>(int_part.size() - first);
    const std::string frac = point == std::string::npos ? std::string() : mant.substr(point + 1);
    const auto nz = frac.find_first_not_of('0');
    return nz == std::string::npos ? -cap : exp - static_cast<long long>(nz);
}

}  // namespace

QString check_value(bool ticked) { return ticked ? QStringLiteral("True") : QStringLiteral("False"); }

bool is_checked(const QString& value) { return value == QLatin1String("True"); }

std::optional<int> read_int(const QString& text, SignRule sign, OutOfRange out_of_range) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (!t.isEmpty() && sign != SignRule::None) {
        if (t[0] == QLatin1Char('-')) {
            negative = true;
            i = 1;
        } else if (t[0] == QLatin1Char('+') && sign == SignRule::PlusMinus) {
            i = 1;
        }
    }
    if (i == t.size()) return std::nullopt;
    constexpr long long lo = std::numeric_limits<int>::min();
    constexpr long long hi = std::numeric_limits<int>::max();
    long long v = 0;  // magnitude, held just beyond int's range once it overflows
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        v = std::min(v * 10 + (c - u'0'), hi + 2);
    }
    const long long signed_v = negative ? -v : v;
    if (signed_v < lo || signed_v > hi) {
        if (out_of_range == OutOfRange::None) return std::nullopt;
        return static_cast<int>(negative ? lo : hi);
    }
    return static_cast<int>(signed_v);
}

std::optional<int> to_int(const QString& s) { return read_int(s, SignRule::Minus); }

QString int_value(long long v) { return QString::number(v); }

QString key_code_value(std::optional<int> vk) { return (vk && *vk != 0) ? QString::number(*vk) : QString(); }

QString decimal_value(double v) {
    if (std::isnan(v)) return QStringLiteral("nan");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+02".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto e_pos = sci.find('e');
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    std::string mantissa = sci.substr(0, e_pos);
    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits = mantissa;
    if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point

    std::string out;
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int mag = exponent < 0 ? -exponent : exponent;
        out += exponent < 0 ? "e-" : "e+";
        if (mag < 10) out += "0";
        out += std::to_string(mag);
    } else if (exponent < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return QString::fromStdString(sign + out);
}

std::optional<double> to_double(const QString& text) {
    const std::string t = text.trimmed().toStdString();
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    const QString word = QString::fromStdString(t.substr(i)).toLower();
    if (word == QLatin1String("inf") || word == QLatin1String("infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == QLatin1String("nan")) return std::numeric_limits<double>::quiet_NaN();
    // Digits with an optional point and exponent only: from_chars alone would
    // also take "inf", "nan(...)" and hexadecimal forms in other spellings.
    if (i == t.size() || !(std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) return std::nullopt;
    for (std::size_t k = i; k < t.size(); ++k) {
        const char c = t[k];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    }
    double v = 0;
    const auto res = std::from_chars(t.data() + i, t.data() + t.size(), v, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || res.ptr != t.data() + t.size()) return std::nullopt;
    // Out of range: like the ordinary conversion, overflow gives infinity
    // and underflow zero.
    if (res.ec == std::errc::result_out_of_range)
        v = decimal_magnitude(t.substr(i)) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

std::optional<QPoint> read_point(const Section& section, const QString& name) {
    const auto x = to_int(section.get(name + QStringLiteral("_x")));
    const auto y = to_int(section.get(name + QStringLiteral("_y")));
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

void write_point(Section& section, const QString& name, const std::optional<QPoint>& p) {
    section.set(name + QStringLiteral("_x"), p ? int_value(p->x()) : QString());
    section.set(name + QStringLiteral("_y"), p ? int_value(p->y()) : QString());
}

QString list_value(const QStringList& items) { return items.join(QLatin1Char(',')); }

QStringList split_list(const QString& value) { return value.split(QLatin1Char(',')); }

void set_combo(QComboBox* combo, const QString& val) {
    const int idx = combo->findText(val, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx >= 0) combo->setCurrentIndex(idx);
}

}  // namespace cfg
