#pragma once
// The warrior (melee) panel: the side window headed "WARRIOR ATAK AYAR",
// docked flush against the main window's left edge and shown and hidden by
// the main window's checkable button. It holds the melee settings and runs
// the melee automation: the R + skill rhythm, three combos on hotkeys, the
// Frenzy and critical-HP reactions, and the switch of the engine's
// skill-control loop that keeps its four buff rows up.
//
// Threads: the skill, R and trigger loops and the three hotkey monitors live
// as long as the panel; every combo, reaction and load-and-start worker runs
// on a thread of the panel's registry. All of them are stopped and joined
// before the panel's members go.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "mele_panel/hp_reactions.hpp"
#include "mele_panel/main_link.hpp"
#include "mele_panel/mele_state.hpp"
#include "mele_panel/point_selector.hpp"
#include "mele_panel/r_rhythm.hpp"
#include "overlays/docked_panel.hpp"
#include "overlays/widgets.hpp"
#include "threads/threads.hpp"

class QFrame;
class QKeyEvent;

namespace input {
class KeyCapture;
}

namespace mele_panel {

using overlays::GOLD;

// The panel's style sheet; widgets with their own sheet keep their values
// where the two overlap.
extern const QString STYLE;

class MelePanel : public overlays::DockedPanel {
    Q_OBJECT
public:
    // main_window: the window docked to (its geometry is read); link: what the
    // panel reads of it (none: a panel without a hub, which never acts).
    explicit MelePanel(QWidget* main_window, std::unique_ptr<MainLink> link = nullptr);
    ~MelePanel() override;

    // The main window's face; null without one.
    const std::unique_ptr<MainLink> parent_window;

    // ---- "Attack" -------------------------------------------------------------
    QCheckBox* r_chk = nullptr;
    QComboBox* r_skill_combo = nullptr;
    QCheckBox* r_basili_tut = nullptr;
    QPushButton* btn_r_tus = nullptr;
    QLineEdit* r_speed = nullptr;
    QLineEdit* r_hizi = nullptr;
    // ---- warrior combo, "Descent OL", "Yere VUR" ----------------------------------
    QCheckBox* chk_atla = nullptr;
    QPushButton* btn_atla_key = nullptr;
    QComboBox* combo_descent_bar = nullptr;
    QComboBox* combo_descent_key = nullptr;
    QPushButton* btn_descent_konum = nullptr;
    QPushButton* btn_descent_tus = nullptr;
    QCheckBox* chk_kilici = nullptr;
    QComboBox* combo_kilici_bar = nullptr;
    QComboBox* combo_kilici_key = nullptr;
    QLabel* lbl_des_konum = nullptr;
    QComboBox* combo_yv_bar = nullptr;
    QLineEdit* atla_delay = nullptr;
    QPushButton* btn_yv_tus = nullptr;
    std::array<QCheckBox*, 8> yv_chks{};
    // ---- "Frenzy", "Kritik HP" ----------------------------------------------------
    QCheckBox* chk_frenzy = nullptr;
    QLineEdit* frenzy_hp = nullptr;
    QComboBox* combo_frenzy_bar = nullptr;
    QComboBox* combo_frenzy_key = nullptr;
    QCheckBox* chk_kritik_hp = nullptr;
    QLineEdit* kritik_hp_val = nullptr;
    QPushButton* btn_kritik_konum = nullptr;
    QCheckBox* chk_kritik_kalkan = nullptr;
    // ---- "Skill Kontrol": every box unticked, bars at "F1", slots at "1" ----------
    QCheckBox* chk_sk_str15 = nullptr;
    QCheckBox* chk_sk_boost = nullptr;
    QCheckBox* chk_sk_lrpot = nullptr;
    QCheckBox* chk_sk_frpot = nullptr;
    QComboBox* combo_sk_str15_bar = nullptr;
    QComboBox* combo_sk_str15_key = nullptr;
    QComboBox* combo_sk_boost_bar = nullptr;
    QComboBox* combo_sk_boost_key = nullptr;
    QComboBox* combo_sk_lrpot_bar = nullptr;
    QComboBox* combo_sk_lrpot_key = nullptr;
    QComboBox* combo_sk_frpot_bar = nullptr;
    QComboBox* combo_sk_frpot_key = nullptr;
    QLabel* lbl_status = nullptr;

