#include "app/template_loader.hpp"

#include <exception>

#include "a/main_window.hpp"
#include "engine/bot_engine.hpp"
#include "logging/log.hpp"
#include "threads/threads.hpp"

namespace app {

TemplateLoaderThread::TemplateLoaderThread(::engine::BotEngine* engine_)
    : QThread(nullptr), engine(engine_), preload_([engine_](std::stop_token stop) { engine_->preload_all(stop); }) {}

TemplateLoaderThread::TemplateLoaderThread(Preload preload) : QThread(nullptr), preload_(std::move(preload)) {}

TemplateLoaderThread::~TemplateLoaderThread() {
    request_abort();
    wait();
}

void TemplateLoaderThread::request_abort() { stop_.request_stop(); }

void TemplateLoaderThread::run() {
    threads::set_thread_name("template-load");
    QString error;
    try {
        emit progress(QStringLiteral("Template'ler arka planda yükleniyor..."));
        preload_(stop_.get_token());
        // An abandoned preload (the program is quitting) is not reported as done.
        if (!stop_.stop_requested()) emit progress(QStringLiteral("Tüm template'ler hazır ✓"));
        emit finished();
        return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("bilinmeyen hata");
    }
    try {
        emit progress(QStringLiteral("Yükleme hatası: ") + error);
        emit finished();
    } catch (...) {
        logging::log_error("template loader: could not report its error");
    }
}

QThread* make_template_loader(a::Main& window) {
    auto* loader = new TemplateLoaderThread(window.engine.get());
    QObject::connect(loader, &TemplateLoaderThread::progress, &window, &a::Main::_on_template_progress);
    QObject::connect(loader, &TemplateLoaderThread::finished, &window, &a::Main::_on_templates_ready);
    return loader;
}

}  // namespace app
