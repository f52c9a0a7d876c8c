#include <chrono>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/template_loader.hpp"
#include "engine/bot_engine.hpp"
#include "engine/template_store.hpp"
#include "logging/log.hpp"
#include "support/template_repo.hpp"

using namespace std::chrono_literals;
using app::TemplateLoaderThread;
using testsupport::HttpTestServer;
using Route = HttpTestServer::Route;
using Clock = std::chrono::steady_clock;

namespace {

const QString STARTED = QStringLiteral("Template'ler arka planda yükleniyor...");
const QString DONE = QStringLiteral("Tüm template'ler hazır ✓");
const QString FINISHED = QStringLiteral("<finished>");

// What the main window would see, in the order it arrives on the GUI thread.
QStringList record(TemplateLoaderThread& loader) {
    QStringList events;
    QObject::connect(&loader, &TemplateLoaderThread::progress, qApp, [&events](const QString& t) { events << t; });
    QObject::connect(&loader, &TemplateLoaderThread::finished, qApp, [&events] { events << FINISHED; });
    loader.start();
    EXPECT_TRUE(loader.wait(20000));
    // The signals are queued to this thread; let them in.
    testsupport::wait_until([&] { return events.contains(FINISHED); }, 5000ms);
    QCoreApplication::processEvents();
    return events;
}

}  // namespace

class TemplateLoaderTest : public ::testing::Test {
protected:
    testsupport::TemplateRepo repo;
    engine::BotEngine bot{nullptr};
};

TEST_F(TemplateLoaderTest, AFilledCacheEndsAtOnceWithoutARequest) {
    for (const auto& t : engine::PRELOAD_TEMPLATES)
        testsupport::write_file(repo.cached(engine::engine_cache_name(t.path)),
                                testsupport::png_bytes(testsupport::test_image(6, 6, 4)));
    TemplateLoaderThread loader(&bot);
    EXPECT_EQ(loader.engine, &bot);
    EXPECT_EQ(record(loader), (QStringList{STARTED, DONE, FINISHED}));
    EXPECT_EQ(repo.server.total_requests(), 0);
}

TEST_F(TemplateLoaderTest, WithoutNetworkTheTextsStayAndTheMissingTemplatesAreNamed) {
    testsupport::ScopedEnv nowhere("ORVANE_TEMPLATE_REPO_BASE",
                                   "http://127.0.0.1:" + std::to_string(HttpTestServer::refused_port()) + "/");
    logging::LogCapture log;
    TemplateLoaderThread loader(&bot);
    EXPECT_EQ(record(loader), (QStringList{STARTED, DONE, FINISHED}));
    EXPECT_TRUE(log.contains("[TEMPLATE] alinamadi: Skiller/Torment.png")) << log.text();
    EXPECT_TRUE(log.contains("[TEMPLATE] alinamadi: Skiller/FrPOT.png")) << log.text();
    EXPECT_TRUE(repo.cache_files().empty());
}

TEST_F(TemplateLoaderTest, AnErrorOfThePreloadIsShownAndFinishedFollows) {
    TemplateLoaderThread loader([](std::stop_token) { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(record(loader), (QStringList{STARTED, QStringLiteral("Yükleme hatası: disk on fire"), FINISHED}));
}

TEST_F(TemplateLoaderTest, AQuitAbandonsADownloadInFlight) {
    repo.server.route("Skiller/Torment.png", Route::never_answer());
    TemplateLoaderThread loader(&bot);
    loader.start();
    ASSERT_TRUE(testsupport::wait_until([&] { return repo.server.requests("Skiller/Torment.png") == 1; }, 5000ms));
    const auto t0 = Clock::now();
    loader.request_abort();
    EXPECT_TRUE(loader.wait(5000));
    EXPECT_LT(Clock::now() - t0, 1500ms);
    EXPECT_EQ(repo.server.total_requests(), 1);
}
