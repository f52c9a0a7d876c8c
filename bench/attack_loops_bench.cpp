// What the attack panel's seven loops cost, thread by thread, beside a
// reference loop that makes only the same sleeps, key reads and grabs, in
// three situations: the bot stopped before calibration, the bot stopped
// after calibration (the cooldown watcher grabbing its slot), and the bot
// running with every skill cooling down. Counters per loop: cpu_ms_s (CPU
// milliseconds per second of the loop's thread), ref_cpu_ms_s (the
// reference's) and ratio = cpu_ms_s / ref_cpu_ms_s.
//
// And how close a press lands to its time: the scheduler's wait for a press
// time (precise sleep, then a spin of the last part of a millisecond)
// beside a plain sleep until the same deadline. Counters: late_us_mean,
// late_us_max.
//
// On the fake backend: the precise sleep is a sleep_for, taps are recorded.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <functional>
#include <thread>

#include <opencv2/core.hpp>

#include "atak_panel/attack_keys.hpp"
#include "atak_panel/attack_scheduler.hpp"
#include "atak_panel/attack_waits.hpp"
#include "atak_panel/cooldown_watcher.hpp"
#include "atak_panel/engage_monitor.hpp"
#include "atak_panel/press_worker.hpp"
#include "atak_panel/r_sender.hpp"
#include "atak_panel/support_loops.hpp"
#include "input/key_state.hpp"
#include "input/timing.hpp"
#include "platform/fake/fake_backend.hpp"
#include "threads/threads.hpp"
#include "support/fake_attack_link.hpp"

using namespace atak_panel;
using std::chrono::milliseconds;

namespace {

double thread_cpu_ms(std::jthread& t) {
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

enum Scenario { STOPPED_UNCALIBRATED = 0, STOPPED_CALIBRATED = 1, RUNNING_ALL_COOLING = 2 };

struct World {
    platform::FakeBackend& fake = platform::use_fake_backend();
    testsupport::FakeAttackLink link;
    AttackShared shared;
    SlotState slot_state;
    PressHandoff press;

    explicit World(Scenario s) {
        input::bind_precise_sleep();
        fake.set_screen_size(400, 400);
        link.slot_state = &slot_state;
        link.tick(Switch::chk_active);
        link.tick(Switch::chk_basili_tut);
        link.tick(Switch::chk_oto_z);
        link.tick(Switch::chk_destek_minor);
        link.set_number(Field::edit_atk_speed, 765);
        link.set_number(Field::edit_r_speed, 1);
        shared.destek_vk_panel = 5;
        shared._atk_thread_running = true;
        shared._cd_thread_running = true;
        if (s == STOPPED_UNCALIBRATED) return;
        std::vector<SlotKey> order;
        for (int slot = 0; slot < 3; ++slot) {
            const SlotKey k{0, slot};
            slot_state.set_area(k, {10, 10 + 40 * slot, 32, 32});
            slot_state.set_baseline(k, 0.0);
            link.tick_slot(k);
            order.push_back(k);
        }
        slot_state.set_scan_order(order);
        if (s == RUNNING_ALL_COOLING) {
            link.run = true;
            shared.r_held = true;
            fake.set_key_down(70, true);
            for (SlotKey k : order) slot_state.add_active(k);
        }
    }
};

// The loop and its reference, each run on a thread for the same time.
struct Pair {
    std::function<void(std::stop_token)> loop;
    std::function<void(std::stop_token)> reference;
};

void measure(benchmark::State& state, const std::function<Pair(World&)>& make) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    double cpu = 0, ref = 0;
    for (auto _ : state) {
        World world(scenario);
        Pair pair = make(world);
        std::jthread loop(pair.loop);
        std::jthread reference(pair.reference);
        std::this_thread::sleep_for(milliseconds(1000));
        cpu = thread_cpu_ms(loop);
        ref = thread_cpu_ms(reference);
        loop.request_stop();
        reference.request_stop();
        loop.join();
        reference.join();
        state.SetIterationTime(1.0);
    }
    state.counters["cpu_ms_s"] = cpu;
    state.counters["ref_cpu_ms_s"] = ref;
    state.counters["ratio"] = ref > 0 ? cpu / ref : 0;
}

void sleep_loop(std::stop_token st, milliseconds step) {
    while (threads::sleep_for(st, step)) {
    }
}

void BM_AttackScheduler(benchmark::State& state) {
    measure(state, [](World& w) {
        auto scheduler = std::make_shared<AttackScheduler>(w.shared, w.link, w.slot_state, w.press);
        const milliseconds step = w.link.run ? milliseconds(4) : milliseconds(8);
        return Pair{[scheduler](std::stop_token st) { scheduler->run(st); },
                    [step](std::stop_token st) { sleep_loop(st, step); }};
    });
}

void BM_PressWorker(benchmark::State& state) {
    measure(state, [](World& w) {
        return Pair{[&w](std::stop_token st) { press_worker_loop(w.press, st); },
                    [](std::stop_token st) {
                        std::mutex m;
                        std::condition_variable_any cv;
                        std::unique_lock lock(m);
                        cv.wait(lock, st, [] { return false; });
                    }};
    });
}

void BM_EngageMonitor(benchmark::State& state) {
    measure(state, [](World& w) {
        auto monitor = std::make_shared<EngageMonitor>(w.shared, w.link);
        return Pair{[monitor](std::stop_token st) { monitor->run(st); },
                    [](std::stop_token st) {
                        do {
                            benchmark::DoNotOptimize(input::key_held(70));
                        } while (threads::sleep_for(st, milliseconds(1)));
                    }};
    });
}

void BM_RSender(benchmark::State& state) {
    measure(state, [](World& w) {
        auto sender = std::make_shared<RSender>(w.shared, w.link);
        const bool taps = w.link.run;
        return Pair{[sender](std::stop_token st) { sender->run(st); },
                    [taps](std::stop_token st) {
                        auto last = std::chrono::steady_clock::now();
                        while (!st.stop_requested()) {
                            if (taps && std::chrono::steady_clock::now() - last >= milliseconds(1)) {
                                press_r();
                                last = std::chrono::steady_clock::now();
                            }
                            input::_precise_sleep_ms(0.5);
                        }
                    }};
    });
}

void BM_OtoZ(benchmark::State& state) {
    measure(state, [](World& w) {
        const bool taps = w.link.run;
        return Pair{[&w](std::stop_token st) { oto_z_loop(w.link, st); },
                    [taps](std::stop_token st) {
                        do {
                            if (taps) press_key("Z");
                        } while (threads::sleep_for(st, taps ? OTO_Z_PAUSE : OTO_Z_IDLE));
                    }};
    });
}

void BM_DestekMinor(benchmark::State& state) {
    measure(state, [](World& w) {
        return Pair{[&w](std::stop_token st) { destek_minor_loop(w.shared, w.link, st); },
                    [](std::stop_token st) {
                        do {
                            benchmark::DoNotOptimize(input::key_held(5));
                        } while (threads::sleep_for(st, DESTEK_STEP));
                    }};
    });
}

void BM_CooldownWatcher(benchmark::State& state) {
    measure(state, [](World& w) {
        auto watcher = std::make_shared<CooldownWatcher>(w.shared, w.link, w.slot_state);
        const bool grabs = static_cast<bool>(w.slot_state.area({0, 0})) && !w.link.run;
        return Pair{[watcher](std::stop_token st) { watcher->run(st); },
                    [grabs](std::stop_token st) {
                        do {
                            if (grabs) benchmark::DoNotOptimize(platform::grab_screen({10, 10, 32, 32}));
                        } while (threads::sleep_for(st, grabs ? milliseconds(1) : milliseconds(2)));
                    }};
    });
}

#define SCENARIOS                   \
    ArgName("scenario")             \
        ->Arg(STOPPED_UNCALIBRATED) \
        ->Arg(STOPPED_CALIBRATED)   \
        ->Arg(RUNNING_ALL_COOLING)  \
        ->Iterations(1)             \
        ->UseManualTime()           \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_AttackScheduler)->SCENARIOS;
