#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "a/bar_detector.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/screens.hpp"
#include "support/template_repo.hpp"
#include "support/support.hpp"

using a::BarAreas;
using a::BarDetector;
using platform::ScreenRect;

namespace {

// A textured image: it correlates with itself and with nothing on a black screen.
cv::Mat texture(int w, int h, int seed) {
    cv::Mat img(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

void write_png(const std::filesystem::path& path, const cv::Mat& img) {
    std::vector<unsigned char> bytes;
    cv::imencode(".png", img, bytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string rect(const ScreenRect& r) { return a::rect_text(r); }

// The C library's locale for one test, as Qt sets it from a Turkish user's
// environment; the previous one comes back afterwards.
class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedCLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;
    bool ok = false;

private:
    std::string old_;
};

class BarDetectorTest : public ::testing::Test {
protected:
    BarDetectorTest() {
        write_png(anchor_path, anchor);
        write_png(fallback_path, fallback);
    }

    // An unlocked detector wired to this fixture's timeline and run flag.
    BarDetector make_detector() {
        BarDetector d{BarDetector::Hooks{
            .debug = [this](const std::string& l) { timeline.push_back(l); },
            .areas_found = [this](const BarAreas& b) { timeline.push_back(found(b)); },
            .show_debug_rect = [this](const BarAreas& b) { timeline.push_back(overlay(b)); },
            .running = [this] { return running; },
            .toggle_bot =
                [this] {
                    ++toggles;
                    running = !running;
                },
            .fetch_templates = nullptr,
        }};
        d.set_template_paths({anchor_path, fallback_path, {}, {}});
        return d;
    }

    void paint_at(const cv::Mat& img, int x, int y) {
        fake.paint([&](cv::Mat& s) {
            cv::Mat bgra;
            cv::cvtColor(img, bgra, cv::COLOR_BGR2BGRA);
            bgra.copyTo(s(cv::Rect(x, y, img.cols, img.rows)));
        });
    }
    void clear_screen() {
        fake.paint([](cv::Mat& s) { s.setTo(cv::Scalar(0, 0, 0, 255)); });
    }
    // The lines and hook calls of one pass, in order.
    std::vector<std::string> pass() {
        timeline.clear();
        detector.auto_detect_area();
        return timeline;
    }
    static std::string dbg(const std::string& msg) { return "[HPMP-DEBUG] " + msg; }
    static std::string found(const BarAreas& b) { return "areas " + rect(b.hp_area) + rect(b.mp_area) + rect(b.area); }
    static std::string overlay(const BarAreas& b) { return "overlay " + rect(b.area); }
    std::vector<std::string> anchor_lock_lines(int ax, int ay, int bx, int by) {
        const BarAreas b = a::bar_areas_at(bx, by);
        return {dbg("ekran=1920x1080"),
                dbg("anchor: 26x6"),
                dbg("match: 1.0000 (" + std::to_string(ax) + ", " + std::to_string(ay) + ")"),
                found(b),
                dbg("[OK] bar=(" + std::to_string(bx) + "," + std::to_string(by) + ",196,16) hp=" + rect(b.hp_area) +
                    " mp=" + rect(b.mp_area)),
                overlay(b),
                dbg("bulundu — konum kaydedildi, 3sn'de bir kontrol aktif")};
    }

    platform::FakeBackend& fake = platform::use_fake_backend();
    testsupport::TempDir dir;
    const cv::Mat anchor = texture(26, 6, 1);
    const cv::Mat fallback = texture(196, 32, 2);
    const std::filesystem::path anchor_path = dir.path() / "hpmp.png";
    const std::filesystem::path fallback_path = dir.path() / "hp_mp_bar.jpg";
    std::vector<std::string> timeline;
    bool running = false;
    int toggles = 0;
    BarDetector detector = make_detector();
};

}  // namespace

TEST_F(BarDetectorTest, AnchorLocksTheBarsBelowIt) {
    paint_at(anchor, 100, 40);
    EXPECT_EQ(pass(), anchor_lock_lines(100, 40, 113, 48));
    EXPECT_TRUE(detector.area_locked());
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(100, 40));
    EXPECT_FALSE(detector.locked_by_fallback());
    // Locked and in place: later passes are silent.
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
}

TEST_F(BarDetectorTest, ScoresKeepTheirFullStopUnderATurkishLocale) {
    ScopedCLocale turkish("tr_TR.UTF-8");
    ASSERT_TRUE(turkish.ok) << "tr_TR.UTF-8 is missing: scripts/install-deps.sh generates it";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the Turkish locale is not in force";

    paint_at(anchor, 100, 40);
    EXPECT_EQ(pass(), anchor_lock_lines(100, 40, 113, 48));
}

TEST_F(BarDetectorTest, LockedAnchorMayShiftFivePixels) {
    struct Case {
        cv::Point to;
        bool relocks;
    };
    const std::vector<Case> cases = {{{105, 45}, false}, {{95, 35}, false}, {{106, 40}, true}, {{100, 34}, true}};
    for (const Case& c : cases) {
        detector = make_detector();
        clear_screen();
        paint_at(anchor, 100, 40);
        pass();
        ASSERT_TRUE(detector.area_locked());

        clear_screen();
        paint_at(anchor, c.to.x, c.to.y);
        const std::vector<std::string> lines = pass();
        if (!c.relocks) {
            EXPECT_TRUE(lines.empty()) << c.to;
            EXPECT_EQ(detector.last_anchor_loc(), cv::Point(100, 40));
        } else {
            std::vector<std::string> expected = {dbg("anchor TAŞINDI! (100, 40) → (" + std::to_string(c.to.x) + ", " +
                                                     std::to_string(c.to.y) + ") — yeniden tarama")};
            const auto relock = anchor_lock_lines(c.to.x, c.to.y, c.to.x + 13, c.to.y + 8);
            expected.insert(expected.end(), relock.begin(), relock.end());
            EXPECT_EQ(lines, expected) << c.to;
            EXPECT_EQ(detector.last_anchor_loc(), c.to);
            EXPECT_TRUE(detector.area_locked());
        }
    }
    EXPECT_EQ(toggles, 0);
}

TEST_F(BarDetectorTest, LostAnchorStopsARunningBotOnce) {
    paint_at(anchor, 100, 40);
    pass();
    running = true;
    clear_screen();
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(running);
    // Still lost, bot stopped: nothing more; the lock and the bars stay.
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(detector.area_locked());
    // Back in place: silent, and the bot stays off.
    paint_at(anchor, 102, 41);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 1);
}

TEST_F(BarDetectorTest, LostAnchorLeavesAStoppedBotAlone) {
    paint_at(anchor, 100, 40);
    pass();
    clear_screen();
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(detector.area_locked());
}

TEST_F(BarDetectorTest, FailedGrabIsNotALostAnchor) {
    paint_at(anchor, 100, 40);
    pass();
    running = true;
    fake.set_grab_fails(true);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(detector.area_locked());
    fake.set_grab_fails(false);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
}

TEST_F(BarDetectorTest, NoTemplatesNeverLock) {
    std::filesystem::remove(anchor_path);
    std::filesystem::remove(fallback_path);
    paint_at(anchor, 100, 40);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(pass(), (std::vector<std::string>{dbg("ekran=1920x1080"), dbg("yok")}));
    EXPECT_FALSE(detector.area_locked());
    detector.set_template_paths({std::nullopt, std::nullopt, {}, {}});
    EXPECT_EQ(pass(), (std::vector<std::string>{dbg("ekran=1920x1080"), dbg("yok")}));
}

TEST_F(BarDetectorTest, FallbackLockStaysWhileNoAnchorShows) {
    paint_at(fallback, 300, 200);  // the anchor is not on screen
    const std::vector<std::string> lines = pass();
    const BarAreas b = a::bar_areas_at(300, 200);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], dbg("ekran=1920x1080"));
    EXPECT_EQ(lines[1], dbg("anchor: 26x6"));
    EXPECT_EQ(lines[2].rfind(dbg("match: 0."), 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(dbg("dusuk 0."), 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], found(b));
    EXPECT_EQ(lines[5], dbg("[FALLBACK] hp=(300, 200, 196, 16) mp=(300, 216, 196, 16)"));
    EXPECT_EQ(lines[6], overlay(b));
    EXPECT_TRUE(detector.locked_by_fallback());
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(300, 200));

    // The anchor was not there when the fallback locked: its absence stops
    // nothing, and the fallback picture itself is not searched again, moved
    // or gone.
    running = true;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass().empty());
    clear_screen();
    paint_at(fallback, 320, 200);
    EXPECT_TRUE(pass().empty());
    clear_screen();
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(detector.area_locked());
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(300, 200));
}

