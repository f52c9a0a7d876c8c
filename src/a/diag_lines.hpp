#pragma once
// Where the bar reading's diagnostic lines go. The reading code never prints
// directly: it hands whole lines to a sink, so the main window can route them
// and tests can collect them.

#include <functional>
#include <string>
#include <string_view>

namespace a {

// Receives one finished line, without the line break.
using LineSink = std::function<void(const std::string& line)>;

// Writes the line to standard output under one lock and flushes it, so lines
// from several threads never interleave.
void print_line(const std::string& line);

// "[HPMP-DEBUG] " + msg, the tag of the bar detection and its templates.
std::string hpmp_debug_line(std::string_view msg);

}  // namespace a
