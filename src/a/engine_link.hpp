#pragma once
// What the engine reads of the main window and its side panels, answered from
// the windows' mirrors (any thread).

#include "engine/main_link.hpp"

namespace a {

class Main;

class MainEngineLink final : public engine::MainLink {
public:
    explicit MainEngineLink(const Main& main) : main_(main) {}

    bool running() const override;
    bool ticked(engine::Box box) const override;
    std::string text(engine::Choice choice) const override;
    int vk(engine::HotKey key) const override;
    std::optional<platform::POINT> shield_pos() const override;
    std::optional<int> inv_ms() const override;
    bool has_side_panels() const override;

private:
    const Main& main_;
};

}  // namespace a
