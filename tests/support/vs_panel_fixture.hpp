#pragma once
// A versus panel on the fake backend, read by a scripted attack panel, and
// the count of F8 taps it has sent (the opening's first key).

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "support/fake_vs_link.hpp"
#include "vs/vs_panel.hpp"

namespace testsupport {

class VsPanelFixture : public ::testing::Test {
protected:
    void SetUp() override { fake = &platform::use_fake_backend(); }
    void show() {
        panel.show();
        QApplication::processEvents();
    }
    // Key-down taps of F8 (scan code 66) so far.
    int f8_taps() const {
        int n = 0;
        for (const platform::FakeEvent& e : fake->events_of(platform::FakeEvent::Kind::KeybdEvent))
            if (e.scan == 66 && !(e.flags & 2)) ++n;
        return n;
    }

    platform::FakeBackend* fake = nullptr;
    FakeVsLink link;
    vs::VsPanel panel{&link};
};

}  // namespace testsupport
