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

// The default sink: the program's line logger on standard output.
void print_line(const std::string& line);

// "[HPMP-DEBUG] " + msg, the tag of the bar detection and its templates.
std::string hpmp_debug_line(std::string_view msg);

}  // namespace a
