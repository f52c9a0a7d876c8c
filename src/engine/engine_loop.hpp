#pragma once
// One of the engine's loops that the windows switch on and off, behind its
// public run flag. Start claims the flag with one test-and-set and does
// nothing while it is set; stop clears it and tells the running loop to end
// after its current pass, without waiting. Every start gets a thread and a
// stop token of its own, so a stop followed at once by a start leaves exactly
// one loop running: the old one sees its own token and ends.

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>

#include "threads/threads.hpp"

namespace engine {

class EngineLoop {
public:
    using Body = std::function<void(std::stop_token)>;
    explicit EngineLoop(std::atomic<bool>& run_flag) : flag_(run_flag) {}
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    // The loop's thread carries the given name.
    void start(Body body, const char* name = "loop");
    void stop();
    // Stops and joins the loop; later starts do nothing.
    void shutdown();
    // Checked at the top of every pass: the flag is set and this run was not stopped.
    bool keep_going(const std::stop_token& token) const {
        return flag_.load(std::memory_order_acquire) && !token.stop_requested();
    }

private:
    std::mutex mutex_;
    std::atomic<bool>& flag_;
    threads::RestartableLoop loop_;
};

}  // namespace engine
