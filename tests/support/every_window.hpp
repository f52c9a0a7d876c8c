#pragma once
// Every window the program has, built as the program builds them (the main
// window builds its panels), for checks that walk them all.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "a/main_window.hpp"
#include "atak_panel/manual_placement.hpp"
#include "support/main_window_env.hpp"

namespace testsupport {

struct EveryWindow {
    MainWindowEnv env;
    a::Main main;
    std::unique_ptr<atak_panel::ManuelTemplateWindow> placement;

    EveryWindow();
    ~EveryWindow();
    EveryWindow(const EveryWindow&) = delete;
    EveryWindow& operator=(const EveryWindow&) = delete;

    // Shows every window and returns each with its name.
    std::vector<std::pair<std::string, QWidget*>> show_all();
};

}  // namespace testsupport
