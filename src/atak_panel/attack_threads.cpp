#include "atak_panel/attack_threads.hpp"

#include "atak_panel/press_worker.hpp"
#include "atak_panel/support_loops.hpp"
#include "platform/platform.hpp"
#include "threads/threads.hpp"

namespace atak_panel {

AttackThreads::AttackThreads(AttackShared& shared, AttackLink& link, SlotState& slot_state)
    : shared_(shared),
      link_(link),
      slots_(slot_state),
      monitor_(shared, link),
      r_sender_(shared, link),
      scheduler_(shared, link, slot_state, press),
      watcher_(shared, link, slot_state) {}

AttackThreads::~AttackThreads() { stop(); }

void AttackThreads::start() {
    if (started_) return;
    started_ = true;
    _r_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-r-monitor");
        monitor_.run(st);
    });
    _destek_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-destek");
        destek_minor_loop(shared_, link_, st);
    });
    _oto_z_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-oto-z");
        oto_z_loop(link_, st);
    });
    _press_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-press");
        press_worker_loop(press, st);
    });
    _r_sender_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-r-sender");
        r_sender_.run(st);
    });
    // The loops pace themselves in steps of 1 ms and less; a failure leaves
    // the default resolution. The period is never ended.
    (void)platform::timeBeginPeriod(1);
    shared_._atk_thread_running.store(true);
    _atk_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-scheduler");
        scheduler_.run(st);
    });
    _start_cd_thread();
}

void AttackThreads::_start_cd_thread() {
    shared_._cd_thread_running.store(true);
    _cd_thread = std::jthread([this](std::stop_token st) {
        threads::set_thread_name("atk-cooldown");
        watcher_.run(st);
    });
}

void AttackThreads::stop() {
    shared_._atk_thread_running.store(false);
    shared_._cd_thread_running.store(false);
    for (std::jthread* t :
         {&_r_thread, &_destek_thread, &_oto_z_thread, &_press_thread, &_r_sender_thread, &_atk_thread, &_cd_thread})
        t->request_stop();
    for (std::jthread* t :
         {&_r_thread, &_destek_thread, &_oto_z_thread, &_press_thread, &_r_sender_thread, &_atk_thread, &_cd_thread})
        if (t->joinable()) t->join();
}

}  // namespace atak_panel
