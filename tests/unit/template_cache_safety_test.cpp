// The template cache against a hostile or broken machine: links and FIFOs
// planted under cache names, bodies cut short or declaring huge images, a
// cache folder that cannot be written, and no home folder in the environment.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <pwd.h>
#include <string>
#include <vector>

#include <QByteArray>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/template_store.hpp"
#include "logging/log.hpp"
#include "settings/folders.hpp"
#include "settings/safe_files.hpp"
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

namespace {

std::string jpeg_bytes(const cv::Mat& image) {
    std::vector<uchar> buf;
    cv::imencode(".jpg", image, buf);
    return std::string(buf.begin(), buf.end());
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A valid PNG of side x side black pixels, one bit each: a few tens of
// kilobytes that a decoder would turn into side * side * 3 bytes.
std::string huge_black_png(int side) {
    std::string ihdr = be32(static_cast<std::uint32_t>(side)) + be32(static_cast<std::uint32_t>(side));
    ihdr += std::string{char(1), char(0), char(0), char(0), char(0)};  // 1 bit, grey, deflate, no filter, no interlace
    const QByteArray raw(static_cast<int>((side / 8 + 1) * static_cast<long long>(side)), '\0');
    const QByteArray z = qCompress(raw, 1).mid(4);  // a zlib stream after Qt's length prefix
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z.toStdString()) +
           chunk("IEND", "");
}

}  // namespace

class TemplateCacheSafetyTest : public ::testing::Test {
protected:
    testsupport::TemplateRepo repo;
    const cv::Mat icon = test_image(24, 18, 3, 4);
    const std::string url = template_url("Skiller/kilic.png");
    const std::filesystem::path cached = repo.cached("dravel_kilic.png");
};

TEST_F(TemplateCacheSafetyTest, ALinkUnderACacheNameIsReplacedAndItsTargetLeftAlone) {
    testsupport::TempDir elsewhere;
    const std::filesystem::path victim = elsewhere.path() / "important.txt";
    write_file(victim, "the user's own file");
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        std::filesystem::remove(cached);
        std::filesystem::create_symlink(dangling ? elsewhere.path() / "nothing" : victim, cached);
        repo.serve("Skiller/kilic.png", icon);

        Download d = download_template(url, "dravel_kilic.png", 5s, cv::IMREAD_COLOR);
        EXPECT_TRUE(d.stored()) << d.error;
        EXPECT_EQ(read_file(victim), "the user's own file");
        EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "nothing"));
        EXPECT_FALSE(std::filesystem::is_symlink(cached));
        EXPECT_EQ(read_file(cached), png_bytes(icon));
        EXPECT_EQ(repo.cache_files(), std::vector<std::string>{"dravel_kilic.png"}) << "no temporary file stays";
    }
}

// Opening a FIFO for reading waits for a writer: every read of a cache name
// or of a file beside the executable must pass it over at once.
TEST_F(TemplateCacheSafetyTest, AFifoUnderACacheNameOrBesideTheProgramNeverBlocks) {
    ASSERT_EQ(::mkfifo(cached.c_str(), 0600), 0);
    const std::filesystem::path local = repo.program_dir.path() / "hpmp.png";
    ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0);
    repo.server.route("Skiller/kilic.png", Route::answer(404));

    auto reads = std::async(std::launch::async, [&] {
        const bool cached_empty = cached_template("dravel_kilic.png").empty();
        const bool fetched_empty = fetch_template(url, "dravel_kilic.png", 5s).empty();
        const TemplateLookup found = find_template("hpmp.png", "dravel_hpmp_anchor.png", "", 5s);
        std::string error;
        const bool no_bytes = !settings::read_regular_file(cached, 1 << 20, &error).has_value();
        return cached_empty && fetched_empty && found.image.empty() && no_bytes &&
               error.find("not a regular file") != std::string::npos;
    });
    if (reads.wait_for(3s) != std::future_status::ready) {
        // Let the blocked reader go before failing, so the test can end.
        for (const auto& fifo : {cached, local}) write_file(fifo, "x");
        FAIL() << "a read blocked on a FIFO";
    }
    EXPECT_TRUE(reads.get());

    // A good download replaces the FIFO with the image.
    repo.serve("Skiller/kilic.png", icon);
    EXPECT_TRUE(download_template(url, "dravel_kilic.png", 5s, cv::IMREAD_COLOR).stored());
    EXPECT_TRUE(std::filesystem::is_regular_file(cached));
    EXPECT_TRUE(same_image(cached_template("dravel_kilic.png", cv::IMREAD_COLOR), icon));
}

