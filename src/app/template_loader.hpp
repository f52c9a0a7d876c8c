#pragma once
// The start-up worker that fills the template cache once (the engine's
// preload_all) and reports its progress as status texts for the main window.
//
// Its own finished() is emitted by run() as its last step, after the last
// progress text, on the success and on the error path. It hides
// QThread::finished (which Qt emits when the thread itself ends): connect it by
// the member pointer &TemplateLoaderThread::finished.
//
// At quit: request_abort(), then wait(). The preload stops between files and
// abandons a download in flight, so the wait is short. The destructor does both.

#include <functional>
#include <stop_token>

#include <QString>
#include <QThread>

namespace engine {
class BotEngine;
}
namespace a {
class Main;
}

namespace app {

class TemplateLoaderThread : public QThread {
    Q_OBJECT
public:
    using Preload = std::function<void(std::stop_token)>;

    // Runs engine->preload_all(); the engine is not owned.
    explicit TemplateLoaderThread(::engine::BotEngine* engine);
    // Runs the given preload instead (tests).
    explicit TemplateLoaderThread(Preload preload);
    ~TemplateLoaderThread() override;

    void request_abort();

    ::engine::BotEngine* engine = nullptr;

signals:
    void finished();
    void progress(const QString& text);

protected:
    void run() override;

private:
    Preload preload_;
    std::stop_source stop_;
};

// The main window's preload: runs its engine's preload_all and shows the
// progress in its status line. Not started.
QThread* make_template_loader(a::Main& window);

}  // namespace app
