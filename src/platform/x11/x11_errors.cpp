#include "platform/x11/x11_errors.hpp"

#include <map>
#include <mutex>

namespace platform {
namespace {

// Never destroyed: backends held in static storage close their displays at
// exit, after ordinary statics of this file may already be gone.
struct ErrorRegistry {
    std::mutex mutex;
    std::map<Display*, int> codes;  // our connections -> first error since the last take
    XErrorHandler previous = nullptr;
    bool installed = false;
};
ErrorRegistry& errors() {
    static ErrorRegistry* registry = new ErrorRegistry;
    return *registry;
}

int record_x_error(Display* display, XErrorEvent* event) {
    ErrorRegistry& r = errors();
    XErrorHandler previous;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.codes.find(display);
        if (it != r.codes.end()) {
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
        previous = r.previous;
    }
    return previous ? previous(display, event) : 0;
}

}  // namespace

void watch_errors(Display* display) {
    ErrorRegistry& r = errors();
    std::lock_guard lock(r.mutex);
    r.codes[display] = 0;
    if (!r.installed) {
        // Installed once for the life of the process: unhooking could drop a
        // handler that someone installed after ours.
        r.previous = XSetErrorHandler(record_x_error);
        r.installed = true;
    }
}

void unwatch_errors(Display* display) {
    ErrorRegistry& r = errors();
    std::lock_guard lock(r.mutex);
    r.codes.erase(display);
}

int take_x_error(Display* display) {
    XSync(display, False);
    ErrorRegistry& r = errors();
    std::lock_guard lock(r.mutex);
    int& code = r.codes[display];
    const int result = code;
    code = 0;
    return result;
}

}  // namespace platform
