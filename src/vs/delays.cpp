#include "vs/delays.hpp"

#include <cmath>

#include "input/text_number.hpp"
#include "vs/vs_tables.hpp"

namespace vs {

double speed_multiplier(int slider_value) { return 1.2 - (slider_value / 100.0) * 0.4; }

SpeedLabel speed_label(int slider_value) {
    const int percent = 80 + static_cast<int>(slider_value / 100.0 * 40);
    const QString number = QStringLiteral("%") + QString::number(percent);
    if (slider_value == SPEED_NORMAL) return {number + QStringLiteral(" (Normal)"), QStringLiteral("#909090")};
    if (slider_value < SPEED_NORMAL) return {number + QStringLiteral(" (Yavaş)"), QStringLiteral("#c07030")};
    return {number + QStringLiteral(" (Hızlı)"), QStringLiteral("#70c030")};
}

std::optional<double> parse_delay_text(std::string_view text) { return input::parse_decimal_number(text); }

QString two_decimals(double seconds) { return QString::number(seconds, 'f', 2); }

BaseDelays::BaseDelays()
    : delays_{{std::string(YUZDE_10), 0.84}, {std::string(YUZDE_5), 1.24}, {std::string(BICAK_FIRLAT), 0.78}} {}

std::optional<double> BaseDelays::get(std::string_view action) const {
    std::lock_guard lock(mutex_);
    const auto it = delays_.find(action);
    if (it == delays_.end()) return std::nullopt;
    return it->second;
}

void BaseDelays::set(std::string_view action, double seconds) {
    // A wait that is not finite (a settings file's "inf") is the action's default.
    if (!std::isfinite(seconds)) seconds = action_delay(action).value_or(0.0);
    std::lock_guard lock(mutex_);
    delays_.insert_or_assign(std::string(action), seconds);
}

std::map<std::string, double, std::less<>> BaseDelays::all() const {
    std::lock_guard lock(mutex_);
    return delays_;
}

double BaseDelays::base_of(std::string_view action) const {
    if (const auto own = get(action)) return *own;
    return action_delay(action).value_or(0.0);
}

}  // namespace vs
