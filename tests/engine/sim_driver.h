#pragma once

// A deterministic driver of the engine on the stand-in simulator, one thread: scripted
// traffic reports go into report intake, each tick runs one simulator frame through the
// real dispatch and frame flush (the test thread plays SimClient) and then the engine
// tick, with the engine clock and the week time in the test's hand and RANDOM off.
// After every tick the invariants between the engine's records and the simulator's
// objects are checked.

#include "engine/engine_state.h"
#include "engine/engine_tick.h"
#include "engine/removal.h"
#include "engine_test_support.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/traffic_report.h"
#include "links/simconnect/flight_plan.h"
#include "links/simconnect/sim_dispatch.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_setup.h"
#include "links/simconnect/sim_state.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_data.h"
#include "liveries/livery_matching.h"
#include "liveries/livery_tables.h"
#include "liveries/matching_summary.h"
#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_control.h"
#include "platform/simconnect/world_file.h"
#include "records/user_ac_state.h"
#include "refdata/code_tables.h"
#include "stands/stand_search.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::test {

namespace standin = ovd::standin;

// One scripted report: what a traffic datagram would carry.
struct ScriptedReport {
    uint32_t hexid = 0;
    std::string callsign;
    std::string model;        // model code
    std::string registration; // empty: none
    LatLon pos;
    double altitude = 0.0;
    double groundSpeed = 0.0;
    double track = 0.0;
    bool airborne = true;
    double time = 0.0; // the datagram's time stamp, seconds
};

// An aircraft in the air whose reports run dry flies 8 synthetic reports of 8 s each
// before it is removed.
inline constexpr int32_t airExtensionTicks = 8 * 800;

class EngineSimDriver : public EngineFixture {
  protected:
    // Ticks per simulated second: one frame per tick.
    static constexpr uint32_t framesPerSecond = 100;

    void SetUp() override {
        EngineFixture::SetUp();
        ensureLogOpen();
        RANDOM.value = false;
        rangeMeters = 100000;
        for (const char* code : {"KLM", "ZZZ"})
            gf_airlineIndex(code);
        folder_ = std::make_unique<TempFolder>("engine_driver");
        working_ = std::make_unique<ScopedWorkingFolder>(folder_->path());
        std::filesystem::create_directories(outputFolder);
        flightPlanFolder = folder_->path() / "orig_dest";
        std::filesystem::create_directories(flightPlanFolder);
        buildLiveries(liveries());
        resetSimLink();
        const std::filesystem::path world = folder_->path() / "world.txt";
        {
            std::ofstream out(world);
            out << "frame_rate = " << framesPerSecond << "\nzulu = 2024-06-03T10:00:00Z\n"
                << worldLines() << "trace = trace.csv\n";
        }
        std::string error;
        ASSERT_TRUE(standin::reset(standin::Setup{world, true}, &error)) << error;
        standin::setCallJournal(true);
        gf_prepareSimConnectQueues(5);
        HANDLE handle = nullptr;
        ASSERT_TRUE(SUCCEEDED(SimConnect_Open(&handle, productName, nullptr, 0, nullptr, 0)));
        simConnectHandle = handle;
        gf_setupSimConnect();
        pump();
        userAcState = gf_requestUserAcState();
        pump();
        userAcState = userAcReply.get();
        userOnGround = true;
        weekNow = WeekSlot{1, 20};
        standin::clearClientCalls();
    }

    void TearDown() override {
        gf_closeSimConnect(simConnectHandle);
        standin::setCallJournal(false);
        resetSimLink();
        gf_resetLiveryTables();
        failedLiveryTitles.clear();
        failedModelAirlines.clear();
        flightPlanFolder.clear();
        working_.reset();
        folder_.reset();
        EngineFixture::TearDown();
    }

    // The liveries installed for this test.
    virtual std::vector<LiveryData> liveries() const {
        return {livery("KLM", "A320", "KLM A320"), livery("KLM", "B744", "KLM 747"),
                livery("ZZZ", "A320", "Generic A320")};
    }
    // Further world-file lines.
    virtual std::string worldLines() const { return {}; }

    static LiveryData livery(std::string_view airline, std::string_view model, std::string title) {
        LiveryData l;
        l.title = std::move(title);
        l.key.airlineIndex = gf_airlineIndex(airline);
        l.key.modelIndex = gf_modelIndex(model);
        return l;
    }

    static void buildLiveries(const std::vector<LiveryData>& list) {
        gf_resetLiveryTables();
        liveryList.assign(list.begin(), list.end());
        ASSERT_TRUE(writeLiveriesScanned());
        liveryList.clear();
        processScannedLiveries();
    }

