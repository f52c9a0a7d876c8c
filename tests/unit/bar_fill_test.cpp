#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "a/bar_detector.hpp"
#include "a/bar_fill.hpp"
#include "platform/fake/fake_backend.hpp"

using a::BarMeter;

namespace {

constexpr int kRows = 16;
const cv::Vec3b kRed(0, 0, 220);
const cv::Vec3b kBlue(220, 40, 0);

// A black bar with the columns [from, to) painted in one row.
cv::Mat bar(int cols, int from, int to, cv::Vec3b colour = kRed, int row = kRows / 2) {
    cv::Mat img(kRows, cols, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int c = from; c < to; ++c) img.at<cv::Vec3b>(row, c) = colour;
    return img;
}

cv::Vec3b hsv_of(cv::Vec3b bgr) {
    cv::Mat one(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), hsv;
    cv::cvtColor(one, hsv, cv::COLOR_BGR2HSV);
    return hsv.at<cv::Vec3b>(0, 0);
}

class BarFillTest : public ::testing::Test {
protected:
    platform::FakeBackend& fake = platform::use_fake_backend();
    std::vector<std::string> lines;
    BarMeter meter{[this](const std::string& l) { lines.push_back(l); }};
};

}  // namespace

TEST(BarEdge, ScalesWithTheScreenWidthRoundingHalvesToEven) {
    const std::vector<std::pair<int, int>> cases = {{1920, 5}, {2560, 7}, {3840, 10}, {1366, 4}, {1728, 4},
                                                    {1280, 3}, {1024, 3}, {960, 2},   {800, 2},  {640, 2}};
    for (auto [width, edge] : cases) EXPECT_EQ(a::bar_edge(width), edge) << width;
}

TEST_F(BarFillTest, SaturationAndValueBoundsAreInclusive) {
    struct Case {
        cv::Vec3b bgr;
        int s, v;  // what OpenCV makes of it, checked so the table cannot drift
        int expected;
    };
    const std::vector<Case> cases = {
        {{135, 135, 255}, 120, 255, 100},                                 // saturation exactly 120
        {{136, 136, 255}, 119, 255, 0},   {{0, 0, 100}, 255, 100, 100},   // value exactly 100
        {{0, 0, 99}, 255, 99, 0},         {{255, 40, 0}, 255, 255, 100},  // blue counts like red
        {{128, 128, 128}, 0, 128, 0},                                     // grey: bright but unsaturated
    };
    for (const Case& c : cases) {
        const cv::Vec3b hsv = hsv_of(c.bgr);
        ASSERT_EQ(hsv[1], c.s);
        ASSERT_EQ(hsv[2], c.v);
        BarMeter fresh{nullptr};
        EXPECT_EQ(fresh.bar_percent(bar(196, 0, 196, c.bgr), "red", "HP"), c.expected)
            << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
    }
}

TEST_F(BarFillTest, CountsColumnsAfterTheEdgeTrim) {
    struct Case {
        const char* what;
        cv::Mat img;
        int expected;
    };
    cv::Mat any_row = bar(196, 0, 0);
    for (int c = 0; c < 196; ++c) any_row.at<cv::Vec3b>(c % kRows, c) = kRed;
    const std::vector<Case> cases = {
        {"only the trimmed left edge", bar(196, 0, 5), 0},     {"181 of the 186 kept columns", bar(196, 5, 186), 97},
        {"180 of the 186 kept columns", bar(196, 5, 185), 96}, {"half the bar", bar(196, 0, 98), 50},
        {"one pixel per column, any row", any_row, 100},       {"10 columns are too narrow to trim", bar(10, 0, 1), 10},
    };
    for (const Case& c : cases) {
        BarMeter fresh{nullptr};
        EXPECT_EQ(fresh.bar_percent(c.img, "red", "HP"), c.expected) << c.what;
    }
}

TEST_F(BarFillTest, TrimFollowsThePrimaryScreenWidth) {
    const cv::Mat img = bar(196, 0, 7);  // 2 columns survive a 5-column trim, none a 7-column one
    EXPECT_EQ(BarMeter{nullptr}.bar_percent(img, "red", "HP"), 1);
    fake.set_screen_size(2560, 1440);
    EXPECT_EQ(BarMeter{nullptr}.bar_percent(img, "red", "HP"), 0);
}

TEST_F(BarFillTest, ColourNameChangesNothing) {
    const cv::Mat img = bar(196, 0, 120, kBlue);
    BarMeter other{nullptr};
    EXPECT_EQ(meter.bar_percent(img, "red", "X"), other.bar_percent(img, "blue", "X"));
}

