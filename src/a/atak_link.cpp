#include "a/atak_link.hpp"

#include "a/main_window.hpp"

namespace a {

bool MainAtakLink::running() const { return main_.running.load(); }
std::string MainAtakLink::hp_key() const { return main_.state.hp_key.text(); }
std::string MainAtakLink::mp_key() const { return main_.state.mp_key.text(); }
std::string MainAtakLink::minor_key() const { return main_.state.minor_key.text(); }

}  // namespace a
