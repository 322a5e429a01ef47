#include "engine/report_intake.h"

#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "foundation/parameters.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_queues.h"
#include "links/simconnect/sim_state.h"
#include "liveries/matching_summary.h"
#include "records/aircraft_records.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ovd;

using test::EngineFixture;

struct ReportFields {
    uint32_t hexid = 400001;
    std::string callsign = "KLM1234";
    std::string registration;
    std::string model = "A320";
    double lat = 52.3;
    double lon = 4.76;
    double altitude = 3000.0;
    double groundSpeed = 200.0;
    double track = 90.0;
    bool airborne = true;
    double time = 1000.0;
    int32_t dueTick = 3000;
};

TrafficReport lf_report(const ReportFields& fields) {
    TrafficReport report;
    report.hexid = fields.hexid;
    report.identity.callsign = fields.callsign;
    report.identity.registration = fields.registration;
    report.identity.key.modelIndex = gf_modelIndex(fields.model);
    report.position.pos = {fields.lat, fields.lon};
    report.position.altitude = fields.altitude;
    report.position.groundSpeed = fields.groundSpeed;
    report.position.track = fields.track;
    report.position.airborne = fields.airborne;
    report.position.dueTick = fields.dueTick;
    report.reportTime = fields.time;
    return report;
}

// The same report 10 s later and further north: news for the aircraft.
ReportFields lf_later(ReportFields fields) {
    fields.time = 1010.0;
    fields.lat = 52.4;
    return fields;
}

LiveAc* lf_find(uint32_t hexid) {
    for (auto& aircraft : liveAircraft)
        if (aircraft.hexid == hexid)
            return &aircraft;
    return nullptr;
}

class ReportIntake : public EngineFixture {
  protected:
    // An aircraft with one merged report, as after its first datagram.
    LiveAc& lf_known(const ReportFields& fields) {
        mergeReport(lf_report(fields));
        LiveAc* aircraft = lf_find(fields.hexid);
        EXPECT_NE(aircraft, nullptr);
        return *aircraft;
    }
    // An aircraft already flying in the simulator.
    LiveAc& lf_active(const ReportFields& fields, uint32_t objectId) {
        LiveAc& aircraft = lf_known(fields);
        aircraft.simState = SimState::active;
        aircraft.phase = AcPhase::flying;
        aircraft.objectId = objectId;
        return aircraft;
    }
};

TEST_F(ReportIntake, AtMostTwoReportsAreTakenPerTickInArrivalOrder) {
    {
        std::lock_guard lock(trafficMutex);
        for (uint32_t hexid : {400001U, 400002U, 400003U}) {
            ReportFields fields;
            fields.hexid = hexid;
            fields.callsign = "KLM" + std::to_string(hexid % 10);
            reportQueue.push_back(lf_report(fields));
        }
    }
    EXPECT_EQ(gf_takeReports(), 2U);
    ASSERT_EQ(liveAircraft.size(), 2U);
    EXPECT_EQ(liveAircraft[0].hexid, 400001U);
    EXPECT_EQ(liveAircraft[1].hexid, 400002U);
    {
        std::lock_guard lock(trafficMutex);
        ASSERT_EQ(reportQueue.size(), 1U);
        EXPECT_EQ(reportQueue.front().hexid, 400003U);
    }
    EXPECT_EQ(gf_takeReports(), 1U);
    EXPECT_EQ(liveAircraft.size(), 3U);
    EXPECT_EQ(gf_takeReports(), 0U);
}

// A feed faster than two reports a tick, run tick by tick as the engine takes it: each
// tick `arriving(tick)` reports arrive (queued as the Traffic Reader queues them, due
// 3000 ticks after receipt), then the intake takes its share and the clock moves on.
struct BacklogRun {
    int32_t longestWait = 0; // ticks from receipt to merge
    size_t largestQueue = 0;
    size_t leftQueued = 0;
    std::vector<uint32_t> mergedOrder; // hexids of the aircraft in the order they were made
};

