#pragma once
// The main window: the hub every other window and loop holds. Its public
// members are read by the engine, the side panels and the settings file, so
// their names and kinds are fixed. Values that worker threads read are either
// atomic / whole-replaced members here or mirrored into `state`.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "a/bar_detector.hpp"
#include "a/bar_fill.hpp"
#include "a/debug_overlay.hpp"
#include "a/main_state.hpp"
#include "a/potion_rules.hpp"
#include "a/screen_grabber.hpp"
#include "threads/published.hpp"
#include "threads/run_flag.hpp"
#include "overlays/widgets.hpp"
#include "platform/platform.hpp"
#include "potminor/main_link.hpp"
#include "threads/gui_jobs.hpp"
#include "threads/threads.hpp"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace engine {
class BotEngine;
}
namespace atak_panel {
class AtakPanel;
class MainLink;
}  // namespace atak_panel
namespace mele_panel {
class MelePanel;
}
namespace potminor {
class PotMinorPanel;
}
class QThread;
namespace input {
class KeyCapture;
}
namespace overlays {
class AreaSelector;
class ClickOverlay;
}  // namespace overlays

namespace a {

class ItemAyarPanel;

using ScreenRect = platform::ScreenRect;
using ScreenPos = platform::POINT;

class Main : public QWidget, public potminor::MainLink {
    Q_OBJECT
public:
    Main();
    ~Main() override;

    // ---- run state -----------------------------------------------------------
    threads::RunFlag running{false};
    std::optional<QPoint> old_pos;
    threads::Published<std::optional<ScreenRect>> area;
    threads::Published<std::optional<ScreenRect>> hp_area;
    threads::Published<std::optional<ScreenRect>> mp_area;
    threads::Published<std::optional<ScreenPos>> shield_pos;
    threads::Published<std::optional<ScreenPos>> hizli_town_pos;
    // Captured virtual-key codes; 0 means none.
    std::array<std::atomic<int>, 1> hizli_town_vk{};
    int hizli_town_capturing_slot = -1;
    std::atomic<int> hizli_item_vk{0};
    bool hizli_item_capturing = false;
    std::atomic<int> lenli_hedef_vk{0};
    bool lenli_hedef_capturing = false;
    std::atomic<int> manuel_durat_vk{0};
    bool manuel_durat_capturing = false;
    // The Delete key's state between ticks (del_pressed).
    DelKeyEdge del_key;
    std::chrono::steady_clock::time_point last_town_time{};
    std::chrono::steady_clock::time_point last_item_time{};
    ScreenGrabber sct;
    // Widget values for worker threads (see main_state.hpp).
    MainState state;
    std::unique_ptr<::engine::BotEngine> engine;
    QTimer timer;
    std::atomic<bool> _minor_thread_running{false};
    threads::RestartableLoop _minor_thread{_minor_thread_running};
    std::unique_ptr<ItemAyarPanel> item_ayar_panel;
    // The attack panel's face of this window; it outlives the panel.
    std::unique_ptr<::atak_panel::MainLink> _atak_link;
    std::unique_ptr<::atak_panel::AtakPanel> atak_panel;
    std::unique_ptr<::mele_panel::MelePanel> mele_panel;
    // The potion panel: a parentless tool window, created hidden.
    std::unique_ptr<::potminor::PotMinorPanel> pot_minor_panel;
    // The template preload, made by template_loader_factory (the start-up
    // gives it); deleting it aborts the preload and waits for it.
    QThread* _template_loader = nullptr;
    std::function<QThread*(Main&)> template_loader_factory;
    QTimer _auto_detect_timer;
    // Finds and follows the bars; holds the lock, the anchor's last place and
    // the template paths.
    std::unique_ptr<BarDetector> bar_detector;
    // Measures the bars and keeps each one's last readings.
    BarMeter bar_meter;
    // Held by a running item swap: a held key starts no second one.
    threads::BusyFlag _item_swap_busy;
    // The quick-town clicks and item swaps; joined before the window goes.
    threads::ActionRegistry _actions;
    // The last bar overlay shown; replacing it destroys the previous one.
    std::unique_ptr<DebugOverlay> _debug_overlay_ref;
    // The bar reading's diagnostic lines ("[HPMP-DEBUG] ...").
    static inline bool HPMP_DEBUG = true;
    // Template downloads: on workers, each followed on this thread by what
    // its switch does next. Shut down first when the window goes.
    threads::GuiJobs _downloads;
    // The universal key capture: its 10 ms poll timer and the keys it has
    // seen down live inside.
    std::unique_ptr<input::KeyCapture> _key_capture;
    QPointer<overlays::ClickOverlay> _click_overlay_shield;
    QPointer<overlays::ClickOverlay> _click_overlay_town;
    // The latest rectangle picker (select_area); hidden once it has picked.
    std::unique_ptr<overlays::AreaSelector> selector;

