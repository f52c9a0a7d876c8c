// The detect button's road: the display scale, header detection, the
// full-bar fallback in mode "usko" and then "pvp" while nothing was found, and
// the confirmation dialog. The detectors report to the driver through the
// detection label alone. Each detector fetches its templates on a worker (a
// repository that does not answer must not freeze the window) and does the
// rest on the GUI thread when they have come; the driver's next step follows
// from there.

#include <algorithm>
#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

#include <QApplication>
#include <QString>

#include <opencv2/imgproc.hpp>

#include "atak_panel/atak_panel.hpp"
#include "atak_panel/bar_layout.hpp"
#include "atak_panel/bar_match.hpp"
#include "atak_panel/detect_text.hpp"
#include "atak_panel/manual_placement.hpp"
#include "atak_panel/template_sources.hpp"
#include "engine/match.hpp"
#include "input/timing.hpp"
#include "logging/log.hpp"
#include "platform/platform.hpp"
#include "dialogs/services.hpp"

namespace atak_panel {
namespace {

const QString CONFIRM_TEXT = QStringLiteral(
    "<b style='font-size:13px;color:#f0c060;'>Skiller Doğru mu?</b><br><br>Skilleriniz doğru ise kullanılacak "
    "skilleri işaretleyip Kalibre Edin. Veya Skill barı Enkranın Sol 3 de 1'inde olcak şekilde hareket ettirin");
const QString CONFIRM_STYLE = QStringLiteral(
    "QMessageBox { background:#1e2028; color:#c8c0b0; }QLabel { color:#c8c0b0; font-family:'Segoe UI'; "
    "font-size:11px; }QPushButton { background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #d4aa60,stop:1 #a07830); "
    "color:#1a1200; border-radius:4px;font-weight:bold; font-family:'Segoe UI'; font-size:10px;padding:6px 16px; "
    "border:none; min-width:110px; }QPushButton:hover { background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 "
    "#e8c070,stop:1 #b08840); }");
constexpr int MANUAL_BUTTON = 1;

// The left part of the primary screen, share of its width, full height, as BGR.
// Throws when the grab fails.
cv::Mat grab_left_part(double share) {
    const platform::ScreenRect screen = platform::primary_screen_rect();
    return engine::grab_bgr({0, 0, static_cast<int>(share * screen.width), screen.height});
}

}  // namespace

void AtakPanel::connect_detection() {
    connect(btn_detect_usko, &QPushButton::clicked, this, [this] { _detect_bars_auto(); });
    connect(btn_calib, &QPushButton::clicked, this, [this] { _calibrate(); });
}

AtakPanel::JobClaim AtakPanel::claim_slot_job() {
    threads::BusyFlag::Claim claim = _slot_job_busy.try_claim();
    if (!claim) return nullptr;
    return std::make_shared<const threads::BusyFlag::Claim>(std::move(claim));
}

void AtakPanel::run_step(QLabel* label, const char* tag, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        logging::log_error(std::string(tag) + "Hata: " + e.what());
        label->setText(QStringLiteral("Hata: ") + QString::fromLocal8Bit(e.what()));
        label->setStyleSheet(DETECT_FAIL_STYLE);
    }
}

void AtakPanel::_set_detect(const QString& text, const QString& style) {
    lbl_detect->setText(text);
    if (!style.isEmpty()) lbl_detect->setStyleSheet(style);
}

void AtakPanel::_show_slot_preview(SlotKey key, const SlotArea& area) {
    // A slot whose picture cannot be had keeps its old preview.
    try {
        if (const std::optional<QPixmap> px = make_slot_preview(_grab_slot(area)); px)
            slot_widgets.at(key)->set_preview(px);
    } catch (const std::exception&) {
    }
}

void AtakPanel::_clear_bars_from(int first_bar) {
    for (int b = first_bar; b < BAR_COUNT; ++b)
        for (int s = 0; s < SLOTS_PER_BAR; ++s) {
            SlotWidget* w = slot_widgets.at({b, s});
            w->set_preview(std::nullopt);
            w->set_ready(std::nullopt);
        }
}

