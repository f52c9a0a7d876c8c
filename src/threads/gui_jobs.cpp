#include "threads/gui_jobs.hpp"

#include <exception>
#include <string>

#include <QMetaObject>
#include <QObject>

#include "logging/log.hpp"

namespace threads {
namespace {

void report(const char* where, const std::exception* e) {
    logging::log_error(std::string("background job (") + where + "): " + (e ? e->what() : "unknown error"));
}

}  // namespace

GuiJobs::GuiJobs() : context_(std::make_unique<QObject>()) {}

GuiJobs::~GuiJobs() { shutdown(); }

bool GuiJobs::start(std::function<std::function<void()>(std::stop_token)> job) {
    if (state_->closed.load()) return false;
    state_->pending.fetch_add(1);
    QObject* context = context_.get();
    auto state = state_;
    const bool started = workers_.spawn(
        [job = std::move(job), context, state](std::stop_token stop) mutable {
            std::function<void()> then;
            try {
                then = job(stop);
            } catch (const std::exception& e) {
                report("work", &e);
            } catch (...) {
                report("work", nullptr);
            }
            // The context lives until every worker is joined, so posting to it is safe.
            QMetaObject::invokeMethod(
                context,
                [then = std::move(then), state]() mutable {
                    state->pending.fetch_sub(1);
                    if (!then || state->closed.load()) return;
                    try {
                        then();
                    } catch (const std::exception& e) {
                        report("then", &e);
                    } catch (...) {
                        report("then", nullptr);
                    }
                },
                Qt::QueuedConnection);
        },
        "gui-job");
    if (!started) state_->pending.fetch_sub(1);
    return started;
}

void GuiJobs::shutdown() {
    state_->closed.store(true);
    workers_.shutdown();
    // Posted steps die with their context.
    context_.reset();
    state_->pending.store(0);
}

}  // namespace threads