    // ---- captured hotkeys (0 = none) and their capture flags ---------------------
    std::atomic<int> r_tus_vk{0};
    std::atomic<int> descent_tus_vk{0};
    std::atomic<int> atla_vk{0};
    std::atomic<int> yv_tus_vk{0};
    bool r_tus_capturing = false;
    bool descent_tus_capturing = false;
    bool atla_capturing = false;
    bool yv_tus_capturing = false;

    // ---- picked positions, replaced whole ------------------------------------------
    Position des_pos;
    Position kritik_hp_pos;
    std::unique_ptr<PointSelector> _point_selector;
    std::unique_ptr<PointSelector> _kritik_point_selector;

    // ---- HP reactions ------------------------------------------------------------
    // Steady-clock time of the last action; none until the first.
    std::optional<ReactionClock::time_point> last_frenzy_time;
    std::optional<ReactionClock::time_point> last_kritik_hp_time;
    QTimer frenzy_timer;
    QTimer kritik_hp_timer;
    // The ticks' clock (tests step it).
    std::function<ReactionClock::time_point()> _now = [] { return ReactionClock::now(); };

    // What worker threads read of the widgets.
    MeleState state;
    // The R + skill rhythm: its cache (`_cache_...`), its flags (`_r_active`,
    // `_r_toggle_was`, `_r_toggle_active`) and its three loops.
    RRhythm r_rhythm;

    // ---- operations --------------------------------------------------------------
    void _update_r_cache();
    bool _pause_r_for_combo(std::stop_token stop = {});
    void _resume_r_after_combo(bool was_active, std::stop_token stop = {});

    void _start_r_tus_capture();
    void _start_descent_tus_capture();
    void _start_atla_capture();
    void _start_yv_tus_capture();
    void _start_universal_key_capture();
    void _stop_universal_key_capture();
    void _universal_key_poll();
    void _handle_universal_key(int vk);
    input::KeyCapture& key_capture() { return *_key_capture; }

    void _select_des_pos();
    void _select_kritik_pos();

    void _on_kritik_hp_chk_changed(int state);
    void _on_kritik_kalkan_chk_changed(int state);
    void _on_skill_kontrol_chk_changed(int state);

    // The combos and actions; each runs whole on the calling thread. The stop
    // token ends them between steps.
    void _execute_only_descent(std::stop_token stop = {});
    void _execute_only_yv(std::stop_token stop = {});
    void _execute_warrior_combo(std::stop_token stop = {});
    void _execute_kritik_hp(std::stop_token stop = {});
    void _load_sk_templates_then_start(std::stop_token stop = {});
    void _frenzy_loop();
    void _kritik_hp_loop();

    // One-shot threads still running (combos, reactions, loaders).
    std::size_t actions_running() const { return _actions.active(); }
    // Stops and joins every loop and worker; the panel acts no more. The
    // destructor calls it.
    void shutdown();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _build_ui();
    void build_upper_rows(class QVBoxLayout* root);
    void build_lower_rows(class QVBoxLayout* root);
    void follow_widgets();
    void start_monitors();
    void start_capture(bool& flag, QPushButton* button);
    void show_again();
    bool running() const;
    // Sleeps until the bot runs; false when stop is requested first.
    bool wait_running(std::stop_token stop) const;
    // Steps 1 to 7 of an HP reaction tick: whether it acts now (and stamps last).
    bool reaction_tick(const QCheckBox* box, const QLineEdit* field, std::optional<ReactionClock::time_point>& last,
                       ReactionClock::duration interval);
    // Runs a combo's steps inside the R frame on a registry thread.
    void start_combo(void (MelePanel::*combo)(std::stop_token));
    template <class Steps>
    void in_r_frame(std::stop_token stop, Steps steps);

    std::unique_ptr<input::KeyCapture> _key_capture;
    threads::ActionRegistry _actions;
    std::jthread _warrior_thread;
    std::jthread _descent_key_thread;
    std::jthread _yv_key_thread;
};

// The main window's button for the panel ("⚔   WARRIOR / BP ATAK AYAR"); the
// argument is not used.
QPushButton* create_mele_toggle_button(QWidget* parent_widget);

}  // namespace mele_panel
