#include "platform/backend_factories.hpp"

namespace platform {

// Replaced by the real X11 backend.
std::unique_ptr<Backend> make_x11_backend() { throw BackendError("x11 backend not built yet"); }

}  // namespace platform
