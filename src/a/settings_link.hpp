#pragma once
// What the settings file reads and sets of the main window.

#include "cfg/main_link.hpp"

namespace a {

class Main;

class MainSettingsLink final : public cfg::MainLink {
public:
    explicit MainSettingsLink(Main& main) : main_(main) {}

    cfg::MainSettings main_settings() override;
    potminor::PotMinorPanel* pot_minor_panel() override;
    void save_items(cfg::Document& cfg) override;
    void load_items(const cfg::Document& cfg) override;
    atak_panel::AtakPanel& atak_panel() override;
    mele_panel::MelePanel& mele_panel() override;
    void set_info(const QString& text) override;

private:
    Main& main_;
};

}  // namespace a
