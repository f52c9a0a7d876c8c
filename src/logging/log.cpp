#include "logging/log.hpp"

#include <cstdio>
#include <mutex>

namespace logging {
namespace {

std::mutex g_mutex;
int g_capture_depth = 0;
std::string g_captured;

void write_line(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(g_mutex);
    if (stream == stdout && g_capture_depth > 0) {
        g_captured.append(line);
        g_captured.push_back('\n');
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void log_line(std::string_view line) { write_line(stdout, line); }
void log_error(std::string_view line) { write_line(stderr, line); }

LogCapture::LogCapture() {
    std::lock_guard lock(g_mutex);
    if (g_capture_depth++ == 0) g_captured.clear();
}

LogCapture::~LogCapture() {
    std::lock_guard lock(g_mutex);
    --g_capture_depth;
}

std::string LogCapture::text() const {
    std::lock_guard lock(g_mutex);
    return g_captured;
}

bool LogCapture::contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

}  // namespace logging
