#include "mele_panel/combo_steps.hpp"

#include <stdexcept>
#include <vector>

#include "input/mouse.hpp"
#include "input/text_number.hpp"
#include "mele_panel/keys.hpp"
#include "threads/threads.hpp"

namespace mele_panel {

ComboSteps::ComboSteps(std::stop_token stop) : stop_(std::move(stop)) {}

ComboSteps::~ComboSteps() {
    while (!held_.empty()) key_up(held_.back());
}

void ComboSteps::wait(double seconds) {
    if (seconds <= 0) {
        if (stop_.stop_requested()) throw ComboStopped{};
        return;
    }
    if (!threads::sleep_ms(stop_, seconds * 1000.0)) throw ComboStopped{};
}

void ComboSteps::key_down(std::uint8_t scan) {
    mele_panel::key_down(scan);
    held_.push_back(scan);
}

void ComboSteps::key_up(std::uint8_t scan) {
    mele_panel::key_up(scan);
    std::erase(held_, scan);
}

void ComboSteps::tap(std::string_view name) { press_key(name); }

std::uint8_t scan_of_choice(const std::string& text) {
    const std::optional<std::uint8_t> scan = scan_of(text);
    if (!scan) throw std::runtime_error("no scan code for '" + text + "'");
    return *scan;
}

void ComboSteps::sword_press(const MeleState& s) {
    if (!s.chk_kilici.ticked()) return;
    const std::uint8_t bar = scan_of_choice(s.combo_kilici_bar.text());
    const std::uint8_t slot = scan_of_choice(s.combo_kilici_key.text());
    key_down(bar);
    wait(0.015);
    key_up(bar);
    wait(0.015);
    key_down(slot);
    wait(0.015);
    key_up(slot);
    wait(0.05);
}

void ComboSteps::position_click(const std::optional<platform::POINT>& p) {
    // SetCursorPos, 0.05 s, then two left clicks through mouse_event, 0.02 s
    // down, 0.05 s apart, and 0.08 s after the second: 0.22 s in all.
    static constexpr input::MouseClick kDoubleClick{.button = input::MouseButton::Left,
                                                    .backend = input::MouseBackend::MouseEvent,
                                                    .clicks = 2,
                                                    .settle = 50,
                                                    .hold = 20,
                                                    .gap = 50,
                                                    .after = 80};
    if (!p) throw std::runtime_error("no position picked");
    kDoubleClick(p->x, p->y);
    if (stop_.stop_requested()) throw ComboStopped{};
}

void ComboSteps::descent_cast(const MeleState& s) {
    const std::uint8_t bar = scan_of_choice(s.combo_descent_bar.text());
    const std::uint8_t slot = scan_of_choice(s.combo_descent_key.text());
    key_down(S_SCAN);
    wait(0.03);
    key_down(bar);
    wait(0.02);
    key_up(bar);
    wait(0.02);
    key_down(slot);
    wait(0.02);
    key_up(slot);
    wait(0.02);
    key_up(S_SCAN);
}

void ComboSteps::closing_f1() {
    tap("F1");
    wait(0.05);
}

double ground_hit_delay(std::string_view text) {
    const std::optional<int> ms = input::parse_whole_number(text);
    return ms ? *ms / 1000.0 : 0.75;
}

GroundHitPlan ground_hit_preparation(const MeleState& s) {
    GroundHitPlan plan;
    plan.bar = scan_of_choice(s.combo_yv_bar.text());
    for (std::size_t i = 0; i < s.yv_chks.size(); ++i)
        if (s.yv_chks[i].ticked()) plan.selected.push_back(static_cast<int>(i) + 1);
    plan.delay_s = ground_hit_delay(s.atla_delay.get());
    return plan;
}

void ground_hit_pass(ComboSteps& steps, const GroundHitPlan& plan, int n) {
    const std::uint8_t slot = scan_of_choice(std::to_string(n));
    steps.tap("Z");
    steps.wait(0.03);
    steps.tap("Z");
    steps.wait(0.05);
    for (int twice = 0; twice < 2; ++twice) {
        steps.key_down(plan.bar);
        steps.wait(0.015);
        steps.key_up(plan.bar);
        steps.wait(0.015);
        steps.key_down(slot);
        steps.wait(0.015);
        steps.key_up(slot);
        steps.wait(0.02);
    }
    steps.tap("R");
    steps.wait(0.02);
    steps.tap("R");
    steps.wait(0.02);
    steps.wait(plan.delay_s);
}

void only_descent_steps(ComboSteps& steps, const MeleState& s, const Position& des_pos) {
    steps.sword_press(s);
    steps.position_click(des_pos.get());
    steps.descent_cast(s);
    steps.closing_f1();
}

namespace {

void ground_hit_part(ComboSteps& steps, const GroundHitPlan& plan) {
    for (int n : plan.selected) ground_hit_pass(steps, plan, n);
    steps.closing_f1();
}

}  // namespace

void only_yv_steps(ComboSteps& steps, const MeleState& s) {
    const GroundHitPlan plan = ground_hit_preparation(s);
    steps.tap("Z");
    steps.wait(0.08);
    ground_hit_part(steps, plan);
}

void warrior_combo_steps(ComboSteps& steps, const MeleState& s, const Position& des_pos) {
    if (const std::optional<platform::POINT> p = des_pos.get()) {
        steps.position_click(p);
        steps.sword_press(s);
        steps.descent_cast(s);
        steps.wait(0.15);
    }
    steps.tap("Z");
    steps.wait(0.08);
    ground_hit_part(steps, ground_hit_preparation(s));
}

void frenzy_cast(std::uint8_t fns, std::uint8_t sks, std::stop_token stop) {
    ComboSteps steps(std::move(stop));
    steps.key_down(fns);
    steps.wait(0.015);
    steps.key_up(fns);
    steps.wait(0.015);
    steps.key_down(sks);
    steps.wait(0.015);
    steps.key_up(sks);
}

void kritik_hp_steps(const MeleState& s, const Position& kritik_hp_pos, std::stop_token stop) {
    ComboSteps steps(std::move(stop));
    steps.position_click(kritik_hp_pos.get());
    steps.descent_cast(s);
    steps.wait(0.1);
}

}  // namespace mele_panel
