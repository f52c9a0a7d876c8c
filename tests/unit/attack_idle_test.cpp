// The attack loops with the bot stopped: the loops that have nothing to do
// then sleep until it runs (no passes, no wake-ups), start again promptly when
// it runs, and end on stop while they sleep. The cooldown watcher, which also
// watches while the bot is stopped, sleeps while it has nothing to watch.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "atak_panel/attack_scheduler.hpp"
#include "atak_panel/cooldown_watcher.hpp"
#include "atak_panel/engage_monitor.hpp"
#include "atak_panel/press_handoff.hpp"
#include "atak_panel/r_sender.hpp"
#include "atak_panel/support_loops.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "support/event_timing.hpp"
#include "support/fake_attack_link.hpp"
#include "support/support.hpp"

using namespace atak_panel;
using namespace testsupport;
using platform::FakeEvent;
using std::chrono::milliseconds;

namespace {

// The times the thread went to sleep of its own accord (a wait or a sleep).
long voluntary_switches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// The loops' state, the fake backend and one loop thread (joined first).
struct Rig {
    Rig() {
        input::bind_precise_sleep();
        fake.set_screen_size(400, 400);
        fake.paint([](cv::Mat& bgra) { bgra.setTo(cv::Scalar(0, 0, 255, 255)); });
        fake.set_key_down(DESTEK_KEY, true);
        link.tick(Switch::chk_active);
        link.tick(Switch::chk_oto_z);
        link.tick(Switch::chk_destek_minor);
        link.set_key_text(MainKey::mp_key, "1");
        link.set_key_text(MainKey::minor_key, "2");
        link.set_number(Field::edit_r_speed, 1);
        shared.destek_vk_panel = DESTEK_KEY;
        shared.r_held = true;
        shared._atk_thread_running = true;
        shared._cd_thread_running = true;
    }
    // Starts body on a thread that tells its id first.
    void start(const std::function<void(std::stop_token)>& body) {
        loop = std::jthread([this, body](std::stop_token st) {
            tid.store(static_cast<long>(::syscall(SYS_gettid)));
            body(st);
        });
        ASSERT_TRUE(wait_until([&] { return tid.load() != 0; }, milliseconds(2000)));
    }
    // The thread's wake-ups and the passes it made over a window of 300 ms.
    struct Activity {
        long wakeups;
        int passes;
        std::size_t delays;
    };
    Activity activity_over(milliseconds window) {
        const long w0 = voluntary_switches(tid);
        const int p0 = link.running_asked.load();
        const std::size_t d0 = fake.events_of(FakeEvent::Kind::NtDelayExecution).size();
        std::this_thread::sleep_for(window);
        return {voluntary_switches(tid) - w0, link.running_asked.load() - p0,
                fake.events_of(FakeEvent::Kind::NtDelayExecution).size() - d0};
    }

    // Stops the loop; how long it took to end, in ms.
    double stop_loop() {
        const auto stopping = Clock::now();
        loop.request_stop();
        loop.join();
        return ms_since(stopping);
    }