    static void resetSimLink() {
        gf_resetSimLinkRunState();
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        gf_resetStatusLine();
    }

    static void pump() {
        for (int round = 0; round < 4; ++round)
            ASSERT_TRUE(SUCCEEDED(SimConnect_CallDispatch(simConnectHandle.load(), gf_simDispatch, nullptr)));
    }

    // A report as the Traffic Reader queues it: due 3000 ticks from now.
    static void send(const ScriptedReport& r) {
        TrafficReport report;
        report.hexid = r.hexid;
        report.reportTime = r.time;
        report.identity.callsign = r.callsign;
        report.identity.registration = r.registration;
        report.identity.key.modelIndex = gf_modelIndex(r.model);
        report.position.pos = r.pos;
        report.position.altitude = r.altitude;
        report.position.groundSpeed = r.groundSpeed;
        report.position.track = r.track;
        report.position.airborne = r.airborne;
        report.position.dueTick = engineClock.load() + 3000;
        std::lock_guard lock(trafficMutex);
        reportQueue.push_back(report);
    }

    // One tick: a simulator frame through the dispatch (the frame flush sends what the
    // engine queued), then the engine step; the invariants after it.
    void tick() {
        standin::step(1);
        pump();
        lf_handleAddingStack();
        checkInvariants();
    }
    void ticks(int count) {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i)
            tick();
    }

    // Every simulator object has exactly one record (or a record waiting for it by its
    // callsign), every active record an object; no object is removed twice; no position
    // goes to the user aircraft or below.
    void checkInvariants() {
        const uint32_t user = userObjectId.load();
        for (const auto& call : standin::clientCalls()) {
            if (call.operation == "AIRemoveObject") {
                const uint32_t id = static_cast<uint32_t>(std::stoul(call.arguments.at(0)));
                ASSERT_TRUE(removedObjects_.insert(id).second) << "object " << id << " removed twice";
            } else if (call.operation == "AICreateNonATCAircraft") {
                ++creations_;
            } else if (call.operation == "SetDataOnSimObject" && call.arguments.at(0) == "402") {
                ASSERT_GT(std::stoul(call.arguments.at(1)), user) << "a position for the user aircraft";
            }
        }
        standin::clearClientCalls();
        const auto objects = standin::objects();
        for (const auto& o : objects) {
            if (!o.createdByClient)
                continue;
            seenObjects_.insert(o.id);
            int records = 0;
            bool waiting = false;
            for (const LiveAc& a : liveAircraft) {
                records += a.objectId == o.id ? 1 : 0;
                waiting = waiting ||
                          (a.simState == SimState::adding2sim && a.objectId == 0 && a.callsign == o.atcId);
            }
            for (const AcRecord& s : staticAircraft) {
                records += s.objectId == o.id ? 1 : 0;
                waiting = waiting ||
                          (s.simState == SimState::adding2sim && s.objectId == 0 && s.callsign == o.atcId);
            }
            ASSERT_TRUE(records == 1 || (records == 0 && waiting))
                << "object " << o.id << " (" << o.atcId << ") has " << records << " records";
        }
        for (const LiveAc& a : liveAircraft) {
            if (a.simState != SimState::active)
                continue;
            const bool exists = std::any_of(objects.begin(), objects.end(),
                                            [&](const auto& o) { return o.id == a.objectId; });
            ASSERT_TRUE(exists) << "active " << a.callsign << " without object " << a.objectId;
        }
    }

    // At the end: every object created was removed, and nothing is left.
    void expectBalanced() {
        EXPECT_EQ(trace("create").size(), seenObjects_.size());
        EXPECT_EQ(removedObjects_, seenObjects_);
        EXPECT_TRUE(standin::objects().empty());
    }

    // The trace lines of one event ("create", "remove", "event", "request", ...).
    std::vector<std::vector<std::string>> trace(std::string_view event) const {
        std::ifstream in(folder_->path() / "trace.csv");
        std::vector<std::vector<std::string>> out;
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::stringstream ss(line);
            std::string field;
            while (std::getline(ss, field, ','))
                fields.push_back(field);
            if (fields.size() > 2 && fields[2] == event)
                out.push_back(fields);
        }
        return out;
    }

    LiveAc* live(uint32_t hexid) {
        for (LiveAc& a : liveAircraft)
            if (a.hexid == hexid)
                return &a;
        return nullptr;
    }

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<ScopedWorkingFolder> working_;
    std::set<uint32_t> removedObjects_;
    std::set<uint32_t> seenObjects_;
    size_t creations_ = 0;
};

} // namespace ovd::test
