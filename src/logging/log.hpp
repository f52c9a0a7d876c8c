#pragma once
// The one line logger for the bracketed diagnostic lines ("[CFG] ...",
// "[HPMP-DEBUG] ..."): each line is written whole under one lock and flushed,
// so lines from several threads never interleave.

#include <string>
#include <string_view>

namespace logging {

void log_line(std::string_view line);
// The same on standard error (start-up failures, errors caught at thread and
// slot boundaries).
void log_error(std::string_view line);

// Tests: capture the lines written to standard output instead of printing
// them while the object lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const;
    bool contains(std::string_view needle) const;
};

}  // namespace logging