BacklogRun lf_runBacklog(int32_t ticks, const std::function<int32_t(int32_t)>& arriving) {
    BacklogRun run;
    uint32_t next = 0;
    for (int32_t t = 0; t < ticks; ++t) {
        {
            std::lock_guard lock(trafficMutex);
            for (int32_t k = arriving(t); k > 0; --k) {
                ReportFields fields;
                fields.hexid = 600000 + next;
                fields.callsign = "Q" + std::to_string(next);
                fields.dueTick = engineClock.load() + reportDelayTicks;
                ++next;
                reportQueue.push_back(lf_report(fields));
            }
            run.largestQueue = std::max(run.largestQueue, reportQueue.size());
            // The front is merged this tick: its wait is the longest of the tick.
            if (!reportQueue.empty())
                run.longestWait =
                    std::max(run.longestWait,
                             engineClock.load() - (reportQueue.front().position.dueTick - reportDelayTicks));
        }
        gf_takeReports();
        engineClock = engineClock.load() + 1;
    }
    std::lock_guard lock(trafficMutex);
    run.leftQueued = reportQueue.size();
    for (const LiveAc& aircraft : liveAircraft)
        run.mergedOrder.push_back(aircraft.hexid);
    return run;
}

TEST_F(ReportIntake, ABacklogIsMergedWithinASecondInArrivalOrder) {
    struct Case {
        const char* name;
        int32_t ticks;
        std::function<int32_t(int32_t)> arriving;
        size_t largestQueue; // about a second of the feed
    };
    const Case cases[] = {
        // A thousand reports at once: two a tick for the first second, then the rest.
        {"burst", 300, [](int32_t t) { return t == 0 ? 1000 : 0; }, 1000},
        // Five times what two a tick can take, for twenty seconds.
        {"sustained", 2000, [](int32_t) { return 10; }, 10 * 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lf_clearEngine();
        const BacklogRun run = lf_runBacklog(c.ticks, c.arriving);
        EXPECT_LE(run.longestWait, 100);
        EXPECT_LE(run.largestQueue, c.largestQueue);
        EXPECT_LE(run.leftQueued, c.largestQueue);
        ASSERT_FALSE(run.mergedOrder.empty());
        EXPECT_TRUE(std::is_sorted(run.mergedOrder.begin(), run.mergedOrder.end()));
    }
}

TEST_F(ReportIntake, ABacklogYoungerThanASecondIsTakenTwoATick) {
    {
        std::lock_guard lock(trafficMutex);
        for (uint32_t i = 0; i < 50; ++i) {
            ReportFields fields;
            fields.hexid = 700000 + i;
            fields.callsign = "Y" + std::to_string(i);
            fields.dueTick = reportDelayTicks; // received at tick 0
            reportQueue.push_back(lf_report(fields));
        }
    }
    for (int32_t t = 0; t < 20; ++t) {
        engineClock = t * 5; // up to 95 ticks after receipt
        EXPECT_EQ(gf_takeReports(), reportsPerTick);
    }
    engineClock = 100; // a second after receipt: the rest is due
    EXPECT_EQ(gf_takeReports(), 10U);
    EXPECT_EQ(liveAircraft.size(), 50U);
}

TEST_F(ReportIntake, NewAircraftStartsBufferedInBirthWithItsTypeValues) {
    ReportFields fields;
    fields.registration = "PH-EXA";
    fields.model = "B744"; // the database knows better
    mergeReport(lf_report(fields));
    ASSERT_EQ(liveAircraft.size(), 1U);
    const LiveAc& aircraft = liveAircraft[0];
    EXPECT_EQ(aircraft.simState, SimState::buffer);
    EXPECT_EQ(aircraft.phase, AcPhase::birth);
    EXPECT_EQ(aircraft.key.modelIndex, gf_modelIndex("A320"));
    EXPECT_EQ(aircraft.key.fromDatabase, 1);
    EXPECT_EQ(aircraft.category, AircraftCategory::Large);
    EXPECT_EQ(aircraft.scheduleCallsign1, "KLM1234");
    EXPECT_TRUE(aircraft.scheduleCallsign2.empty());
    EXPECT_DOUBLE_EQ(aircraft.turnRate, aircraft.categoryTurn);
    EXPECT_DOUBLE_EQ(aircraft.climbStep, 0.6);
    EXPECT_DOUBLE_EQ(aircraft.standSpeed, 4.0);
    EXPECT_EQ(aircraft.hexid, 400001U);
    EXPECT_DOUBLE_EQ(aircraft.lastReportTime, 1000.0);
    ASSERT_EQ(aircraft.reports.size(), 1U);
    EXPECT_EQ(aircraft.reports[0].dueTick, 3000);
}

TEST_F(ReportIntake, CategoriesAreCreatedOnlyWhenTheirSettingAllowsIt) {
    struct Case {
        const char* model;
        CheckBoxParameter* setting;
        bool on;
        bool created;
    };
    const std::vector<Case> cases = {
        {"C172", &LIGHT_AIRCRAFT, false, false},    {"C172", &LIGHT_AIRCRAFT, true, true},
        {"EC35", &HELICOPTERS, false, false},       {"EC35", &HELICOPTERS, true, true},
        {"F16", &HIGH_PERF_AIRCRAFT, false, false}, {"F16", &HIGH_PERF_AIRCRAFT, true, true},
        {"A320", &LIGHT_AIRCRAFT, false, true},     {"B744", &HELICOPTERS, false, true},
        {"ZZZZ", &LIGHT_AIRCRAFT, true, false}, // not a model of the database
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.on ? " on" : " off"));
        liveAircraft.clear();
        c.setting->value = c.on;
        ReportFields fields;
        fields.model = c.model;
        mergeReport(lf_report(fields));
        EXPECT_EQ(liveAircraft.size(), c.created ? 1U : 0U);
    }
}

