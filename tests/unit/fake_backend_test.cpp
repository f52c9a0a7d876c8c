#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "platform/keymap.hpp"

using namespace platform;

class FakeBackendTest : public ::testing::Test {
protected:
    FakeBackend& fake = use_fake_backend();
};

TEST_F(FakeBackendTest, FrozenCursorStaysPutUntilReleased) {
    SetCursorPos(500, 400);
    POINT p{};
    GetCursorPos(&p);
    RECT one{p.x, p.y, p.x + 1, p.y + 1};
    ClipCursor(&one);

    SetCursorPos(10, 10);
    mouse_event(MOUSEEVENTF_MOVE, 50, -20, 0, 0);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0, 0, 0, 0);
    EXPECT_EQ(fake.cursor().x, 500);
    EXPECT_EQ(fake.cursor().y, 400);

    ClipCursor(nullptr);
    EXPECT_FALSE(fake.clip().has_value());
    SetCursorPos(10, 10);
    EXPECT_EQ(fake.cursor().x, 10);
    EXPECT_EQ(fake.cursor().y, 10);
}

TEST_F(FakeBackendTest, ClipMovesTheCursorInsideAndKeepsItThere) {
    SetCursorPos(0, 0);
    RECT box{100, 200, 103, 203};
    ClipCursor(&box);
    EXPECT_EQ(fake.cursor().x, 100);
    EXPECT_EQ(fake.cursor().y, 200);
    SetCursorPos(1000, 1000);
    EXPECT_EQ(fake.cursor().x, 102);  // right and bottom edges are exclusive
    EXPECT_EQ(fake.cursor().y, 202);
}

TEST_F(FakeBackendTest, AbsoluteMovesDenormaliseAgainstTheScreen) {
    fake.set_screen_size(1920, 1080);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 32768, 32768, 0, 0);
    EXPECT_EQ(fake.cursor().x, 960);
    EXPECT_EQ(fake.cursor().y, 540);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 0, 0, 0);
    EXPECT_EQ(fake.cursor().x, 1919);
    EXPECT_EQ(fake.cursor().y, 0);
}

TEST_F(FakeBackendTest, ButtonsShowInTheKeyStateBetweenDownAndUp) {
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    Input down = make_zeroed_input();
    down.type = INPUT_MOUSE;
    down.ii.mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    SendInput(1, &down, sizeof(Input));
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
}

TEST_F(FakeBackendTest, RecordsEventsWithTheirFieldsAndThread) {
    keybd_event(0, 16, KEYEVENTF_SCANCODE, 0);
    Input up = make_zeroed_input();
    up.type = INPUT_KEYBOARD;
    up.ii.ki.wScan = 16;
    up.ii.ki.dwFlags = KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP;
    up.ii.ki.dwExtraInfo = 512;
    EXPECT_EQ(SendInput(1, &up, sizeof(Input)), 1u);
    EXPECT_EQ(SendInput(1, &up, 32), 0u) << "a wrong record size is refused";

    auto evs = fake.events();
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].kind, FakeEvent::Kind::KeybdEvent);
    EXPECT_EQ(evs[0].scan, 16u);
    EXPECT_EQ(evs[0].flags, 8u);
    EXPECT_EQ(evs[1].kind, FakeEvent::Kind::SendInputKey);
    EXPECT_EQ(evs[1].flags, 10u);
    EXPECT_EQ(evs[1].extra, 512u);
    EXPECT_EQ(evs[1].thread, std::this_thread::get_id());
    EXPECT_LE(evs[0].at, evs[1].at);
}

TEST_F(FakeBackendTest, GrabsReturnThePaintedPixelsAndBlackOutside) {
    fake.set_screen_size(100, 50);
    fake.paint([](cv::Mat& s) { s(cv::Rect(10, 10, 5, 5)).setTo(cv::Scalar(1, 2, 3, 255)); });
    cv::Mat g = grab_screen({8, 8, 4, 4});
    ASSERT_EQ(g.type(), CV_8UC4);
    EXPECT_EQ(g.at<cv::Vec4b>(3, 3), cv::Vec4b(1, 2, 3, 255));
    EXPECT_EQ(g.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 255));
    cv::Mat edge = grab_screen({98, 48, 4, 4});
    EXPECT_EQ(edge.size(), cv::Size(4, 4));
    EXPECT_TRUE(grab_screen({0, 0, 0, 5}).empty());
    fake.set_grab_fails(true);
    EXPECT_TRUE(grab_screen({0, 0, 5, 5}).empty());
}

TEST_F(FakeBackendTest, ScanCodesOfVirtualKeys) {
    struct Case {
        unsigned vk, scan;
    } cases[] = {
        {'Q', 16},       {'P', 25},       {'A', 30},        {'L', 38},  {'Z', 44},      {'M', 50},       {'1', 2},
        {'0', 11},       {0x70, 59},      {0x77, 66},       {0x7B, 88}, {VK_SPACE, 57}, {VK_RETURN, 28}, {VK_ESCAPE, 1},
        {VK_DELETE, 83}, {VK_LBUTTON, 0}, {VK_XBUTTON1, 0}, {0x07, 0},  {300, 0},
    };
    for (auto c : cases) EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC), c.scan) << "vk " << c.vk;
}
