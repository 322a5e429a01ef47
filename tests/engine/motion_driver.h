#pragma once

// A deterministic tick driver for the motion of live aircraft: every 20 ticks it posts
// what the simulator reports of each object (height above the flat ground and ground
// contact) and lets the engine drain it; every tick it runs the per-aircraft update,
// checks what would be sent to the simulator, and keeps a trace of the positions in the
// stand-in simulator's CSV format (with the phase in the detail column) for the picture
// tool.

#include "engine/engine_state.h"
#include "engine/motion_test_support.h"
#include "engine/report_stream.h"
#include "engine/sim_messages.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "records/descriptions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ovd::test {

struct TracePoint {
    int32_t tick = 0;
    SimPosition pos;
    AcPhase phase = AcPhase::birth;
    bool onGround = false;
};

class MotionDriver {
  public:
    explicit MotionDriver(double groundFeet) : groundFeet_(groundFeet) {}

    // One engine tick.
    void tick() {
        const int32_t now = engineClock.load();
        if (now % 20 == 0) {
            for (auto& aircraft : liveAircraft)
                if (aircraft.simState == SimState::active)
                    groundData(aircraft);
            gf_processSimMessages();
        }
        for (auto& aircraft : liveAircraft)
            updateLiveAc(aircraft);
        checkInvariants(now);
        engineClock = now + 1;
    }

    void run(int32_t ticks) {
        for (int32_t i = 0; i < ticks && !::testing::Test::HasFatalFailure(); ++i)
            tick();
    }

    const std::vector<TracePoint>& trace(uint32_t objectId) { return traces_[objectId]; }

    // The positions as the stand-in simulator's trace lines, once per 100 ticks.
    void writeTrace(const std::filesystem::path& path) const {
        std::ofstream out(path);
        out << "sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,detail\n";
        for (const auto& [id, points] : traces_)
            for (const TracePoint& p : points)
                if (p.tick % 100 == 0)
                    out << fmt::format(
                        "{:.3f},2024-06-01T10:30:00Z,position,{},TST123,Test,{:.7f},{:.7f},{:.1f},{:.1f},{},"
                        "phase={}\n",
                        p.tick / 100.0, id, p.pos.lat, p.pos.lon, p.pos.altitude,
                        p.pos.heading / radiansPerDegree, p.onGround ? 1 : 0, phaseName(p.phase));
    }

  private:
    // What the simulator's by-type data tells the engine of one object: its height
    // above the flat ground, the ground's altitude and whether it stands on the ground
    // (within its static CG, plus 1 ft, as the stand-in simulator has it).
    void groundData(LiveAc& aircraft) {
        SimMessage message;
        message.type = SimMessageType::ObjectGroundData;
        message.objectId = aircraft.objectId;
        message.arg = aircraft.simPos.altitude <= groundFeet_ + aircraft.staticCg + 1.0 ? 1U : 0U;
        message.valueA = groundFeet_;
        message.valueB = aircraft.simPos.altitude - groundFeet_;
        post(message);
    }

    void checkInvariants(int32_t now) {
        std::set<uint32_t> objects;
        for (const auto& aircraft : liveAircraft) {
            if (aircraft.objectId != 0) {
                ASSERT_TRUE(objects.insert(aircraft.objectId).second)
                    << "two records for object " << aircraft.objectId;
            }
        }
        std::set<uint32_t> removals;
        for (uint32_t id : removeBacklog)
            ASSERT_TRUE(removals.insert(id).second) << "object " << id << " removed twice";
        for (const AiPositionUpdate& update : *enginePositions) {
            ASSERT_GT(update.objectId, userObjectId.load());
            expectSanePosition(update.pos);
            const LiveAc* owner = nullptr;
            for (const auto& aircraft : liveAircraft)
                if (aircraft.objectId == update.objectId)
                    owner = &aircraft;
            ASSERT_NE(owner, nullptr);
            traces_[update.objectId].push_back(
                TracePoint{now, update.pos, owner->phase, owner->onGroundInSim});
        }
        enginePositions->clear();
    }

    double groundFeet_;
    std::map<uint32_t, std::vector<TracePoint>> traces_;
};

} // namespace ovd::test