TEST_F(ReportIntake, FirstReportJustAboveTheParkAirportCreatesNothing) {
    parkAirport.code = AirportCode("EHAM");
    parkAirport.alt = 100.0F;
    struct Case {
        double altitude;
        bool created;
    };
    for (const Case c : {Case{150.0, false}, Case{208.0, false}, Case{250.0, true}, Case{0.0, true},
                         Case{-7.0, true}, Case{12000.0, true}}) {
        SCOPED_TRACE(c.altitude);
        liveAircraft.clear();
        ReportFields fields;
        fields.altitude = c.altitude;
        mergeReport(lf_report(fields));
        EXPECT_EQ(liveAircraft.size(), c.created ? 1U : 0U);
    }
    // Without a park airport the reference is -1000 ft.
    parkAirport = AirportData{};
    liveAircraft.clear();
    ReportFields fields;
    fields.altitude = 150.0;
    mergeReport(lf_report(fields));
    EXPECT_EQ(liveAircraft.size(), 1U);
}

TEST_F(ReportIntake, BufferedAircraftIgnoresReportsJustAboveTheParkAirport) {
    parkAirport.code = AirportCode("EHAM");
    parkAirport.alt = 100.0F;
    LiveAc& aircraft = lf_known({});
    ReportFields next = lf_later({});
    next.altitude = 150.0;
    next.dueTick = 4000;
    mergeReport(lf_report(next));
    EXPECT_EQ(aircraft.reports.size(), 1U);
    next.altitude = 2500.0;
    mergeReport(lf_report(next));
    EXPECT_EQ(aircraft.reports.size(), 2U);
}

