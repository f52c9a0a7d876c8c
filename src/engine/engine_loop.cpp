#include "engine/engine_loop.hpp"

#include <utility>

namespace engine {

void EngineLoop::start(Body body, const char* name) {
    std::lock_guard lock(mutex_);
    if (flag_.exchange(true, std::memory_order_acq_rel)) return;
    // A loop that is still in its last pass after its flag was cleared is
    // told to end now, so that it cannot keep the new one from starting.
    loop_.stop();
    auto run = [this, body = std::move(body)](std::stop_token token) {
        // Whichever way the body ends, a run that was not stopped gives its
        // claim back, so that a later start is not refused for ever.
        struct Release {
            EngineLoop* self;
            std::stop_token token;
            ~Release() {
                std::lock_guard lock(self->mutex_);
                if (!token.stop_requested()) self->flag_.store(false, std::memory_order_release);
            }
        } release{this, token};
        body(token);
    };
    if (!loop_.start(std::move(run), name)) flag_.store(false, std::memory_order_release);
}

void EngineLoop::stop() {
    std::lock_guard lock(mutex_);
    flag_.store(false, std::memory_order_release);
    loop_.stop();
}

void EngineLoop::shutdown() {
    {
        std::lock_guard lock(mutex_);
        flag_.store(false, std::memory_order_release);
    }
    // Joined outside the lock: a body that ends takes it to give its claim back.
    loop_.shutdown();
}

}  // namespace engine
