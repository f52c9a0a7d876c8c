#include "a/diag_lines.hpp"

#include "logging/log.hpp"

namespace a {

void print_line(const std::string& line) { logging::log_line(line); }

std::string hpmp_debug_line(std::string_view msg) {
    std::string line = "[HPMP-DEBUG] ";
    line += msg;
    return line;
}

}  // namespace a
