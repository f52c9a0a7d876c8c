// The potion panel's view of the main window.

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>

#include "a/main_window.hpp"

namespace a {
namespace {

QCheckBox* pot_box(const Main& main, potminor::PotBox box) {
    return box == potminor::PotBox::hp_pot_chk ? main.hp_pot_chk : main.mp_pot_chk;
}

}  // namespace

bool Main::pot_checked(potminor::PotBox box) const { return pot_box(*this, box)->isChecked(); }

void Main::set_pot_checked(potminor::PotBox box, bool checked) { pot_box(*this, box)->setChecked(checked); }

std::string Main::key_text(potminor::KeyBox box) const {
    const QComboBox* combo = box == potminor::KeyBox::hp_key   ? hp_key
                             : box == potminor::KeyBox::mp_key ? mp_key
                                                               : minor_key;
    return combo->currentText().toStdString();
}

int Main::hp_value() const { return hp_prog->value(); }

void Main::take_focus() { setFocus(); }

bool Main::running_with_area() const { return running.load() && area.get().has_value(); }

}  // namespace a
