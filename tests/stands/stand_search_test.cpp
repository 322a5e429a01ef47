#include "stands/stand_search.h"

#include "foundation/parameters.h"
#include "links/simconnect/sim_state.h"
#include "refdata/categories.h"
#include "refdata/dbase.h"
#include "stands/park_airport.h"
#include "stands_test_support.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace ovd::test {
namespace {

const LatLon gate{52.3000, 4.7600};

LatLon north(double m) {
    return northOf(gate, m);
}

class StandSearch : public StandsTest {
  protected:
    void SetUp() override {
        StandsTest::SetUp();
        weekNow = WeekSlot{};
        liveParked.clear();
        standSearchInputs = StandSearchInputs{&statics_, &placements_, &liveCallsigns_};
    }
    void TearDown() override {
        standSearchInputs = StandSearchInputs{};
        weekNow = WeekSlot{};
        userOnGround = false;
        StandsTest::TearDown();
    }
    static LiveAc aircraft(double halfSpanM, AircraftCategory category, const char* registration = "PH-BXA") {
        LiveAc a;
        a.hexid = 10001;
        a.callsign = "KLM1";
        a.registration = registration;
        a.halfSpan = halfSpanM * nmPerMeter;
        a.category = category;
        return a;
    }
    std::vector<AcRecord> statics_;
    std::vector<StaticPlacement> placements_;
    std::unordered_set<std::string> liveCallsigns_;
};

// First seen at 10:00, again at 12:30 the same day: the half-hours between are filled
// in; seen again at 16:00 the gap is too long for one stay and a new option begins.
TEST_F(StandSearch, ALearningSequenceFillsOneStayAndStartsANewOneAfterALongGap) {
    Stand& s = addStand("A1", gate, 30.0, 9);
    LiveAc a = aircraft(17.0, AircraftCategory::Large);
    weekNow = WeekSlot{2, 20};
    lf_addRealStandOption(s.id, a, 1);
    ASSERT_EQ(parkStands[0].options.size(), 1U);
    EXPECT_EQ(membersOf(parkStands[0].options[0].hours), (std::vector<int>{20}));
    EXPECT_EQ(a.key.modelIndex, gf_modelIndex("B738")); // the database key of the registration

    weekNow = WeekSlot{2, 25};
    lf_addRealStandOption(s.id, a, 2);
    ASSERT_EQ(parkStands[0].options.size(), 1U);
    EXPECT_EQ(membersOf(parkStands[0].options[0].hours), (std::vector<int>{20, 21, 22, 23, 24, 25}));
    EXPECT_TRUE(parkStands[0].options[0].cpl);

    weekNow = WeekSlot{2, 32};
    lf_addRealStandOption(s.id, a, 2);
    ASSERT_EQ(parkStands[0].options.size(), 2U);
    EXPECT_EQ(membersOf(parkStands[0].options[0].hours), (std::vector<int>{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(membersOf(parkStands[0].options[1].hours), (std::vector<int>{32}));
    EXPECT_EQ(parkStands[0].options[1].number, 2);
    EXPECT_EQ(parkStands[0].options[1].day, 2);

    // An unknown registration teaches nothing.
    LiveAc unknown = aircraft(17.0, AircraftCategory::Large, "N999ZZ");
    lf_addRealStandOption(s.id, unknown, 1);
    EXPECT_EQ(parkStands[0].options.size(), 2U);
}

// The same aircraft at the same stand on the same weekday a week later, 13:00 to 15:00,
// after a stay 10:00 to 12:30 that was seen to its end: the new stay is learned as one
// option of its own and marked complete, the old one stays as it was.
TEST_F(StandSearch, ASecondStayOnTheSameWeekdayIsLearnedAsItsOwnOption) {
    Stand& s = addStand("A1", gate, 30.0, 9);
    LiveAc a = aircraft(17.0, AircraftCategory::Large);
    const auto sighting = [&](int32_t halfHour, int32_t mode) {
        weekNow = WeekSlot{2, halfHour};
        lf_addRealStandOption(s.id, a, mode);
    };
    sighting(20, 1); // arrives 10:00
    sighting(25, 3); // leaves 12:30
    sighting(26, 1); // a week later: arrives 13:00
    sighting(28, 0);
    sighting(30, 3); // leaves 15:00
    const auto& options = parkStands[0].options;
    ASSERT_EQ(options.size(), 2U);
    EXPECT_EQ(membersOf(options[0].hours), (std::vector<int>{20, 21, 22, 23, 24, 25}));
    EXPECT_TRUE(options[0].cpl);
    EXPECT_EQ(membersOf(options[1].hours), (std::vector<int>{26, 27, 28, 29, 30}));
    EXPECT_TRUE(options[1].cpl);
    // A sighting within the old stay's half-hours still belongs to it.
    sighting(22, 0);
    EXPECT_EQ(parkStands[0].options.size(), 2U);
}

// Early in the day the window reaches back into the day before, by as many half-hours as
// it reaches before half-hour 0; an option of the day before alone is enough.
TEST_F(StandSearch, AStaticAircraftMatchesAnOptionOfTheDayBeforeAlone) {
    struct Case {
        const char* what;
        WeekSlot option; // the stand's only option
        WeekSlot now;
        int32_t window;
        bool matches;
        bool laterToday = false; // the stand also has an option of the day, outside the window
    };
    const std::vector<Case> cases = {
        {"two half-hours back: Monday 46", {1, 46}, {2, 2}, 4, true},
        {"two half-hours back: Monday 47", {1, 47}, {2, 2}, 4, true},
        {"Monday 45 lies three half-hours back", {1, 45}, {2, 2}, 4, false},
        {"Monday 45, with an option later on Tuesday", {1, 45}, {2, 2}, 4, false, true},
        {"Monday 46, with an option later on Tuesday", {1, 46}, {2, 2}, 4, true, true},
        {"one half-hour back: Monday 47 only", {1, 46}, {2, 3}, 4, false},
        {"the window does not reach back", {1, 47}, {2, 4}, 4, false},
        {"Sunday before Monday", {7, 47}, {1, 0}, 1, true},
    };
    AcRecord parked;
    parked.registration = "PH-BXA";
    parked.key = keyOf("KLM", "B738", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_clearStands();
        Stand& s = addStand("A1", gate, 30.0, 9);
        s.addStandOption(parked.key, c.option, "KLM1", "PH-BXA", false);
        if (c.laterToday)
            s.addStandOption(parked.key, WeekSlot{c.now.day, 20}, "KLM1", "PH-BXA", false);
        realFitReached = c.window;
        softFitReached = -1;
        EXPECT_EQ(gf_standOptionMatches(c.now, s.id, parked), c.matches);
    }
    realFitReached = 0;
    softFitReached = 0;
}

// The schedule callsigns of a live aircraft come from the first option of the day with its
// airline and a second callsign, within a window around the half-hour (14 half-hours for
// a Heavy, 10 otherwise, cut at the day's ends), that names its callsign.
TEST_F(StandSearch, TheScheduledCallsignsComeFromTheFirstOptionInTheWindow) {
    struct OptionSpec {
        const char* airline;
        const char* callsign1;
        const char* callsign2;
        int32_t day;
        int32_t halfHour;
    };
    struct Case {
        const char* what;
        AircraftCategory category;
        const char* callsign;
        int32_t halfHour; // of Tuesday
        std::vector<OptionSpec> options;
        const char* schedule1; // empty: none found
        const char* schedule2;
    };
    const std::vector<Case> cases = {
        {"a Heavy at 3: half-hour 17 is in the window 0..17",
         AircraftCategory::Heavy,
         "KLM1",
         3,
         {{"KLM", "KLM1", "KLM2", 2, 17}},
         "KLM1",
         "KLM2"},
        {"a Heavy at 3: half-hour 18 is not",
         AircraftCategory::Heavy,
         "KLM1",
         3,
         {{"KLM", "KLM1", "KLM2", 2, 18}},
         "",
         ""},
        {"a Large at 3: the window is 0..13",
         AircraftCategory::Large,
         "KLM1",
         3,
         {{"KLM", "KLM1", "KLM2", 2, 14}, {"KLM", "KLM1", "KLM3", 2, 13}},
         "KLM1",
         "KLM3"},
        {"late in the day the window ends at 47",
         AircraftCategory::Large,
         "KLM1",
         45,
         {{"KLM", "KLM1", "KLM2", 3, 0}, {"KLM", "KLM1", "KLM4", 2, 35}},
         "KLM1",
         "KLM4"},
        {"the aircraft's callsign as the second one",
         AircraftCategory::Large,
         "KLM2",
         20,
         {{"KLM", "KLM1", "KLM2", 2, 22}},
         "KLM1",
         "KLM2"},
        {"a ghost's callsign without its '_'",
         AircraftCategory::Large,
         "KLM1_",
         20,
         {{"KLM", "KLM1", "KLM2", 2, 22}},
         "KLM1",
         "KLM2"},
        {"another day", AircraftCategory::Large, "KLM1", 20, {{"KLM", "KLM1", "KLM2", 3, 20}}, "", ""},
        {"another airline", AircraftCategory::Large, "KLM1", 20, {{"DLH", "KLM1", "KLM2", 2, 20}}, "", ""},
        {"no second callsign", AircraftCategory::Large, "KLM1", 20, {{"KLM", "KLM1", "", 2, 20}}, "", ""},
        {"the first of two that fit",
         AircraftCategory::Large,
         "KLM1",
         20,
         {{"KLM", "KLM1", "KLM5", 2, 25}, {"KLM", "KLM1", "KLM6", 2, 20}},
         "KLM1",
         "KLM5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_clearStands();
        for (size_t i = 0; i < c.options.size(); ++i) {
            Stand& s = addStand(("A" + std::to_string(i)).c_str(), north(100.0 * i), 30.0, 9);
            const OptionSpec& o = c.options[i];
            s.addStandOption(keyOf(o.airline, "B738", 1), WeekSlot{o.day, o.halfHour}, o.callsign1,
                             "PH-BX" + std::to_string(i), false);
            s.options[0].callsign2 = o.callsign2;
        }
        LiveAc a = aircraft(17.0, c.category);
        a.callsign = c.callsign;
        a.key = keyOf("KLM", "B738", 1);
        gf_findScheduledCallsigns(WeekSlot{2, c.halfHour}, a);
        EXPECT_EQ(a.scheduleCallsign1, c.schedule1);
        EXPECT_EQ(a.scheduleCallsign2, c.schedule2);
    }
}

// Whether an option may be shown at its stand: a number in use, the day (when checked),
// the kind of option the pass takes, the half-hour, a helicopter stand only with
// HELICOPTERS on, no occupied neighbour, and no active static aircraft on an adjacent
// stand closer than the two half spans.
TEST_F(StandSearch, AnOptionFitsItsStandByTheseRules) {
    halfWingspans[gf_modelIndex("B738")] = 18.0 * nmPerMeter;
    struct Case {
        const char* what;
        int32_t realMode;
        int32_t dayCheck;
        int32_t day;
        int32_t halfHour;
        std::function<void(StandOption&, Stand&, Stand&, AcRecord&)> change;
        bool fits;
    };
    const auto none = [](StandOption&, Stand&, Stand&, AcRecord&) {};
    const std::vector<Case> cases = {
        {"a real option at its half-hour", 1, 1, 1, 20, none, true},
        {"not at another half-hour", 1, 1, 1, 21, none, false},
        {"not on another day", 1, 1, 2, 20, none, false},
        {"on another day when the day is not checked", 1, 0, 2, 20, none, true},
        {"a real option in the soft pass", 0, 1, 1, 20, none, false},
        {"a soft option in the soft pass", 0, 1, 1, 20,
         [](StandOption& o, Stand&, Stand&, AcRecord&) { o.real = 0; }, true},
        {"a soft option in the real pass", 1, 1, 1, 20,
         [](StandOption& o, Stand&, Stand&, AcRecord&) { o.real = 0; }, false},
        {"any option with mode 2", 2, 1, 1, 20, [](StandOption& o, Stand&, Stand&, AcRecord&) { o.real = 0; },
         true},
        {"an option set aside (number 0)", 1, 1, 1, 20,
         [](StandOption& o, Stand&, Stand&, AcRecord&) { o.number = 0; }, false},
        {"a helicopter stand without HELICOPTERS", 1, 1, 1, 20,
         [](StandOption&, Stand& s, Stand&, AcRecord&) {
             s.heli = true;
             HELICOPTERS.value = false;
         },
         false},
        {"a helicopter stand with HELICOPTERS", 1, 1, 1, 20,
         [](StandOption&, Stand& s, Stand&, AcRecord&) {
             s.heli = true;
             HELICOPTERS.value = true;
         },
         true},
        {"a neighbour chosen already", 1, 1, 1, 20,
         [](StandOption&, Stand& s, Stand&, AcRecord&) { s.neighbourOccupied = true; }, false},
        {"an active static on the adjacent stand 30 m away", 1, 1, 1, 20,
         [](StandOption&, Stand&, Stand&, AcRecord& a) { a.simState = SimState::active; }, false},
        {"a static there that is not active", 1, 1, 1, 20,
         [](StandOption&, Stand&, Stand&, AcRecord& a) { a.simState = SimState::adding2sim; }, true},
        {"an active static on the adjacent stand 40 m away", 1, 1, 1, 20,
         [](StandOption&, Stand&, Stand& t, AcRecord& a) {
             t.position = north(40.0);
             a.standPos = t.position;
             a.simState = SimState::active;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_clearStands();
        statics_.clear();
        addStand("A1", gate, 30.0, 9);
        addStand("A2", north(30.0), 30.0, 9);
        parkStands[0].adjacentIds = {2};
        parkStands[0].addStandOption(keyOf("KLM", "B738", 1), WeekSlot{1, 20}, "KLM1", "PH-BXA", false);
        AcRecord neighbour;
        neighbour.standId = 2;
        neighbour.standPos = parkStands[1].position;
        neighbour.halfSpan = 18.0 * nmPerMeter;
        neighbour.simState = SimState::removingfromsim;
        c.change(parkStands[0].options[0], parkStands[0], parkStands[1], neighbour);
        statics_.push_back(neighbour);
        EXPECT_EQ(
            optionFits(parkStands[0].options[0], c.realMode, c.dayCheck, c.day, c.halfHour, parkStands[0]),
            c.fits);
    }
    halfWingspans.fill(0.0);
    HELICOPTERS.value = false;
}

TEST_F(StandSearch, AStandTakenThoughItDoesNotFitOnlyEverGrows) {
    struct Case {
        const char* what;
        int16_t type;
        double radiusM;
        double halfSpanM;
        AircraftCategory category;
        double distanceM;
        bool found;
        double radiusAfterM;
    };
    const std::vector<Case> cases = {
        {"fits within 1.8 m", 0, 30.0, 31.5, AircraftCategory::Large, 10.0, true, 30.0},
        {"2 m too large, taken within 20 m, grows", 0, 30.0, 32.0, AircraftCategory::Large, 10.0, true, 31.0},
        {"too large and 30 m away", 0, 30.0, 33.0, AircraftCategory::Large, 30.0, false, 30.0},
        {"a light aircraft at a heavy gate keeps the gate's size", 10, 40.0, 6.0, AircraftCategory::Light,
         5.0, true, 40.0},
        {"a heavy gate fits a heavy", 10, 40.0, 32.0, AircraftCategory::Heavy, 30.0, true, 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_clearStands();
        Stand& s = addStand("G1", gate, c.radiusM, c.type);
        const LiveAc a = aircraft(c.halfSpanM, c.category);
        Stand* found = gf_findStandForAircraft(a, north(c.distanceM), 0.029697624190064796, false);
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_FALSE(s.radiusChange) << "finding it teaches nothing";
        if (found != nullptr)
            gf_learnStandRadius(*found, a); // the aircraft takes it
        EXPECT_NEAR(s.radius / nmPerMeter, c.radiusAfterM, 1e-6);
        EXPECT_EQ(s.radiusChange, c.radiusAfterM != c.radiusM);
    }
}

TEST_F(StandSearch, ARotorcraftGetsOnlyAHeliStandAndNothingElseDoes) {
    addStand("H1", gate, 20.0, 12, true);
    addStand("G2", north(200.0), 40.0, 12);
    const LiveAc heli = aircraft(6.0, AircraftCategory::Rotorcraft);
    const LiveAc jet = aircraft(17.0, AircraftCategory::Large);
    EXPECT_EQ(gf_findStandForAircraft(heli, gate, 0.03, false), &parkStands[0]);
    EXPECT_EQ(gf_findStandForAircraft(heli, north(200.0), 0.03, false), nullptr);
    EXPECT_EQ(gf_findStandForAircraft(jet, gate, 0.03, false), nullptr);
    EXPECT_EQ(gf_findStandForAircraft(jet, north(200.0), 0.03, false), &parkStands[1]);
}

// A chosen option whose callsign came in from the traffic feed is not offered again this
// run, yet it stays an option of the stand and is written back with the learned file.
TEST_F(StandSearch, AnExcludedOptionIsSkippedButSurvivesInTheLearnedFile) {
    TempFolder folder("stand_search");
    Stand& s = addStand("A1", gate, 30.0, 9);
    s.addStandOption(keyOf("KLM", "B738", 1), WeekSlot{1, 20}, "KLM1", "PH-BXA", false);
    liveCallsigns_ = {"KLM1_"};
    std::vector<StaticPlacement> out;
    lf_searchStands(WeekSlot{1, 20}, 2, 1, 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parkStands[0].options[0].excluded);
    EXPECT_EQ(parkStands[0].options[0].number, 1);
    // Once the aircraft has gone from the feed, it is still not offered this run.
    liveCallsigns_.clear();
    lf_searchStands(WeekSlot{1, 20}, 2, 1, 0, out);
    EXPECT_TRUE(out.empty());

    parkAirport.code = AirportCode("EHAM");
    parkLearnedPath = folder.path() / "EHAM.xml";
    ASSERT_TRUE(gf_writeLearnedFile());
    std::ifstream in(parkLearnedPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("PH-BXA"), std::string::npos) << text.str();
    parkLearnedPath.clear();
    parkAirport = AirportData{};
}

TEST_F(StandSearch, ASearchPlacesOneOptionPerFreeStandAndLooksBackAcrossMidnight) {
    addStand("A1", gate, 30.0, 9);
    addStand("A2", north(300.0), 30.0, 9);
    Stand& a = parkStands[0];
    Stand& b = parkStands[1];
    a.adjacentIds = {2};
    // Monday half-hour 1 with offset 3 is Sunday half-hour 46.
    a.addStandOption(keyOf("KLM", "B738", 1), WeekSlot{7, 46}, "KLM1", "PH-BXA", false);
    b.addStandOption(keyOf("KLM", "E190", 1), WeekSlot{7, 45}, "KLM2", "PH-BXB", false);
    std::vector<StaticPlacement> out;
    lf_searchStands(WeekSlot{1, 1}, 2, 1, 3, out);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].standId, 1);
    EXPECT_EQ(out[0].offset, 3);
    EXPECT_EQ(out[0].registration, "PH-BXA");
    EXPECT_TRUE(parkStands[0].occupied);
    EXPECT_TRUE(parkStands[1].neighbourOccupied);
}

// The dispatch asks for the user's stand name while the engine thread reloads the stands
// over and over: the asking thread reads only the published copy.
TEST_F(StandSearch, TheStandNameIsSafeToAskFromAnotherThreadWhileTheStandsChange) {
    userOnGround = true;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread dispatch([&] {
        while (!stop.load()) {
            const std::string name = gf_nearestStandNameShared(gate);
            if (name == "A1" || name.empty())
                answers.fetch_add(1);
        }
    });
    // At least 300 rounds, and on until the other thread has asked a few times: a thread
    // may take longer to start than the rounds take (it does under Wine).
    for (int round = 0; round < 300 || (answers.load() < 10 && round < 1000000); ++round) {
        gf_clearStands();
        gf_publishStandNames();
        addStand("A1", gate, 30.0, 9);
        for (int i = 0; i < 20; ++i)
            addStand(("B" + std::to_string(i)).c_str(), north(100.0 + 10.0 * i), 30.0, 9);
        gf_publishStandNames();
    }
    stop = true;
    dispatch.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(gf_nearestStandNameShared(gate), "A1");
    EXPECT_EQ(gf_nearestStandNameShared(north(40.0)), "A1"); // within 55 m
    EXPECT_EQ(gf_nearestStandNameShared(LatLon{gate.lat, gate.lon + 0.01}), "");
    gf_clearStands();
    gf_publishStandNames();
    EXPECT_EQ(gf_nearestStandNameShared(gate), "");
}

// The remembered answer goes with the stands: after a reload the name is that of the new
// airport's stand at the same position.
TEST_F(StandSearch, TheRememberedNameIsForgottenWithTheStands) {
    userOnGround = true;
    addStand("OLD", gate, 30.0, 9);
    EXPECT_EQ(gf_nearestStandName(gate), "OLD");
    gf_clearStands();
    addStand("NEW", gate, 30.0, 9);
    EXPECT_EQ(gf_nearestStandName(gate), "NEW");
    userOnGround = false;
    EXPECT_EQ(gf_nearestStandName(gate), "");
}

// The copy other threads read is made anew after each change of the stands, a reload
// with as many stands as before within one tick included, and only when published.
TEST_F(StandSearch, ThePublishedNamesFollowEveryChangeOfTheStands) {
    userOnGround = true;
    const LatLon far = north(500.0);
    addStand("OLD", gate, 30.0, 9);
    gf_publishStandNames();
    EXPECT_EQ(gf_nearestStandNameShared(gate), "OLD");

    gf_clearStands();
    addStand("NEW", gate, 30.0, 9);
    gf_publishStandNames();
    EXPECT_EQ(gf_nearestStandNameShared(gate), "NEW");

    addStand("B1", far, 30.0, 9);
    EXPECT_EQ(gf_nearestStandNameShared(far), "") << "not published yet";
    gf_publishStandNames();
    EXPECT_EQ(gf_nearestStandNameShared(far), "B1");
    gf_publishStandNames(); // nothing changed
    EXPECT_EQ(gf_nearestStandNameShared(gate), "NEW");
}

} // namespace
} // namespace ovd::test

namespace ovd::test {
namespace {

// A static aircraft still matches its stand while an option of its own lies within the
// window the selection reached back; early in the day the window reaches into the day
// before.
TEST_F(StandSearch, AStaticAircraftMatchesItsScheduleWithinTheWindow) {
    Stand& s = addStand("A1", gate, 30.0, 9);
    s.addStandOption(keyOf("KLM", "B738", 1), WeekSlot{2, 10}, "KLM1", "PH-BXA", false);
    s.addStandOption(keyOf("KLM", "B738", 1), WeekSlot{1, 46}, "KLM1", "PH-BXA", false);
    AcRecord parked;
    parked.registration = "PH-BXA";
    parked.key = keyOf("KLM", "B738", 1);
    realFitReached = 4;
    softFitReached = 2;
    struct Case {
        WeekSlot now;
        bool matches;
    };
    // The window is 4 half-hours back.
    for (const Case c : {Case{{2, 12}, true}, Case{{2, 14}, true}, Case{{2, 15}, false}, Case{{2, 9}, false},
                         Case{{2, 2}, true} /* back into Monday 46, 47 */, Case{{2, 4}, false}}) {
        SCOPED_TRACE(c.now.halfHour);
        EXPECT_EQ(gf_standOptionMatches(c.now, s.id, parked), c.matches);
    }
    AcRecord other = parked;
    other.registration = "PH-BXB";
    EXPECT_FALSE(gf_standOptionMatches(WeekSlot{2, 12}, s.id, other));
    EXPECT_FALSE(gf_standOptionMatches(WeekSlot{2, 12}, 0, parked));
    realFitReached = 0;
    softFitReached = 0;
}

// ---- The search with its option index against the search without one ------------------

std::string lf_placementText(const StaticPlacement& p) {
    return fmt::format("{} {} {}/{}/{} {} {} {} {}", p.standId, p.offset, p.key.airlineIndex,
                       p.key.operatorIndex, p.key.modelIndex, p.callsign1, p.callsign2, p.registration,
                       p.continues);
}

// What a search leaves behind: the stands' marks and the options set aside.
std::string lf_standMarks() {
    std::string text;
    for (const Stand& s : parkStands) {
        text += fmt::format("{}{}{}{}:", s.id, s.occupied ? "o" : "", s.neighbourOccupied ? "n" : "",
                            s.reserved ? "r" : "");
        for (const StandOption& o : s.options)
            text += o.excluded ? 'x' : '.';
        text += ' ';
    }
    return text;
}

TEST_F(StandSearch, TheIndexedSearchFindsWhatTheFullScanFindsOnTheSameDraws) {
    std::mt19937 random(2027);
    const auto pick = [&](int32_t from, int32_t to) {
        return std::uniform_int_distribution<int32_t>(from, to)(random);
    };
    const char* models[] = {"B738", "E190", "A320", "B744"};
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        gf_clearStands();
        statics_.clear();
        placements_.clear();
        liveCallsigns_.clear();
        liveParked.clear();
        HELICOPTERS.value = trial % 3 != 0;
        RANDOM.value = trial % 2 == 0;
        // Stands in a row, 60 m apart, some touching their neighbours; options of a small
        // pool of callsigns and registrations, so that exclusions and shared identities
        // happen; a few learned options of an impossible day or with no half-hours.
        const int32_t standCount = pick(5, 40);
        for (int32_t i = 0; i < standCount; ++i) {
            Stand& s = addStand(fmt::format("S{}", i).c_str(), north(60.0 * i), 30.0, 9, pick(0, 9) == 0);
            if (i > 0 && pick(0, 2) == 0) {
                s.adjacentIds.push_back(s.id - 1);
                parkStands[static_cast<size_t>(i - 1)].adjacentIds.push_back(s.id);
            }
            s.reserved = pick(0, 14) == 0;
            for (int32_t n = pick(0, 12); n > 0; --n) {
                StandOption o;
                o.key = keyOf(pick(0, 1) == 0 ? "KLM" : "TRA", models[pick(0, 3)]);
                o.registration = pick(0, 5) == 0 ? std::string() : fmt::format("PH-{}", pick(0, 60));
                o.callsign1 = pick(0, 5) == 0 ? std::string() : fmt::format("KLM{}", pick(0, 60));
                o.callsign2 = pick(0, 1) == 0 ? std::string() : fmt::format("KLM{}", pick(0, 60));
                o.day = pick(0, 20) == 0 ? 0 : pick(1, 7);
                const int32_t first = pick(0, 47);
                for (int32_t h = first; h <= std::min(47, first + pick(-1, 6)); ++h)
                    o.hours.set(static_cast<size_t>(h));
                o.real = pick(0, 2) == 0 ? 0 : 1;
                o.number = pick(0, 15) == 0 ? 0 : static_cast<int32_t>(s.options.size()) + 1;
                s.options.push_back(std::move(o));
            }
        }
        for (int32_t n = pick(0, standCount); n > 0; --n) {
            AcRecord a;
            a.standId = pick(1, standCount);
            a.standPos = parkStands[static_cast<size_t>(a.standId - 1)].position;
            a.halfSpan = pick(5, 40) * nmPerMeter;
            a.simState = pick(0, 3) == 0 ? SimState::adding2sim : SimState::active;
            a.key = keyOf("KLM", models[pick(0, 3)]);
            a.callsign = fmt::format("KLM{}*", pick(0, 60));
            a.scheduleCallsign1 = pick(0, 3) == 0 ? fmt::format("KLM{}", pick(0, 60)) : std::string();
            a.registration = pick(0, 3) == 0 ? fmt::format("PH-{}", pick(0, 60)) : std::string();
            statics_.push_back(a);
        }
        for (int32_t n = pick(0, 3); n > 0; --n)
            liveCallsigns_.insert(fmt::format("KLM{}{}", pick(0, 60), pick(0, 1) == 0 ? "" : "_"));
        for (int32_t n = pick(0, 3); n > 0; --n)
            liveParked.push_back(LiveParkedEntry{fmt::format("KLM{}", pick(0, 60)), pick(1, standCount), 10});

        // A cascade of searches as the static selection makes them: passes of real, soft
        // and both kinds, same day and week, offsets going back, with what each finds
        // taken into the placements.
        struct Search {
            int32_t realMode;
            int32_t dayCheckMode;
            int32_t offset;
        };
        std::vector<Search> searches;
        for (int32_t pass = pick(1, 4); pass > 0; --pass) {
            const int32_t realMode = pick(0, 2);
            const int32_t dayCheckMode = pick(0, 1);
            for (int32_t k = 0, last = pick(0, 47); k <= last; ++k)
                searches.push_back(Search{realMode, dayCheckMode, k});
        }
        const WeekSlot now{pick(1, 7), pick(0, 47)};
        const std::vector<Stand> stands = parkStands;
        const std::mt19937 draws = randomEngine();
        const auto run = [&](bool indexed) {
            parkStands = stands;
            placements_.clear();
            randomEngine() = draws;
            std::vector<std::string> found;
            std::optional<StandOptionIndex> index;
            if (indexed)
                index.emplace();
            for (const Search& search : searches) {
                std::vector<StaticPlacement> out;
                // Without a live index the search tests every option of every free stand.
                lf_searchStands(now, search.realMode, search.dayCheckMode, search.offset, out);
                for (const StaticPlacement& p : out)
                    found.push_back(lf_placementText(p));
                placements_.insert(placements_.end(), out.begin(), out.end());
                found.push_back(lf_standMarks());
            }
            return found;
        };
        const std::vector<std::string> byScan = run(false);
        const std::vector<std::string> indexed = run(true);
        EXPECT_EQ(indexed, byScan);
    }
    HELICOPTERS.value = true;
    RANDOM.value = true;
    liveParked.clear();
}

} // namespace
} // namespace ovd::test
