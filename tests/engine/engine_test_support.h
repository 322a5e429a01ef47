#pragma once

// The engine's process-wide state as the engine tests need it.

#include "engine/air_motion.h"
#include "engine/arrival.h"
#include "engine/commands.h"
#include "engine/engine_state.h"
#include "engine/removal.h"
#include "engine/spawn.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/aircraft_records.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/stand_search.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovd::test {

// Engine state, reference data and settings as a fresh run has them, restored after
// every test.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        lf_clearEngine();
        gf_clearCodeTables();
        // Index 0 of each table is "none".
        gf_airlineIndex("");
        gf_modelIndex("");
        for (const char* code : {"A320", "B744", "C172", "EC35", "F16"})
            knownModelCodes.insert(code);
        largeModels = {gf_modelIndex("A320")};
        heavyModels = {gf_modelIndex("B744")};
        rotorcraftModels = {gf_modelIndex("EC35")};
        highPerformanceModels = {gf_modelIndex("F16")};
        dbaseRecords = {
            {"PH-BFA", AircraftKey{gf_airlineIndex("KLM"), 0, gf_modelIndex("B744"), 0, 1}},
            {"PH-EXA", AircraftKey{gf_airlineIndex("KLM"), 0, gf_modelIndex("A320"), 0, 1}},
        };
        snapshot_ = std::make_unique<ParameterSnapshot>();
        gf_installEngineHooks();
        GUID_CHANGES.value = false;
        COLLISION_USER_AIR.value = false;
        COLLISION_USER_GND.value = false;
        MAX_LIVE_SEL.value = 500;
        BLOCK_CALLSIGN.value = "";
    }
    void TearDown() override {
        lf_clearEngine();
        snapshot_.reset();
        dbaseRecords.clear();
        knownModelCodes.clear();
        largeModels.clear();
        heavyModels.clear();
        rotorcraftModels.clear();
        highPerformanceModels.clear();
        gf_clearCodeTables();
    }

    // The events queued since the last call, as "NAME=value".
    static std::vector<std::string> takeEvents() {
        std::lock_guard lock(simConnectMutex);
        std::vector<std::string> out;
        for (const AiEventCommand& e : eventQueue)
            out.push_back(std::string(gf_simEventName(e.eventId)) + "=" + std::to_string(e.value));
        eventQueue.clear();
        return out;
    }

    static void lf_clearEngine() {
        liveAircraft.clear();
        addingStack.clear();
        removeBacklog.clear();
        liveCreateBacklog.clear();
        staticCreateBacklog.clear();
        staticAircraft.clear();
        staticPlacements.clear();
        createdThisTick.clear();
        liveParked.clear();
        fastGroundPolling = false;
        gf_resetRemovals();
        weekNow = WeekSlot{};
        ghostCallsigns.clear();
        unmatchedAircraft.clear();
        twinCheckQueue.clear();
        chosenLiveryCache.clear();
        regcodeMap.clear();
        enginePositions->clear();
        gf_clearStands();
        parkAirport = AirportData{};
        userAcState = UserAcState{};
        userOnGround = false;
        engineClock = 0;
        std::lock_guard lock(trafficMutex);
        reportQueue.clear();
    }

    std::unique_ptr<ParameterSnapshot> snapshot_;
};

} // namespace ovd::test
