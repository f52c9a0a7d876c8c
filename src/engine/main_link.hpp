#pragma once
// What the engine reads of the main window and its side panels. The engine's
// loops and actions run on their own threads, so every answer comes from the
// thread-safe mirrors the windows keep on the GUI thread; no call touches a
// widget. The main window hands its own link to the engine; tests hand theirs.

#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace engine {

// The check boxes the engine reads, named after their widgets.
enum class Box {
    torment_kalkan_chk,
    torment_killic_chk,
    hpdebuff_kalkan_chk,
    hpdebuff_killic_chk,
    oto_durat_chk,
    manuel_durat_chk,
    chk_pri80cure,
    chk_magic_shield,
    chk_critic,
    lenli_hedef_chk,
    inv_chk,
    lf_chk_panel,  // attack panel
    chk_sk_str15,  // melee panel, Skill Kontrol
    chk_sk_lrpot,
    chk_sk_boost,
    chk_sk_frpot,
};

// The combo boxes whose current text the engine reads.
enum class Choice {
    lf_key_panel,  // attack panel
    combo_durat_bar,
    combo_durat_slot,
    combo_sk_str15_bar,  // melee panel, Skill Kontrol
    combo_sk_str15_key,
    combo_sk_lrpot_bar,
    combo_sk_lrpot_key,
    combo_sk_boost_bar,
    combo_sk_boost_key,
    combo_sk_frpot_bar,
    combo_sk_frpot_key,
};

// The captured hotkeys the engine polls.
enum class HotKey { manuel_durat_vk, lenli_hedef_vk };

class MainLink {
public:
    virtual ~MainLink() = default;
    // The bot's run flag.
    virtual bool running() const = 0;
    // False for a box whose panel does not exist.
    virtual bool ticked(Box box) const = 0;
    // UTF-8, as shown (untrimmed); empty for a choice whose panel does not exist.
    virtual std::string text(Choice choice) const = 0;
    // The captured virtual-key code; 0 while none is captured.
    virtual int vk(HotKey key) const = 0;
    // The picked shield position, none until picked.
    virtual std::optional<platform::POINT> shield_pos() const = 0;
    // The text of `inv_ms` read as a whole number (blanks around it and a sign
    // allowed); none when it is not one.
    virtual std::optional<int> inv_ms() const = 0;
    // Whether the attack and the melee panel exist.
    virtual bool has_side_panels() const = 0;
};

// The link of an engine without a main window: stopped, nothing ticked.
class NoMainLink final : public MainLink {
public:
    bool running() const override { return false; }
    bool ticked(Box) const override { return false; }
    std::string text(Choice) const override { return {}; }
    int vk(HotKey) const override { return 0; }
    std::optional<platform::POINT> shield_pos() const override { return std::nullopt; }
    std::optional<int> inv_ms() const override { return std::nullopt; }
    bool has_side_panels() const override { return false; }
};

}  // namespace engine
