#pragma once
// A Linux X11 desktop: XTest input, XShm grabs, XQueryKeymap key state.

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// Opens the display named by DISPLAY; throws BackendError when there is none.
std::unique_ptr<Backend> make_x11_backend();

}  // namespace platform
