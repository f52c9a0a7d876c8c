#pragma once
// The attack panel: the side window headed "ASAS AYARLAR", docked flush
// against the main window's right edge and shown and hidden by the main
// window's checkable button. The user sets up the attack rotation here (the
// attack and R intervals, the Light Feet key, the attack-loop switches and
// their three hotkeys, the grid of the three skill bars), and the panel holds
// every piece of state that skill-bar detection, calibration and the attack
// loop share.

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include "atak_panel/attack_link.hpp"
#include "atak_panel/attack_threads.hpp"
#include "atak_panel/cooldown_timers.hpp"
#include "atak_panel/panel_attack_link.hpp"
#include "atak_panel/cd_signals.hpp"
#include "atak_panel/main_link.hpp"
#include "atak_panel/skill_match.hpp"
#include "atak_panel/slot_state.hpp"
#include "atak_panel/slot_widget.hpp"
#include "atak_panel/tables.hpp"
#include "vs/atak_link.hpp"
#include "overlays/docked_panel.hpp"
#include "overlays/mirror.hpp"
#include "overlays/widgets.hpp"
#include "threads/gui_jobs.hpp"
#include "threads/threads.hpp"

class QGridLayout;
class QVBoxLayout;

namespace input {
class KeyCapture;
}
namespace vs {
class VsPanel;
}
namespace asaspro {
class AsasProPanel;
}

namespace atak_panel {

class ManuelTemplateWindow;
class ProLink;
struct WarningBox;

using overlays::GOLD;
using overlays::GoldCheckBox;

// The panel's style sheet; it reaches every child widget.
extern const QString STYLE;
// The dark separator lines of the panel.
inline constexpr char DARK_LINE_STYLE[] = "background:#2a2a3a;max-height:1px;";

// What worker threads read of the panel's controls, kept in step on the GUI
// thread from the widgets' change signals.
struct AtakState {
    overlays::CheckMirror lf_chk_panel;
    overlays::ChoiceMirror lf_key_panel;
    overlays::CheckMirror chk_active;
    overlays::CheckMirror chk_basili_tut;
    overlays::CheckMirror chk_oto_z;
    overlays::CheckMirror chk_f3_patla;
    overlays::CheckMirror chk_destek_minor;
    overlays::CheckMirror chk_tokat_combo;
    overlays::TextMirror edit_atk_speed;
    overlays::TextMirror edit_r_speed;
    // The slot grid's boxes, [bar][slot].
    std::array<std::array<overlays::CheckMirror, SLOTS_PER_BAR>, BAR_COUNT> slot_chks;

    bool slot_ticked(SlotKey key) const {
        return slot_chks[static_cast<std::size_t>(key.bar)][static_cast<std::size_t>(key.slot)].ticked();
    }
};

// Where the settings file expects the old threshold field: it always reads
// "8" and ignores what is set.
class Dummy {
public:
    QString text() const { return QStringLiteral("8"); }
    void setText(const QString&) {}
};

class AtakPanel : public overlays::DockedPanel, public AttackShared {
    Q_OBJECT
public:
    // dock_to: the window the panel docks to (the main window; only its
    // geometry is read). main: the main window's face; null for a panel made
    // without one.
    explicit AtakPanel(QWidget* dock_to, MainLink* main = nullptr);
    ~AtakPanel() override;

    MainLink* const parent_window;

    // ---- shared state ------------------------------------------------------
    // The skill-bar geometry, baselines, recognised skills and cooldown set,
    // behind the one slot-state lock (slot_areas, bar_positions,
    // slot_ref_img, slot_skill_name, _cd_scan_order, _cd_active_keys). The
    // areas and bars are screen pixels, whoever wrote them.
    SlotState slot_state;
    // The ratio set that turns a found bar into slot areas.
    const TemplateEntry* _active_tmpl_cfg = &TEMPLATES[0];
    // How long a slot's red overlay must last before it counts as cooling
    // down: seconds (110 ms), despite the name.
    static constexpr double CD_CONFIRM_MS = 0.11;
    Dummy edit_thresh;
    // Hand-off of cooldown events from the worker threads to the GUI thread.
    const std::unique_ptr<CDSignals> _cd_signals = std::make_unique<CDSignals>();

