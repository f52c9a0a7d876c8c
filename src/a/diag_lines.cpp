#include "a/diag_lines.hpp"

#include <cstdio>
#include <mutex>

namespace a {

void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hpmp_debug_line(std::string_view msg) {
    std::string line = "[HPMP-DEBUG] ";
    line += msg;
    return line;
}

}  // namespace a
