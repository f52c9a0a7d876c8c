#pragma once
// The versus panel: the floating window headed "VS BAŞLANGIÇ AYAR" in which
// the user prepares a player-versus-player opening: one hotkey (the VS key),
// ten ordered slots that each bind a key "1".."0" to one of four actions, a
// speed slider and three delay fields. While the bot runs and the VS box is
// ticked, a press of the VS key plays the ticked slots in order and then
// starts the attack loop.
//
// The attack panel owns it and makes it on its first use; its "✕" only hides
// it. The key monitor runs from the constructor until shutdown(), shown or
// not; each opening runs on a thread of the panel's own. Both are stopped and
// joined by shutdown(), which the owner calls before the attack panel goes.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTimer>

#include "overlays/frameless_panel.hpp"
#include "overlays/key_grab_capture.hpp"
#include "overlays/mirror.hpp"
#include "threads/threads.hpp"
#include "vs/atak_link.hpp"
#include "vs/delays.hpp"
#include "vs/locks.hpp"
#include "vs/vs_tables.hpp"

class QFrame;
class QEvent;
class QHideEvent;
class QKeyEvent;
class QShowEvent;

namespace vs {

// What the key monitor and the opening read of the panel's widgets, kept in
// step on the GUI thread from their change signals.
struct VsState {
    overlays::CheckMirror chk_vs;
    std::array<overlays::CheckMirror, SLOT_COUNT> slot_chks;
    std::array<overlays::ChoiceMirror, SLOT_COUNT> slot_combos;
};

// How the panel names a captured key: "SPACE"; else the typed text, trimmed
// and upper-cased; else "F1".."F12"; else "VK_" and the code in decimal.
QString vs_key_name(int vk, const QKeyEvent& event);

class VsPanel : public overlays::FramelessPanel {
    Q_OBJECT
public:
    // parent_window: the attack panel's face (and through it the main
    // window's); null for a panel that never plays an opening.
    explicit VsPanel(AtakLink* parent_window = nullptr);
    ~VsPanel() override;

    AtakLink* const parent_window;

    // The VS key (0 = none): the key capture and the settings load write it.
    std::atomic<int> vs_vk{0};
    bool vs_capturing = false;
    // The VS key's state at the monitor's last poll; a completed capture sets it.
    std::atomic<bool> _vs_prev_phys{false};

    // ---- widgets (built by _build_ui) ------------------------------------------
    QCheckBox* chk_vs = nullptr;        // "VS Başlangıç ( F8 Bar Dizilimi)", ticked
    QLabel* lbl_vs_key = nullptr;       // "—"
    QPushButton* btn_vs_key = nullptr;  // "Tuş Seç"
    // One entry per slot, slot order ("1" at the top, "0" at the bottom).
    std::vector<QCheckBox*> _slot_chks;
    std::vector<QComboBox*> _slot_combos;
    std::vector<QLabel*> _slot_delay_lbl;
    std::vector<QLabel*> _slot_locked_lbl;
    QLineEdit* edit_delay_y10 = nullptr;    // "0.84"
    QLineEdit* edit_delay_y5 = nullptr;     // "1.24"
    QLineEdit* edit_delay_bicak = nullptr;  // "0.78"
    QLabel* lbl_speed_value = nullptr;      // "%100 (Normal)"
    QSlider* slider_speed = nullptr;        // 0..100, 50
    QLabel* lbl_status = nullptr;

    // ---- locks ------------------------------------------------------------------
    // The locks the rows show, from the last refresh (GUI thread only; the
    // opening works its locks out from the key choices at its start).
    LockedMap _locked_map;
    // Refreshes the rows' locks every 500 ms while the panel is shown.
    QTimer _sync_timer;
    void _sync_locked_slots();

    // ---- waits --------------------------------------------------------------------
    std::atomic<double> _speed_multiplier{1.0};
    BaseDelays _base_delays;
    void _on_speed_changed(int value);
    void _on_delay_edited(std::string_view action, const QString& text);
    void _refresh_delay_labels();
    void _on_combo_change(int idx, QLabel* lbl);
    // The scaled wait of an action in seconds; any thread.
    double _get_base_delay(std::string_view action) const;
    int get_speed_slider_value() const;
    void set_speed_slider(int value);

    // ---- the opening ----------------------------------------------------------------
    // Claimed by the monitor before an opening's thread starts; the thread
    // owns the claim and gives it back when it ends, or at once when it
    // cannot start.
    threads::BusyFlag _running_sequence;
    VsState state;
    // Openings whose thread has not ended yet.
    std::size_t openings_running() const { return _openings.active(); }

    // ---- key capture ----------------------------------------------------------------
    // Waits for the next key press that reaches the panel (the keyboard is
    // grabbed for it); Esc clears the VS key.
    void _start_vs_key_capture();

    static QFrame* _make_sep(const QString& color);

    // Stops and joins the key monitor and any opening; the panel plays no
    // more. The destructor calls it.
    void shutdown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // While a capture waits, every key press is the capture's (Tab too).
    bool event(QEvent* event) override;

private:
    void _build_ui();
    void follow_widgets();
    void make_key_capture();
    void _start_opening();
    void _vs_key_monitor(std::stop_token stop);

    std::unique_ptr<overlays::KeyGrabCapture> _key_capture;
    // Threads last: a constructor that throws joins what it started.
    threads::ActionRegistry _openings;
    std::jthread _monitor;
};

}  // namespace vs