// Images cut short still decode (OpenCV fills in what is missing), and a
// small file can declare a huge image: neither is cached, and neither counts
// as a cache file that serves.
TEST_F(TemplateCacheSafetyTest, OnlyWholeImagesOfBoundedSizeAreAccepted) {
    const cv::Mat photo = test_image(200, 120, 3, 8);
    const std::string jpeg = jpeg_bytes(photo);
    const std::string png = png_bytes(photo);
    const std::string cut_jpeg = jpeg.substr(0, jpeg.size() * 6 / 10);
    ASSERT_FALSE(cv::imdecode(std::vector<uchar>(cut_jpeg.begin(), cut_jpeg.end()), cv::IMREAD_COLOR).empty())
        << "the fixture: a JPEG cut to 60 % still decodes";

    struct Case {
        const char* name;
        std::string body;
        const char* problem;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"whole PNG", png, ""},
        {"whole JPEG", jpeg, ""},
        {"PNG of 4096 x 4096", huge_black_png(4096), ""},
        {"PNG cut to 60 %", png.substr(0, png.size() * 6 / 10), "IEND"},
        {"PNG without its last byte", png.substr(0, png.size() - 1), "IEND"},
        {"JPEG cut to 60 %", cut_jpeg, "end-of-image"},
        {"PNG of 16000 x 16000", huge_black_png(16000), "16000x16000"},
        {"PNG of 4097 x 4097", huge_black_png(4097), "4097x4097"},
        {"text", "<html>rate limited</html>", "not a PNG or JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = image_body_problem(c.body);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;

        std::filesystem::remove(cached);
        repo.server.route("Skiller/kilic.png", Route::ok(c.body));
        const auto t0 = Clock::now();
        Download d = download_template(url, "dravel_kilic.png", 5s, cv::IMREAD_COLOR);
        EXPECT_LT(Clock::now() - t0, 2s) << "refused before decoding";
        EXPECT_EQ(d.result, Download::Result::Failed);
        EXPECT_NE(d.error.find(c.problem), std::string::npos) << d.error;
        EXPECT_TRUE(repo.cache_files().empty());

        // Left in the cache by an older program, it counts as missing.
        write_file(cached, c.body);
        EXPECT_TRUE(cached_template("dravel_kilic.png", cv::IMREAD_COLOR).empty());
        const TemplateLookup found = find_template("kilic.png", "dravel_kilic.png", url, 5s, cv::IMREAD_COLOR);
        EXPECT_TRUE(found.download.has_value()) << "a broken cache file is fetched again";
    }
}

// A cache folder that cannot be written does not cost the download: the
// image serves this run, and the line names the folder.
TEST_F(TemplateCacheSafetyTest, AnUnwritableCacheFolderStillServesTheDownloadForThisRun) {
    // Root writes through permissions, so the folder's place is taken by a
    // file there; otherwise the folder is made read-only.
    testsupport::TempDir base;
    std::filesystem::path folder;
    if (::geteuid() == 0) {
        write_file(base.path() / "not-a-folder", "");
        folder = base.path() / "not-a-folder" / "cache";
    } else {
        folder = base.path() / "cache";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    testsupport::ScopedEnv env("ORVANE_TEMP_DIR", folder.string());
    repo.serve("Skiller/kilic.png", icon);

    logging::LogCapture log;
    Download d = download_template(url, "dravel_kilic.png", 5s, cv::IMREAD_COLOR);
    EXPECT_EQ(d.result, Download::Result::Unsaved);
    EXPECT_TRUE(same_image(d.image, icon));
    EXPECT_NE(d.error.find(folder.string()), std::string::npos) << d.error;
    EXPECT_TRUE(log.contains(folder.string())) << log.text();
    EXPECT_TRUE(same_image(fetch_template(url, "dravel_kilic.png", 5s, cv::IMREAD_COLOR), icon));

    const TemplateLookup found = find_template("kilic.png", "dravel_kilic.png", url, 5s, cv::IMREAD_COLOR);
    EXPECT_TRUE(found.path.empty());
    EXPECT_TRUE(same_image(found.image, icon));
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
}

// Without HOME, XDG_CACHE_HOME and ORVANE_TEMP_DIR the cache goes to the
// user's home from the password database, never to the working folder.
TEST(TemplateCacheFolder, WithoutHomeInTheEnvironmentThePasswordDatabaseGivesTheHome) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    ASSERT_NE(pw->pw_dir, nullptr);
    const std::filesystem::path expected = std::filesystem::path(pw->pw_dir) / ".cache" / "orvane";
    for (const char* home : {"", "relative/home"}) {
        SCOPED_TRACE(home);
        testsupport::ScopedEnv temp("ORVANE_TEMP_DIR", "");
        testsupport::ScopedEnv xdg("XDG_CACHE_HOME", "relative/cache");
        testsupport::ScopedEnv home_env("HOME", home);
        EXPECT_EQ(settings::temp_dir(), expected);
        EXPECT_EQ(cache_path("dravel_kilic.png"), expected / "dravel_kilic.png");
    }
    testsupport::TempDir xdg_dir;
    testsupport::ScopedEnv temp("ORVANE_TEMP_DIR", "");
    testsupport::ScopedEnv xdg("XDG_CACHE_HOME", xdg_dir.path().string());
    EXPECT_EQ(settings::temp_dir(), xdg_dir.path() / "orvane");
}