TEST_F(ReportIntake, TooEarlyImplausibleAndNoNewsReportsAreDropped) {
    struct Case {
        const char* name;
        double firstSpeed;
        double speed;
        double gap;
        double trackChange;
        bool airborne;
        bool merged;
    };
    const std::vector<Case> cases = {
        {"0.8 s after", 250, 250, 0.8, 10, true, false},
        {"1.0 s after", 250, 250, 1.0, 10, true, false},
        {"1.2 s after", 250, 250, 1.2, 10, true, true},
        {"50 kt then 600 kt", 50, 600, 10, 10, true, false},
        {"600 kt then 50 kt", 600, 50, 10, 10, true, false},
        {"6 kt then 59 kt", 6, 59, 10, 10, false, true},
        {"6 kt then 60 kt", 6, 60, 10, 10, false, false},
        {"3 kt then 80 kt", 3, 80, 10, 10, false, false},
        {"3 kt then 79 kt", 3, 79, 10, 10, false, true},
        {"80 kt then 3 kt", 80, 3, 10, 10, false, false},
        // Straight on at 300 kt: 450 m take 2.9 s.
        {"air straight 2 s", 300, 300, 2, 0.5, true, false},
        {"air straight 3 s", 300, 300, 3, 0.5, true, true},
        {"air turning 2 s", 300, 300, 2, 1.5, true, true},
        {"air 120 kt 2 s", 120, 120, 2, 0.5, true, true},
        // Straight on at 10 kt on the ground: 20 m take 3.9 s.
        {"ground straight 3 s", 10, 10, 3, 1, false, false},
        {"ground straight 4 s", 10, 10, 4, 1, false, true},
        {"ground turning 3 s", 10, 10, 3, 3, false, true},
        {"ground 31 kt 1.5 s", 31, 31, 1.5, 1, false, true},
        // Standing: at most 15 s.
        {"ground still 14 s", 0, 0, 14, 0, false, false},
        {"ground still 16 s", 0, 0, 16, 0, false, true},
        // Slow: 20 m at 1 kt would take 39 s, capped at 15 s.
        {"ground 1 kt 16 s", 1, 1, 16, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liveAircraft.clear();
        ReportFields first;
        first.groundSpeed = c.firstSpeed;
        first.airborne = c.airborne;
        first.altitude = c.airborne ? 3000.0 : 0.0;
        LiveAc& aircraft = lf_known(first);
        ReportFields next = first;
        next.groundSpeed = c.speed;
        next.track = first.track + c.trackChange;
        next.time = first.time + c.gap;
        next.lat = first.lat + 0.01;
        next.dueTick = first.dueTick + 100;
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.reports.size(), c.merged ? 2U : 1U);
        EXPECT_DOUBLE_EQ(aircraft.lastReportTime, c.merged ? next.time : first.time);
    }
}

TEST_F(ReportIntake, SecondRecordOfTheSameFlightIsIgnored) {
    lf_known({});
    ReportFields twin;
    twin.hexid = 400002;
    mergeReport(lf_report(twin)); // same callsign, same model
    EXPECT_EQ(liveAircraft.size(), 1U);
    twin.model = "B744";
    mergeReport(lf_report(twin)); // same callsign, another model
    EXPECT_EQ(liveAircraft.size(), 2U);
}

TEST_F(ReportIntake, AircraftBeingRemovedOrRespawnedTakesNoReports) {
    for (const SimState state : {SimState::removingfromsim, SimState::liveryrespawn}) {
        liveAircraft.clear();
        LiveAc& aircraft = lf_known({});
        aircraft.simState = state;
        ReportFields next = lf_later({});
        next.callsign = "KLM9";
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.reports.size(), 1U);
        EXPECT_EQ(aircraft.callsign, "KLM1234");
    }
}

TEST_F(ReportIntake, BufferedAircraftTakesTheReportedIdentity) {
    LiveAc& aircraft = lf_known({});
    TrafficReport next = lf_report(lf_later({}));
    next.identity.callsign = "KLM77";
    next.identity.registration = "PH-EXA";
    next.identity.origin = RouteCode("AMS");
    next.identity.destination = RouteCode("LHR");
    mergeReport(next);
    EXPECT_EQ(aircraft.callsign, "KLM77");
    EXPECT_EQ(aircraft.registration, "PH-EXA");
    EXPECT_EQ(aircraft.origin, RouteCode("AMS"));
    EXPECT_EQ(aircraft.destination, RouteCode("LHR"));
    EXPECT_EQ(aircraft.reports.size(), 2U);
    // An empty field of a later report keeps what is known.
    next.reportTime = 1020.0;
    next.position.pos.lat = 52.5;
    next.identity.callsign.clear();
    next.identity.registration.clear();
    mergeReport(next);
    EXPECT_EQ(aircraft.callsign, "KLM77");
    EXPECT_EQ(aircraft.registration, "PH-EXA");
}

