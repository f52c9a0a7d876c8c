#pragma once
// Constructors of the real backends, each in its own file.

#include <memory>

#include "platform/backend.hpp"

namespace platform {

#if defined(__linux__)
// Opens the display named by DISPLAY; throws BackendError when there is none.
std::unique_ptr<Backend> make_x11_backend();
#endif
#if defined(_WIN32)
std::unique_ptr<Backend> make_win32_backend();
#endif

}  // namespace platform
