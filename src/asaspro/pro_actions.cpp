// The skill actions, the shield swap and the pick of its drag target.

#include <exception>
#include <string>

#include "asaspro/pro_panel.hpp"
#include "engine/bot_engine.hpp"
#include "input/mouse.hpp"
#include "logging/log.hpp"

namespace asaspro {
namespace {

// The attack loop's pause as one action holds it: given back only when taken.
class AttackPause {
public:
    explicit AttackPause(AtakLink* atak) : atak_(atak) {}
    AttackPause(const AttackPause&) = delete;
    AttackPause& operator=(const AttackPause&) = delete;
    ~AttackPause() { give_back(); }
    void take() {
        if (atak_ && !held_) {
            atak_->pause_attack();
            held_ = true;
        }
    }
    void give_back() {
        if (held_) {
            held_ = false;
            atak_->resume_attack();
        }
    }

private:
    AtakLink* atak_;
    bool held_ = false;
};

std::string number(int v) { return std::to_string(v); }

}  // namespace

void AsasProPanel::run_action(Skill skill, std::stop_token stop) {
    const std::size_t i = static_cast<std::size_t>(skill);
    SkillMembers m = members(skill);
    const SkillTexts& t = texts(skill);
    const threads::BusyFlag::Claim claim = m.busy->try_claim();
    if (!claim) return;
    AtakLink* atak = parent_atak;
    const bool use_kalkan = t.shield && mirrors_[i].kalkan.ticked();
    AttackPause pause(atak);
    try {
        if (use_kalkan) {
            _do_shield_action("önce", stop);
            if (!threads::sleep_ms(stop, 30)) return;
        }
        pause.take();
        const std::string fn_key = mirrors_[i].fn.text();
        const std::string num_key = mirrors_[i].num.text();
        _press_key_dx(fn_key);
        if (!threads::sleep_ms(stop, 20)) return;
        _press_key_dx(num_key);
        post_status(QString::fromUtf8(t.status_prefix) + QString::fromStdString(fn_key) + QStringLiteral("+") +
                    QString::fromStdString(num_key) + QString::fromUtf8(t.status_suffix));
        // A negative wait is no wait; a non-finite one never gets this far.
        if (!threads::sleep_seconds(stop, m.wait->get())) return;
        if (use_kalkan) _do_shield_action("sonra", stop);
        pause.give_back();
        post_status(QStringLiteral("Durum: Hazir"));
    } catch (const std::exception& e) {
        logging::log_line(std::string(t.error_prefix) + e.what());
    } catch (...) {
        logging::log_line(std::string(t.error_prefix) + "unknown error");
    }
}

void AsasProPanel::_do_shield_action(const char* etiket, std::stop_token stop) {
    AtakLink* atak = parent_atak;
    if (!atak || !atak->has_main()) return;
    const std::string stage = etiket ? etiket : "";
    engine::BotEngine* engine = atak->engine();
    const std::optional<platform::POINT> source = atak->shield_pos();
    const std::optional<platform::POINT> target = _drag_target.get();
    if (source && target) {
        try {
            // The drag holds the engine's shield claim, so two swaps, or a
            // swap and an equip, never move the mouse at the same time; one
            // asked for meanwhile does nothing, as the equip does.
            threads::BusyFlag::Claim claim;
            if (engine) {
                claim = engine->_shield_busy.try_claim();
                if (!claim) return;
            }
            logging::log_line("[PRO] Drag (" + stage + "): (" + number(source->x) + "," + number(source->y) + ") → (" +
                              number(target->x) + "," + number(target->y) + ")");
            input::_do_drag(source->x, source->y, target->x, target->y);
        } catch (const std::exception& e) {
            logging::log_line("[PRO] Drag (" + stage + ") hata: " + e.what());
        }
        return;
    }
    if (!engine) return;
    try {
        engine->do_shield_equip(std::nullopt, std::nullopt, stop);
    } catch (const std::exception& e) {
        logging::log_line("[PRO] _do_shield_equip (" + stage + ") hata: " + e.what());
    }
}

// ---- the drag target -------------------------------------------------------------

void AsasProPanel::_start_konum_capture() {
    if (!parent_atak || !parent_atak->has_main()) {
        lbl_status->setText(QStringLiteral("Hata: Ana pencere bulunamadı."));
        return;
    }
    btn_konum->setText(QStringLiteral("Tıklayın..."));
    lbl_status->setText(QStringLiteral("Ekranda hedef konuma tıklayın... (ESC=iptal/sil)"));
    lbl_status->setStyleSheet(QString::fromUtf8(GOLD_STATUS_STYLE));
    _click_overlay = new overlays::ClickOverlay([this](int x, int y) { _on_konum_screen_click(x, y); },
                                                [this] { _on_konum_capture_cancel(); });
}

void AsasProPanel::_on_konum_screen_click(int x, int y) {
    _drag_target.set(platform::POINT{x, y});
    const QString point = QString::number(x) + QStringLiteral(",") + QString::number(y);
    btn_konum->setText(point);
    lbl_status->setText(QStringLiteral("Hedef konum: (") + point + QStringLiteral(")"));
    lbl_status->setStyleSheet(QString::fromUtf8(REST_STATUS_STYLE));
}

void AsasProPanel::_on_konum_capture_cancel() {
    _drag_target.set(std::nullopt);
    btn_konum->setText(QStringLiteral("Konum"));
    lbl_status->setText(QStringLiteral("Konum iptal edildi / silindi."));
    lbl_status->setStyleSheet(QString::fromUtf8(REST_STATUS_STYLE));
}

}  // namespace asaspro
