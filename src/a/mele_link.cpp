#include "a/mele_link.hpp"

#include <utility>

#include "a/main_window.hpp"
#include "overlays/widgets.hpp"

namespace a {

bool MainMeleLink::running() const { return main_.running.load(); }

bool MainMeleLink::wait_running(std::stop_token stop) const { return main_.running.wait_for(true, std::move(stop)); }

int MainMeleLink::hp_percent() const { return main_.state.hp_prog.load(); }

bool MainMeleLink::shield_ticked() const { return main_.shield_chk && main_.shield_chk->isChecked(); }

engine::BotEngine& MainMeleLink::engine() const { return *main_.engine; }

}  // namespace a