BENCHMARK(BM_PressWorker)->SCENARIOS;
BENCHMARK(BM_EngageMonitor)->SCENARIOS;
BENCHMARK(BM_RSender)->SCENARIOS;
BENCHMARK(BM_OtoZ)->SCENARIOS;
BENCHMARK(BM_DestekMinor)->SCENARIOS;
BENCHMARK(BM_CooldownWatcher)->SCENARIOS;

// ---- press times -------------------------------------------------------------

template <typename Wait>
void press_lateness(benchmark::State& state, Wait wait) {
    platform::use_fake_backend();
    input::bind_precise_sleep();
    const auto ahead = milliseconds(state.range(0));
    double sum = 0, worst = 0;
    for (auto _ : state) {
        const auto deadline = AttackClock::now() + ahead;
        wait(deadline);
        const double late = std::chrono::duration<double, std::micro>(AttackClock::now() - deadline).count();
        sum += late;
        worst = std::max(worst, late);
        state.SetIterationTime(std::chrono::duration<double>(ahead).count());
    }
    state.counters["late_us_mean"] = sum / static_cast<double>(state.iterations());
    state.counters["late_us_max"] = worst;
}

void BM_PressTime_PreciseWait(benchmark::State& state) {
    press_lateness(state, [](AttackClock::time_point d) { wait_for_press_time(d, {}); });
}
void BM_PressTime_PlainSleep(benchmark::State& state) {
    press_lateness(state, [](AttackClock::time_point d) { sleep_until(d, {}); });
}

#define AHEAD \
    ArgName("ahead_ms")->Arg(3)->Arg(20)->Arg(113)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_PressTime_PreciseWait)->AHEAD;
BENCHMARK(BM_PressTime_PlainSleep)->AHEAD;

}  // namespace

BENCHMARK_MAIN();
