#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bot_engine.hpp"
#include "engine/template_store.hpp"
#include "logging/log.hpp"
#include "dialogs/services.hpp"
#include "support/template_repo.hpp"

using namespace std::chrono_literals;
using namespace engine;
using testsupport::HttpTestServer;
using testsupport::png_bytes;
using testsupport::same_image;
using testsupport::test_image;
using testsupport::write_file;
using Route = HttpTestServer::Route;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> PRELOAD_ORDER = {
    "Skiller/Torment.png",   "Skiller/Parasite.png", "Skiller/SuperiorParasite.png", "Skiller/kilic.png",
    "Skiller/LightFeet.png", "Skiller/80Cure.png",   "Skiller/MagicShield.png",      "Skiller/CriticalPoint.png",
    "Skiller/str15.png",     "Skiller/LrPOT.png",    "Skiller/hpbooster.png",        "Skiller/FrPOT.png",
};

struct Row {
    std::string path;
    threads::Published<cv::Mat> BotEngine::*member;
};

// Every single-image member with its repository path; the image served for a
// path is told apart from the others by its size.
const std::vector<Row> ROWS = {
    {"Skiller/Torment.png", &BotEngine::_torment_template},
    {"Skiller/kilic.png", &BotEngine::_kilic_template},
    {"Skiller/LightFeet.png", &BotEngine::_lf_template},
    {"Skiller/1leme.png", &BotEngine::_1leme_template},
    {"Skiller/80Cure.png", &BotEngine::_cure_template},
    {"Skiller/MagicShield.png", &BotEngine::_magicshield_template},
    {"Skiller/CriticalPoint.png", &BotEngine::_critic_template},
    {"Skiller/str15.png", &BotEngine::_str15_template},
    {"Skiller/LrPOT.png", &BotEngine::_lrpot_template},
    {"Skiller/hpbooster.png", &BotEngine::_booster_template},
    {"Skiller/FrPOT.png", &BotEngine::_frpot_template},
};

}  // namespace

class BotEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs::set_message_handler([this](const dialogs::MessageRequest& r) {
            boxes.push_back(r);
            return true;
        });
    }
    void TearDown() override { dialogs::set_message_handler(nullptr); }

    cv::Mat image_for(const std::string& path) const {
        const auto it = std::find(all_paths.begin(), all_paths.end(), path);
        const int i = static_cast<int>(it - all_paths.begin());
        return test_image(10 + i, 8, i % 2 ? 3 : 4, i);
    }
    void serve_all() {
        for (const auto& p : all_paths) repo.serve(p, image_for(p));
    }

    testsupport::TemplateRepo repo;
    std::vector<dialogs::MessageRequest> boxes;
    std::vector<std::string> all_paths = [] {
        auto v = PRELOAD_ORDER;
        v.push_back("Skiller/1leme.png");
        return v;
    }();
};

TEST_F(BotEngineTest, ConstructionTouchesNothingAndStartsEmpty) {
    BotEngine e(nullptr);
    EXPECT_EQ(e.main, nullptr);
    for (const Row& r : ROWS) EXPECT_TRUE((e.*r.member).empty()) << r.path;
    EXPECT_TRUE(e._hpdebuff_templates.empty());
    for (auto* flag : {&e._skill_scan_running, &e._lenli_scan_running, &e._skill_kontrol_running, &e._torment_visible,
                       &e._hpdebuff_visible, &e._lf_visible})
        EXPECT_FALSE(flag->load());
    for (const auto* flag : {&e._durat_busy, &e._shield_busy, &e._kilic_sil_running, &e._lenli_running})
        EXPECT_FALSE(flag->is_set());
    EXPECT_EQ(e._torment_last_seen.load(), 0.0);
    EXPECT_EQ(e._hpdebuff_last_seen.load(), 0.0);
    EXPECT_EQ(e._lf_last_seen.load(), 0.0);
    EXPECT_EQ(e._torment_cooldown, 0.5);
    EXPECT_EQ(e._hpdebuff_cooldown, 0.5);
    EXPECT_EQ(repo.server.total_requests(), 0);
    EXPECT_TRUE(repo.cache_files().empty());
}

