#pragma once
// What the melee panel reads of the main window.

#include "mele_panel/main_link.hpp"

namespace a {

class Main;

class MainMeleLink final : public mele_panel::MainLink {
public:
    explicit MainMeleLink(const Main& main) : main_(main) {}

    bool running() const override;
    bool wait_running(std::stop_token stop) const override;
    int hp_percent() const override;
    bool shield_ticked() const override;
    engine::BotEngine& engine() const override;

private:
    const Main& main_;
};

}  // namespace a
