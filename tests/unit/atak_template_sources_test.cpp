// Where the detection's header and full-bar templates and the calibration's
// skill icons come from (program folder, cache, repository on a local
// server), what is cached, and the lines the loaders print.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "atak_panel/template_sources.hpp"
#include "engine/template_store.hpp"
#include "logging/log.hpp"
#include "support/template_repo.hpp"

using testsupport::HttpTestServer;
using testsupport::png_bytes;
using testsupport::same_image;
using testsupport::write_file;

namespace {

struct Icon {
    std::string_view name;
    std::string_view file;
    std::string_view path;
};
constexpr std::array<Icon, 3> ICONS{{
    {"Spike", "Spike.png", "Skiller/Spike.png"},
    {"Thrust/Pierce", "Thrust.png", "Skiller/Thrust.png"},
    {"Pierce", "Thrust.png", "Skiller/Pierce.png"},
}};

struct Bar {
    std::string_view file;
    std::string_view path;
};
constexpr std::array<Bar, 2> BARS{
    {{"skillbar_template.png", "skillbar_template.png"}, {"skillbar_templatePVP.png", "skillbar_templatePVP.png"}}};

class TemplateSourcesTest : public ::testing::Test {
protected:
    std::filesystem::path local(const std::string& name) const { return repo.program_dir.path() / name; }
    std::string lines() const { return log.text(); }

    testsupport::TemplateRepo repo;
    logging::LogCapture log;
    const cv::Mat image = testsupport::test_image(30, 12, 3, 1);
    const cv::Mat other = testsupport::test_image(30, 12, 3, 2);
};

}  // namespace

TEST_F(TemplateSourcesTest, ProgramFolderFirstWithoutARequest) {
    write_file(local("bar_header.png"), png_bytes(image));
    write_file(repo.cached("dravel_bar_header.png"), png_bytes(other));
    repo.serve("bar_header.png", other);
    const cv::Mat got = atak_panel::_get_header_template();
    EXPECT_TRUE(same_image(got, image));
    EXPECT_EQ(repo.server.total_requests(), 0);
    EXPECT_EQ(lines(), "[HEADER] Yuklendi: " + engine::path_text(local("bar_header.png")) + "  30x12\n");
}

TEST_F(TemplateSourcesTest, CacheServesEveryLoaderOffline) {
    testsupport::ScopedEnv offline("ORVANE_TEMPLATE_REPO_BASE",
                                   "http://127.0.0.1:" + std::to_string(HttpTestServer::refused_port()) + "/");
    write_file(repo.cached("dravel_bar_header.png"), png_bytes(image));
    write_file(repo.cached("dravel_skillbar_template.png"), png_bytes(image));
    write_file(repo.cached("dravel_skillbar_templatePVP.png"), png_bytes(other));
    write_file(repo.cached("dravel_skill_Spike.png"), png_bytes(image));
    write_file(repo.cached("dravel_skill_Thrust.png"), png_bytes(other));

    EXPECT_TRUE(same_image(atak_panel::_get_header_template(), image));
    const auto bars = atak_panel::_get_templates(BARS);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].second, &BARS[0]);
    EXPECT_TRUE(same_image(bars[1].first, other));
    const atak_panel::SkillTemplates icons = atak_panel::_load_skill_templates(ICONS);
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[1].first, "Thrust/Pierce");
    EXPECT_TRUE(same_image(icons[2].second, other));  // Pierce shares Thrust.png
    EXPECT_EQ(repo.server.total_requests(), 0);
    EXPECT_TRUE(log.contains("[SKILL] Yuklendi: Spike\n[SKILL] Yuklendi: Thrust/Pierce\n[SKILL] Yuklendi: Pierce\n"));
}

TEST_F(TemplateSourcesTest, DownloadsAreCachedAndReported) {
    repo.serve("Skiller/Spike.png", image);
    repo.serve("Skiller/Thrust.png", other);
    repo.serve("skillbar_templatePVP.png", other);  // skillbar_template.png: 404
    const atak_panel::SkillTemplates icons = atak_panel::_load_skill_templates(ICONS);
    ASSERT_EQ(icons.size(), 3u);
    // Pierce found the file Thrust/Pierce downloaded and never asked for its own.
    EXPECT_EQ(repo.server.requests("Skiller/Pierce.png"), 0);
    EXPECT_EQ(lines(),
              "[SKILL] İndirildi: Spike\n[SKILL] Yuklendi: Spike\n"
              "[SKILL] İndirildi: Thrust/Pierce\n[SKILL] Yuklendi: Thrust/Pierce\n"
              "[SKILL] Yuklendi: Pierce\n");
    EXPECT_EQ(testsupport::read_file(repo.cached("dravel_skill_Spike.png")), png_bytes(image));

    const auto bars = atak_panel::_get_templates(BARS);
    ASSERT_EQ(bars.size(), 1u);  // only the PVP template
    EXPECT_EQ(bars[0].second, &BARS[1]);
    EXPECT_EQ(repo.cache_files(), (std::vector<std::string>{"dravel_skill_Spike.png", "dravel_skill_Thrust.png",
                                                            "dravel_skillbar_templatePVP.png"}));
}

