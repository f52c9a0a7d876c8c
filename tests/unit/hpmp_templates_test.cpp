#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "a/hpmp_templates.hpp"
#include "support/scoped_env.hpp"
#include "support/support.hpp"

using a::FetchResult;

namespace {

void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<unsigned char> png_bytes() {
    std::vector<unsigned char> bytes;
    cv::imencode(".png", cv::Mat(6, 26, CV_8UC3, cv::Scalar(10, 200, 30)), bytes);
    return bytes;
}

class HpmpTemplatesTest : public ::testing::Test {
protected:
    std::filesystem::path local(const char* name) const { return program.path() / name; }
    std::filesystem::path cached(const char* name) const { return cache.path() / name; }

    a::HpmpTemplatePaths ensure() { return a::ensure_hpmp_templates(fetch, [this](const std::string& l) { lines.push_back(l); }); }

    testsupport::TempDir program, cache;
    testsupport::ScopedEnv program_env{"ORVANE_PROGRAM_DIR", program.path().string()};
    testsupport::ScopedEnv temp_env{"ORVANE_TEMP_DIR", cache.path().string()};
    std::vector<std::string> lines;
    std::vector<std::string> requests;
    // What the repository does with each request, in order; a Saved answer writes the cache file.
    std::vector<FetchResult> answers;
    a::FetchToCache fetch = [this](std::string_view repo_path, const std::filesystem::path& cache_path) {
        requests.push_back(std::string(repo_path) + " -> " + cache_path.filename().string());
        if (answers.empty()) throw std::runtime_error("unexpected request");
        FetchResult r = answers.front();
        answers.erase(answers.begin());
        if (r.status == FetchResult::Status::Saved) write_bytes(cache_path, png_bytes());
        return r;
    };
};

}  // namespace

TEST_F(HpmpTemplatesTest, LocalCopiesWinWithoutARequest) {
    write_bytes(local("hpmp.png"), png_bytes());
    write_bytes(local("hp_mp_bar.jpg"), png_bytes());
    write_bytes(cached("dravel_hpmp_anchor.png"), png_bytes());
    write_bytes(cached("dravel_hp_mp_bar.jpg"), png_bytes());
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, local("hpmp.png"));
    EXPECT_EQ(paths.fallback, local("hp_mp_bar.jpg"));
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(HpmpTemplatesTest, CachedAnchorAndDownloadedFallback) {
    write_bytes(cached("dravel_hpmp_anchor.png"), png_bytes());
    answers = {{FetchResult::Status::Saved, 200, {}}};
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, cached("dravel_hpmp_anchor.png"));
    EXPECT_EQ(paths.fallback, cached("dravel_hp_mp_bar.jpg"));
    EXPECT_EQ(requests, std::vector<std::string>{"hp_mp_bar.jpg -> dravel_hp_mp_bar.jpg"});
    EXPECT_EQ(lines, std::vector<std::string>{"[HPMP-DEBUG] fallback indirildi → " +
                                              a::path_text(cached("dravel_hp_mp_bar.jpg"))});
}

TEST_F(HpmpTemplatesTest, FailedDownloadsLeaveThePathsNone) {
    answers = {{FetchResult::Status::Refused, 404, {}}, {FetchResult::Status::Failed, 0, "Timeout was reached"}};
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, std::nullopt);
    EXPECT_EQ(paths.fallback, std::nullopt);
    EXPECT_EQ(requests, (std::vector<std::string>{"hpmp.png -> dravel_hpmp_anchor.png",
                                                  "hp_mp_bar.jpg -> dravel_hp_mp_bar.jpg"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"[HPMP-DEBUG] anchor indirme başarısız: HTTP 404",
                                               "[HPMP-DEBUG] fallback indirme hata: Timeout was reached"}));
}

TEST_F(HpmpTemplatesTest, ThrowingFetchIsAFailedDownload) {
    // No answers scripted: the fetch throws.
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[HPMP-DEBUG] anchor indirme hata: unexpected request");
}

TEST_F(HpmpTemplatesTest, DamagedCacheFileCountsAsMissing) {
    write_bytes(cached("dravel_hpmp_anchor.png"), {'<', 'h', 't', 'm', 'l', '>'});
    write_bytes(cached("dravel_hp_mp_bar.jpg"), {});
    answers = {{FetchResult::Status::Saved, 200, {}}, {FetchResult::Status::Saved, 200, {}}};
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, cached("dravel_hpmp_anchor.png"));
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_FALSE(a::read_image(*paths.anchor).empty());
}

TEST_F(HpmpTemplatesTest, WithoutAFetchNothingIsDownloaded) {
    fetch = nullptr;
    const a::HpmpTemplatePaths paths = ensure();
    EXPECT_EQ(paths.anchor, std::nullopt);
    EXPECT_EQ(paths.fallback, std::nullopt);
    EXPECT_TRUE(lines.empty());
}

TEST(ReadImage, DecodesFromBytesAndFailsSoftly) {
    testsupport::TempDir dir;
    const std::filesystem::path good = dir.path() / "çift ğüş.png";  // non-ASCII name
    write_bytes(good, png_bytes());
    const cv::Mat img = a::read_image(good);
    EXPECT_EQ(img.cols, 26);
    EXPECT_EQ(img.channels(), 3);
    EXPECT_TRUE(a::read_image(dir.path() / "missing.png").empty());
    write_bytes(dir.path() / "junk.png", {'x'});
    EXPECT_TRUE(a::read_image(dir.path() / "junk.png").empty());
}
