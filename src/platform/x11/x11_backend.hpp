#pragma once
// A Linux X11 desktop: XTest input, XShm grabs, key state from an XInput 2
// listener (XQueryKeymap without XInput 2).

#include <memory>
#include <string>

#include "platform/backend.hpp"

namespace platform {

// Opens the display named by DISPLAY; throws BackendError when there is none.
// Installs end_on_x_io_error first.
std::unique_ptr<Backend> make_x11_backend();

// Makes a broken connection to the X server (the server went away) end the
// process at once with a line on standard error and exit code 1, for every
// Xlib connection of the process. Xlib's own handler calls exit(), whose
// destructors then wait on the backend lock that the failing call holds.
void end_on_x_io_error();

// Why no X server answers at DISPLAY; empty when one does.
std::string x11_display_problem();

}  // namespace platform