TEST_F(TemplateSourcesTest, RefusedIconIsAskedForAgainOnTheNextCall) {
    constexpr std::array<Icon, 1> spike{{ICONS[0]}};
    EXPECT_TRUE(atak_panel::_load_skill_templates(spike).empty());
    EXPECT_EQ(lines(), "[SKILL] HTTP 404: Spike\n[SKILL] Bulunamadi: Spike\n");
    EXPECT_TRUE(repo.cache_files().empty());
    repo.serve("Skiller/Spike.png", image);
    EXPECT_EQ(atak_panel::_load_skill_templates(spike).size(), 1u);
    EXPECT_EQ(repo.server.requests("Skiller/Spike.png"), 2);
}

TEST_F(TemplateSourcesTest, ABodyThatIsNotAnImageIsNeverCached) {
    repo.server.route("Skiller/Spike.png", HttpTestServer::Route::ok("<html>not here</html>"));
    repo.server.route("bar_header.png", HttpTestServer::Route::ok("<html>not here</html>"));
    constexpr std::array<Icon, 1> spike{{ICONS[0]}};
    EXPECT_TRUE(atak_panel::_load_skill_templates(spike).empty());
    EXPECT_TRUE(atak_panel::_get_header_template().empty());
    EXPECT_TRUE(repo.cache_files().empty());
    const std::string text = lines();
    EXPECT_EQ(text.rfind("[SKILL] Hata Spike: ", 0), 0u) << text;
    EXPECT_TRUE(log.contains("\n[SKILL] Bulunamadi: Spike\n[HEADER] bar_header.png bulunamadi!\n")) << text;
    // The next call asks again.
    (void)atak_panel::_get_header_template();
    EXPECT_EQ(repo.server.requests("bar_header.png"), 2);
}

TEST_F(TemplateSourcesTest, UndecodableFilesBesideTheProgramHideTheOthers) {
    write_file(local("Spike.png"), "");  // zero bytes
    write_file(local("bar_header.png"), "garbage");
    write_file(repo.cached("dravel_skill_Spike.png"), png_bytes(image));
    write_file(repo.cached("dravel_bar_header.png"), png_bytes(image));
    constexpr std::array<Icon, 1> spike{{ICONS[0]}};
    EXPECT_TRUE(atak_panel::_load_skill_templates(spike).empty());
    EXPECT_TRUE(atak_panel::_get_header_template().empty());
    EXPECT_EQ(lines(), "[SKILL] Okunamadi: " + engine::path_text(local("Spike.png")) +
                           "\n[HEADER] bar_header.png bulunamadi!\n");
    EXPECT_EQ(repo.server.total_requests(), 0);
}

TEST_F(TemplateSourcesTest, ACacheFileThatDoesNotDecodeCountsAsMissing) {
    write_file(repo.cached("dravel_skillbar_template.png"), "half a png");
    repo.serve("skillbar_template.png", image);
    const auto bars = atak_panel::_get_templates(BARS);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_TRUE(same_image(bars[0].first, image));
    EXPECT_EQ(testsupport::read_file(repo.cached("dravel_skillbar_template.png")), png_bytes(image));
    EXPECT_EQ(lines(), "");  // the full-bar loader prints nothing
}

TEST_F(TemplateSourcesTest, AlphaIsDroppedAndGreyExpanded) {
    write_file(local("skillbar_template.png"), png_bytes(testsupport::test_image(10, 60, 4, 3)));
    write_file(local("Spike.png"), png_bytes(cv::Mat(8, 8, CV_8UC1, cv::Scalar(77))));
    const auto bars = atak_panel::_get_templates(BARS);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars[0].first.type(), CV_8UC3);
    constexpr std::array<Icon, 1> spike{{ICONS[0]}};
    const auto icons = atak_panel::_load_skill_templates(spike);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].second.type(), CV_8UC3);
    EXPECT_EQ(icons[0].second.at<cv::Vec3b>(3, 3), cv::Vec3b(77, 77, 77));
}
