#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/template_store.hpp"
#include "support/template_repo.hpp"

using namespace std::chrono_literals;
using namespace engine;
using testsupport::HttpTestServer;
using testsupport::png_bytes;
using testsupport::read_file;
using testsupport::same_image;
using testsupport::test_image;
using testsupport::write_file;
using Route = HttpTestServer::Route;
using Clock = std::chrono::steady_clock;

class TemplateStoreTest : public ::testing::Test {
protected:
    testsupport::TemplateRepo repo;
    const cv::Mat icon = test_image(21, 15, 4, 1);
    const cv::Mat other = test_image(30, 12, 3, 2);
};

TEST_F(TemplateStoreTest, EngineCacheNamesAreThePrefixAndTheLowerCaseFileName) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Skiller/Torment.png", "dravel_torment.png"},
        {"Skiller/Parasite.png", "dravel_parasite.png"},
        {"Skiller/SuperiorParasite.png", "dravel_superiorparasite.png"},
        {"Skiller/kilic.png", "dravel_kilic.png"},
        {"Skiller/LightFeet.png", "dravel_lightfeet.png"},
        {"Skiller/80Cure.png", "dravel_80cure.png"},
        {"Skiller/MagicShield.png", "dravel_magicshield.png"},
        {"Skiller/CriticalPoint.png", "dravel_criticalpoint.png"},
        {"Skiller/str15.png", "dravel_str15.png"},
        {"Skiller/LrPOT.png", "dravel_lrpot.png"},
        {"Skiller/hpbooster.png", "dravel_hpbooster.png"},
        {"Skiller/FrPOT.png", "dravel_frpot.png"},
        {"Skiller/1leme.png", "dravel_1leme.png"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(engine_cache_name(path), name) << path;
    EXPECT_EQ(cache_path("dravel_kilic.png"), repo.cached("dravel_kilic.png"));
    EXPECT_EQ(template_url("Skiller/LightFeet.png"), repo.server.url("Skiller/LightFeet.png"));

    // A base set without its closing slash still joins paths correctly.
    std::string base = repo.server.base_url();
    base.pop_back();
    testsupport::ScopedEnv no_slash("ORVANE_TEMPLATE_REPO_BASE", base);
    EXPECT_EQ(template_url("hpmp.png"), repo.server.url("hpmp.png"));
}

TEST_F(TemplateStoreTest, ADownloadIsCachedByteForByteAndKeepsItsChannels) {
    const std::string body = png_bytes(icon);
    repo.server.route("Skiller/Torment.png", Route::ok(body));
    repo.serve("hp_mp_bar.jpg", other);

    cv::Mat got = fetch_template(template_url("Skiller/Torment.png"), "dravel_torment.png", 5s);
    EXPECT_TRUE(same_image(got, icon));
    EXPECT_EQ(got.channels(), 4);
    EXPECT_EQ(read_file(repo.cached("dravel_torment.png")), body);

    cv::Mat colour = fetch_template(template_url("hp_mp_bar.jpg"), "dravel_hp_mp_bar.jpg", 5s);
    EXPECT_EQ(colour.channels(), 3);
    EXPECT_TRUE(same_image(colour, other));
}

