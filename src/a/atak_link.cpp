#include "a/atak_link.hpp"

#include "a/main_window.hpp"

namespace a {

bool MainAtakLink::running() const { return main_.running.load(); }
bool MainAtakLink::wait_running(std::stop_token stop) const { return main_.running.wait_for(true, std::move(stop)); }
std::string MainAtakLink::hp_key() const { return main_.state.hp_key.text(); }
std::string MainAtakLink::mp_key() const { return main_.state.mp_key.text(); }
std::string MainAtakLink::minor_key() const { return main_.state.minor_key.text(); }
std::optional<platform::POINT> MainAtakLink::shield_pos() const { return main_.shield_pos.get(); }
engine::BotEngine* MainAtakLink::engine() const { return main_.engine.get(); }

}  // namespace a