void AtakPanel::_detect_bars_auto() {
    // Every step below holds the claim until the dialog has been answered.
    const JobClaim claim = claim_slot_job();
    if (!claim) return;
    run_step(lbl_detect, "[DETECT] ", [&] {
        input::DPI_SCALE = input::_get_dpi_scale();
        logging::log_line("[DETECT] DPI Scale: " + fixed_text(input::DPI_SCALE.load(), 2));
        _detect_bars_by_header([this, claim] {
            if (bar_count_of_label(lbl_detect->text()) != 0) return _show_skill_confirm_dialog();
            _detect_bars(QStringLiteral("usko"), [this, claim] {
                if (!lbl_detect->text().toLower().contains(QStringLiteral("bulunamadi")))
                    return _show_skill_confirm_dialog();
                _detect_bars(QStringLiteral("pvp"), [this, claim] { _show_skill_confirm_dialog(); });
            });
        });
    });
}

void AtakPanel::_detect_bars_by_header(Next next) {
    _set_detect(QStringLiteral("Header taranıyor..."));
    QApplication::processEvents();
    fetch_then(
        lbl_detect, "[DETECT] ", [](std::stop_token stop) { return _get_header_template(stop); },
        [this, next = std::move(next)](cv::Mat tmpl) {
            detect_by_header_with(tmpl);
            if (next) next();
        });
}

void AtakPanel::detect_by_header_with(const cv::Mat& tmpl) {
    if (tmpl.empty()) {
        _set_detect(QStringLiteral("bar_header.png bulunamadi!"), DETECT_FAIL_STYLE);
        return;
    }
    cv::Mat search, tmpl_grey;
    cv::cvtColor(grab_left_part(0.6), search, cv::COLOR_BGR2GRAY);
    cv::cvtColor(tmpl, tmpl_grey, cv::COLOR_BGR2GRAY);
    const std::vector<HeaderHit> hits = find_header_hits(search, tmpl_grey);
    logging::log_line("[HEADER] Ham esleme: " + std::to_string(hits.size()));
    if (hits.empty()) {
        _set_detect(QStringLiteral("Bar bulunamadi! (header)"), DETECT_FAIL_STYLE);
        return;
    }
    const std::vector<HeaderHit> kept = thin_header_hits(hits);
    logging::log_line(header_kept_line(kept));
    // The leftmost header is the game's main bar.
    const int bars = static_cast<int>(std::min<std::size_t>(kept.size() - 1, BAR_COUNT));

    slot_state.set_areas({});
    slot_state.set_baselines({});
    slot_state.set_bars({});
    const RatioSet& r = _active_tmpl_cfg->ratios;
    for (int b = 0; b < bars; ++b) {
        const HeaderHit& hit = kept[static_cast<std::size_t>(b) + 1];
        const HeaderBar bar = header_bar_geometry(hit, r.top, r.padx, r.iconw);
        slot_state.add_bar(BarRect::pixels(hit.x, hit.y, hit.w, bar.bh, hit.scale));
        logging::log_line(header_bar_line(BAR_NAMES[static_cast<std::size_t>(b)], hit, bar));
        for (int s = 0; s < SLOTS_PER_BAR; ++s) {
            const cv::Rect& rc = bar.slot_rects[static_cast<std::size_t>(s)];
            const SlotArea area{rc.x, rc.y, rc.width, rc.height};
            slot_state.set_area({b, s}, area);
            _show_slot_preview({b, s}, area);
        }
    }
    _clear_bars_from(bars);
    _set_detect(header_label(bars, kept.size(), kept.front().x), DETECT_OK_STYLE);
}

