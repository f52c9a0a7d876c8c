#include "atak_panel/detect_text.hpp"

#include <charconv>
#include <cmath>

namespace atak_panel {
namespace {

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string fixed_text(double value, int decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return res.ec == std::errc{} ? std::string(buf, res.ptr) : std::string();
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    for (std::size_t n = code_points(text); n < width; ++n) out.push_back(' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t n = code_points(text);
    return std::string(n < width ? width - n : 0, ' ') + std::string(text);
}

}  // namespace atak_panel
