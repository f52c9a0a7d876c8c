// The run switches of the skill scan and the marked-target scan. The scan
// loops are not written yet: these keep the run flags that the main window's
// switches drive, and the loops will be started where the flag is claimed.

#include "engine/bot_engine.hpp"

namespace engine {

void BotEngine::start_skill_scan_thread() {
    if (_skill_scan_running.exchange(true)) return;
}

void BotEngine::stop_skill_scan_thread() { _skill_scan_running.store(false); }

void BotEngine::start_lenli_scan_thread() {
    if (_lenli_scan_running.exchange(true)) return;
}

void BotEngine::stop_lenli_scan_thread() { _lenli_scan_running.store(false); }

}  // namespace engine
