#pragma once
// The one road from the attack loop's threads to the slot widgets: a sender
// on any thread emits with a slot's key, and the receivers, connected to an
// object on the GUI thread, run there (queued delivery).

#include <QObject>

#include "atak_panel/slot_types.hpp"

namespace atak_panel {

class CDSignals : public QObject {
    Q_OBJECT
public:
    // No parent; registers SlotKey for queued connections.
    CDSignals();

signals:
    // The slot's cooldown has started.
    void cd_detected(atak_panel::SlotKey key);
    // The slot is ready again.
    void slot_ready(atak_panel::SlotKey key);
};

}  // namespace atak_panel
