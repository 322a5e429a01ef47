// The outbound queues, the request wrappers and the frame flush.

#include "sim_link_fixture.h"

#include <condition_variable>
#include <thread>

namespace ovd::test {
namespace {

// Exercises how queued positions, events, creations and removals leave for the simulator, and how
// a failed request blocks the link. The fixture connects, takes one user sample, adds an aircraft
// and then clears the recorded calls, so a test sees only what it caused itself. Tests fill the
// queues, run a frame or call the flush directly, and then compare the recorded calls. Positions
// pass through two buffers: they are appended to enginePositions and swapped into framePositions,
// from which the flush sends them.
class QueuesTest : public SimLinkTest {
  protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        connect();
        userSample(); // the user object id is known from now on
        // Later tests rely on this number: positions and removals for id 1 or lower must not be
        // sent.
        ASSERT_EQ(userObjectId.load(), 1u);
        object_ =
            standin::addAircraft("Other Title", "PH-OTH", {standin::defaultUserLat, standin::defaultUserLon});
        pump();
        standin::clearClientCalls();
    }

    // Positions as the engine hands them over: appended on its side, then swapped.
    static void queuePositions(std::initializer_list<uint32_t> objectIds) {
        for (const uint32_t id : objectIds) {
            SimPosition pos;
            // Slightly north of where SetUp placed the aircraft, so a position that arrived can be
            // told from the old one.
            pos.lat = standin::defaultUserLat + 0.01;
            pos.lon = standin::defaultUserLon;
            pos.heading = 1.0;
            pos.altitude = 500.0;
            enginePositions->push_back(AiPositionUpdate{pos, id});
        }
        // The swap is done with the lock held, because the flush works on the buffers under the
        // same mutex.
        std::lock_guard lock(simConnectMutex);
        gf_swapPositionBuffers();
    }

    uint32_t object_ = 0;
};

// Holds simConnectMutex on its own thread, as the engine does while it appends.
class EngineHoldsLock {
  public:
    // Returns only when the thread really has simConnectMutex: held_ is set after the lock is
    // taken, and the constructor waits for it. Without this handshake the code under test could
    // run before the lock was held.
    EngineHoldsLock()
        : thread_([this] {
              std::unique_lock lock(simConnectMutex);
              {
                  std::lock_guard state(mutex_);
                  held_ = true;
              }
              changed_.notify_all();
              std::unique_lock state(mutex_);
              // The predicate covers both a spurious wake-up and a release that was signalled
              // before this wait began.
              changed_.wait(state, [this] { return release_; });
          }) {
        std::unique_lock state(mutex_);
        changed_.wait(state, [this] { return held_; });
    }
    ~EngineHoldsLock() {
        {
            std::lock_guard state(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        // The thread gives up simConnectMutex as it ends, so after the join the next frame finds
        // the lock free.
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    // Declared last on purpose: members are initialised in the order of declaration, and the
    // thread uses the mutex, the condition variable and both flags as soon as it starts.
    std::thread thread_;
};

TEST_F(QueuesTest, LightsAreSevenEventsInFixedOrder) {
    gf_queueLights(object_, AiLights{0, 1, 0, 1, 0, 1, 0});
    // A second set for the same object is appended, not merged with the first: 7 + 7 gives the 14
    // commands checked below.
    gf_queueLights(object_, AiLights{5, 5, 5, 5, 5, 5, 5});
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(simConnectMutex);
        for (const auto& command : eventQueue)
            ids.push_back(command.eventId);
        ASSERT_EQ(eventQueue.size(), 14u);
        // Values travel with their events: the second field of the first set is 1 and lands at
        // index 1, the third is 0 and lands at index 2.
        EXPECT_EQ(eventQueue[1].value, 1u);
        EXPECT_EQ(eventQueue[2].value, 0u);
    }
    const std::vector<uint32_t> order = {NAV_LIGHTS_SET,  BEACON_LIGHTS_SET, LANDING_LIGHTS_SET,
                                         TAXI_LIGHTS_SET, STROBES_SET,       LOGO_LIGHTS_SET,
                                         CABIN_LIGHTS_SET};
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 7), order);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin() + 7, ids.end()), order);
}