// A download that fails in any way leaves the cache as it was and the cached
// image serves; without a cache file the result is empty and nothing is written.
TEST_F(TemplateStoreTest, FailedDownloadsFallBackToTheCacheAndNeverTouchIt) {
    struct Case {
        const char* name;
        Route route;
        Download::Result result;
        int status;
    };
    const std::vector<Case> cases = {
        {"404", Route::answer(404, png_bytes(test_image(5, 5, 3, 9))), Download::Result::Refused, 404},
        {"500", Route::answer(500), Download::Result::Refused, 500},
        {"html page", Route::ok("<html><body>rate limited</body></html>"), Download::Result::Failed, 200},
        {"empty body", Route::ok(""), Download::Result::Failed, 200},
        {"cut-off png", Route::ok(png_bytes(other).substr(0, 60)), Download::Result::Failed, 200},
        {"garbage", Route::garbage("nonsense\r\n\r\n"), Download::Result::Failed, 0},
    };
    const std::string good = png_bytes(icon);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repo.server.route("Skiller/kilic.png", c.route);
        std::filesystem::remove(repo.cached("dravel_kilic.png"));

        Download d = download_template(template_url("Skiller/kilic.png"), "dravel_kilic.png", 5s);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.status, c.status);
        EXPECT_FALSE(d.error.empty());
        EXPECT_TRUE(fetch_template(template_url("Skiller/kilic.png"), "dravel_kilic.png", 5s).empty());
        EXPECT_TRUE(repo.cache_files().empty());

        write_file(repo.cached("dravel_kilic.png"), good);
        cv::Mat got = fetch_template(template_url("Skiller/kilic.png"), "dravel_kilic.png", 5s);
        EXPECT_TRUE(same_image(got, icon));
        EXPECT_EQ(read_file(repo.cached("dravel_kilic.png")), good);
        EXPECT_EQ(repo.cache_files(), std::vector<std::string>{"dravel_kilic.png"});
    }
}

TEST_F(TemplateStoreTest, AGoodDownloadReplacesAnOldOrBrokenCacheFile) {
    repo.serve("Skiller/LightFeet.png", icon);
    for (const std::string& old : {png_bytes(other), std::string("broken")}) {
        write_file(repo.cached("dravel_lightfeet.png"), old);
        cv::Mat got = fetch_template(template_url("Skiller/LightFeet.png"), "dravel_lightfeet.png", 5s);
        EXPECT_TRUE(same_image(got, icon));
        EXPECT_TRUE(same_image(cached_template("dravel_lightfeet.png"), icon));
    }
    EXPECT_EQ(repo.cache_files(), std::vector<std::string>{"dravel_lightfeet.png"});
}

TEST_F(TemplateStoreTest, ASlowRepositoryGivesUpAtTheTimeOutAndTheCacheServes) {
    repo.server.route("Skiller/FrPOT.png", Route::ok(png_bytes(other)).after(5s));
    write_file(repo.cached("dravel_frpot.png"), png_bytes(icon));
    const auto t0 = Clock::now();
    cv::Mat got = fetch_template(template_url("Skiller/FrPOT.png"), "dravel_frpot.png", 300ms);
    const auto took = Clock::now() - t0;
    EXPECT_TRUE(same_image(got, icon));
    EXPECT_GE(took, 280ms);
    EXPECT_LT(took, 3s);
}

TEST_F(TemplateStoreTest, ACacheFileThatDoesNotDecodeCountsAsMissing) {
    write_file(repo.cached("dravel_str15.png"), "");
    write_file(repo.cached("dravel_lrpot.png"), "GIF89a but not really");
    EXPECT_TRUE(cached_template("dravel_str15.png").empty());
    EXPECT_TRUE(cached_template("dravel_lrpot.png").empty());
    EXPECT_TRUE(cached_template("dravel_nothing.png").empty());
}