void AtakPanel::_detect_bars(const QString& mode, Next next) {
    _detect_pad_left = 0;
    fetch_then(
        lbl_detect, "[DETECT] ", [](std::stop_token stop) { return _get_templates(TEMPLATES, stop); },
        [this, mode, next = std::move(next)](BarTemplates templates) {
            detect_bars_with(mode, std::move(templates));
            if (next) next();
        });
}

void AtakPanel::detect_bars_with(const QString& mode, BarTemplates templates) {
    if (templates.empty()) {
        _set_detect(QStringLiteral("skillbar_template.png bulunamadi!"), DETECT_FAIL_STYLE);
        return;
    }
    _set_detect(scanning_label(mode));
    QApplication::processEvents();
    const cv::Mat img = grab_left_part(0.4);

    // Templates of the mode first (neither table entry names "template2",
    // so both modes keep the table's order).
    const bool usko = mode == QStringLiteral("usko");
    std::stable_partition(templates.begin(), templates.end(), [usko](const auto& t) {
        return (t.second->file.find("template2") == std::string_view::npos) == usko;
    });
    std::vector<BarHit> bars;
    const TemplateEntry* used = &TEMPLATES[0];
    for (const auto& [image, entry] : templates) {
        std::vector<BarHit> found = _find_bars_in_img(img, image);
        if (found.size() > bars.size()) {
            bars = std::move(found);
            used = entry;
        }
    }
    _active_tmpl_cfg = used;

    std::stable_sort(bars.begin(), bars.end(), [](const BarHit& a, const BarHit& b) { return a.x < b.x; });
    _dbg_all_xs.clear();
    for (const BarHit& b : bars) _dbg_all_xs.push_back(b.x);
    const std::vector<BarHit> chosen = select_bars(std::move(bars));
    _dbg_final_xs.clear();
    for (const BarHit& b : chosen) _dbg_final_xs.push_back(b.x);
    if (chosen.empty()) {
        _set_detect(QStringLiteral("Bar bulunamadi!"), DETECT_FAIL_STYLE);
        return;
    }

    slot_state.set_areas({});
    slot_state.set_baselines({});
    std::vector<BarRect> rects;
    for (const BarHit& b : chosen) rects.push_back(BarRect::pixels(b.x, b.y, b.w, b.h, b.scale));
    slot_state.set_bars(std::move(rects));
    for (std::size_t bi = 0; bi < chosen.size(); ++bi) {
        const BarHit& b = chosen[bi];
        const auto areas = slot_areas_of_bar(b.x, b.y, b.w, b.h, _active_tmpl_cfg->ratios);
        for (int s = 0; s < SLOTS_PER_BAR; ++s) {
            const SlotKey key{static_cast<int>(bi), s};
            slot_state.set_area(key, areas[static_cast<std::size_t>(s)]);
            _show_slot_preview(key, areas[static_cast<std::size_t>(s)]);
        }
    }
    _clear_bars_from(static_cast<int>(chosen.size()));
    _set_detect(bar_label(static_cast<int>(chosen.size())), DETECT_OK_STYLE);
}

void AtakPanel::_show_skill_confirm_dialog() {
    dialogs::MessageRequest box{dialogs::MessageKind::Question, this, QStringLiteral("Skill Kontrolü"), CONFIRM_TEXT};
    box.style_sheet = CONFIRM_STYLE;
    box.rich_text = true;
    box.buttons = {{QStringLiteral("✅  Skiller Doğru"), dialogs::ButtonRole::Accept},
                   {QStringLiteral("🖱  Manuel Seçeceğim"), dialogs::ButtonRole::Reject}};
    box.default_button = 0;
    if (dialogs::choose_button(box) != MANUAL_BUTTON) return;
    if (!_manuel_tmpl_win) _manuel_tmpl_win = std::make_unique<ManuelTemplateWindow>(this);
    _manuel_tmpl_win->refresh_slots();
    _manuel_tmpl_win->move(x() + width() + 10, y());
    _manuel_tmpl_win->show();
    _manuel_tmpl_win->raise();
}

}  // namespace atak_panel