TEST_F(ReportIntake, RealCallsignRemovesTheGhostAndRemembersIt) {
    ReportFields ghostFields;
    ghostFields.hexid = 400009;
    ghostFields.callsign = "ABC123_";
    ghostFields.model = "B744";
    LiveAc& ghostRecord = lf_active(ghostFields, 55);
    (void)ghostRecord;
    ReportFields realFields;
    realFields.callsign = "XYZ1";
    lf_active(realFields, 56);

    test::LogMark mark;
    ReportFields next = lf_later(realFields);
    next.callsign = "ABC123";
    next.dueTick = 3100;
    mergeReport(lf_report(next));

    const LiveAc* ghost = lf_find(400009);
    const LiveAc* real = lf_find(400001);
    ASSERT_TRUE(ghost && real);
    EXPECT_EQ(ghost->simState, SimState::removingfromsim);
    EXPECT_EQ(removeBacklog, (std::deque<uint32_t>{55}));
    EXPECT_EQ(ghostCallsigns, (std::vector<std::string>{"ABC123_"}));
    EXPECT_TRUE(mark.contains("          ABC123_  is a ghost and will be removed, continue with ABC123"));
    EXPECT_EQ(real->callsign, "ABC123");
    EXPECT_EQ(real->scheduleCallsign1, "ABC123");
    EXPECT_EQ(real->reports.size(), 2U);
}

TEST_F(ReportIntake, GhostThatGetsTheRealCallsignIsNotRemovedAsItsOwnGhost) {
    ReportFields fields;
    fields.callsign = "ABC123_";
    LiveAc& aircraft = lf_active(fields, 55);
    ReportFields next = lf_later(fields);
    next.callsign = "ABC123";
    next.dueTick = 3100;
    mergeReport(lf_report(next));
    EXPECT_EQ(aircraft.simState, SimState::active);
    EXPECT_TRUE(removeBacklog.empty());
    EXPECT_TRUE(ghostCallsigns.empty());
    EXPECT_EQ(aircraft.callsign, "ABC123");
}

TEST_F(ReportIntake, PlaceholderCallsignOfARealFlightIsRejected) {
    ReportFields realFields;
    realFields.hexid = 400002;
    realFields.callsign = "ABC123";
    realFields.model = "B744";
    lf_active(realFields, 60);
    ReportFields fields;
    fields.callsign = "XYZ1";
    LiveAc& aircraft = lf_active(fields, 61);
    ReportFields next = lf_later(fields);
    next.callsign = "ABC123_";
    mergeReport(lf_report(next));
    EXPECT_EQ(aircraft.callsign, "XYZ1");
    EXPECT_EQ(aircraft.reports.size(), 1U);
}

TEST_F(ReportIntake, IdentityChangeRespawnsWhenGuidChangesIsOn) {
    struct Case {
        bool guidChanges;
        bool respawned;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.guidChanges);
        liveAircraft.clear();
        GUID_CHANGES.value = c.guidChanges;
        LiveAc& aircraft = lf_active({}, 70);
        test::LogMark mark;
        TrafficReport next = lf_report(lf_later({}));
        next.identity.origin = RouteCode("AMS");
        mergeReport(next);
        EXPECT_EQ(aircraft.origin, RouteCode("AMS"));
        EXPECT_EQ(aircraft.simState, c.respawned ? SimState::liveryrespawn : SimState::active);
        // A respawn rejects the report: the stream restarts at the current position.
        const bool merged =
            std::any_of(aircraft.reports.begin(), aircraft.reports.end(),
                        [&](const PositionReport& p) { return p.pos.lat == next.position.pos.lat; });
        EXPECT_EQ(merged, !c.respawned);
        EXPECT_EQ(mark.count(" respawns"), c.respawned ? 1U : 0U);
    }
}

