#pragma once
// The PRO panel ("PRO ÖZELLIKLER"): a floating window beside the attack panel
// that binds five assassin skills to global hotkeys. A press of a ticked
// skill's hotkey while the bot runs pauses the attack loop, taps the skill's
// bar key and then its slot key, waits the skill's animation time and lets
// the attack loop go on; the two shield skills can swap the shield in before
// and after. The attack panel owns the one panel (`pro_panel`); closing it
// only hides it, and its monitors go on watching the hotkeys.

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "asaspro/atak_link.hpp"
#include "input/key_tap.hpp"
#include "overlays/click_overlay.hpp"
#include "overlays/frameless_panel.hpp"
#include "overlays/key_grab_capture.hpp"
#include "overlays/mirror.hpp"
#include "overlays/widgets.hpp"
#include "platform/types.hpp"
#include "threads/published.hpp"
#include "threads/threads.hpp"

class QKeyEvent;

namespace asaspro {

using overlays::GOLD;
using overlays::GoldCheckBox;

// The panel's style sheet; it reaches every child widget.
extern const QString PRO_STYLE;
// The status line at rest and while a target pick is open.
inline constexpr char REST_STATUS_STYLE[] = "color:#606070;font-size:9px;font-family:'Segoe UI';";
inline constexpr char GOLD_STATUS_STYLE[] = "color:#f0c060;font-size:9px;font-family:'Segoe UI';";
// The purple title the panel and its dialog share, and the line under it.
inline constexpr char PURPLE_TITLE_STYLE[] =
    "color:#bb88ff;font-size:11px;letter-spacing:2px;font-weight:bold;font-family:'Segoe UI';";
inline constexpr char PURPLE_LINE_STYLE[] = "background:#5a3a8a;max-height:1px;";

// The panel's key tap: keybd_event by scan code, 10 ms hold, no pause,
// digits and F1..F8 only.
inline constexpr input::KeyTap _press_key_dx{input::KeyBackend::KeybdEvent, 0, 10, 0, input::Sleeper::Ordinary,
                                             input::DIGITS_AND_F_KEYS};

// An animation wait in seconds, read by the action threads. A value that is
// not a finite number is refused and the default taken instead.
class WaitSeconds {
public:
    explicit WaitSeconds(double fallback) : fallback_(fallback), value_(fallback) {}
    void set(double seconds) { value_.store(std::isfinite(seconds) ? seconds : fallback_); }
    double get() const { return value_.load(); }

private:
    const double fallback_;
    std::atomic<double> value_;
};

// The five skills, in the order of the rows on screen.
enum class Skill { bicakat, m20, yuzdeon, mshield, cure };
inline constexpr std::size_t SKILL_COUNT = 5;

// The fixed texts of a skill.
struct SkillTexts {
    const char* label;           // check box and dialog row
    const char* status_prefix;   // "M20: "
    const char* status_suffix;   // " → 1s bekleniyor..."
    const char* error_prefix;    // "[PRO] _do_m20_action hata: "
    const char* capture_prefix;  // "M20 tuşu: "
    bool shield;                 // M.Shield and Cure may swap the shield
};
extern const std::array<SkillTexts, SKILL_COUNT> SKILL_TEXTS;

// The name the panel gives a captured key: "F1".."F8" for codes 112..119,
// else the typed text upper-cased, else "VK" + the code.
QString pro_key_name(int vk, const QKeyEvent& event);

class AsasProPanel : public overlays::FramelessPanel {
    Q_OBJECT
public:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 295;

    explicit AsasProPanel(AtakLink* parent_atak = nullptr);
    ~AsasProPanel() override;

    AtakLink* const parent_atak;

    // ---- hotkeys, claims and waits (read by the monitor and action threads)
    std::atomic<int> _cure_vk{0}, _mshield_vk{0}, _bicakat_vk{0}, _m20_vk{0}, _yuzdeon_vk{0};  // 0 = none
    threads::BusyFlag _cure_busy, _mshield_busy, _bicakat_busy, _m20_busy, _yuzdeon_busy;
    // Where the shield is dragged to; none until picked.
    threads::Published<std::optional<platform::POINT>> _drag_target;
    WaitSeconds _anim_bicakat{0.66}, _anim_m20{0.78}, _anim_yuzdeon{0.81}, _anim_mshield{1.41}, _anim_cure{1.51};

