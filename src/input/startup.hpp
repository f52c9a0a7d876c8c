#pragma once

namespace input {

// The one-time set-up of the input and timing primitives. The program entry
// calls it once, after the QApplication exists and before the main window is
// built, on the GUI thread. In order:
//   1. per-monitor DPI awareness (SetProcessDpiAwareness(2); SetProcessDPIAware
//      only when shcore is missing; results ignored),
//   2. DPI_SCALE = _get_dpi_scale() (read only after the awareness is set),
//   3. _precise_sleep_ms bound to NtDelayExecution, or the ordinary sleep,
//   4. the Interception probe: when the client loads, one tap of "a" through
//      it (it reaches whichever window has the focus); sets HAS_INTERCEPTION,
//   5. the key tables and the input records, which are compile-time constants
//      and need nothing at run time.
// Every expected failure is absorbed here; nothing is thrown for them.
void init_startup();

}  // namespace input