TEST_F(ReportIntake, RouteBackToTheParkAirportItLeftIsKept) {
    parkAirport.code = AirportCode("EHAM");
    parkAirport.code3 = RouteCode("AMS");
    LiveAc& aircraft = lf_active({}, 70);
    aircraft.origin = RouteCode("AMS");
    aircraft.destination = RouteCode("LHR");
    TrafficReport next = lf_report(lf_later({}));
    next.identity.origin = RouteCode("LHR");
    next.identity.destination = RouteCode("AMS");
    mergeReport(next);
    EXPECT_EQ(aircraft.origin, RouteCode("AMS"));
    EXPECT_EQ(aircraft.destination, RouteCode("LHR"));
    // Any other new route is taken whole.
    next.reportTime = 1020.0;
    next.position.pos.lat = 52.5;
    next.identity.origin = RouteCode("CDG");
    next.identity.destination = RouteCode("FRA");
    mergeReport(next);
    EXPECT_EQ(aircraft.origin, RouteCode("CDG"));
    EXPECT_EQ(aircraft.destination, RouteCode("FRA"));
}

TEST_F(ReportIntake, NewRegistrationOfTheSameAirlineTakesTheDatabaseKeyAndForgetsTheLivery) {
    struct Case {
        const char* callsign;
        bool takesKey;
    };
    for (const Case c : {Case{"KLM1234", true}, Case{"DAL1234", false}}) {
        SCOPED_TRACE(c.callsign);
        liveAircraft.clear();
        ReportFields fields;
        fields.callsign = c.callsign;
        fields.registration = "PH-EXA";
        LiveAc& aircraft = lf_active(fields, 70);
        aircraft.liveryTitle = "Airbus A320 KLM";
        aircraft.prevPhase = AcPhase::taxi;
        chosenLiveryCache[aircraft.hexid] = aircraft.liveryTitle;
        ReportFields next = lf_later(fields);
        next.registration = "PH-BFA";
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.registration, "PH-BFA");
        EXPECT_EQ(aircraft.key.modelIndex, gf_modelIndex(c.takesKey ? "B744" : "A320"));
        EXPECT_EQ(aircraft.liveryTitle.empty(), c.takesKey);
        EXPECT_EQ(chosenLiveryCache.contains(aircraft.hexid), !c.takesKey);
        EXPECT_EQ(aircraft.phase, c.takesKey ? AcPhase::birth : AcPhase::flying);
        // Forgetting the livery does not count as a phase change: the phase before stays.
        EXPECT_EQ(aircraft.prevPhase, AcPhase::taxi);
    }
}

TEST_F(ReportIntake, FirstRegistrationListedWithAnotherTitleForgetsTheLivery) {
    regcodeMap["PH-BFA"] = "Boeing 747 KLM";
    struct Case {
        const char* title;
        bool forgets;
    };
    for (const Case c : {Case{"Airbus A320 KLM", true}, Case{"Boeing 747 KLM", false}}) {
        SCOPED_TRACE(c.title);
        liveAircraft.clear();
        LiveAc& aircraft = lf_active({}, 70);
        aircraft.liveryTitle = c.title;
        ReportFields next = lf_later({});
        next.registration = "PH-BFA";
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.registration, "PH-BFA");
        EXPECT_EQ(aircraft.liveryTitle.empty(), c.forgets);
        EXPECT_EQ(aircraft.key.modelIndex, gf_modelIndex(c.forgets ? "B744" : "A320"));
    }
}

TEST_F(ReportIntake, ParkedGhostIsLoggedWithItsStand) {
    Stand stand;
    stand.name = "D4";
    stand.id = 7;
    parkStands.push_back(stand);
    ReportFields ghostFields;
    ghostFields.hexid = 400009;
    ghostFields.callsign = "ABC123_";
    LiveAc& ghost = lf_active(ghostFields, 55);
    ghost.phase = AcPhase::parked;
    ghost.standId = 7;
    test::LogMark mark;
    lf_removeGhostOf("ABC123");
    EXPECT_TRUE(mark.contains("D4      : ABC123_  is a ghost and will be removed, continue with ABC123"));
    EXPECT_EQ(ghost.simState, SimState::removingfromsim);
}

