// The attack panel: its shared records and signals.
#include <thread>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "atak_panel/atak_panel.hpp"
#include "support/support.hpp"

using namespace atak_panel;

TEST(AtakCdSignals, AnEmissionFromAWorkerRunsItsReceiverOnTheGuiThreadAfterTheWorkerMovedOn) {
    CDSignals cd;
    QObject receiver;
    std::vector<std::pair<SlotKey, std::thread::id>> got;
    QObject::connect(&cd, &CDSignals::cd_detected, &receiver,
                     [&](SlotKey key) { got.emplace_back(key, std::this_thread::get_id()); });
    QObject::connect(&cd, &CDSignals::slot_ready, &receiver,
                     [&](SlotKey key) { got.emplace_back(key, std::this_thread::get_id()); });
    std::atomic<bool> worker_done{false};
    std::jthread worker([&] {
        emit cd.cd_detected(SlotKey{2, 9});
        emit cd.slot_ready(SlotKey{0, 1});
        // Nothing has been delivered while the worker runs.
        worker_done.store(got.empty());
    });
    worker.join();
    EXPECT_TRUE(worker_done.load());
    ASSERT_TRUE(testsupport::wait_until([&] { return got.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(got[0].first, (SlotKey{2, 9}));
    EXPECT_EQ(got[1].first, (SlotKey{0, 1}));
    EXPECT_EQ(got[0].second, std::this_thread::get_id());
    EXPECT_EQ(got[1].second, std::this_thread::get_id());
}
