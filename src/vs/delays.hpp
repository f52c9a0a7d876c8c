#pragma once
// The waits of the versus opening: one base wait per timed action, entered in
// the panel's delay fields, and one speed factor from the speed slider that
// scales them all. The fields and the row labels show scaled waits; the base
// waits are what the settings file keeps.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace vs {

// The slider's range and its normal-speed middle.
inline constexpr int SPEED_MIN = 0;
inline constexpr int SPEED_MAX = 100;
inline constexpr int SPEED_NORMAL = 50;

// 1.2 at the slow end, 1.0 in the middle, 0.8 at the fast end:
// 1.2 - (v / 100.0) * 0.4, in that order.
double speed_multiplier(int slider_value);

// What the label beside the slider shows: "%" + (80 + int(v / 100.0 * 40)) and
// "(Normal)", "(Yavaş)" or "(Hızlı)", in grey, orange or green.
struct SpeedLabel {
    QString text;
    QString colour;
};
SpeedLabel speed_label(int slider_value);

// A delay field's text read as one decimal number: blanks around it, a sign
// and an exponent allowed, a comma is no decimal point. A wait that is not
// finite is refused like any other text that is not a number.
std::optional<double> parse_delay_text(std::string_view text);

// Seconds with two decimals, whatever the locale ("0.84", "1.01").
QString two_decimals(double seconds);

// The base waits of the timed actions, by action name. Written on the GUI
// thread (the delay fields, the settings load), read by the opening's thread.
class BaseDelays {
public:
    // "Yüzde 10" 0.84, "Yüzde 5" 1.24, "Bıçak Fırlat" 0.78.
    BaseDelays();
    std::optional<double> get(std::string_view action) const;
    // A value that is not finite stores the action's fixed wait instead.
    void set(std::string_view action, double seconds);
    std::map<std::string, double, std::less<>> all() const;

    // The unscaled wait of an action: its entry, else the action's fixed
    // wait, else 0.
    double base_of(std::string_view action) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, double, std::less<>> delays_;
};

}  // namespace vs
