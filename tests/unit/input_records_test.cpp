#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/key_tap.hpp"
#include "input/mouse.hpp"
#include "input/records.hpp"
#include "platform/fake/fake_backend.hpp"

using namespace input;

namespace {

std::array<std::uint8_t, 40> bytes_of(const Input& in) {
    std::array<std::uint8_t, 40> out{};
    std::memcpy(out.data(), &in, sizeof in);
    return out;
}

}  // namespace

TEST(InputRecords, SizesAndOffsets) {
    EXPECT_EQ(sizeof(Input), 40u);
    EXPECT_EQ(sizeof(Input_I), 32u);
    EXPECT_EQ(sizeof(MouseInput), 32u);
    EXPECT_EQ(sizeof(KeyBdInput), 24u);
    EXPECT_EQ(sizeof(HardwareInput), 8u);
    EXPECT_EQ(offsetof(Input, type), 0u);
    EXPECT_EQ(offsetof(Input, ii), 8u);
    EXPECT_EQ(offsetof(KeyBdInput, wVk), 0u);
    EXPECT_EQ(offsetof(KeyBdInput, wScan), 2u);
    EXPECT_EQ(offsetof(KeyBdInput, dwFlags), 4u);
    EXPECT_EQ(offsetof(KeyBdInput, time), 8u);
    EXPECT_EQ(offsetof(KeyBdInput, dwExtraInfo), 16u);
    EXPECT_EQ(offsetof(MouseInput, dx), 0u);
    EXPECT_EQ(offsetof(MouseInput, dy), 4u);
    EXPECT_EQ(offsetof(MouseInput, mouseData), 8u);
    EXPECT_EQ(offsetof(MouseInput, dwFlags), 12u);
    EXPECT_EQ(offsetof(MouseInput, time), 16u);
    EXPECT_EQ(offsetof(MouseInput, dwExtraInfo), 24u);
    EXPECT_EQ(offsetof(HardwareInput, wParamL), 4u);
    EXPECT_EQ(offsetof(HardwareInput, wParamH), 6u);
    EXPECT_EQ(KEYEVENTF_SCANCODE, 8u);
    EXPECT_EQ(KEYEVENTF_KEYUP, 2u);
}

// The records as they reach SendInput, byte for byte, padding included
// (little-endian layout of the 64-bit SDK).
TEST(InputRecords, TapOfQSendsExactBytes) {
    auto& fake = platform::use_fake_backend();
    press_key("Q");
    const auto keys = fake.events_of(platform::FakeEvent::Kind::SendInputKey);
    ASSERT_EQ(keys.size(), 2u);

    std::array<std::uint8_t, 40> down{};
    down[0] = 1;          // type: keyboard
    down[8 + 2] = 16;     // wScan
    down[8 + 4] = 8;      // dwFlags
    down[8 + 16] = 0x00;  // dwExtraInfo = 512 = 0x200
    down[8 + 17] = 0x02;
    std::array<std::uint8_t, 40> up = down;
    up[8 + 4] = 10;

    EXPECT_EQ(bytes_of(keys[0].record), down);
    EXPECT_EQ(bytes_of(keys[1].record), up);
    EXPECT_EQ(keys[0].cb_size, 40);
    EXPECT_EQ(keys[1].cb_size, 40);
}

TEST(InputRecords, LeftClickRecordsAreZeroButForTheFlags) {
    auto& fake = platform::use_fake_backend();
    _mouse_left_down();
    _mouse_left_up();
    const auto mouse = fake.events_of(platform::FakeEvent::Kind::SendInputMouse);
    ASSERT_EQ(mouse.size(), 2u);
    std::array<std::uint8_t, 40> expected{};  // type 0: mouse
    expected[8 + 12] = 2;
    EXPECT_EQ(bytes_of(mouse[0].record), expected);
    expected[8 + 12] = 4;
    EXPECT_EQ(bytes_of(mouse[1].record), expected);
}