TEST_F(BarDetectorTest, AnchorFoundAfterAFallbackLockTakesOver) {
    paint_at(fallback, 300, 200);
    pass();
    ASSERT_TRUE(detector.locked_by_fallback());
    // The anchor shows up: it is not at the fallback's corner, so the pass
    // scans again and locks from the anchor.
    clear_screen();
    paint_at(anchor, 100, 40);
    std::vector<std::string> expected = {dbg("anchor TAŞINDI! (300, 200) → (100, 40) — yeniden tarama")};
    const auto relock = anchor_lock_lines(100, 40, 113, 48);
    expected.insert(expected.end(), relock.begin(), relock.end());
    EXPECT_EQ(pass(), expected);
    EXPECT_FALSE(detector.locked_by_fallback());
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(100, 40));
    // From now on it is an anchor lock: a lost anchor stops a running bot.
    running = true;
    clear_screen();
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 1);
}

TEST_F(BarDetectorTest, FallbackLockWithoutAnAnchorFileIsNeverCheckedAgain) {
    std::filesystem::remove(anchor_path);
    paint_at(fallback, 300, 200);
    EXPECT_EQ(pass(), (std::vector<std::string>{dbg("ekran=1920x1080"), dbg("yok"), found(a::bar_areas_at(300, 200)),
                                                dbg("[FALLBACK] hp=(300, 200, 196, 16) mp=(300, 216, 196, 16)"),
                                                overlay(a::bar_areas_at(300, 200))}));
    running = true;
    clear_screen();
    paint_at(fallback, 400, 250);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(300, 200));
}

