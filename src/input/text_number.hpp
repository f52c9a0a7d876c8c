#pragma once
// How the program reads a number the user typed into a field: with blanks
// around it and an optional sign, ASCII digits only, whatever the process
// locale says.

#include <optional>
#include <string_view>

namespace input {

// nullopt for anything else ("", "abc", "30.5", "3 0"). Numbers beyond int
// saturate, which keeps every comparison with a 0..100 reading as it would
// be with the exact number.
std::optional<int> parse_whole_number(std::string_view text);

// A decimal number with a fraction and an exponent allowed ("0.84", "1e-1",
// ".5", blanks around, an optional sign); a comma is no decimal point. A
// number that is not finite ("inf", "nan", "1e400") counts as no number.
std::optional<double> parse_decimal_number(std::string_view text);

}  // namespace input