    // ---- controls (built by _build_ui) -------------------------------------
    QPushButton* btn_detect_usko = nullptr;  // "🔍 Skilleri Algıla"
    QPushButton* btn_detect_pvp = nullptr;   // "⚔ Vs Başlangıç Ayar"
    QLabel* lbl_detect = nullptr;            // "Algilama: Yapilmadi"
    QPushButton* btn_calib = nullptr;        // "⚙ İşaretli Skilleri Kalibre Et"
    QPushButton* btn_pro = nullptr;          // "⚙ Pro Ozellikler"
    QLabel* lbl_calib = nullptr;             // "Kalibrasyon: Yapilmadi"
    QLineEdit* edit_atk_speed = nullptr;     // attack interval, ms: "765"
    QLineEdit* edit_r_speed = nullptr;       // R interval, ms: "1"
    GoldCheckBox* lf_chk_panel = nullptr;    // "Light Feet", unticked
    QComboBox* lf_key_panel = nullptr;       // slot key "1".."9", "0"; "1" at start
    QGridLayout* ctrl_grid = nullptr;
    GoldCheckBox* chk_active = nullptr;           // "Atak Döngüsü"
    QPushButton* btn_toggle_key = nullptr;        // name of toggle_vk: "F"
    GoldCheckBox* chk_basili_tut = nullptr;       // "Basılı Tut(Önerilir)", ticked
    GoldCheckBox* chk_oto_z = nullptr;            // "Oto Z"
    GoldCheckBox* chk_f3_patla = nullptr;         // "F3'dekileri PATLA"
    QPushButton* btn_f3_patla_key = nullptr;      // name of f3_patla_vk: "Tuş Seç"
    GoldCheckBox* chk_destek_minor = nullptr;     // "Destek Minör   ⟹"
    QPushButton* btn_destek_key_panel = nullptr;  // name of destek_vk_panel: "Tuş Seç"
    GoldCheckBox* chk_tokat_combo = nullptr;      // "Tokat COMBO"

    // ---- slot grid ----------------------------------------------------------
    std::map<SlotKey, SlotWidget*> slot_widgets;
    std::map<SlotKey, GoldCheckBox*> slot_chks;
    QLabel* lbl_status = nullptr;  // "Durum: Bekleniyor"

    AtakState state;

    // Slots whose box is ticked and that have an area (0..30).
    int ticked_slot_count() const;
    // The slot's picture: the area as stored (screen pixels) grabbed alone,
    // as 8-bit BGR; empty for an area with no width or height, or when the
    // grab fails.
    cv::Mat _grab_slot(const SlotArea& area) const;

    // ---- skill-bar detection and calibration (bar_detection.cpp, calibration.cpp)
    // The skill icons of the last calibration, in skill-table order.
    SkillTemplates skill_templates;
    // The manual placement window, made at the dialog's first manual answer
    // and reused for every later one.
    std::unique_ptr<ManuelTemplateWindow> _manuel_tmpl_win;
    // One claim for detect, calibrate and the manual save: a click while one
    // of them runs does nothing. Detect and calibrate hold it from the click
    // until their last step has run.
    threads::BusyFlag _slot_job_busy;
    // Detect and calibrate fetch their templates and icons here, off the GUI
    // thread; their later steps follow on the GUI thread. Shut down first
    // when the panel goes.
    threads::GuiJobs _downloads;
    int _detect_pad_left = 0;
    // The bars' x values of the last full-bar run, before and after the choice.
    std::vector<int> _dbg_all_xs;
    std::vector<int> _dbg_final_xs;

    // What follows a step that waits for a fetch, on the GUI thread.
    using Next = std::function<void()>;
    // The detect button: scale, header detection, the full-bar fallback while
    // nothing is found, then the confirmation dialog. Returns once the header
    // fetch has started; does nothing while the claim is held.
    void _detect_bars_auto();
    // Each detector shows its working text, fetches its templates on a worker
    // and then, on the GUI thread, finishes and calls next (not after an error).
    void _detect_bars_by_header(Next next = {});
    void _detect_bars(const QString& mode, Next next = {});
    void _show_skill_confirm_dialog();
    // The calibrate button; the icons are fetched on a worker between the
    // loading text and the slot scan. Does nothing while the claim is held.
    void _calibrate();
    // Fetches the icons on a worker, then fills skill_templates and calls next.
    void _load_skill_templates(Next next = {});
    std::optional<std::string> _match_skill(const cv::Mat& slot_img, std::string_view slot_label = {}) const;