// Locked bars drained from full to empty, the bot running: whichever picture
// made the lock, the rectangles stay where the bars are and the bot runs on.
TEST_F(BarDetectorTest, DrainingBarsNeverMoveOrLoseTheLock) {
    // A corner of a game screen: a textured background, the anchor, and the
    // bars GAP pixels below its middle.
    const cv::Mat background = testscreens::screen(cv::Size(960, 540), 7);
    const cv::Point anchor_at(200, 120);
    const cv::Point bars_at = anchor_at + cv::Point(13, 8);
    auto scene = [&](int hp_pct, int mp_pct, bool with_anchor) {
        cv::Mat img = background.clone();
        if (with_anchor) anchor.copyTo(img(cv::Rect(anchor_at, anchor.size())));
        auto bar = [&](int y, int pct, cv::Scalar colour) {
            const cv::Rect r(bars_at.x, y, a::BAR_W, a::BAR_H);
            cv::rectangle(img, r, cv::Scalar(40, 40, 40), cv::FILLED);
            cv::rectangle(img, r, cv::Scalar(110, 110, 110), 1);  // the frame
            const int cols = 5 + (pct * 186 + 99) / 100;          // of the 186 measured columns
            cv::rectangle(img, cv::Rect(r.x + 1, r.y + 1, cols - 1, r.height - 2), colour, cv::FILLED);
        };
        bar(bars_at.y, hp_pct, cv::Scalar(20, 20, 220));
        bar(bars_at.y + a::BAR_H, mp_pct, cv::Scalar(220, 70, 10));
        return img;
    };
    // The fallback picture is the bars, full.
    write_png(fallback_path, scene(100, 100, false)(cv::Rect(bars_at, cv::Size(a::BAR_W, 2 * a::BAR_H))));

    struct Case {
        const char* what;
        bool anchor_file, anchor_on_screen, by_fallback;
    };
    const std::vector<Case> cases = {
        {"locked by the anchor", true, true, false},
        {"locked by the fallback, no anchor file", false, false, true},
        {"locked by the fallback, no anchor on screen", true, false, true},
    };
    const std::string bars = found(a::bar_areas_at(bars_at.x, bars_at.y));
    for (const Case& c : cases) {
        if (c.anchor_file)
            write_png(anchor_path, anchor);
        else
            std::filesystem::remove(anchor_path);
        detector = make_detector();
        running = false;
        toggles = 0;
        auto show = [&](int hp, int mp) {
            const cv::Mat img = scene(hp, mp, c.anchor_on_screen);
            paint_at(img, 0, 0);
        };
        show(100, 100);
        const std::vector<std::string> lock = pass();
        ASSERT_NE(std::find(lock.begin(), lock.end(), bars), lock.end()) << c.what;
        ASSERT_EQ(detector.locked_by_fallback(), c.by_fallback) << c.what;

        running = true;
        std::vector<std::string> written;
        for (int pct = 100; pct >= 0; pct -= 5) {
            show(pct, std::max(0, pct - 15));  // MP a little ahead, as it drains
            for (const std::string& line : pass())
                if (line.rfind("areas ", 0) == 0) written.push_back(line + " at " + std::to_string(pct) + " %");
        }
        show(0, 0);
        for (const std::string& line : pass())
            if (line.rfind("areas ", 0) == 0) written.push_back(line + " at 0 %");
        for (const std::string& w : written) EXPECT_EQ(w.substr(0, bars.size()), bars) << c.what << ": " << w;
        EXPECT_EQ(toggles, 0) << c.what;
        EXPECT_TRUE(detector.area_locked()) << c.what;
    }
}

