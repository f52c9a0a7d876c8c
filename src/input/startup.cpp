#include "input/startup.hpp"

#include "input/key_tap.hpp"
#include "input/timing.hpp"
#include "platform/platform.hpp"

namespace input {

void init_startup() {
    if (!platform::SetProcessDpiAwareness(platform::PROCESS_PER_MONITOR_DPI_AWARE)) platform::SetProcessDPIAware();
    DPI_SCALE.store(_get_dpi_scale());
    bind_precise_sleep();
    probe_interception();
}

}  // namespace input
