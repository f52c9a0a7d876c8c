#pragma once
// What the attack panel reads of the main window, answered from the main
// window's mirrors (any thread).

#include "atak_panel/main_link.hpp"

namespace a {

class Main;

class MainAtakLink final : public atak_panel::MainLink {
public:
    explicit MainAtakLink(const Main& main) : main_(main) {}

    bool running() const override;
    bool wait_running(std::stop_token stop) const override;
    std::string hp_key() const override;
    std::string mp_key() const override;
    std::string minor_key() const override;
    std::optional<platform::POINT> shield_pos() const override;
    engine::BotEngine* engine() const override;

private:
    const Main& main_;
};

}  // namespace a