TEST_F(ReportIntake, ReportsQueuedWhileTheEngineTakesThemAreMergedOnceInArrivalOrder) {
    constexpr uint32_t count = 300;
    std::thread reader([] {
        for (uint32_t i = 0; i < count; ++i) {
            ReportFields fields;
            fields.hexid = 500000 + i;
            fields.callsign = "T" + std::to_string(i);
            TrafficReport report = lf_report(fields);
            std::lock_guard lock(trafficMutex);
            reportQueue.push_back(std::move(report));
        }
    });
    size_t taken = 0;
    while (taken < count) {
        const size_t now = gf_takeReports();
        EXPECT_LE(now, reportsPerTick);
        taken += now;
        if (now == 0)
            std::this_thread::yield();
    }
    reader.join();
    ASSERT_EQ(liveAircraft.size(), count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(liveAircraft[i].hexid, 500000 + i);
}

TEST_F(ReportIntake, RealCallsignRule) {
    struct Case {
        const char* callsign;
        bool real;
    };
    for (const Case c : {Case{"KLM1234", true}, Case{"KLM12345", true}, Case{"KLM123456", false},
                         Case{"", false}, Case{"@@@@@@@@", false}, Case{"@@@@@@@", true}}) {
        LiveAc aircraft;
        aircraft.callsign = c.callsign;
        EXPECT_EQ(isRealCallsign(aircraft), c.real) << c.callsign;
    }
}

} // namespace

namespace {

// These aircraft take a report without looking at its identity: an approach or a
// departure under way, a push-back, a hold. A plain flying aircraft takes the new
// callsign and, with GUID_CHANGES, is respawned with another livery (the report goes).
TEST_F(ReportIntake, IdentityChangesWaitWhileTheAircraftIsBusy) {
    struct Case {
        const char* what;
        std::function<void(LiveAc&)> busy;
        bool merged;
    };
    const std::vector<Case> cases = {
        {"flying", [](LiveAc&) {}, false},
        {"approach set", [](LiveAc& a) { a.approachSet = true; }, true},
        {"departing", [](LiveAc& a) { a.departing = true; }, true},
        {"pushing back", [](LiveAc& a) { a.phase = AcPhase::pushing_back; }, true},
        {"holding", [](LiveAc& a) { a.holdCount = 2; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        GUID_CHANGES.value = true;
        ReportFields fields;
        LiveAc& aircraft = lf_active(fields, 70);
        c.busy(aircraft);
        const size_t before = aircraft.reports.size();
        ReportFields next = lf_later(fields);
        next.callsign = "KLM999";
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.callsign, c.merged ? "KLM1234" : "KLM999");
        EXPECT_EQ(aircraft.simState, c.merged ? SimState::active : SimState::liveryrespawn);
        EXPECT_EQ(aircraft.lastReportTime, c.merged ? 1010.0 : 1000.0);
        if (c.merged && c.what != std::string("pushing back") && c.what != std::string("holding")) {
            EXPECT_GT(aircraft.reports.size(), before);
        }
    }
}

// A hold ends on a report that goes on in the aircraft's direction: the front report is
// due at once and the normal spacing is back; one behind the aircraft is not taken.
TEST_F(ReportIntake, AHoldEndsOnAReportAhead) {
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead);
        liveAircraft.clear();
        ReportFields fields;
        LiveAc& aircraft = lf_active(fields, 70);
        aircraft.holdCount = 3;        // extrapolated reports to go
        aircraft.simPos.heading = 0.0; // north
        engineClock = 5000;
        ReportFields next = lf_later(fields);
        next.lat = ahead ? 52.5 : 52.2;
        next.track = ahead ? 0.0 : 180.0;
        mergeReport(lf_report(next));
        EXPECT_EQ(aircraft.holdCount, ahead ? 0 : 3);
        EXPECT_EQ(aircraft.reports.size(), ahead ? 2U : 1U);
        if (ahead) {
            EXPECT_EQ(aircraft.reports.front().dueTick, 5001);
            EXPECT_EQ(aircraft.spacingMin, 3000);
            EXPECT_EQ(aircraft.spacingMax, 3000);
        }
    }
}

} // namespace
