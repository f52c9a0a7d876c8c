#include "support/every_window.hpp"

#include <QApplication>

#include "a/item_ayar_panel.hpp"
#include "atak_panel/atak_panel.hpp"
#include "mele_panel/mele_panel.hpp"
#include "potminor/pot_minor_panel.hpp"

namespace testsupport {

EveryWindow::EveryWindow() : placement(std::make_unique<atak_panel::ManuelTemplateWindow>(main.atak_panel.get())) {}

EveryWindow::~EveryWindow() {
    placement.reset();
    MainWindowEnv::settle(main);
}

std::vector<std::pair<std::string, QWidget*>> EveryWindow::show_all() {
    std::vector<std::pair<std::string, QWidget*>> all{
        {"main_window", &main},
        {"item_ayar_panel", main.item_ayar_panel.get()},
        {"pot_minor_panel", main.pot_minor_panel.get()},
        {"atak_panel", main.atak_panel.get()},
        {"manual_placement", placement.get()},
        {"mele_panel", main.mele_panel.get()},
    };
    for (auto& [name, w] : all) w->show();
    QApplication::processEvents();
    return all;
}

}  // namespace testsupport
