#pragma once

// A simulator connection for the tests of the simulator link: the stand-in simulator
// with a manual clock, reset for every test, with its journal of received calls on.
// The test thread plays the SimClient thread: it opens the connection, sets it up and
// dispatches the simulator's messages itself, so every step is in the test's hand.

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/frame_flush.h"
#include "links/simconnect/sim_client.h"
#include "links/simconnect/sim_dispatch.h"
#include "links/simconnect/sim_hooks.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_setup.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_control.h"
#include "platform/simconnect/world_file.h"
#include "records/user_ac_state.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovd::test {

using namespace std::chrono_literals;
namespace standin = ovd::standin;

// Generous: a wait ends as soon as its condition holds.
inline constexpr auto waitLimit = 20s;

// Back to the state of a program that has not connected yet.
inline void resetSimLinkGlobals() {
    gf_resetSimLinkRunState();
    stopRequested = false;
    closingRequested = false;
    exitReason = ExitReason::notYetSet;
    restartDelay = 0;
    gf_resetStatusLine();
    simLight = false;
    flightRunningMark = false;
    simulatorText.set({});
    userStandText.set({});
    userModelKnown = true;
    rtProfessional = false;
    P3D_VERSION.value = 5;
    SIM_INSTALL_PATH.value = "";
    pendingCreateLifetimeMs = defaultPendingCreateLifetimeMs;
    simRefusedRetryMs = defaultSimRefusedRetryMs;
}

inline std::vector<standin::ClientCall> callsOf(std::string_view operation) {
    std::vector<standin::ClientCall> out;
    for (auto& call : standin::clientCalls())
        if (call.operation == operation)
            out.push_back(call);
    return out;
}

// The calls received since the journal was last emptied, each as "Operation a,b,c".
inline std::vector<std::string> callTexts() {
    std::vector<std::string> out;
    for (const auto& call : standin::clientCalls()) {
        std::string text = call.operation;
        for (size_t i = 0; i < call.arguments.size(); ++i)
            text += (i == 0 ? " " : ",") + call.arguments[i];
        out.push_back(text);
    }
    return out;
}

inline std::vector<SimMessage> takeSimMessages() {
    std::lock_guard lock(simMessageMutex);
    return std::exchange(simMessageQueue, {});
}

class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureLogOpen();
        resetSimLinkGlobals();
        std::string error;
        ASSERT_TRUE(standin::reset(setup(), &error)) << error;
        standin::setCallJournal(true);
        gf_prepareSimConnectQueues(5);
    }

    void TearDown() override {
        gf_closeSimConnect(simConnectHandle);
        standin::setCallJournal(false);
        resetSimLinkGlobals();
    }

    // The stand-in's set-up for this test (a world file of its own, ...).
    virtual standin::Setup setup() { return standin::Setup{{}, true}; }

    // Opens and sets up a connection as SimClient does, and takes its first messages
    // (the open message and the "Sim" state).
    void connect() {
        HANDLE handle = nullptr;
        ASSERT_TRUE(SUCCEEDED(SimConnect_Open(&handle, productName, nullptr, 0, nullptr, 0)));
        simConnectHandle = handle;
        gf_setupSimConnect();
        pump();
    }

    // Dispatches until the messages caused by the messages dispatched are handled too.
    void pump() {
        for (int round = 0; round < 4; ++round)
            ASSERT_TRUE(SUCCEEDED(SimConnect_CallDispatch(simConnectHandle.load(), gf_simDispatch, nullptr)));
    }

    // One simulator frame: the "Frame" event flushes the queues.
    void frame() {
        standin::step(1);
        pump();
    }

    // Frames until the simulator has made what the program asked it to create, listed it
    // and announced it: it does so a few frames after the call (at most 3 + 3 frames
    // and 2 more for the announcement in the default world).
    void settle(int frames = 10) {
        for (int i = 0; i < frames; ++i)
            frame();
    }

    // Asks for the user state and takes the reply (as the main loop does once a second).
    void userSample() {
        gf_requestUserAcState();
        pump();
    }

    // Asks for every aircraft within the radius (the engine's objects-in-range request).
    void objectsInRange(DWORD radiusMetres = 20000) {
        {
            std::lock_guard lock(simConnectMutex);
            ASSERT_TRUE(SUCCEEDED(SimConnect_RequestDataOnSimObjectType(
                simConnectHandle.load(), REQ_OBJECTS_IN_RANGE, DEF_OBJECT_GROUND, radiusMetres,
                SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT)));
        }
        pump();
    }
};

// A creation request at Schiphol, on the ground.
inline AiCreateRequest createRequest(std::string callsign, std::string_view title, uint32_t hexid,
                                     double lat = standin::defaultUserLat + 0.002,
                                     double lon = standin::defaultUserLon + 0.002) {
    AiCreateRequest request;
    request.initPos = SIMCONNECT_DATA_INITPOSITION{lat, lon, -3.0, 0.0, 0.0, 90.0, 1, 0};
    request.callsign = std::move(callsign);
    request.liveryTitle = title;
    request.hexid = hexid;
    return request;
}

} // namespace ovd::test
