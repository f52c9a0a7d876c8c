#include "cfg/settings_procedures.hpp"

#include <exception>
#include <functional>
#include <string>

#include "atak_panel/atak_panel.hpp"
#include "cfg/atak_section.hpp"
#include "cfg/main_link.hpp"
#include "cfg/main_section.hpp"
#include "cfg/mele_section.hpp"
#include "cfg/potminor_section.hpp"
#include "cfg/pro_section.hpp"
#include "cfg/vs_section.hpp"
#include "logging/log.hpp"

namespace cfg {
namespace {

// Runs one section's apply step; an error is logged and the load goes on.
bool apply_step(const char* section, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        logging::log_line(std::string("[CFG] ") + section + ": " + e.what());
    } catch (...) {
        logging::log_line(std::string("[CFG] ") + section + ": unknown error");
    }
    return false;
}

}  // namespace

QString incomplete_text() { return QStringLiteral("Ayarlar eksik yuklendi"); }

void save_config(MainLink& main_window, const QString& path) {
    // Detection and calibration spin the event loop: a click on the button
    // then must not read the slots they are rewriting.
    threads::BusyFlag::Claim claim = main_window.atak_panel()._slot_job_busy.try_claim();
    if (!claim) return;
    QString status;
    try {
        status = save_settings(
            [&](Document& cfg) {
                write_main(cfg, main_window.main_settings());
                if (potminor::PotMinorPanel* pot = main_window.pot_minor_panel()) write_potminor(cfg, *pot);
                main_window.save_items(cfg);
                write_atak(cfg, main_window.atak_panel());
                write_mele(cfg, main_window.mele_panel());
                write_pro(cfg, main_window.atak_panel());
                write_vs(cfg, main_window.atak_panel());
            },
            path);
    } catch (const std::exception& e) {
        // The file is opened only once every section is built: it is untouched.
        logging::log_line(std::string("[CFG] ") + e.what());
        status = save_failed_text();
    }
    main_window.set_info(status);
}

void load_config(MainLink& main_window, const QString& path) {
    threads::BusyFlag::Claim claim = main_window.atak_panel()._slot_job_busy.try_claim();
    if (!claim) return;
    bool complete = true;
    QString status = load_settings(
        [&](const Document& cfg) {
            complete &= apply_step("main", [&] { apply_main(cfg, main_window.main_settings()); });
            if (potminor::PotMinorPanel* pot = main_window.pot_minor_panel())
                complete &= apply_step("potminor", [&] { apply_potminor(cfg, *pot); });
            complete &= apply_step("items", [&] { main_window.load_items(cfg); });
            complete &= apply_step("atak", [&] { apply_atak(cfg, main_window.atak_panel()); });
            complete &= apply_step("mele", [&] { apply_mele(cfg, main_window.mele_panel()); });
            complete &= apply_step("pro", [&] { apply_pro(cfg, main_window.atak_panel()); });
            complete &= apply_step("vs", [&] { apply_vs(cfg, main_window.atak_panel()); });
        },
        path);
    if (!complete && status == loaded_text()) status = incomplete_text();
    main_window.set_info(status);
}

}  // namespace cfg