    static constexpr int DESTEK_KEY = 0x12;
    platform::FakeBackend& fake = platform::use_fake_backend();
    FakeAttackLink link;
    AttackShared shared;
    SlotState slot_state;
    PressHandoff press;
    AttackScheduler scheduler{shared, link, slot_state, press};
    RSender r_sender{shared, link};
    CooldownWatcher watcher{shared, link, slot_state};
    std::atomic<long> tid{0};
    std::jthread loop;
};

struct StoppedLoop {
    const char* name;
    std::function<void(Rig&, std::stop_token)> body;
    // What shows that it works again once the bot runs.
    std::function<bool(Rig&)> working;
};

TEST(AttackIdle, LoopsWithNothingToDoWhileTheBotIsStoppedSleepUntilItRunsAndEndOnStop) {
    const auto key_downs = [](Rig& t) {
        std::size_t n = 0;
        for (const FakeEvent& e : t.fake.events_of(FakeEvent::Kind::SendInputKey))
            if (e.flags == 8) ++n;
        return n;
    };
    const std::vector<StoppedLoop> loops = {
        {"scheduler", [](Rig& t, std::stop_token st) { t.scheduler.run(st); },
         [](Rig& t) { return !t.link.statuses().empty(); }},
        {"R sender", [](Rig& t, std::stop_token st) { t.r_sender.run(st); }, [&](Rig& t) { return key_downs(t) > 0; }},
        {"auto-Z", [](Rig& t, std::stop_token st) { oto_z_loop(t.link, st); },
         [&](Rig& t) { return key_downs(t) > 0; }},
        {"support minor", [](Rig& t, std::stop_token st) { destek_minor_loop(t.shared, t.link, st); },
         [&](Rig& t) { return key_downs(t) > 0; }},
    };
    for (const StoppedLoop& c : loops) {
        SCOPED_TRACE(c.name);
        Rig t;
        // The scheduler has a slot to fire once it runs.
        t.slot_state.set_area({0, 0}, {10, 10, 32, 32});
        t.link.tick_slot({0, 0});
        t.start([&](std::stop_token st) { c.body(t, st); });
        std::this_thread::sleep_for(milliseconds(50));  // its first look at the flag

        const Rig::Activity idle = t.activity_over(milliseconds(300));
        EXPECT_EQ(idle.passes, 0);
        EXPECT_EQ(idle.delays, 0u);
        // A polling loop wakes 30 (10 ms steps) to 600 (0.5 ms steps) times here.
        EXPECT_LE(idle.wakeups, 3);
        EXPECT_FALSE(c.working(t));

        const auto started = Clock::now();
        t.link.run = true;
        EXPECT_TRUE(wait_until([&] { return c.working(t); }, milliseconds(2000)));
        EXPECT_LT(ms_since(started), 100.0 + kSlackMs);

        // Stopped again, it sleeps again; the stop ends the sleep.
        t.link.run = false;
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(t.activity_over(milliseconds(200)).passes, 0);
        EXPECT_LT(t.stop_loop(), 50.0 + kSlackMs);
    }
}

TEST(AttackIdle, TheWatcherWithNothingToWatchSleepsUntilTheScanOrderOrTheCoolingSetChanges) {
    Rig t;
    auto& slot_state = t.slot_state;
    auto& link = t.link;
    const SlotKey a{0, 0};
    slot_state.set_area(a, {100, 100, 32, 32});
    slot_state.set_baseline(a, 0.0);
    t.start([&t](std::stop_token st) { t.watcher.run(st); });
    std::this_thread::sleep_for(milliseconds(50));
    // Polling in 2 ms steps would wake about 150 times here.
    EXPECT_LE(t.activity_over(milliseconds(300)).wakeups, 3);

    // A calibration gives it a slot, red on screen: detected after 0.11 s.
    const auto calibrated = Clock::now();
    slot_state.set_scan_order({a});
    ASSERT_TRUE(wait_until([&] { return link.reports().size() == 1; }, milliseconds(2000)));
    EXPECT_GE(ms_since(calibrated), 110.0);
    EXPECT_LT(ms_since(calibrated), 110.0 + 100.0 + kSlackMs);

    // Now the only slot cools down: nothing to watch, it sleeps again...
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_LE(t.activity_over(milliseconds(300)).wakeups, 3);
    // ...until its timer ends; still red, it is detected again.
    slot_state.remove_active(a);
    ASSERT_TRUE(wait_until([&] { return link.reports().size() == 2; }, milliseconds(2000)));

    slot_state.clear_active();
    slot_state.set_scan_order({});
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_LT(t.stop_loop(), 50.0 + kSlackMs);
}

TEST(AttackIdle, TheEngageMonitorStillFollowsTheKeyWhileTheBotIsStopped) {
    Rig t;
    EngageMonitor monitor{t.shared, t.link};
    t.link.tick(Switch::chk_basili_tut);
    t.shared.r_held = false;
    t.start([&](std::stop_token st) { monitor.run(st); });
    t.fake.set_key_down(t.shared.toggle_vk.load(), true);
    EXPECT_TRUE(wait_until([&] { return t.shared.r_held.load(); }, milliseconds(2000)));
    EXPECT_FALSE(t.link.run);
    EXPECT_LT(t.stop_loop(), 50.0 + kSlackMs);
}

}  // namespace
