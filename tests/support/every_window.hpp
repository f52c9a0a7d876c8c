#pragma once
// Every window the program has, built as the program builds them (the main
// window builds its panels), for checks that walk them all. Header-only:
// the tests that include it link the modules it reaches into.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include <QApplication>

#include "a/item_ayar_panel.hpp"
#include "a/main_window.hpp"
#include "asaspro/pro_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "atak_panel/manual_placement.hpp"
#include "mele_panel/mele_panel.hpp"
#include "potminor/pot_minor_panel.hpp"
#include "vs/vs_panel.hpp"
#include "support/main_window_env.hpp"

namespace testsupport {

struct EveryWindow {
    MainWindowEnv env;
    a::Main main;
    std::unique_ptr<atak_panel::ManuelTemplateWindow> placement;

    EveryWindow() : placement(std::make_unique<atak_panel::ManuelTemplateWindow>(main.atak_panel.get())) {}
    ~EveryWindow() {
        placement.reset();
        MainWindowEnv::settle(main);
    }
    EveryWindow(const EveryWindow&) = delete;
    EveryWindow& operator=(const EveryWindow&) = delete;

    // Shows every window and returns each with its name.
    std::vector<std::pair<std::string, QWidget*>> show_all() {
        std::vector<std::pair<std::string, QWidget*>> all{
            {"main_window", &main},
            {"item_ayar_panel", main.item_ayar_panel.get()},
            {"pot_minor_panel", main.pot_minor_panel.get()},
            {"atak_panel", main.atak_panel.get()},
            {"manual_placement", placement.get()},
            {"mele_panel", main.mele_panel.get()},
        };
        for (auto& [name, w] : all) w->show();
        // The versus and PRO panels are built on their buttons' first click, and shown.
        main.atak_panel->_open_vs_panel();
        all.emplace_back("vs_panel", main.atak_panel->_vs_panel.get());
        main.atak_panel->_open_pro_panel();
        all.emplace_back("pro_panel", main.atak_panel->pro_panel.get());
        QApplication::processEvents();
        return all;
    }
};

}  // namespace testsupport