// The lookup of the main window's anchors and the attack panel's images:
// beside the executable, then the cache, then the repository.
TEST_F(TemplateStoreTest, LookupTriesTheProgramFolderThenTheCacheThenTheRepository) {
    repo.serve("hpmp.png", icon);
    const std::string url = template_url("hpmp.png");

    // Nowhere yet: downloaded into the anchor's own cache name.
    TemplateLookup first = find_template("hpmp.png", "dravel_hpmp_anchor.png", url, 5s);
    ASSERT_TRUE(first.download.has_value());
    EXPECT_TRUE(first.download->stored());
    EXPECT_EQ(first.path, repo.cached("dravel_hpmp_anchor.png"));
    EXPECT_TRUE(same_image(first.image, icon));
    EXPECT_EQ(repo.server.requests("hpmp.png"), 1);

    // Cached: no request.
    TemplateLookup second = find_template("hpmp.png", "dravel_hpmp_anchor.png", url, 5s);
    EXPECT_FALSE(second.download.has_value());
    EXPECT_EQ(second.path, repo.cached("dravel_hpmp_anchor.png"));
    EXPECT_EQ(repo.server.requests("hpmp.png"), 1);

    // Beside the executable: wins over the cache, without a request.
    write_file(repo.program_dir.path() / "hpmp.png", png_bytes(other));
    TemplateLookup local = find_template("hpmp.png", "dravel_hpmp_anchor.png", url, 5s);
    EXPECT_EQ(local.path, repo.program_dir.path() / "hpmp.png");
    EXPECT_TRUE(same_image(local.image, other));
    // ... even when it does not decode.
    write_file(repo.program_dir.path() / "hpmp.png", "");
    TemplateLookup broken = find_template("hpmp.png", "dravel_hpmp_anchor.png", url, 5s);
    EXPECT_EQ(broken.path, repo.program_dir.path() / "hpmp.png");
    EXPECT_TRUE(broken.image.empty());
    EXPECT_EQ(repo.server.requests("hpmp.png"), 1);
}

TEST_F(TemplateStoreTest, LookupDownloadsAgainOverABrokenCacheAndReportsRefusals) {
    write_file(repo.cached("dravel_bar_header.png"), "half a png");
    repo.serve("bar_header.png", other);
    TemplateLookup fixed =
        find_template("bar_header.png", "dravel_bar_header.png", template_url("bar_header.png"), 5s, cv::IMREAD_COLOR);
    EXPECT_TRUE(same_image(fixed.image, other));
    EXPECT_EQ(fixed.path, repo.cached("dravel_bar_header.png"));

    repo.server.route("Skiller/Spike.png", Route::answer(404));
    TemplateLookup refused =
        find_template("Spike.png", "dravel_skill_Spike.png", template_url("Skiller/Spike.png"), 6s, cv::IMREAD_COLOR);
    ASSERT_TRUE(refused.download.has_value());
    EXPECT_EQ(refused.download->result, Download::Result::Refused);
    EXPECT_EQ(refused.download->status, 404);
    EXPECT_TRUE(refused.path.empty());
    EXPECT_TRUE(refused.image.empty());

    // No address: nothing is asked.
    TemplateLookup no_url = find_template("Nothing.png", "dravel_skill_Nothing.png", "", 6s);
    EXPECT_FALSE(no_url.download.has_value());
    EXPECT_TRUE(no_url.image.empty());
    EXPECT_EQ(repo.server.requests("Nothing.png") + repo.server.requests("Skiller/Nothing.png"), 0);
}

// Several downloads of one file race with readers: once a reader has seen the
// image it never sees a missing or broken file again, and no temporary file
// stays behind.
TEST_F(TemplateStoreTest, ReadersNeverSeeAHalfWrittenCacheFile) {
    const cv::Mat big = test_image(400, 400, 4, 5);  // about 640 KB of noise as PNG
    repo.serve("Skiller/Torment.png", big);
    const std::string url = template_url("Skiller/Torment.png");

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::vector<std::jthread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            bool had_it = false;
            while (writing.load()) {
                cv::Mat m = cached_template("dravel_torment.png");
                if (m.empty()) {
                    if (had_it) ++torn;
                } else {
                    had_it = true;
                    ++seen;
                    if (!same_image(m, big)) ++torn;
                }
            }
        });
    }
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < 3; ++i)
            writers.emplace_back([&] {
                for (int k = 0; k < 6; ++k) EXPECT_TRUE(download_template(url, "dravel_torment.png", 10s).stored());
            });
    }
    writing = false;
    readers.clear();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(repo.cache_files(), std::vector<std::string>{"dravel_torment.png"});
}
