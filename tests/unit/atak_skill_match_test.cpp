// Skill icon recognition: which icon names a slot, the inclusive 0.72 rule,
// ties, icons of other sizes, and the lines it prints.

#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "atak_panel/skill_match.hpp"
#include "logging/log.hpp"
#include "support/template_repo.hpp"

using atak_panel::_match_skill;
using atak_panel::skill_score;
using atak_panel::SkillTemplates;

namespace {

cv::Mat slot_image(int w, int h, int seed) { return testsupport::test_image(w, h, 3, seed); }

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Two images of size 40 x 10, slot blue where the icon is white and white
// where the icon is black, so that every correlation is -1; `blue` pixels of
// the slot are blue, the rest white. Their mean HSV difference is
// (375 * blue + 255 * (400 - blue)) / 1200: 102 exactly at 170 blue pixels.
std::pair<cv::Mat, cv::Mat> colour_pair(int blue) {
    cv::Mat slot(10, 40, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::Mat icon(10, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int i = 0; i < blue; ++i) {
        slot.at<cv::Vec3b>(i / 40, i % 40) = {255, 0, 0};
        icon.at<cv::Vec3b>(i / 40, i % 40) = {255, 255, 255};
    }
    return {slot, icon};
}

}  // namespace

TEST(MatchSkill, NothingToMatchGivesNoneAndNoLine) {
    const SkillTemplates icons{{"Spike", slot_image(36, 36, 1)}};
    struct Case {
        const char* what;
        cv::Mat slot;
        SkillTemplates icons;
    };
    const Case cases[] = {
        {"no slot image", cv::Mat(), icons},
        {"no icons", slot_image(36, 36, 1), {}},
        {"9 px high", slot_image(36, 9, 1), icons},
        {"9 px wide", slot_image(9, 36, 1), icons},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logging::LogCapture log;
        EXPECT_EQ(_match_skill(c.slot, c.icons, "F1S1"), std::nullopt);
        EXPECT_EQ(log.text(), "");
    }
    logging::LogCapture log;  // 10 x 10 is matched
    EXPECT_EQ(_match_skill(slot_image(10, 10, 1), {{"Spike", slot_image(10, 10, 1)}}, "F1S1"), "Spike");
}

TEST(MatchSkill, TheSameIconScoresOnePointTwoAndIsNamed) {
    const cv::Mat slot = slot_image(36, 36, 7);
    EXPECT_NEAR(skill_score(slot, slot), 1.2, 1e-12);
    const SkillTemplates icons{{"Spike", slot_image(36, 36, 3)}, {"Jab", slot.clone()}, {"Cut", slot_image(36, 36, 5)}};
    logging::LogCapture log;
    EXPECT_EQ(_match_skill(slot, icons, "F2S4"), "Jab");
    EXPECT_EQ(count_of(log.text(), "  [SCORE] "), 3);
    const std::string score_line =
        "  [SCORE] F2S4" + std::string(8 + 1, ' ') + "Jab" + std::string(17 + 2, ' ') + "score=1.2000\n";
    EXPECT_TRUE(log.contains(score_line)) << log.text();
    EXPECT_TRUE(log.contains("  [MATCH] ✓ F2S4 → Jab (1.2000)\n")) << log.text();
}

TEST(MatchSkill, TiesGoToTheEarlierIconAndEmptyEntriesAreSkipped) {
    const cv::Mat slot = slot_image(34, 34, 11);
    const SkillTemplates icons{{"Missing", cv::Mat()}, {"Thrust/Pierce", slot.clone()}, {"Pierce", slot.clone()}};
    logging::LogCapture log;
    EXPECT_EQ(_match_skill(slot, icons), "Thrust/Pierce");
    EXPECT_EQ(count_of(log.text(), "  [SCORE] "), 2);  // none for the entry without an image
    // The default label is empty: twelve blanks, then one.
    EXPECT_TRUE(log.contains("  [SCORE] " + std::string(12 + 1, ' ') + "Pierce" + std::string(14 + 2, ' ') + "score="))
        << log.text();
}

TEST(MatchSkill, IconsAreScaledToTheSlot) {
    // The slot is 36 wide and 30 high; the icon a 32 x 32 picture of it.
    const cv::Mat slot = slot_image(36, 30, 4);
    cv::Mat icon;
    cv::resize(slot, icon, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    EXPECT_GT(skill_score(slot, icon), 0.9);
    cv::Mat big;
    cv::resize(slot, big, cv::Size(80, 50), 0, 0, cv::INTER_LINEAR);
    logging::LogCapture log;
    EXPECT_EQ(_match_skill(slot, {{"Stab", slot_image(20, 20, 9)}, {"Stab2", big}}, "F1S2"), "Stab2");
}

TEST(MatchSkill, AcceptsABestScoreOfExactlyTheThreshold) {
    // Only the colour term can reach the threshold here: the rest is -1 or low.
    const auto [at_slot, at_icon] = colour_pair(170);
    ASSERT_DOUBLE_EQ(skill_score(at_slot, at_icon), 0.72);
    const auto [below_slot, below_icon] = colour_pair(171);  // mean difference 102.1
    ASSERT_LT(skill_score(below_slot, below_icon), 0.72);
    ASSERT_GT(skill_score(below_slot, below_icon), 0.7195);

    logging::LogCapture log;
    EXPECT_EQ(_match_skill(at_slot, {{"Shock", at_icon}}, "F1S3"), "Shock");
    EXPECT_EQ(_match_skill(below_slot, {{"Shock", below_icon}}, "F1S3"), std::nullopt);
    EXPECT_TRUE(log.contains("  [MATCH] ✗ F1S3 → en iyi: Shock (0.7195)\n")) << log.text();
}

TEST(MatchSkill, NoScoredIconPrintsNoneAndMinusOne) {
    logging::LogCapture log;
    EXPECT_EQ(_match_skill(slot_image(20, 20, 2), {{"Spike", cv::Mat()}, {"Jab", cv::Mat()}}, "F3S10"), std::nullopt);
    EXPECT_EQ(log.text(), "  [MATCH] ✗ F3S10 → en iyi: None (-1.0000)\n");
}
