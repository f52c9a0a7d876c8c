#pragma once
// A BotEngine on the fake backend's 1920 x 1080 screen, reading the windows
// through a scripted link. The engine's loops and actions are joined before
// the fixture goes.

#include <memory>

#include <gtest/gtest.h>

#include "engine/bot_engine.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/fake_main_link.hpp"

namespace testsupport {

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        auto owned = std::make_unique<FakeMainLink>();
        link = owned.get();
        engine = std::make_unique<engine::BotEngine>(nullptr, nullptr, std::move(owned));
        fake.set_screen_size(1920, 1080);
    }
    ~EngineFixture() override { engine->shutdown(); }

    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeMainLink* link = nullptr;
    std::unique_ptr<engine::BotEngine> engine;
};

}  // namespace testsupport
