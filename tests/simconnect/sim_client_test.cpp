// The SimClient thread against the stand-in simulator: waiting for the simulator,
// connecting, the simulator going away, and a refused simulator.

#include "sim_link_fixture.h"
#include "support/timer_periods.h"

#include <thread>

namespace ovd::test {
namespace {

class SimClientTest : public SimLinkTest {
  protected:
    void TearDown() override {
        if (client_.joinable()) {
            client_.request_stop();
            client_.join();
        }
        if (const auto raised = timerPeriodsRaised()) {
            EXPECT_EQ(*raised, 0);
        }
        SimLinkTest::TearDown();
    }

    void start() { client_ = std::jthread(SimClient); }
    void stopAndJoin() {
        client_.request_stop();
        client_.join();
    }
    static bool connected() { return simRunning.load() && standin::connectionCount() == 1; }

    std::jthread client_;
};

TEST_F(SimClientTest, WaitsForTheSimulatorThenConnects) {
    standin::failNextOpens(3);
    LogMark mark;
    start();
    ASSERT_TRUE(standin::waitUntil(connected, waitLimit));
    EXPECT_EQ(standin::failedOpens(), 3u);
    EXPECT_EQ(callsOf("Open").size(), 4u);
    EXPECT_EQ(mark.count("Waiting for Prepar3Dv5 ..."), 1u);
    EXPECT_TRUE(mark.hasLine(" "));
    EXPECT_TRUE(simLight.load());
    EXPECT_NE(simConnectHandle.load(), nullptr);
    if (const auto raised = timerPeriodsRaised()) {
        EXPECT_EQ(*raised, 1); // 1 ms while dispatching
    }

    stopAndJoin();
    EXPECT_FALSE(simLight.load());
    EXPECT_EQ(simConnectHandle.load(), nullptr);
    EXPECT_EQ(standin::connectionCount(), 0u); // the connection was closed, not only forgotten
    EXPECT_TRUE(mark.hasLine("SimConnect closed ok"));
    EXPECT_EQ(exitReason.load(), ExitReason::notYetSet);
}

TEST_F(SimClientTest, CallsOnTheConnectionNeverComeFromTwoThreadsAtOnce) {
    // The stand-in serialises calls on one connection; the program must not need it.
    standin::resetConcurrentCalls();
    start();
    ASSERT_TRUE(standin::waitUntil(connected, waitLimit));
    std::atomic<bool> done{false};
    std::thread mainLoop([&] {
        // What the main loop and the engine ask while SimClient dispatches.
        for (int i = 0; i < 400; ++i) {
            gf_requestUserAcState();
            gf_requestObjectsInRange(20000);
            if (i % 40 == 0)
                queueCreate(
                    createRequest(fmt::format("KLM{}", i), "Livery A", 20000u + static_cast<uint32_t>(i)));
            std::this_thread::yield();
        }
        done = true;
    });
    while (!done.load()) {
        standin::step(1);
        std::this_thread::yield();
    }
    mainLoop.join();
    // The creations went out and their objects were adopted: the link did its work.
    ASSERT_TRUE(standin::waitUntil(
        [] {
            standin::step(1);
            gf_requestObjectsInRange(20000);
            std::lock_guard lock(simMessageMutex);
            return std::count_if(simMessageQueue.begin(), simMessageQueue.end(), [](const SimMessage& m) {
                       return m.type == SimMessageType::LiveCreated;
                   }) == 10;
        },
        waitLimit));
    EXPECT_EQ(standin::concurrentCalls(), 0u);
}

TEST_F(SimClientTest, WaitingTextNamesTheVersionOfTheStartUp) {
    simulatorVersionHook = [] { return std::string("6"); };
    standin::setAvailable(false);
    LogMark mark;
    start();
    ASSERT_TRUE(standin::waitUntil([] { return standin::failedOpens() >= 3; }, waitLimit));
    // The run is closed meanwhile: the waiting loop ends by itself.
    closingRequested = true;
    client_.join();
    simulatorVersionHook = nullptr;
    EXPECT_EQ(mark.count("Waiting for Prepar3Dv6 ..."), 1u);
    EXPECT_EQ(standin::connectionCount(), 0u);
}

TEST_F(SimClientTest, SimulatorQuittingEndsTheRunWithReasonOne) {
    start();
    ASSERT_TRUE(standin::waitUntil(connected, waitLimit));
    LogMark mark;
    standin::quit();
    ASSERT_TRUE(standin::waitUntil([] { return exitReason.load() == ExitReason::simWasClosed; }, waitLimit));
    client_.join(); // it ends by itself
    EXPECT_EQ(restartDelay.load(), 0);
    EXPECT_FALSE(simRunning.load());
    EXPECT_TRUE(mark.contains(" Flight Simulator no longer connected, Nimbara_P3D will stop ..."));
    EXPECT_FALSE(simLight.load());
}

TEST_F(SimClientTest, FailedDispatchIsTheSimulatorGoneToo) {
    start();
    ASSERT_TRUE(standin::waitUntil(connected, waitLimit));
    // The simulator starts anew: the old connection takes no more calls.
    ASSERT_TRUE(standin::reset(setup()));
    ASSERT_TRUE(standin::waitUntil([] { return exitReason.load() == ExitReason::simWasClosed; }, waitLimit));
    client_.join();
    EXPECT_FALSE(simRunning.load());
}

TEST_F(SimClientTest, RefusedSimulatorWaitsBeforeItConnectsAgain) {
    simRefusedRetryMs = 3600 * 1000;
    standin::setSimulator("Prepar3D v6", std::array<uint32_t, 4>{6, 0, 34, 31022});
    start();
    const std::string refused = "78: wrong P3D version 'Prepar3D v6 (6.0.34.31022)' connects ... ?)";
    ASSERT_TRUE(standin::waitUntil([&] { return gf_statusTexts().error == refused; }, waitLimit));
    ASSERT_TRUE(standin::waitUntil([] { return standin::connectionCount() == 0; }, waitLimit));
    if (const auto raised = timerPeriodsRaised()) {
        EXPECT_EQ(*raised, 0); // given back on the way out of the dispatch
    }
    // A stop request ends the wait at once.
    stopAndJoin();
    EXPECT_EQ(callsOf("Open").size(), 1u);
    EXPECT_FALSE(stopRequested.load()); // a refused simulator does not end the run
}

TEST_F(SimClientTest, RefusedSimulatorIsTriedAgainAfterTheWait) {
    simRefusedRetryMs = 50;
    standin::setSimulator("Prepar3D v6");
    start();
    ASSERT_TRUE(standin::waitUntil([] { return callsOf("Open").size() >= 2; }, waitLimit));
    standin::setSimulator("Prepar3D v5");
    ASSERT_TRUE(standin::waitUntil(connected, waitLimit));
    EXPECT_EQ(simulatorText.get(), "Prepar3D v5 (5.4.9.28482)");
}

TEST_F(SimClientTest, SimGoneRunsOncePerThreadAndRecordsTheFirstReasonOnly) {
    LogMark mark;
    simRunning = true;
    bool ran = false;
    gf_simGone(ran);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(simRunning.load());
    EXPECT_EQ(exitReason.load(), ExitReason::simWasClosed);
    EXPECT_EQ(mark.count("Flight Simulator no longer connected"), 1u);
    exitReason = ExitReason::notYetSet;
    stopRequested = false;
    gf_simGone(ran);
    EXPECT_FALSE(stopRequested.load());
    EXPECT_EQ(mark.count("Flight Simulator no longer connected"), 1u);

    // Another thread asked for the stop first: its reason stays.
    bool other = false;
    gf_requestStop(ExitReason::newFlight, 30);
    gf_simGone(other);
    EXPECT_EQ(exitReason.load(), ExitReason::newFlight);
    EXPECT_EQ(mark.count("Flight Simulator no longer connected"), 1u);
}

} // namespace
} // namespace ovd::test
