// Calibration: every located slot gets its RedRatio baseline and a fresh
// preview, every ticked slot its recognised skill, and the cooldown watcher a
// new scan order. Slots whose keys clash with the potion, minor-heal or Light
// Feet keys are unticked first. The icons are fetched on a worker between the
// warnings and the slot scan, which follows on the GUI thread.

#include <set>
#include <stop_token>
#include <utility>

#include <QApplication>
#include <QStringList>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/calibration_texts.hpp"
#include "atak_panel/red_ratio.hpp"
#include "atak_panel/template_sources.hpp"
#include "input/timing.hpp"
#include "logging/log.hpp"
#include "dialogs/services.hpp"

namespace atak_panel {
namespace {

QString key_text(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<int>(key.size())); }

std::string_view bar_name(SlotKey key) { return BAR_NAMES[static_cast<std::size_t>(key.bar)]; }

template <class F>
void each_slot(F&& fn) {
    for (int b = 0; b < BAR_COUNT; ++b)
        for (int s = 0; s < SLOTS_PER_BAR; ++s) fn(SlotKey{b, s});
}

}  // namespace

void AtakPanel::_warn(const WarningBox& box) {
    dialogs::MessageRequest r{dialogs::MessageKind::Warning, this, box.title, box.text};
    r.style_sheet = box.style_sheet;
    dialogs::show_message(r);
}

void AtakPanel::_load_skill_templates(Next next) {
    fetch_then(
        lbl_calib, "[CALIB] ", [](std::stop_token stop) { return atak_panel::_load_skill_templates(SKILL_DB, stop); },
        [this, next = std::move(next)](SkillTemplates icons) {
            skill_templates = std::move(icons);
            if (next) next();
        });
}

std::optional<std::string> AtakPanel::_match_skill(const cv::Mat& slot_img, std::string_view slot_label) const {
    return atak_panel::_match_skill(slot_img, skill_templates, slot_label);
}

void AtakPanel::_calibrate() {
    // The claim is held until the slot scan after the icon fetch has ended.
    const JobClaim claim = claim_slot_job();
    if (!claim) return;
    run_step(lbl_calib, "[CALIB] ", [&] {
        if (!slot_state.has_areas()) {
            lbl_calib->setText(CALIB_NO_AREAS);
            lbl_calib->setStyleSheet(CALIB_NO_AREAS_STYLE);
            return;
        }
        check_ticked_slots();
        lbl_calib->setText(CALIB_LOADING);
        lbl_calib->setStyleSheet(CALIB_LOADING_STYLE);
        QApplication::processEvents();
        _load_skill_templates([this, claim] { calibrate_slots(); });
    });
}

void AtakPanel::check_ticked_slots() {
    input::DPI_SCALE = input::_get_dpi_scale();
    auto ticked = [this](SlotKey key) { return slot_chks.at(key)->isChecked(); };
    auto slot_key = [](SlotKey key) { return key_text(SLOT_KEYS[static_cast<std::size_t>(key.slot)]).toUpper(); };

    if (parent_window) {
        const std::set<QString> protected_keys{
            protected_key(QString::fromStdString(parent_window->hp_key())),
            protected_key(QString::fromStdString(parent_window->mp_key())),
            protected_key(QString::fromStdString(parent_window->minor_key())),
            protected_key(lf_key_panel->currentText()),
        };
        QStringList conflicts;
        each_slot([&](SlotKey key) {
            if (ticked(key) && protected_keys.count(slot_key(key)))
                conflicts << clash_entry(bar_name(key), key.slot, SLOT_KEYS[static_cast<std::size_t>(key.slot)]);
        });
        if (!conflicts.isEmpty()) {
            _warn(clash_box(conflicts));
            each_slot([&](SlotKey key) {
                if (protected_keys.count(slot_key(key))) slot_chks.at(key)->setChecked(false);
            });
            lbl_calib->setText(CALIB_CLASH);
            lbl_calib->setStyleSheet(CALIB_CLASH_STYLE);
        }
    }

    QStringList missing;
    each_slot([&](SlotKey key) {
        if (ticked(key) && !slot_state.area(key)) missing << missing_entry(bar_name(key), key.slot);
    });
    if (!missing.isEmpty()) _warn(missing_box(missing));
}

void AtakPanel::calibrate_slots() {
    auto ticked = [this](SlotKey key) { return slot_chks.at(key)->isChecked(); };
    int match_count = 0;
    each_slot([&](SlotKey key) {
        const std::optional<SlotArea> area = slot_state.area(key);
        if (!area) return;
        const cv::Mat image = _grab_slot(*area);
        if (image.empty()) return;
        slot_state.set_baseline(key, RedRatio(image));
        SlotWidget* widget = slot_widgets.at(key);
        if (const std::optional<QPixmap> px = make_slot_preview(image); px) widget->set_preview(px);
        if (!ticked(key)) {
            slot_state.set_skill_name(key, std::nullopt);
            widget->set_skill_label(std::nullopt);
            return;
        }
        const std::string label = slot_label(bar_name(key), key.slot);
        logging::log_line("[CALIB] " + label + " taranıyor...");
        const std::optional<std::string> name = _match_skill(image, label);
        slot_state.set_skill_name(key, name);
        widget->set_skill_label(name);
        if (name) {
            const SkillEntry* skill = find_skill(*name);
            logging::log_line(match_line(bar_name(key), key.slot, *name, skill ? skill->cd : 0));
            ++match_count;
        } else {
            logging::log_line(miss_line(bar_name(key), key.slot));
        }
    });

    slot_state.clear_active();
    std::vector<SlotKey> order;
    each_slot([&](SlotKey key) {
        if (!ticked(key) || !slot_state.baseline(key)) return;
        slot_widgets.at(key)->set_ready(true);
        order.push_back(key);
    });
    slot_state.set_scan_order(std::move(order));

    const int ticked_count = ticked_slot_count();
    const QString summary = calibration_summary(ticked_count, match_count);
    lbl_calib->setText(summary);
    lbl_calib->setStyleSheet(CALIB_DONE_STYLE);
    logging::log_line("[CALİB] " + summary.toStdString());
    if (ticked_count > 0 && match_count < ticked_count) _warn(recognition_box());
}

}  // namespace atak_panel