    // ---- widgets -------------------------------------------------------------
    QFrame* mf = nullptr;
    QVBoxLayout* L = nullptr;
    overlays::GoldCheckBox* stay_top_chk = nullptr;
    QPushButton* close_btn = nullptr;
    QPushButton* mele_btn = nullptr;
    QPushButton* atak_btn = nullptr;
    QLabel* info = nullptr;
    QProgressBar* hp_prog = nullptr;
    QProgressBar* mp_prog = nullptr;
    overlays::GoldCheckBox* hp_pot_chk = nullptr;
    QComboBox* hp_key = nullptr;
    overlays::GoldCheckBox* mp_pot_chk = nullptr;
    QLineEdit* mp_limit = nullptr;
    QComboBox* mp_key = nullptr;
    overlays::GoldCheckBox* minor_chk = nullptr;
    QPushButton* minor_ayar_btn = nullptr;
    QComboBox* minor_key = nullptr;
    overlays::GoldCheckBox* shield_chk = nullptr;
    QLineEdit* shield_key = nullptr;
    overlays::GoldCheckBox* inv_chk = nullptr;
    QLineEdit* inv_ms = nullptr;
    QPushButton* btn_shield_select = nullptr;
    overlays::GoldCheckBox* hizli_item_chk = nullptr;
    QPushButton* btn_hizli_item_tus = nullptr;
    QPushButton* btn_hizli_item_ayar = nullptr;
    QLabel* t_lbl = nullptr;
    overlays::GoldCheckBox* torment_kalkan_chk = nullptr;
    overlays::GoldCheckBox* torment_killic_chk = nullptr;
    QLabel* h_lbl = nullptr;
    overlays::GoldCheckBox* hpdebuff_kalkan_chk = nullptr;
    overlays::GoldCheckBox* hpdebuff_killic_chk = nullptr;
    overlays::GoldCheckBox* lenli_hedef_chk = nullptr;
    QPushButton* btn_lenli_hedef_tus = nullptr;
    overlays::GoldCheckBox* hizli_town_chk = nullptr;
    QPushButton* btn_hizli_town_konum = nullptr;
    std::array<QPushButton*, 1> btn_hizli_town_tus{};
    overlays::GoldCheckBox* oto_durat_chk = nullptr;
    overlays::GoldCheckBox* manuel_durat_chk = nullptr;
    QPushButton* btn_manuel_durat_tus = nullptr;
    overlays::GoldCheckBox* chk_pri80cure = nullptr;
    overlays::GoldCheckBox* chk_magic_shield = nullptr;
    overlays::GoldCheckBox* chk_critic = nullptr;
    overlays::GoldCheckBox* chk_rogue_def = nullptr;
    QComboBox* combo_durat_bar = nullptr;
    QComboBox* combo_durat_slot = nullptr;
    QPushButton* btn_toggle = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_load = nullptr;

    // ---- run switch ------------------------------------------------------------
    void toggle_bot();
    void _set_toggle_style(bool running_now);
    // Whether any feature served by the engine's skill scan is on with what it
    // needs loaded; decides every stop of the skill scan.
    bool _skill_scan_needed() const;

    // ---- main loop and bars ------------------------------------------------------
    // The 15 ms tick: Delete, the quick hotkeys, the bar reading, the potion key.
    void main_loop();
    void auto_detect_area();
    // Fetches the bar templates the detection lacks on a worker (one fetch at
    // a time); the first fetch to end starts the auto-detection.
    void _ensure_hpmp_templates();
    // Stores the block of both bars as area; one that does not come from the
    // bar detection also clears hp_area and mp_area (the tick then reads the
    // block's two halves).
    void area_selected(const ScreenRect& block, bool from_bar_detection = false);
    // Opens the rectangle picker with area_selected as its callback and keeps
    // it in selector. Throws when the screen cannot be grabbed.
    void select_area();
    void _hpmp_debug(std::string_view msg) const;
    // keep_clear: what the overlay must not cover besides the rectangles (the matched anchor).
    void _show_debug_rect(int x, int y, int w, int h, std::optional<ScreenRect> hp = std::nullopt,
                          std::optional<ScreenRect> mp = std::nullopt,
                          std::optional<ScreenRect> keep_clear = std::nullopt);
    void _do_hizli_town_click();
    void _minor_loop(std::stop_token token);

