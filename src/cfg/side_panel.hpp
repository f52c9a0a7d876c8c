#pragma once
// The attack panel's side panels (PRO, versus) exist only once opened; a
// load that holds a panel's section makes it, hidden, with the attack
// panel's own creation code.

#include <exception>
#include <string>

#include "logging/log.hpp"

namespace cfg {

// The panel a load applies its section to: `existing`, else the one `make`
// returns. When making it fails the diagnostic line is written and the
// result is null: that section is not applied and the load goes on.
template <class Panel, class Make>
Panel* panel_for_load(Panel* existing, const char* member, Make make) {
    if (existing) return existing;
    try {
        return &make();
    } catch (const std::exception& e) {
        logging::log_line(std::string("[CFG] ") + member + " oluşturulamadı: " + e.what());
        return nullptr;
    }
}

}  // namespace cfg
