// What the melee panel reads of the main window: the run flag, the HP
// reading, the shield box and the engine answer from the main window's own
// members, and the panel's shield guard follows the real shield box.

#include <QCheckBox>

#include <gtest/gtest.h>

#include "a/main_window.hpp"
#include "engine/bot_engine.hpp"
#include "mele_panel/mele_panel.hpp"
#include "support/main_window_env.hpp"

TEST(MeleLink, ThePanelReadsTheMainWindowsOwnMembers) {
    testsupport::MainWindowEnv env;
    a::Main m;
    ASSERT_TRUE(m.mele_panel);
    const mele_panel::MainLink* link = m.mele_panel->parent_window.get();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(&link->engine(), m.engine.get());
    EXPECT_FALSE(link->running());
    m.running.store(true);
    EXPECT_TRUE(link->running());
    m.running.store(false);
    EXPECT_EQ(link->hp_percent(), -1) << "no reading yet";
    m.state.hp_prog.store(42);
    EXPECT_EQ(link->hp_percent(), 42);

    // "Kalkan Tak" needs the main window's shield box.
    EXPECT_FALSE(link->shield_ticked());
    m.mele_panel->chk_kritik_kalkan->setChecked(true);
    EXPECT_FALSE(m.mele_panel->chk_kritik_kalkan->isChecked());
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].title, QStringLiteral("Kritik HP"));
    m.shield_chk->setChecked(true);
    EXPECT_TRUE(link->shield_ticked());
    m.mele_panel->chk_kritik_kalkan->setChecked(true);
    EXPECT_TRUE(m.mele_panel->chk_kritik_kalkan->isChecked());
    EXPECT_EQ(env.boxes.size(), 1u);
}
