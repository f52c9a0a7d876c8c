#include "atak_panel/cd_signals.hpp"

namespace atak_panel {

void register_slot_key_type() {
    // The name must match the signals' spelling of the type.
    qRegisterMetaType<SlotKey>("atak_panel::SlotKey");
}

CDSignals::CDSignals() : QObject(nullptr) { register_slot_key_type(); }

}  // namespace atak_panel
