#pragma once
// The thread kit: every background loop and one-shot action runs on a
// std::jthread owned by the object whose members it reads, checks its stop
// token on every pass, sleeps interruptibly, and is joined before that object
// goes away.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace threads {

// Names the calling thread, so that `top -H` or a debugger says which loop is
// which (pthread_setname_np; SetThreadDescription on Windows). Linux keeps 15
// bytes: a longer name is cut there. Every thread the program starts calls it
// first thing in its body (or gets its name through start/spawn below).
void set_thread_name(std::string_view name);
// The calling thread's name as the system holds it (empty where unknown).
std::string thread_name();

// Sleeps for d unless stop is requested first. Returns false when stopped.
// A zero or negative duration does not sleep.
bool sleep_for(std::stop_token token, std::chrono::nanoseconds d);
// Sleeps for a number of seconds. A wait too long for the clock is capped
// (at a year) rather than converted; a negative or NaN one does not sleep.
bool sleep_seconds(std::stop_token token, double seconds);
inline bool sleep_ms(std::stop_token token, double ms) { return sleep_seconds(std::move(token), ms / 1000.0); }

// A busy or run claim: one atomic test-and-set. The Claim releases it on every
// path when it goes out of scope.
class BusyFlag {
public:
    class Claim {
    public:
        Claim() = default;
        explicit Claim(BusyFlag* owner) : owner_(owner) {}
        Claim(Claim&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Claim& operator=(Claim&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Claim() { release(); }
        explicit operator bool() const { return owner_ != nullptr; }
        void release() {
            if (owner_) owner_->flag_.store(false, std::memory_order_release);
            owner_ = nullptr;
        }

    private:
        BusyFlag* owner_ = nullptr;
    };

    // An empty Claim when the flag was already set.
    [[nodiscard]] Claim try_claim() { return flag_.exchange(true, std::memory_order_acq_rel) ? Claim() : Claim(this); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

namespace detail {

// A thread with a flag it sets when its body has returned, so that joining
// it never waits on work still under way.
struct TrackedThread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
    bool finished() const { return done && done->load(std::memory_order_acquire); }
};

// Joins and drops the threads whose bodies have returned.
void reap_finished(std::list<TrackedThread>& threads);
// Requests stop on every thread and joins them all (never the calling thread).
void stop_and_join(std::list<TrackedThread>& threads);

}  // namespace detail

// A loop that can be stopped and started again, behind a run flag: the
// loop's own, or a public one its owner names (the engine's scans, the
// minor-heal and mana threads), which others may read and clear.
//
// start() claims the flag with one test-and-set and does nothing while it is
// set. stop() clears it and tells the loop to end after its current pass; it
// returns at once. Every start gets a thread and a stop token of its own, and
// a new body begins only after the body it replaces has returned: a stop and
// a start at once leave exactly one loop, and two bodies never run together.
// A body that ends on its own (or by an error) gives the flag back. The
// destructor stops and joins every loop it started.
class RestartableLoop {
public:
    using Body = std::function<void(std::stop_token)>;
    // The loop keeps its own run flag.
    RestartableLoop() : flag_(own_flag_) {}
    // The loop runs behind `run_flag`, which must outlive it.
    explicit RestartableLoop(std::atomic<bool>& run_flag) : flag_(run_flag) {}
    RestartableLoop(const RestartableLoop&) = delete;
    RestartableLoop& operator=(const RestartableLoop&) = delete;
    ~RestartableLoop() { shutdown(); }

    // Returns false when the flag is already set, after shutdown, or when the
    // thread cannot start (the body is not run and the flag stays clear). The
    // loop's thread carries the given name. A loop still in its last pass
    // after a stop, or after its flag was cleared from outside, is told to end.
    bool start(Body body, const char* name = "loop");
    // Clears the flag and asks the loop to end after its current pass.
    void stop();
    // Whether the run flag is set (a stopped loop may still be in its last pass).
    bool running() const { return flag_.load(std::memory_order_acquire); }
    // What a body checks at the top of every pass: the flag is set and this
    // run was not stopped.
    bool keep_going(const std::stop_token& token) const { return running() && !token.stop_requested(); }
    // Stops and joins every loop; no loop runs afterwards and start() is refused.
    void shutdown();

private:
    void retire_current_locked();
    mutable std::mutex mutex_;
    std::atomic<bool> own_flag_{false};
    std::atomic<bool>& flag_;
    bool closed_ = false;
    detail::TrackedThread current_;
    std::list<detail::TrackedThread> retiring_;
};

// One-shot actions (shield equip, combos, swaps, casts): each runs on its own
// thread, tracked here and joined at quit. Actions observe the shared stop
// request between their steps.
class ActionRegistry {
public:
    using Action = std::function<void(std::stop_token)>;
    ActionRegistry() = default;
    ActionRegistry(const ActionRegistry&) = delete;
    ActionRegistry& operator=(const ActionRegistry&) = delete;
    ~ActionRegistry() { shutdown(); }

    // Starts the action; false when the registry is shut down or the thread
    // cannot start (the action is then not run). The action's thread carries
    // the given name. Exceptions thrown by the
    // action are caught and reported on standard error.
    bool spawn(Action action, const char* name = "action");
    // Joins actions that have finished (spawn does this too).
    void reap();
    // Number of actions still running.
    std::size_t active() const;
    // Requests stop on every action, joins them all, refuses later spawns.
    void shutdown();

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::list<detail::TrackedThread> entries_;
};

// The process-wide registry the application shuts down when it quits.
ActionRegistry& actions();

}  // namespace threads