TEST_F(BarFillTest, AveragesTheLastThreeReadingsPerName) {
    const cv::Mat full = bar(196, 0, 196);
    const cv::Mat p91 = bar(196, 5, 175);  // 170 of 186 -> 91
    const cv::Mat empty = bar(196, 0, 0);
    EXPECT_EQ(meter.bar_percent(full, "red", "HP"), 100);
    EXPECT_EQ(meter.bar_percent(empty, "blue", "MP"), 0);
    EXPECT_EQ(meter.bar_percent(full, "red", "HP"), 100);
    EXPECT_EQ(meter.bar_percent(empty, "blue", "MP"), 0);
    EXPECT_EQ(meter.bar_percent(p91, "red", "HP"), 97);  // (100 + 100 + 91) / 3
    EXPECT_EQ(meter.bar_percent(p91, "red", "HP"), 94);  // (100 + 91 + 91) / 3
    EXPECT_EQ(meter.bar_percent(full, "blue", "MP"), 33);
    EXPECT_TRUE(lines.empty());
}

TEST_F(BarFillTest, FailedReadingIsNoReadingAndLeavesTheHistory) {
    const cv::Mat full = bar(196, 0, 196);
    EXPECT_EQ(meter.bar_percent(full, "red", "HP"), 100);
    EXPECT_EQ(meter.bar_percent(full, "red", "HP"), 100);

    EXPECT_EQ(meter.bar_percent(cv::Mat(), "red", "HP"), std::nullopt);
    EXPECT_EQ(meter.bar_percent(cv::Mat(16, 196, CV_8UC1, cv::Scalar(255)), "red", "HP"), std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& l : lines) {
        EXPECT_EQ(l.rfind("[BAR-DEBUG] HP HATA: ", 0), 0u) << l;
        EXPECT_GT(l.size(), std::string("[BAR-DEBUG] HP HATA: ").size());
        EXPECT_EQ(l.find('\n'), std::string::npos);
    }
    // The failures did not enter the mean: this is (100 + 100 + 91) / 3.
    EXPECT_EQ(meter.bar_percent(bar(196, 5, 175), "red", "HP"), 97);

    lines.clear();
    EXPECT_EQ(meter.bar_percent(cv::Mat(), "red"), std::nullopt);
    EXPECT_TRUE(lines.empty());  // an unnamed bar fails silently
}

TEST_F(BarFillTest, ReadBarsGrabsBothBarsFromTheScreen) {
    fake.paint([](cv::Mat& s) {
        s(cv::Rect(113, 48, 196, 16)).setTo(cv::Scalar(0, 0, 220, 255));  // HP full
        s(cv::Rect(113, 64, 98, 16)).setTo(cv::Scalar(220, 40, 0, 255));  // MP half
    });
    const a::BarReadings r = meter.read_bars({113, 48, 196, 16}, {113, 64, 196, 16});
    EXPECT_EQ(r.hp, 100);
    EXPECT_EQ(r.mp, 50);
    EXPECT_EQ(fake.grab_count(), 2);

    fake.set_grab_fails(true);
    const a::BarReadings failed = meter.read_bars({113, 48, 196, 16}, {113, 64, 196, 16});
    EXPECT_EQ(failed.hp, std::nullopt);
    EXPECT_EQ(failed.mp, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[BAR-DEBUG] HP HATA: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("[BAR-DEBUG] MP HATA: ", 0), 0u);

    fake.set_grab_fails(false);
    // A second real reading averages with the first only: the failed one left no trace.
    EXPECT_EQ(meter.read_bars({113, 48, 196, 16}, {113, 64, 196, 16}).mp, 50);
}

TEST(BarsToRead, DetectedBarsElseTheTwoHalvesOfTheBlock) {
    using platform::ScreenRect;
    auto text = [](const a::BarRects& b) { return a::rect_text(b.hp) + a::rect_text(b.mp); };
    const ScreenRect hp{10, 20, 196, 16}, mp{10, 36, 196, 16};
    EXPECT_EQ(text(a::bars_to_read(hp, mp, {500, 500, 300, 300})), "(10, 20, 196, 16)(10, 36, 196, 16)");
    EXPECT_EQ(text(a::bars_to_read(std::nullopt, std::nullopt, {113, 48, 196, 32})),
              "(113, 48, 196, 16)(113, 64, 196, 16)");
    EXPECT_EQ(text(a::bars_to_read(std::nullopt, std::nullopt, {0, 0, 200, 33})), "(0, 0, 200, 16)(0, 16, 200, 17)");
    EXPECT_EQ(text(a::bars_to_read(std::nullopt, std::nullopt, {5, 5, 3, 3})), "(5, 5, 3, 1)(5, 6, 3, 2)");
}
