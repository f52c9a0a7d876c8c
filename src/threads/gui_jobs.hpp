#pragma once
// Work that must not hold up the GUI thread (downloads) runs here on a worker
// thread, and what follows from its result runs on the GUI thread when it
// ends. Every worker is owned and joined; shutdown() asks the work to stop
// (a download in flight is abandoned), joins it, and drops the GUI-thread
// steps that have not run yet.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "threads/threads.hpp"

class QObject;

namespace threads {

class GuiJobs {
public:
    // Made on the GUI thread: the `then` steps run there.
    GuiJobs();
    ~GuiJobs();
    GuiJobs(const GuiJobs&) = delete;
    GuiJobs& operator=(const GuiJobs&) = delete;

    // Runs work(stop) on a worker; then(result) follows on the GUI thread.
    // False when shut down (neither runs). An exception from either is
    // caught and reported on standard error; a failed work runs no then.
    template <class Work, class Then>
    bool run(Work work, Then then) {
        using Result = decltype(work(std::stop_token()));
        if constexpr (std::is_void_v<Result>) {
            return start([work = std::move(work),
                          then = std::move(then)](std::stop_token stop) mutable -> std::function<void()> {
                work(stop);
                return [then = std::move(then)]() mutable { then(); };
            });
        } else {
            return start([work = std::move(work),
                          then = std::move(then)](std::stop_token stop) mutable -> std::function<void()> {
                auto result = std::make_shared<Result>(work(stop));
                return [then = std::move(then), result]() mutable { then(std::move(*result)); };
            });
        }
    }

    // Jobs whose GUI-thread step has not run yet (tests wait for 0).
    std::size_t pending() const { return state_->pending.load(); }
    void shutdown();

private:
    struct State {
        std::atomic<std::size_t> pending{0};
        std::atomic<bool> closed{false};
    };
    bool start(std::function<std::function<void()>(std::stop_token)> job);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::unique_ptr<QObject> context_;
    ActionRegistry workers_;
};

}  // namespace threads