    // ---- feature switches --------------------------------------------------------
    void _on_torment_kalkan_toggled(int state);
    void _on_hpdebuff_kalkan_toggled(int state);
    void _on_lf_toggled(int state);
    void _on_oto_durat_toggled(int state);
    void _on_manuel_durat_toggled(int state);
    void _on_lenli_hedef_toggled(int state);

    void _torment_load_template();
    void _hpdebuff_load_templates();
    void _kilic_load_template();
    void _lf_load_template();
    void _1leme_load_template();
    void _durat_load_templates();
    void _start_skill_scan_thread();
    void _stop_skill_scan_thread();
    void _start_lenli_scan_thread();
    void _stop_lenli_scan_thread();
    void _preload_templates();

    // ---- side windows, settings, template preload ----------------------------
    void _open_item_ayar();
    void _toggle_pot_minor_panel();
    void save_config();
    void load_config();
    void _start_template_load();
    void _on_template_progress(const QString& text);
    void _on_templates_ready();

    // ---- hotkey and position capture ---------------------------------------------
    void _start_hizli_town_tus_capture(int slot_idx);
    void _start_hizli_item_capture();
    void _start_lenli_hedef_capture();
    void _start_manuel_durat_capture();
    void _start_universal_key_capture();
    void _universal_key_poll();
    void _handle_universal_key(int vk);
    void _stop_universal_key_capture();
    void select_shield_pos();
    void _on_shield_click_captured(int x, int y);
    void _start_hizli_town_konum();
    void _on_town_konum_captured(int x, int y);
    void save_shield_coords();

    // ---- window frame ----------------------------------------------------------
    void set_stay_on_top(int state);

    // ---- what the potion panel reads and sets (pot_minor_link.cpp) --------------
    bool pot_checked(potminor::PotBox box) const override;
    void set_pot_checked(potminor::PotBox box, bool checked) override;
    std::string key_text(potminor::KeyBox box) const override;
    int hp_value() const override;
    void take_focus() override;
    bool running_with_area() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_header_rows();
    void build_potion_rows();
    void build_shield_rows();
    void build_target_rows();
    void build_bottom_row();
    // A separator line in the root layout between two spacings.
    void add_separator(int space_before, int space_after);
    // Connects a feature handler to the box's state changes.
    QMetaObject::Connection on_state_change(QCheckBox* box, void (Main::*handler)(int));
    // Mirrors a field or a bar into `state` now and on every change.
    void mirror(QProgressBar* bar, std::atomic<int>& value);
    // A debuff-shield switch: its box, its handler's connection, and what
    // differs between the two.
    struct ShieldSwitch {
        overlays::GoldCheckBox* box;
        QMetaObject::Connection handler;
        void (Main::*slot)(int);
        // The engine's fetch (on a worker) and its own warning box shown
        // before the switch's when nothing loaded (GUI thread), if any.
        void (::engine::BotEngine::*fetch)(std::stop_token);
        void (::engine::BotEngine::*engine_warning)();
        bool (Main::*loaded)() const;
        QString failure_text;
        QString active_text;
        QString passive_text;
        // Counts the tickings and untickings: a fetch that ends after a later
        // change of the box does nothing.
        unsigned ticking = 0;
    };
    void debuff_shield_toggled(int check_state, ShieldSwitch& sw);
    // Unticks the switch's box without running its handler; the mirror follows.
    void untick_without_handler(ShieldSwitch& sw);
    bool torment_loaded() const;
    bool hpdebuff_loaded() const;
    // The shared part of the two durat switches.
    void durat_toggled(int check_state, QCheckBox* self, QCheckBox* other);
    // After a fetch: starts the skill scan when the bot runs and a feature needs it.
    void start_skill_scan_if_wanted();
    // The 2,000 ms auto-detect timer and the single 800 ms pass, started once.
    void start_auto_detect();
    bool auto_detect_started_ = false;
    bool hpmp_fetch_pending_ = false;
    void make_key_capture();
    void start_flag_capture(bool& capturing, QPushButton* button, const QString& waiting_text);
    // Hides a shown side window, else shows it with its top-left corner at
    // top_left (raised when asked); a missing window does nothing.
    static void toggle_side_window(QWidget* panel, QPoint top_left, bool raise);
    void shutdown_background_work();
    void tick();
    // While running with the shield switch on and a shield position, a held
    // shield key starts the engine's shield equip unless one is under way.
    void poll_shield_key();
    void poll_quick_town(std::chrono::steady_clock::time_point now);
    void poll_quick_item(std::chrono::steady_clock::time_point now);

    ShieldSwitch torment_switch_{};
    ShieldSwitch hpdebuff_switch_{};
};

}  // namespace a