    // ---- widgets (built by _build_ui) -----------------------------------------
    GoldCheckBox *chk_bicakat = nullptr, *chk_m20 = nullptr, *chk_yuzdeon = nullptr, *chk_mshield = nullptr,
                 *chk_cure = nullptr;
    QComboBox *cmb_bicakat_fn = nullptr, *cmb_m20_fn = nullptr, *cmb_yuzdeon_fn = nullptr, *cmb_mshield_fn = nullptr,
              *cmb_fn = nullptr;
    QComboBox *cmb_bicakat_num = nullptr, *cmb_m20_num = nullptr, *cmb_yuzdeon_num = nullptr,
              *cmb_mshield_num = nullptr, *cmb_num = nullptr;
    GoldCheckBox *chk_mshield_kalkan = nullptr, *chk_kalkan = nullptr;
    QPushButton *btn_bicakat_key = nullptr, *btn_m20_key = nullptr, *btn_yuzdeon_key = nullptr,
                *btn_mshield_key = nullptr, *btn_cure_key = nullptr;
    QLabel* lbl_konum_info = nullptr;
    QPushButton* btn_konum = nullptr;
    QLabel* lbl_anim_info = nullptr;
    QPushButton* btn_anim_ayar = nullptr;
    QLabel* lbl_status = nullptr;

    // The open target picker; null before the first pick and once it closed.
    QPointer<overlays::ClickOverlay> _click_overlay;

    bool _is_bot_running() const;

    // ---- capture -------------------------------------------------------------
    void _start_bicakat_key_capture();
    void _start_m20_key_capture();
    void _start_yuzdeon_key_capture();
    void _start_mshield_key_capture();
    void _start_key_capture();  // Cure
    bool capturing(Skill skill) const;

    // ---- actions ---------------------------------------------------------------
    // The skill's action on the calling thread; returns at once while the
    // skill's action already runs. The monitors run it on an action thread.
    void run_action(Skill skill, std::stop_token stop = {});
    // The shield swap: a drag from the main window's shield position to
    // _drag_target when both are known, else the engine's shield equip.
    void _do_shield_action(const char* etiket, std::stop_token stop = {});

    // ---- drag target and dialog ------------------------------------------------
    void _start_konum_capture();
    void _on_konum_screen_click(int x, int y);
    void _on_konum_capture_cancel();
    void _open_animasyon_dialog();

    // Stops the monitors and the actions (they wake from their waits) and
    // joins them; the application calls it before the attack panel goes.
    void shutdown();

    // What one skill is made of, by the members above (the settings file
    // saves and loads them so).
    struct SkillMembers {
        std::atomic<int>* vk;
        threads::BusyFlag* busy;
        WaitSeconds* wait;
        GoldCheckBox** chk;
        QComboBox** fn;
        QComboBox** num;
        GoldCheckBox** kalkan;  // null for the plain skills
        QPushButton** key_button;
    };
    SkillMembers members(Skill skill);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the threads read of a skill's widgets.
    struct SkillMirrors {
        overlays::CheckMirror chk;
        overlays::ChoiceMirror fn;
        overlays::ChoiceMirror num;
        overlays::CheckMirror kalkan;
    };
    const SkillTexts& texts(Skill skill) const { return SKILL_TEXTS[static_cast<std::size_t>(skill)]; }

    void _build_ui();
    void make_capture();
    void post_status(const QString& text);
    void start_monitors();

    std::array<SkillMirrors, SKILL_COUNT> mirrors_;
    std::unique_ptr<overlays::KeyGrabCapture> capture_;
    // The actions' threads, joined at quit.
    threads::ActionRegistry _actions;
    // The five monitors (Cure, M.Shield, Bıçak AT, M20, %10), declared last:
    // they go first and read everything above.
    std::vector<std::jthread> _monitors;
};

}  // namespace asaspro
