#pragma once
// The steps the melee combos are built of, and the combos themselves. A skill
// is used by selecting its bar ("F1".."F8") and pressing its slot key; the
// bar, slot and "S" keys go to keybd_event by scan code, the taps of "Z", "R"
// and "F1" through press_key. Each step reads the panel's mirrors when it
// runs. The first step that fails ends a combo.
//
// A combo observes the application's stop request in every wait; whatever
// way it ends, no key it pressed is left down (a double click always ends
// with its button up).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "mele_panel/mele_state.hpp"
#include "platform/platform.hpp"

namespace mele_panel {

// Thrown by a wait once the application asks the combo to stop.
struct ComboStopped {};

// One combo run's events and waits.
class ComboSteps {
public:
    explicit ComboSteps(std::stop_token stop = {});
    // Lets go of every key that a step left down.
    ~ComboSteps();
    ComboSteps(const ComboSteps&) = delete;
    ComboSteps& operator=(const ComboSteps&) = delete;

    // An ordinary sleep; a negative length is no wait. Throws ComboStopped.
    void wait(double seconds);
    void key_down(std::uint8_t scan);
    void key_up(std::uint8_t scan);
    void tap(std::string_view name);  // press_key

    // ---- the named steps --------------------------------------------------------
    // When chk_kilici is ticked: the sword skill's bar and slot, 0.095 s of waits.
    void sword_press(const MeleState& s);
    // Cursor to p and a double click, 0.22 s of waits. No position fails the step.
    void position_click(const std::optional<platform::POINT>& p);
    // "S" held across the descent skill's bar and slot, 0.11 s.
    void descent_cast(const MeleState& s);
    // "F1" again, then 0.05 s.
    void closing_f1();

private:
    std::stop_token stop_;
    std::vector<std::uint8_t> held_;
};

// What a ground-hit run fixes before its first pass.
struct GroundHitPlan {
    std::uint8_t bar = 0;       // scan code of combo_yv_bar
    std::vector<int> selected;  // ticked boxes' numbers, ascending, 1..8
    double delay_s = 0.75;      // after every pass
};
// The wait of `atla_delay`: whole milliseconds / 1000, 0.75 s for text that is
// not a whole number. A negative number is no wait.
double ground_hit_delay(std::string_view text);
GroundHitPlan ground_hit_preparation(const MeleState& s);
// Z, Z, the bar and slot twice, R, R, then the plan's delay.
void ground_hit_pass(ComboSteps& steps, const GroundHitPlan& plan, int n);

// The scan code of a combo box's text; a text without one fails the step.
std::uint8_t scan_of_choice(const std::string& text);

// ---- the combos (without their R frame) -----------------------------------------
// Sword press, position click on des_pos, descent cast, closing F1.
void only_descent_steps(ComboSteps& steps, const MeleState& s, const Position& des_pos);
// Preparation, Z and 0.08 s, one pass per ticked box, closing F1.
void only_yv_steps(ComboSteps& steps, const MeleState& s);
// With a descent position: click, sword press, descent cast, 0.15 s. Then Z
// and 0.08 s, the preparation, the passes and the closing F1.
void warrior_combo_steps(ComboSteps& steps, const MeleState& s, const Position& des_pos);

// ---- the HP reactions' actions ---------------------------------------------------
// Bar and slot by scan code, 0.015 s apart: 0.045 s.
void frenzy_cast(std::uint8_t fns, std::uint8_t sks, std::stop_token stop = {});
// Position click on kritik_hp_pos, descent cast, 0.1 s. Failures end these
// steps quietly; the caller's shield step follows in every case.
void kritik_hp_steps(const MeleState& s, const Position& kritik_hp_pos, std::stop_token stop = {});

}  // namespace mele_panel
