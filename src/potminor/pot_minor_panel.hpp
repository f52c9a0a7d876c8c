#pragma once
// The potion-and-minor settings window. It chooses how HP is protected: OTO
// mode leaves it to the main window's own potion rules; MANA mode switches
// the main window's HP potion box off and its MP potion box on (remembering
// both) and runs the panel's mana thread, which taps the MP potion key, or the
// HP potion key while the user holds the hold key, each followed by the
// minor-heal key while HP is below 97. The hold key is learnt by pressing it.
//
// MANA mode reaches the rest of the program only through the main window's
// two potion boxes. The mana thread never touches a widget: it works on a
// copy of the main window's key names and HP that the GUI thread refreshes.

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QTimer>

#include "overlays/frameless_panel.hpp"
#include "threads/threads.hpp"
#include "potminor/main_link.hpp"
#include "potminor/mana_key_capture.hpp"
#include "potminor/mana_pass.hpp"
#include "potminor/potion_keys.hpp"

class QCheckBox;
class QPushButton;

namespace potminor {

inline constexpr auto POT_MINOR_STYLE = overlays::side_panel_style("PotMinorFrame");

// The key button's three looks: idle ("Tuş Seç"), waiting for a key, and
// showing the chosen key.
inline constexpr char TUS_SEL_STYLE[] =
    "QPushButton{background:rgba(201,165,93,0.12);color:#d4a840;border:1px solid #54504a;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 6px;}"
    "QPushButton:hover{background:rgba(201,165,93,0.26);color:#f0c060;}";
inline constexpr char TUS_BEKLEME_STYLE[] =
    "QPushButton{background:rgba(50,80,180,0.4);color:#88aaff;border:1px solid #4060c0;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 4px;}";
inline constexpr char TUS_SECILI_STYLE[] =
    "QPushButton{background:rgba(30,90,40,0.5);color:#66cc88;border:1px solid #206030;border-radius:3px;"
    "font-size:9px;font-weight:bold;padding:0 6px;}"
    "QPushButton:hover{background:rgba(40,120,60,0.6);color:#88ffaa;}";
inline constexpr char SEC_LBL_STY[] =
    "color:#888070;font-size:9px;font-family:'Segoe UI';letter-spacing:1px;font-weight:bold;";

class PotMinorPanel : public overlays::FramelessPanel {
    Q_OBJECT
public:
    // A top-level tool window without a parent, built hidden in OTO mode.
    PotMinorPanel();
    // Ends the mana and capture threads before the members they read go.
    ~PotMinorPanel() override;

    // The main window: the first top-level widget that is one, or null.
    static MainLink* _find_main();
    bool is_mana_mode() const { return _mode == MODE_MANA; }

    // ---- mode state (GUI thread; the settings file sets _mode before it
    // calls the mode operations) ---------------------------------------------
    // Changes only from null to the main window; the mana thread reads it.
    std::atomic<MainLink*> _main{nullptr};
    int _mode = MODE_OTO;
    // The mana thread's run flag (the public flag of _mana_thread). Each run
    // also obeys its own stop token, so that a thread told to end can never
    // be revived by a later start.
    std::atomic<bool> _mana_thread_running{false};
    // The hold key; 0 for none. Written on the GUI thread, read by the mana
    // thread once per pass.
    std::atomic<int> _mana_key_vk{0};
    // The main window's potion boxes as they were when MANA mode last began.
    bool _saved_hp_pot_state = true;
    bool _saved_mp_pot_state = true;

    // ---- key capture ----------------------------------------------------------
    // Set from the start of a capture until the capture thread has finished;
    // the thread releases it on every way out, after storing its result.
    threads::BusyFlag _capturing_key;
    // The code the capture thread confirmed; 0 for none.
    std::atomic<int> _capture_result_vk{0};
    CaptureTiming capture_timing;

    // ---- widgets ---------------------------------------------------------------
    QCheckBox* chk_oto_mode = nullptr;
    QCheckBox* chk_mana_mode = nullptr;
    QPushButton* btn_mana_key = nullptr;
    QTimer _capture_poll_timer;

    // ---- modes (GUI thread) --------------------------------------------------------
    void _on_oto_changed(int state);
    void _on_mana_changed(int state);
    void _on_main_hp_pot_changed(int state);
    void _setup_mana_pot_states();
    void _restore_main_pot_states();
    // Starts a fresh mana thread; a thread already running is told to end,
    // and the new one taps nothing before the old one has returned.
    void _start_mana_mode();
    void _stop_mana_mode();

    // ---- mana thread -------------------------------------------------------------------
    // Copies the main window's three key names and HP into the cache (GUI thread).
    void _update_cache();
    // A copy of the cache, taken under its lock.
    ManaCache cache() const;

    // ---- key capture ---------------------------------------------------------------
    void _start_key_capture();
    void _check_capture_result();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _build_ui();
    void _mana_loop(std::stop_token token);
    // One pass of the mana thread; returns the pause that ends it.
    double mana_pass(const std::stop_token& token);
    // Asks the GUI thread for a cache refresh unless one is already on its way.
    void request_cache_refresh();
    void _capture_key_thread(std::stop_token token);
    // Runs `change` on the main window when the panel knows it; an error is
    // reported after the text `failure`, and what was done before it stands.
    void with_main_boxes(const char* failure, const std::function<void(MainLink&)>& change);

    mutable std::mutex _cache_lock;
    ManaCache _cache;
    std::atomic<bool> refresh_requested_{false};
    // Declared last: destroyed first, while everything they read still exists.
    std::jthread _capture_thread;
    threads::RestartableLoop _mana_thread{_mana_thread_running};
};

}  // namespace potminor