    // ---- the versus panel ------------------------------------------------------
    // Made by the first click on btn_detect_pvp; then each click raises it,
    // or shows it at this panel's right edge when it is hidden.
    void _open_vs_panel();
    // The versus panel, made hidden when there is none yet (the button and
    // the settings load); an error of its construction passes out.
    vs::VsPanel& _make_vs_panel();
    std::unique_ptr<vs::AtakLink> _vs_link;
    std::unique_ptr<vs::VsPanel> _vs_panel;

    // ---- key capture ----------------------------------------------------------
    bool toggle_capturing = false;
    bool destek_capturing_panel = false;
    bool f3_patla_capturing = false;
    void _start_destek_key_capture_panel();
    void _start_f3_patla_key_capture();
    void _start_toggle_key_capture();
    static QString _vk_to_name(int vk);
    void _start_universal_key_capture();
    void _stop_universal_key_capture();
    void _universal_key_poll();
    void _handle_universal_key(int vk);
    // Whether the 10 ms poll runs.
    bool key_capture_polling() const;

    // ---- attack loop and cooldowns --------------------------------------------
    // Hands a press to the press worker; does not block.
    void _submit_press(int fn_idx, std::string key_str, bool tokat_combo = false) {
        _attack_threads->_submit_press(fn_idx, std::move(key_str), tokat_combo);
    }
    // A slot's cooldown has started: not ready, and timed when its skill is known.
    void _on_cd_detected(SlotKey key);
    // The slot is ready again.
    void _on_slot_ready(SlotKey key);
    // The slot's cooldown timer has run out.
    void _cd_finished(SlotKey key) { cd_timers.cd_finished(key); }
    // The single-shot cooldown timers (slot_cd_timers).
    CooldownTimers cd_timers;

    // ---- the PRO panel ---------------------------------------------------------
    // The PRO button: makes the panel on the first click; shows it at this
    // panel's right edge when hidden, raises it when shown.
    void _open_pro_panel();
    // The PRO panel, made hidden when there is none yet (the button and the
    // settings load); an error of its construction passes out.
    asaspro::AsasProPanel& _make_pro_panel();
    // Stops and joins the side panels' monitors and actions; the main window
    // calls it before the engine goes.
    void shutdown_side_panels();
    // The PRO panel's face of this panel; it outlives pro_panel.
    const std::unique_ptr<ProLink> _pro_link;
    // Made on first use, by the PRO button or the settings load.
    std::unique_ptr<asaspro::AsasProPanel> pro_panel;

private:
    void _build_ui();
    void build_controls(QVBoxLayout* root);
    void build_slot_grid(QVBoxLayout* root);
    void make_key_capture();
    void mirror_controls();
    void connect_detection();
    // The claim of one button's job, shared by its steps and given back when
    // the last of them has ended; null while another job holds it.
    using JobClaim = std::shared_ptr<const threads::BusyFlag::Claim>;
    JobClaim claim_slot_job();
    // Runs one step of a button's job; an error ends the job with a line on
    // standard error and a red text in the job's label.
    void run_step(QLabel* label, const char* tag, const std::function<void()>& step);
    // fetch(stop) on a worker, then step(result) as a step of the job.
    template <class Fetch, class Step>
    void fetch_then(QLabel* label, const char* tag, Fetch fetch, Step step) {
        _downloads.run(std::move(fetch), [this, label, tag, step = std::move(step)](auto result) mutable {
            run_step(label, tag, [&] { step(std::move(result)); });
        });
    }
    // The detectors after their fetch.
    using BarTemplates = std::vector<std::pair<cv::Mat, const TemplateEntry*>>;
    void detect_by_header_with(const cv::Mat& tmpl);
    void detect_bars_with(const QString& mode, BarTemplates templates);
    // Calibration before the icon fetch: the display scale, the key clashes,
    // the missing areas; after it: baselines, recognition, scan order, summary.
    void check_ticked_slots();
    void calibrate_slots();
    void _set_detect(const QString& text, const QString& style = {});
    void _show_slot_preview(SlotKey key, const SlotArea& area);
    void _clear_bars_from(int first_bar);
    void _warn(const WarningBox& box);

    std::unique_ptr<input::KeyCapture> _key_capture;
    // The loops' face of this panel, and the seven threads; the threads are
    // stopped and joined first when the panel goes.
    PanelAttackLink _attack_link{*this};
    std::unique_ptr<AttackThreads> _attack_threads;
};

// The main window's button for the panel ("⚔   ASAS AYARLAR"); the argument
// is not used.
QPushButton* create_atak_toggle_button(QWidget* parent_widget);

}  // namespace atak_panel
