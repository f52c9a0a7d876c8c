#pragma once
// Text helpers of the detection and calibration lines: numbers in fixed
// notation whatever the locale, and fields padded to a width counted in
// characters (UTF-8 code points), as the lines' columns are.

#include <cstddef>
#include <string>
#include <string_view>

namespace atak_panel {

// value with exactly `decimals` digits after the point ("1.0400", "-1.0000").
std::string fixed_text(double value, int decimals);

// text followed by blanks up to `width` characters; longer text is kept whole.
std::string pad_right(std::string_view text, std::size_t width);
// blanks followed by text up to `width` characters.
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace atak_panel
