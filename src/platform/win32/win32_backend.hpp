#pragma once
// The real Win32 calls (Windows only).

#include <memory>

#include "platform/backend.hpp"

namespace platform {

std::unique_ptr<Backend> make_win32_backend();

}  // namespace platform
