#pragma once
// X errors on the backend's own connections. Xlib's default error handler ends
// the process; errors on our connections (a refused XShm segment, a grab the
// server turns down, an extension request refused) are recorded instead and
// read back after an XSync, while errors on other connections (Qt's) go on to
// the handler that was there before.

#include <X11/Xlib.h>

namespace platform {

// Starts and ends recording the errors of one of our connections.
void watch_errors(Display* display);
void unwatch_errors(Display* display);
// Waits for the server to process everything sent so far and returns the first
// error it reported since the last call (0: none).
int take_x_error(Display* display);

}  // namespace platform
