#include "asaspro/pro_panel.hpp"

#include <QKeyEvent>
#include <QMetaObject>

#include "input/hotkey_monitor.hpp"

namespace asaspro {

const std::array<SkillTexts, SKILL_COUNT> SKILL_TEXTS{{
    {"Bıçak AT", "Bıçak AT: ", " → 1s bekleniyor...", "[PRO] _do_bicakat_action hata: ", "Bıçak AT tuşu: ", false},
    {"M20", "M20: ", " → 1s bekleniyor...", "[PRO] _do_m20_action hata: ", "M20 tuşu: ", false},
    {"%10", "%10: ", " → 1s bekleniyor...", "[PRO] _do_yuzdeon_action hata: ", "%10 tuşu: ", false},
    {"M.Shield", "M.Shield: ", " → 1.5s bekleniyor...",
     "[PRO] _do_mshield_action genel hata: ", "M.Shield tuşu: ", true},
    {"Cure", "Cure: ", " → 1.5s bekleniyor...", "[PRO] _do_cure_action genel hata: ", "Cure tuşu: ", true},
}};

QString pro_key_name(int vk, const QKeyEvent& event) {
    if (vk >= 112 && vk <= 119) return QStringLiteral("F") + QString::number(vk - 111);
    const QString text = overlays::typed_key_text(event);
    if (!text.isEmpty()) return text;
    return QStringLiteral("VK") + QString::number(vk);
}

AsasProPanel::AsasProPanel(AtakLink* parent_atak)
    : FramelessPanel(QSize(WIDTH, HEIGHT), QStringLiteral("ProFrame")), parent_atak(parent_atak) {
    _build_ui();
    setStyleSheet(PRO_STYLE);
    for (std::size_t i = 0; i < SKILL_COUNT; ++i) {
        SkillMembers m = members(static_cast<Skill>(i));
        mirrors_[i].chk.follow(*m.chk);
        mirrors_[i].fn.follow(*m.fn);
        mirrors_[i].num.follow(*m.num);
        if (m.kalkan) mirrors_[i].kalkan.follow(*m.kalkan);
    }
    make_capture();
    start_monitors();
}

AsasProPanel::~AsasProPanel() { shutdown(); }

AsasProPanel::SkillMembers AsasProPanel::members(Skill skill) {
    switch (skill) {
        case Skill::bicakat:
            return {&_bicakat_vk,    &_bicakat_busy,   &_anim_bicakat, &chk_bicakat,
                    &cmb_bicakat_fn, &cmb_bicakat_num, nullptr,        &btn_bicakat_key};
        case Skill::m20:
            return {&_m20_vk, &_m20_busy, &_anim_m20, &chk_m20, &cmb_m20_fn, &cmb_m20_num, nullptr, &btn_m20_key};
        case Skill::yuzdeon:
            return {&_yuzdeon_vk,    &_yuzdeon_busy,   &_anim_yuzdeon, &chk_yuzdeon,
                    &cmb_yuzdeon_fn, &cmb_yuzdeon_num, nullptr,        &btn_yuzdeon_key};
        case Skill::mshield:
            return {&_mshield_vk,    &_mshield_busy,   &_anim_mshield,      &chk_mshield,
                    &cmb_mshield_fn, &cmb_mshield_num, &chk_mshield_kalkan, &btn_mshield_key};
        case Skill::cure:
            break;
    }
    return {&_cure_vk, &_cure_busy, &_anim_cure, &chk_cure, &cmb_fn, &cmb_num, &chk_kalkan, &btn_cure_key};
}

bool AsasProPanel::_is_bot_running() const { return parent_atak && parent_atak->running(); }

// ---- capture ----------------------------------------------------------------------

void AsasProPanel::make_capture() {
    std::vector<overlays::GrabTarget> targets;
    for (std::size_t i = 0; i < SKILL_COUNT; ++i) {
        const Skill skill = static_cast<Skill>(i);
        SkillMembers m = members(skill);
        QPushButton* button = *m.key_button;
        const QString prefix = QString::fromUtf8(texts(skill).capture_prefix);
        targets.push_back(overlays::GrabTarget{
            .code = m.vk,
            .show_waiting =
                [button](bool waiting) {
                    button->setText(waiting ? QStringLiteral("Tusa Basin...") : QStringLiteral("Tuş Seç"));
                },
            .taken =
                [this, button, prefix](const QString& name) {
                    button->setText(name);
                    lbl_status->setText(prefix + name);
                },
            .cancelled = [this] { lbl_status->setText(QStringLiteral("Tuş seçimi iptal edildi.")); },
            .before_store = {},
        });
    }
    capture_ =
        std::make_unique<overlays::KeyGrabCapture>(this, std::move(targets), input::EscRule::KeepCode, pro_key_name);
}

void AsasProPanel::_start_bicakat_key_capture() { capture_->start(static_cast<std::size_t>(Skill::bicakat)); }
void AsasProPanel::_start_m20_key_capture() { capture_->start(static_cast<std::size_t>(Skill::m20)); }
void AsasProPanel::_start_yuzdeon_key_capture() { capture_->start(static_cast<std::size_t>(Skill::yuzdeon)); }
void AsasProPanel::_start_mshield_key_capture() { capture_->start(static_cast<std::size_t>(Skill::mshield)); }
void AsasProPanel::_start_key_capture() { capture_->start(static_cast<std::size_t>(Skill::cure)); }
bool AsasProPanel::capturing(Skill skill) const { return capture_->waiting(static_cast<std::size_t>(skill)); }

bool AsasProPanel::event(QEvent* event) {
    if (capture_ && capture_->event(event)) return true;
    return FramelessPanel::event(event);
}

void AsasProPanel::keyPressEvent(QKeyEvent* event) {
    if (!capture_->key_press(event)) FramelessPanel::keyPressEvent(event);
}

// ---- monitors -----------------------------------------------------------------

void AsasProPanel::start_monitors() {
    // Cure and M.Shield first, as the panel always started them.
    for (Skill skill : {Skill::cure, Skill::mshield, Skill::bicakat, Skill::m20, Skill::yuzdeon}) {
        const std::size_t i = static_cast<std::size_t>(skill);
        SkillMembers m = members(skill);
        input::HotkeyMonitor monitor{
            .gate = [this, i] { return _is_bot_running() && mirrors_[i].chk.ticked(); },
            .vk = [vk = m.vk] { return vk->load(); },
            .on_press =
                [this, skill, busy = m.busy] {
                    if (busy->is_set()) return;
                    _actions.spawn([this, skill](std::stop_token stop) { run_action(skill, stop); });
                },
            .poll = std::chrono::milliseconds(5),
        };
        _monitors.emplace_back([monitor](std::stop_token stop) { monitor.run(stop); });
    }
}

void AsasProPanel::shutdown() {
    for (std::jthread& t : _monitors) t.request_stop();
    for (std::jthread& t : _monitors)
        if (t.joinable()) t.join();
    _actions.shutdown();
}

void AsasProPanel::post_status(const QString& text) {
    QMetaObject::invokeMethod(
        lbl_status, [label = lbl_status, text] { label->setText(text); }, Qt::QueuedConnection);
}

}  // namespace asaspro
