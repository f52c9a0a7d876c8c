// Where the bar detection's two templates come from: beside the program, the
// cache, or the repository (a local server), with the download lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "a/hpmp_templates.hpp"
#include "engine/template_store.hpp"
#include "support/template_repo.hpp"

using testsupport::HttpTestServer;

namespace {

class HpmpTemplatesTest : public ::testing::Test {
protected:
    std::filesystem::path local(const char* name) const { return repo.program_dir.path() / name; }

    a::HpmpTemplatePaths ensure() {
        return a::ensure_hpmp_templates([this](const std::string& l) { lines.push_back(l); });
    }

    testsupport::TemplateRepo repo;
    const cv::Mat image = testsupport::test_image(26, 6, 3, 1);
    std::vector<std::string> lines;
};

}  // namespace

TEST_F(HpmpTemplatesTest, LocalCopiesWinWithoutARequest) {
    for (const char* name : {"hpmp.png", "hp_mp_bar.jpg"}) testsupport::write_file(local(name), "not even an image");
    testsupport::write_file(repo.cached("dravel_hpmp_anchor.png"), testsupport::png_bytes(image));
    const a::HpmpTemplatePaths paths = ensure();
    // A local file is taken as it is; the detection reports it if it does not read.
    EXPECT_EQ(paths.anchor, local("hpmp.png"));
    EXPECT_EQ(paths.fallback, local("hp_mp_bar.jpg"));
    EXPECT_EQ(repo.server.total_requests(), 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(HpmpTemplatesTest, CachedAnchorAndDownloadedFallback) {
    testsupport::write_file(repo.cached("dravel_hpmp_anchor.png"), testsupport::png_bytes(image));
    repo.serve("hp_mp_bar.jpg", image);
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, repo.cached("dravel_hpmp_anchor.png"));
    EXPECT_EQ(paths.fallback, repo.cached("dravel_hp_mp_bar.jpg"));
    EXPECT_EQ(repo.server.request_log(), std::vector<std::string>{"hp_mp_bar.jpg"});
    EXPECT_EQ(lines, std::vector<std::string>{"[HPMP-DEBUG] fallback indirildi → " +
                                              a::path_text(repo.cached("dravel_hp_mp_bar.jpg"))});
    EXPECT_TRUE(testsupport::same_image(engine::read_image(*paths.fallback), image));
}

TEST_F(HpmpTemplatesTest, RefusedAndFailedDownloadsLeaveThePathsNoneAndTheCacheEmpty) {
    // hpmp.png is not routed: 404. The fallback answers with something that is not an image.
    repo.server.route("hp_mp_bar.jpg", HttpTestServer::Route::ok("<html>moved</html>"));
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, std::nullopt);
    EXPECT_EQ(paths.fallback, std::nullopt);
    EXPECT_EQ(repo.server.request_log(), (std::vector<std::string>{"hpmp.png", "hp_mp_bar.jpg"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[HPMP-DEBUG] anchor indirme başarısız: HTTP 404");
    EXPECT_EQ(lines[1].rfind("[HPMP-DEBUG] fallback indirme hata: ", 0), 0u) << lines[1];
    EXPECT_GT(lines[1].size(), std::string("[HPMP-DEBUG] fallback indirme hata: ").size());
    EXPECT_TRUE(repo.cache_files().empty());
}

TEST_F(HpmpTemplatesTest, UnreachableRepositoryIsAFailedDownload) {
    testsupport::ScopedEnv base("ORVANE_TEMPLATE_REPO_BASE",
                                "http://127.0.0.1:" + std::to_string(HttpTestServer::refused_port()) + "/");
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[HPMP-DEBUG] anchor indirme hata: ", 0), 0u) << lines[0];
}

TEST_F(HpmpTemplatesTest, DamagedCacheFileCountsAsMissingAndIsReplaced) {
    testsupport::write_file(repo.cached("dravel_hpmp_anchor.png"), "<html>");
    testsupport::write_file(repo.cached("dravel_hp_mp_bar.jpg"), "");
    repo.serve("hpmp.png", image);
    repo.serve("hp_mp_bar.jpg", image);
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, repo.cached("dravel_hpmp_anchor.png"));
    EXPECT_EQ(repo.server.total_requests(), 2);
    EXPECT_TRUE(testsupport::same_image(engine::read_image(*paths.anchor), image));
    EXPECT_TRUE(testsupport::same_image(engine::read_image(*paths.fallback), image));
}

// A cache folder that cannot be written: the downloaded images serve this
// run from memory, without a path, and the line says so.
TEST_F(HpmpTemplatesTest, DownloadsTheCacheCannotTakeServeFromMemory) {
    testsupport::write_file(repo.program_dir.path() / "not-a-folder", "");
    testsupport::ScopedEnv unwritable("ORVANE_TEMP_DIR", (repo.program_dir.path() / "not-a-folder" / "cache").string());
    repo.serve("hpmp.png", image);
    repo.serve("hp_mp_bar.jpg", testsupport::test_image(196, 32, 3, 2));
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_FALSE(paths.anchor.has_value());
    EXPECT_FALSE(paths.fallback.has_value());
    EXPECT_TRUE(paths.has_anchor());
    EXPECT_TRUE(paths.has_fallback());
    EXPECT_TRUE(testsupport::same_image(paths.anchor_image, image));
    EXPECT_EQ(paths.fallback_image.size(), cv::Size(196, 32));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[HPMP-DEBUG] anchor indirildi, önbelleğe yazılamadı"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("not-a-folder"), std::string::npos) << lines[0];
}