TEST_F(QueuesTest, FrameWhileEngineHoldsTheLockSendsNothingAndTheNextSendsAll) {
    queuePositions({object_});
    gf_queueNavLights(object_, 1);
    queueCreate(createRequest("KLM1", "Some Livery", 20001));
    {
        std::lock_guard lock(simConnectMutex);
        removeQueue.push_back(object_);
    }
    {
        // The lock is held by another thread, so the flush meets it as it would in the running
        // program. The scope ends before the next frame, which releases it.
        const EngineHoldsLock engine;
        standin::step(1);
        pump();
        // The message is evaluated only when the check fails, and then there is a call, so front()
        // is not used on an empty list.
        EXPECT_TRUE(standin::clientCalls().empty()) << callTexts().front();
    }
    frame();
    const std::vector<std::string> operations = [] {
        std::vector<std::string> out;
        for (const auto& call : standin::clientCalls())
            out.push_back(call.operation);
        return out;
    }();
    // Positions, events, creations, removals.
    const std::vector<std::string> expected = {"SetDataOnSimObject", "TransmitClientEvent",
                                               "AICreateNonATCAircraft", "GetLastSentPacketID",
                                               "AIRemoveObject"};
    // The packet id is asked for straight after the creation, because SimConnect reports a failed
    // call by its packet id and a later call would change the answer.
    EXPECT_EQ(operations, expected);
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(framePositions->empty());
    EXPECT_TRUE(eventQueue.empty());
    EXPECT_TRUE(createQueue.empty());
    EXPECT_TRUE(removeQueue.empty());
}

TEST_F(QueuesTest, PositionsGoOnlyToObjectsAboveTheUser) {
    // Ids 0 and 1 are dropped without a call, so three queued positions give one call.
    queuePositions({0, 1, object_});
    frame();
    const auto sets = callsOf("SetDataOnSimObject");
    ASSERT_EQ(sets.size(), 1u);
    // The last argument is the size of the data: definition 402 has eight FLOAT64 values, and 8 *
    // 8 = 64 bytes.
    EXPECT_EQ(sets[0].arguments, (std::vector<std::string>{"402", std::to_string(object_), "0", "0", "64"}));
    const auto moved = standin::object(object_);
    ASSERT_TRUE(moved.has_value());
    EXPECT_NEAR(moved->lat, standin::defaultUserLat + 0.01, 1e-9);
    EXPECT_DOUBLE_EQ(moved->altitudeFt, 500.0);
    EXPECT_EQ(standin::user().positionSets, 0u);
}

TEST_F(QueuesTest, FlapsAreSentBetweenTwoReleases) {
    {
        std::lock_guard lock(simConnectMutex);
        eventQueue.push_back(AiEventCommand{object_, FLAPS_SET, 3072});
        // The gear event shows that the releases belong to the flaps alone: it goes out without
        // one of its own.
        eventQueue.push_back(AiEventCommand{object_, GEAR_SET, 1});
    }
    frame();
    const std::string id = std::to_string(object_);
    const std::vector<std::string> expected = {
        "AIReleaseControl " + id + ",103",
        "TransmitClientEvent " + id + ",218,3072,301,0",
        "AIReleaseControl " + id + ",103",
        "TransmitClientEvent " + id + ",220,1,301,0",
    };
    EXPECT_EQ(callTexts(), expected);
}

