// The quick item swap and the quick-town click as the system sees them: the
// order of the cursor jumps, button events and key taps, and the pauses
// between them, against the recording backend. Also the shield key's poll.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "a/item_swap.hpp"
#include "a/potion_rules.hpp"
#include "platform/fake/fake_backend.hpp"
#include "threads/threads.hpp"
#include "support/event_timing.hpp"

using platform::FakeEvent;
using Kind = FakeEvent::Kind;
using namespace testsupport;

namespace {

// One event as a short word: "move 10,20", "left down", "right up" (mouse_event),
// "key 23 down".
std::string word(const FakeEvent& e) {
    switch (e.kind) {
        case Kind::SetCursorPos:
            return "move " + std::to_string(e.x) + "," + std::to_string(e.y);
        case Kind::SendInputMouse:
            if (e.flags == 2) return "left down";
            if (e.flags == 4) return "left up";
            return "mouse " + std::to_string(e.flags);
        case Kind::MouseEvent:
            if (e.flags == 8) return "right down";
            if (e.flags == 16) return "right up";
            return "mouse_event " + std::to_string(e.flags);
        case Kind::SendInputKey:
            return "key " + std::to_string(e.scan) + ((e.flags & 2) ? " up" : " down");
        default:
            return "other";
    }
}

std::vector<std::string> words(const std::vector<FakeEvent>& ev) {
    std::vector<std::string> out;
    for (const auto& e : ev) out.push_back(word(e));
    return out;
}

class ItemSwapTest : public ::testing::Test {
protected:
    platform::FakeBackend& fake = platform::use_fake_backend();
    const a::ActiveItem drag_item{QPoint(100, 200), QPoint(300, 400)};
    const a::ActiveItem click_item{QPoint(50, 60), std::nullopt};
};

}  // namespace

TEST_F(ItemSwapTest, InventoryDragThenClickWithTheirPauses) {
    const auto t0 = Clock::now();
    a::_do_items({drag_item, click_item}, true, 0.2, 700, 500, 0.0);
    const double total = ms_since(t0);
    const auto ev = fake.events();
    EXPECT_EQ(words(ev), (std::vector<std::string>{
                             "key 23 down", "key 23 up",                              // "I"
                             "move 100,200", "left down", "move 300,400", "left up",  // the drag
                             "move 50,60", "right down", "right up", "move 960,540",  // the right click
                             "key 23 down", "key 23 up",                              // "I" again
                             "move 700,500",                                          // the centre
                         }));
    ASSERT_EQ(ev.size(), 13u);
    // Lower bounds of each pause; the sum is the swap's about 630 ms.
    const std::vector<std::pair<int, double>> gaps = {
        {1, 200},                        // after "I": the inventory delay
        {2, 40},      {3, 50}, {4, 50},  // drag steps
        {5, 50 + 40},                    // after the release, then the item's closing pause
        {6, 30},      {7, 30}, {8, 30},  // inside the right click
        {9, 40},                         // after the click item
        {11, 50},                        // after the second "I"
    };
    for (auto [i, ms] : gaps) EXPECT_GE(ms_between(ev[i].at, ev[i + 1].at), ms) << "before event " << i + 1;
    EXPECT_GE(total, 620.0);
    EXPECT_LT(total, 630.0 + 2 * kSlackMs);
    // Mouse records act where the cursor is and carry no extra info.
    for (const auto& e : fake.events_of(Kind::SendInputMouse)) {
        EXPECT_EQ(e.x, 0);
        EXPECT_EQ(e.y, 0);
        EXPECT_EQ(e.extra, 0u);
    }
    EXPECT_EQ(ev[0].extra, 512u);
}

TEST_F(ItemSwapTest, WithoutInventoryNoKeyAndTheExtraPauseGoesIntoEveryOwnPause) {
    const auto t0 = Clock::now();
    a::_do_items({drag_item}, false, 0.2, 700, 500, 0.1);
    const double total = ms_since(t0);
    const auto ev = fake.events();
    EXPECT_EQ(words(ev),
              (std::vector<std::string>{"move 100,200", "left down", "move 300,400", "left up", "move 700,500"}));
    // 5 pauses of a drag item, each 100 ms longer: 230 + 500 ms.
    EXPECT_GE(total, 725.0);
    EXPECT_LT(total, 730.0 + 2 * kSlackMs);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 140.0);
}

TEST_F(ItemSwapTest, NegativeInventoryDelayIsNoWait) {
    const auto t0 = Clock::now();
    a::_do_items({}, true, -5.0, 1, 2, 0.0);
    EXPECT_EQ(words(fake.events()),
              (std::vector<std::string>{"key 23 down", "key 23 up", "key 23 down", "key 23 up", "move 1,2"}));
    EXPECT_LT(ms_since(t0), 80.0 + kSlackMs);
}

TEST_F(ItemSwapTest, AStopRequestEndsTheSwapBetweenSteps) {
    std::stop_source stop;
    std::jthread swap([&] {
        a::_do_items({drag_item, drag_item, drag_item}, true, 1.0, 700, 500, 0.0, stop.get_token());
    });
    ASSERT_TRUE(fake.wait_for_events(2, std::chrono::seconds(2)));  // "I" tapped, in the inventory delay
    const auto t0 = Clock::now();
    stop.request_stop();
    swap.join();
    EXPECT_LT(ms_since(t0), 200.0 + kSlackMs);
    EXPECT_EQ(words(fake.events()), (std::vector<std::string>{"key 23 down", "key 23 up"}));
}

TEST_F(ItemSwapTest, QuickTownClickIsADoubleClickLeftOnThePosition) {
    const auto t0 = Clock::now();
    a::HIZLI_TOWN_CLICK(640, 360);
    const double total = ms_since(t0);
    const auto ev = fake.events();
    EXPECT_EQ(words(ev), (std::vector<std::string>{"move 640,360", "left down", "left up", "left down", "left up"}));
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_GE(ms_between(ev[0].at, ev[1].at), 250.0);
    EXPECT_GE(ms_between(ev[1].at, ev[2].at), 10.0);
    EXPECT_GE(ms_between(ev[2].at, ev[3].at), 60.0);
    EXPECT_GE(ms_between(ev[3].at, ev[4].at), 10.0);
    EXPECT_GE(total, 330.0);
    EXPECT_LT(ms_between(ev[4].at, Clock::now()), kSlackMs);  // no pause after the second click
    EXPECT_EQ(fake.cursor().x, 640);
}

TEST(ShieldPollKey, LettersDigitsAndTheBlankPollTheirOwnKey) {
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"G", 'G'},          {"g", 'G'},          {"4", '4'},           {"F1", 'F'},        {"i", 'I'},
        {"ı", 'I'},          {" ", 0x20},         {" G", 0x20},         {"", std::nullopt}, {".", std::nullopt},
        {"ş", std::nullopt}, {"-", std::nullopt}, {"\t", std::nullopt},
    };
    for (const auto& [text, vk] : cases) EXPECT_EQ(a::shield_poll_vk(text), vk) << text.toStdString();
}
