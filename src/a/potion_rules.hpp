#pragma once
// The main loop's decisions, free of widgets: which potion key a tick taps,
// which keys a minor-heal pass taps, and when the Delete key starts or stops
// the bot. The main window fills the snapshots from its widgets (or from the
// thread-safe snapshot on worker threads) and sends the keys itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "input/text_number.hpp"
#include "potminor/main_link.hpp"

namespace a {

// At or above this HP no healing key is pressed (main loop, minor heal, mana thread).
using potminor::HP_FULL_PERCENT;
// The jitter the tick hands to send_priority_packet: none.
inline constexpr double POT_JITTER_MS = 0;
// The MP limit when the field does not hold a whole number.
inline constexpr int MP_LIMIT_DEFAULT = 30;
// Below this MP the MP potion tops up when nothing more urgent is due.
inline constexpr int MP_TOP_UP_PERCENT = 80;

// A whole decimal number as typed (input/text_number.hpp).
using input::parse_whole_number;

// What one tick's potion rule looks at.
struct PotionSnapshot {
    bool hp_pot_checked = false;  // hp_pot_chk
    bool mp_pot_checked = false;  // mp_pot_chk
    std::optional<int> hp;        // this tick's readings; none when the bar could not be read
    std::optional<int> mp;
    std::string mp_limit;  // text of mp_limit
    std::string hp_key;    // current texts of hp_key and mp_key
    std::string mp_key;
};

// The tick's MP limit: the whole number in the field, else 30.
int mp_threshold(std::string_view mp_limit_text);

// The key text to tap this tick ("packet"), empty for none. The first row that
// holds wins:
//   1. MP box ticked and MP < mp_limit  -> mp_key
//   2. HP box ticked and HP < 97        -> hp_key
//   3. MP box ticked and MP < 80        -> mp_key
// A row whose own bar has no reading this tick is passed over (no key is
// pressed on a reading that was not made), and the rows below it are tried.
std::string choose_potion_key(const PotionSnapshot& s);

// What one pass of the minor-heal thread looks at.
struct MinorSnapshot {
    bool running = false;
    bool minor_checked = false;   // minor_chk
    bool area_set = false;        // the bars have been found
    std::optional<int> hp;        // the last tick's HP reading; none when it failed
    bool mp_pot_checked = false;  // mp_pot_chk
    std::string mp_key;
    std::string minor_key;
};

// The key names one minor-heal pass taps, in order: the MP key (when its box
// is ticked) and then the minor key, while HP is below 97; nothing otherwise.
std::vector<std::string> minor_heal_keys(const MinorSnapshot& s);

// The virtual key the shield hotkey field polls: the first character of the
// text, upper-cased, when it is a letter A-Z, a digit or a blank (whose
// virtual-key codes are their own characters: a blank polls the space bar);
// none for anything else, so that "." does not poll Delete.
std::optional<int> shield_poll_vk(const QString& shield_key_text);

// The Delete key (virtual key 46) as a start/stop switch: one toggle per
// press, however long the key is held.
class DelKeyEdge {
public:
    // Feeds this tick's key state; true when the tick should call toggle_bot.
    bool update(bool down);
    // Reads the key with GetAsyncKeyState and feeds it.
    bool poll();
    bool del_pressed() const { return del_pressed_; }

private:
    bool del_pressed_ = false;
};

}  // namespace a