TEST_F(BarDetectorTest, BarsAreClampedToTheScreen) {
    fake.set_screen_size(300, 34);  // searched region 150 x 17
    paint_at(anchor, 120, 11);      // bars would start at (133, 19)
    const std::vector<std::string> lines = pass();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], dbg("ekran=300x34"));
    EXPECT_EQ(lines[3], found(a::bar_areas_at(104, 18)));
    EXPECT_EQ(lines[4], dbg("[OK] bar=(104,18,196,16) hp=(104, 18, 196, 16) mp=(104, 34, 196, 16)"));
    EXPECT_EQ(detector.last_anchor_loc(), cv::Point(120, 11));
}

TEST_F(BarDetectorTest, TemplatesThatCannotBeMatched) {
    fake.set_screen_size(40, 20);  // searched region 20 x 10: smaller than both templates
    EXPECT_EQ(pass(), (std::vector<std::string>{dbg("ekran=40x20"), dbg("anchor: 26x6"), dbg("kucuk")}));

    fake.set_screen_size(1920, 1080);
    std::ofstream(anchor_path, std::ios::binary) << "not an image";
    paint_at(fallback, 10, 10);
    const std::vector<std::string> lines = pass();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], dbg("okunamadi"));
    EXPECT_TRUE(detector.locked_by_fallback());
}

TEST_F(BarDetectorTest, TemplateAsLargeAsTheRegionIsMatched) {
    fake.set_screen_size(52, 12);  // searched region 26 x 6, the anchor's own size
    paint_at(anchor, 0, 0);
    const std::vector<std::string> lines = pass();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], dbg("match: 1.0000 (0, 0)"));
    EXPECT_TRUE(detector.area_locked());
}

TEST_F(BarDetectorTest, FirstPassFindsTheTemplatesWhenNeverSet) {
    testsupport::TemplateRepo repo;  // serves nothing: the fallback cannot be had
    write_png(repo.program_dir.path() / "hpmp.png", anchor);
    BarDetector fresh{BarDetector::Hooks{}};
    EXPECT_FALSE(fresh.template_paths().has_value());
    paint_at(anchor, 100, 40);
    fresh.auto_detect_area();
    ASSERT_TRUE(fresh.template_paths().has_value());
    EXPECT_EQ(fresh.template_paths()->anchor, repo.program_dir.path() / "hpmp.png");
    EXPECT_EQ(fresh.template_paths()->fallback, std::nullopt);
    EXPECT_TRUE(fresh.area_locked());
}