// Every load asks the repository again; when it refuses, the cache serves;
// when neither has the image, the member is emptied.
TEST_F(BotEngineTest, LoadersFillTheirMembersFromTheRepositoryThenTheCache) {
    BotEngine e(nullptr);
    const std::vector<std::function<void()>> loaders = {
        [&] { e.load_torment_template(); }, [&] { e.load_kilic_template(); },
        [&] { e.load_lf_template(); },      [&] { e.load_1leme_template(); },
        [&] { e.load_durat_templates(); },  [&] { e.load_skill_kontrol_templates(); },
    };
    auto load_all = [&] {
        for (const auto& load : loaders) load();
    };

    serve_all();
    load_all();
    for (const Row& r : ROWS) {
        EXPECT_TRUE(same_image((e.*r.member).get(), image_for(r.path))) << r.path;
        EXPECT_EQ(repo.server.requests(r.path), 1) << r.path;
        EXPECT_TRUE(std::filesystem::exists(repo.cached(engine_cache_name(r.path)))) << r.path;
    }
    EXPECT_EQ(e._torment_template.get().channels(), 4);
    EXPECT_EQ(e._kilic_template.get().channels(), 3);

    for (const auto& p : all_paths) repo.server.route(p, Route::answer(404));
    load_all();
    for (const Row& r : ROWS) {
        EXPECT_TRUE(same_image((e.*r.member).get(), image_for(r.path))) << r.path;
        EXPECT_EQ(repo.server.requests(r.path), 2) << r.path;
    }

    for (const auto& name : repo.cache_files()) std::filesystem::remove(repo.cached(name));
    load_all();
    for (const Row& r : ROWS) EXPECT_TRUE((e.*r.member).empty()) << r.path;
    EXPECT_TRUE(boxes.empty());
}

TEST_F(BotEngineTest, HpDebuffListHoldsWhatLoadedAndWarnsWhenNothingDid) {
    BotEngine e(nullptr);
    e.load_hpdebuff_templates();
    EXPECT_TRUE(e._hpdebuff_templates.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, dialogs::MessageKind::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Hata"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Parasite/SuperiorParasite.png indirilemedi."));

    repo.serve("Skiller/SuperiorParasite.png", image_for("Skiller/SuperiorParasite.png"));
    e.load_hpdebuff_templates();
    auto list = e._hpdebuff_templates.get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(same_image(list[0], image_for("Skiller/SuperiorParasite.png")));
    EXPECT_EQ(boxes.size(), 1u);

    repo.serve("Skiller/Parasite.png", image_for("Skiller/Parasite.png"));
    e.load_hpdebuff_templates();
    e.load_hpdebuff_templates();  // a reload never duplicates
    list = e._hpdebuff_templates.get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(same_image(list[0], image_for("Skiller/Parasite.png")));
    EXPECT_TRUE(same_image(list[1], image_for("Skiller/SuperiorParasite.png")));
    EXPECT_EQ(boxes.size(), 1u);
}

// The skill scan reads the list while a reload downloads: it sees the old
// list whole until the new one is complete, never an empty or half list.
TEST_F(BotEngineTest, HpDebuffReloadPublishesTheNewListWhole) {
    BotEngine e(nullptr);
    const std::vector<std::string> paths = {"Skiller/Parasite.png", "Skiller/SuperiorParasite.png"};
    for (const auto& p : paths) repo.serve(p, image_for(p));
    e.load_hpdebuff_templates();
    ASSERT_EQ(e._hpdebuff_templates.get().size(), 2u);

    std::vector<cv::Mat> fresh;
    for (int i = 0; i < 2; ++i) {
        fresh.push_back(test_image(12, 12, 4, 100 + i));
        repo.server.route(paths[i], Route::ok(png_bytes(fresh[i])).after(300ms));
    }
    auto reload = std::async(std::launch::async, [&] { e.load_hpdebuff_templates(); });
    int old_seen = 0;
    bool half_or_empty = false;
    while (reload.wait_for(2ms) != std::future_status::ready) {
        const auto list = e._hpdebuff_templates.get();
        if (list.size() != 2u) {
            half_or_empty = true;
            continue;
        }
        const bool old_list = same_image(list[0], image_for(paths[0])) && same_image(list[1], image_for(paths[1]));
        const bool new_list = same_image(list[0], fresh[0]) && same_image(list[1], fresh[1]);
        if (old_list) ++old_seen;
        half_or_empty |= !old_list && !new_list;
    }
    reload.get();
    EXPECT_FALSE(half_or_empty);
    EXPECT_GT(old_seen, 10) << "the old list serves while the downloads run";
    const auto list = e._hpdebuff_templates.get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(same_image(list[0], fresh[0]));
    EXPECT_TRUE(same_image(list[1], fresh[1]));
}

TEST_F(BotEngineTest, PreloadFetchesTheTwelveTemplatesInOrderAndThenNothing) {
    serve_all();
    BotEngine e(nullptr);
    logging::LogCapture log;
    e.preload_all();
    EXPECT_EQ(repo.server.request_log(), PRELOAD_ORDER);
    for (const auto& p : PRELOAD_ORDER)
        EXPECT_TRUE(same_image(cached_template(engine_cache_name(p)), image_for(p))) << p;
    EXPECT_FALSE(std::filesystem::exists(repo.cached("dravel_1leme.png")));
    for (const Row& r : ROWS) EXPECT_TRUE((e.*r.member).empty()) << "the preload sets no member";
    EXPECT_EQ(log.text(), "");

    e.preload_all();
    EXPECT_EQ(repo.server.total_requests(), 12);
}