TEST_F(QueuesTest, FailedFlapsEventIsShownAndNotReleasedAgain) {
    LogMark mark;
    // Closing the connection makes the following calls on it fail.
    gf_closeSimConnect(simConnectHandle);
    {
        std::lock_guard lock(simConnectMutex);
        eventQueue.push_back(AiEventCommand{object_, FLAPS_SET, 0});
    }
    standin::clearClientCalls();
    // Called directly, since a closed connection brings no frame event that would start the flush.
    gf_flushSimConnectQueues();
    // Only the release before the event: the one after it is left out when the event fails.
    EXPECT_EQ(callsOf("AIReleaseControl").size(), 1u);
    EXPECT_EQ(callsOf("TransmitClientEvent").size(), 1u);
    EXPECT_EQ(gf_statusTexts().info, "SimConnect TransmitClientEvent: 218 fails");
    EXPECT_TRUE(mark.hasLine("SimConnect TransmitClientEvent: 218 fails"));
    // A failed event is only shown: the run goes on.
    EXPECT_FALSE(simConnectBlocked.load());
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(QueuesTest, BlockedConnectionDiscardsQueuesButOnlyUnderTheLock) {
    queuePositions({object_});
    gf_queueNavLights(object_, 1);
    queueCreate(createRequest("KLM2", "Some Livery", 20002));
    simConnectBlocked = true;
    {
        const EngineHoldsLock engine;
        gf_flushSimConnectQueues();
    }
    {
        // The engine held the lock: nothing was touched.
        std::lock_guard lock(simConnectMutex);
        EXPECT_EQ(framePositions->size(), 1u);
        EXPECT_EQ(eventQueue.size(), 1u);
        EXPECT_EQ(createQueue.size(), 1u);
    }
    // Now the lock is free, so the same call empties the queues without sending anything.
    gf_flushSimConnectQueues();
    EXPECT_TRUE(standin::clientCalls().empty());
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(framePositions->empty());
    EXPECT_TRUE(eventQueue.empty());
    EXPECT_TRUE(createQueue.empty());
}

TEST_F(QueuesTest, RemovalOfTheUserOrLowerIsNotSent) {
    LogMark mark;
    {
        std::lock_guard lock(simConnectMutex);
        removeQueue.push_back(1);
        removeQueue.push_back(object_);
    }
    frame();
    // The refused removal is still logged, although only the one for object_ goes out.
    EXPECT_TRUE(mark.contains("SimConnect call to remove ac with objectid 1"));
    const auto removals = callsOf("AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].arguments[0], std::to_string(object_));
    EXPECT_FALSE(standin::object(object_).has_value());
}

TEST_F(QueuesTest, FailedRemovalBlocksAndStopsWithSimConnectError) {
    LogMark mark;
    const uint32_t second =
        standin::addAircraft("Other Title", "PH-TWO", {standin::defaultUserLat, standin::defaultUserLon});
    // Only the first removal is set to fail. The second would succeed if it were sent, so its
    // object still being there shows that it was not.
    standin::failNextRemovals(1);
    {
        std::lock_guard lock(simConnectMutex);
        removeQueue.push_back(object_);
        removeQueue.push_back(second);
    }
    frame();
    EXPECT_TRUE(
        mark.contains(fmt::format("!SimConnect call to remove AI ac from sim failed, id {}?", object_)));
    EXPECT_TRUE(simConnectBlocked.load());
    EXPECT_EQ(exitReason.load(), ExitReason::simConnectError);
    EXPECT_EQ(restartDelay.load(), 9);
    // What was queued after the failure is discarded, not sent.
    EXPECT_EQ(callsOf("AIRemoveObject").size(), 1u);
    EXPECT_TRUE(standin::object(second).has_value());
    std::lock_guard lock(simConnectMutex);
    EXPECT_TRUE(removeQueue.empty());
}

TEST_F(QueuesTest, SimConnectErrorRecordsTheReasonOnce) {
    LogMark mark;
    EXPECT_FALSE(gf_simConnectError());
    // The result changes with the second call, while the log line is written both times.
    EXPECT_TRUE(gf_simConnectError());
    EXPECT_EQ(mark.count("SimConnect request error"), 2u);
    EXPECT_EQ(exitReason.load(), ExitReason::simConnectError);
    EXPECT_EQ(restartDelay.load(), 9);

    resetSimLinkGlobals();
    gf_requestStop(ExitReason::newFlight, 30);
    // False again although a stop reason is already recorded, so the result does not depend on
    // that reason. The connection is blocked all the same, and the earlier reason keeps its delay
    // of 30 instead of 9.
    EXPECT_FALSE(gf_simConnectError());
    EXPECT_TRUE(simConnectBlocked.load());
    EXPECT_EQ(exitReason.load(), ExitReason::newFlight);
    EXPECT_EQ(restartDelay.load(), 30);
}

TEST_F(QueuesTest, RequestsAreSkippedWhileBlockedAndAFailedOneBlocks) {
    simConnectBlocked = true;
    gf_requestUserAcState();
    EXPECT_TRUE(callsOf("RequestDataOnSimObject").empty());

    // Unblocked by hand so that the second half reaches the request itself, which then fails on
    // the closed connection.
    simConnectBlocked = false;
    LogMark mark;
    gf_closeSimConnect(simConnectHandle);
    const UserAcState last = gf_requestUserAcState();
    EXPECT_NEAR(last.lat, standin::defaultUserLat, 1e-9); // the last reply all the same
    EXPECT_TRUE(mark.hasLine("==> SimConnect request user ac position fails"));
    EXPECT_TRUE(simConnectBlocked.load());
    EXPECT_EQ(exitReason.load(), ExitReason::simConnectError);
}

TEST_F(QueuesTest, TitleAndModelRequestFailuresAreLoggedApart) {
    LogMark mark;
    gf_closeSimConnect(simConnectHandle);
    // One call makes two requests, and the failure of the first does not keep the second from
    // being tried: both lines are logged.
    gf_requestUserAcTitleModel();
    // Plain lines, unlike the warning of the user-state request.
    EXPECT_TRUE(mark.hasLine("SimConnect request user ac title fails"));
    EXPECT_TRUE(mark.hasLine("SimConnect reques user ac model fails"));
    EXPECT_TRUE(simConnectBlocked.load());
    EXPECT_EQ(exitReason.load(), ExitReason::simConnectError);
    EXPECT_TRUE(mark.hasLine("SimConnect closed ok"));
}

TEST_F(QueuesTest, ClosingAClosedConnectionDoesNothing) {
    gf_closeSimConnect(simConnectHandle);
    // Taken after the first close, so that its "closed ok" line is not counted here.
    LogMark mark;
    gf_closeSimConnect(simConnectHandle);
    EXPECT_TRUE(mark.lines().empty());
    EXPECT_EQ(simConnectHandle.load(), nullptr);
}

} // namespace
} // namespace ovd::test