TEST_F(BotEngineTest, PreloadSkipsUsableCacheFilesAndFetchesBrokenOnes) {
    serve_all();
    write_file(repo.cached("dravel_torment.png"), png_bytes(test_image(3, 3, 3)));
    write_file(repo.cached("dravel_kilic.png"), png_bytes(test_image(4, 4, 4)));
    write_file(repo.cached("dravel_lightfeet.png"), "");               // empty
    write_file(repo.cached("dravel_frpot.png"), "<html>oops</html>");  // a saved error page
    BotEngine e(nullptr);
    e.preload_all();
    std::vector<std::string> expected;
    for (const auto& p : PRELOAD_ORDER)
        if (p != "Skiller/Torment.png" && p != "Skiller/kilic.png") expected.push_back(p);
    EXPECT_EQ(repo.server.request_log(), expected);
    EXPECT_TRUE(same_image(cached_template("dravel_lightfeet.png"), image_for("Skiller/LightFeet.png")));
    EXPECT_TRUE(same_image(cached_template("dravel_frpot.png"), image_for("Skiller/FrPOT.png")));
    EXPECT_TRUE(same_image(cached_template("dravel_torment.png"), test_image(3, 3, 3)));
}

TEST_F(BotEngineTest, PreloadNamesWhatCouldNotBeHad) {
    repo.serve("Skiller/kilic.png", image_for("Skiller/kilic.png"));
    repo.server.route("Skiller/Torment.png", Route::ok("<html>not an image</html>"));
    BotEngine e(nullptr);
    logging::LogCapture log;
    e.preload_all();
    EXPECT_TRUE(log.contains(
        "[TEMPLATE] alinamadi: Skiller/Torment.png (the answer is not a whole image: not a PNG or JPEG file)"))
        << log.text();
    EXPECT_TRUE(log.contains("[TEMPLATE] alinamadi: Skiller/FrPOT.png (HTTP 404)")) << log.text();
    EXPECT_FALSE(log.contains("kilic")) << log.text();
    size_t lines = 0;
    for (char c : log.text()) lines += c == '\n';
    EXPECT_EQ(lines, 11u);
    EXPECT_EQ(repo.cache_files(), std::vector<std::string>{"dravel_kilic.png"});
}

TEST_F(BotEngineTest, PreloadWithoutAnyRepositoryEndsQuietlyAndNamesEveryTemplate) {
    testsupport::ScopedEnv nowhere("ORVANE_TEMPLATE_REPO_BASE",
                                   "http://127.0.0.1:" + std::to_string(HttpTestServer::refused_port()) + "/");
    BotEngine e(nullptr);
    logging::LogCapture log;
    const auto t0 = Clock::now();
    EXPECT_NO_THROW(e.preload_all());
    EXPECT_LT(Clock::now() - t0, 5s);
    for (const auto& p : PRELOAD_ORDER) EXPECT_TRUE(log.contains("[TEMPLATE] alinamadi: " + p + " (")) << p;
    EXPECT_TRUE(repo.cache_files().empty());
}

TEST_F(BotEngineTest, AStopRequestEndsThePreloadInsideItsCurrentDownload) {
    serve_all();
    repo.server.route("Skiller/Torment.png", Route::never_answer());
    BotEngine e(nullptr);
    logging::LogCapture log;
    std::stop_source stop;
    auto run = std::async(std::launch::async, [&] { e.preload_all(stop.get_token()); });
    ASSERT_TRUE(testsupport::wait_until([&] { return repo.server.requests("Skiller/Torment.png") == 1; }, 5s));
    const auto t0 = Clock::now();
    stop.request_stop();
    run.get();
    EXPECT_LT(Clock::now() - t0, 1500ms);
    EXPECT_EQ(repo.server.total_requests(), 1);
    EXPECT_EQ(log.text(), "");
}

// A load on one thread and the preload on another fetch the same files.
TEST_F(BotEngineTest, LoadsAndThePreloadCanRunAtOnce) {
    serve_all();
    BotEngine e(nullptr);
    auto preload = std::async(std::launch::async, [&] { e.preload_all(); });
    for (int i = 0; i < 5; ++i) {
        e.load_torment_template();
        e.load_durat_templates();
        EXPECT_TRUE(same_image(e._torment_template.get(), image_for("Skiller/Torment.png")));
        EXPECT_TRUE(same_image(e._critic_template.get(), image_for("Skiller/CriticalPoint.png")));
    }
    preload.get();
    for (const auto& p : PRELOAD_ORDER)
        EXPECT_TRUE(same_image(cached_template(engine_cache_name(p)), image_for(p))) << p;
    EXPECT_EQ(repo.cache_files().size(), 12u);
}
