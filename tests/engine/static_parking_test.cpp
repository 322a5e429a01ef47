// Static parked aircraft at the park airport: the wanted number, the selection cascade,
// the placement and its refusals, the park limits, the adjustment and leaving the
// airport, on the stand-in simulator with the deterministic driver.

#include "engine/park_airport_handling.h"
#include "engine/park_airports.h"
#include "engine/static_adjust.h"
#include "engine/static_placement.h"
#include "engine/static_selection.h"
#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/status_line.h"
#include "links/realtraffic/traffic_report.h"
#include "links/realtraffic/udp_reader.h"
#include "links/simconnect/sim_status.h"
#include "refdata/airports.h"
#include "sim_driver.h"
#include "stands/park_airport.h"
#include "static_airport_fixture.h"
#include "support/log_reader.h"
#include "support/silent_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

namespace ovd::test {
namespace {

class StaticParking : public EngineSimDriver {
  protected:
    void SetUp() override {
        EngineSimDriver::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on without a simulator.
        if (HasFatalFailure())
            return;
        MAX_PARK_SEL.value = 500;
        CUSTOM_PARKING_PERCENTAGE.value = -1;
        parking_percentage.value = 50;
        MAX_FIT.value = 6;
        WEEK.value = false;
        PARK_SOFT.value = false;
        INITIAL_LOAD_ONLY.value = false;
        reservedStandName.clear();
        // Starting from a fixed number makes the hexids of the static aircraft, and the callsigns
        // built from them, predictable.
        staticHexidCounter = 0;
        keptStatics.clear();
        staticRemovals.clear();
        liveCallsignSet.clear();
        weekNow = WeekSlot{1, 20};
    }
    void TearDown() override {
        reservedStandName.clear();
        EngineSimDriver::TearDown();
    }

    // Ticks until every static aircraft is active or the limit is reached.
    void placeAll(int limit = 3000) {
        // Running into the limit is no failure by itself, so callers check the number of aircraft
        // afterwards.
        for (int i = 0; i < limit && !HasFatalFailure(); ++i) {
            tick();
            // An aircraft passes from the placements to the create backlog and then waits for its
            // object, so all three places must be settled. With nothing to place this is true
            // after the first tick.
            const bool settled =
                staticPlacements.empty() && staticCreateBacklog.empty() &&
                std::all_of(staticAircraft.begin(), staticAircraft.end(),
                            [](const AcRecord& s) { return s.simState == SimState::active; });
            if (settled)
                return;
        }
    }

    // The fixture airport with every stand wanted: its three static aircraft placed and
    // active in the simulator.
    void placeFixtureAirport() {
        // Only stands 1, 2 and 5 have a real Monday option, and no stand is reserved here, which
        // gives the three aircraft.
        buildStands(fixtureAirport());
        parking_percentage.value = 100;
        lf_calculateStaticParking();
        placeAll();
        ASSERT_EQ(staticAircraft.size(), 3U);
    }

    // Over 60 ticks three aircraft leave the simulator, at least ten ticks apart.
    void expectThreeRemovalsTenTicksApart() {
        // A tick in which the number of objects falls adds one entry, however many went. Two
        // removals in the same tick would therefore leave fewer than three entries and fail the
        // count.
        std::vector<int32_t> removedAt;
        for (int i = 0; i < 60 && !HasFatalFailure(); ++i) {
            const size_t before = standin::objects().size();
            tick();
            if (standin::objects().size() < before)
                removedAt.push_back(engineClock.load());
        }
        ASSERT_EQ(removedAt.size(), 3U);
        EXPECT_GE(removedAt[1] - removedAt[0], 10);
        EXPECT_GE(removedAt[2] - removedAt[1], 10);
    }

    // A live aircraft parked at the stand for `minutes` (not in the simulator: its removal
    // only queues its object).
    static LiveAc& liveParkedAt(uint32_t hexid, int32_t standId, int64_t minutes) {
        LiveAc a;
        a.hexid = hexid;
        a.callsign = fmt::format("LIVE{}", hexid);
        a.simState = SimState::active;
        a.phase = AcPhase::parked;
        a.objectId = 5000 + hexid;
        a.standId = standId;
        a.parkedSince = gf_systemClock100ns() - static_cast<uint64_t>(minutes) * 600'000'000ULL;
        liveAircraft.push_back(a);
        return liveAircraft.back();
    }
    // An active static aircraft at the stand, placed at the week time; its identity is
    // the stand's first option's when it has one.
    static AcRecord& staticPlacedAt(int32_t standId, const WeekSlot& placed, std::string callsign) {
        AcRecord s;
        s.hexid = static_cast<uint32_t>(staticAircraft.size() + 1);
        s.callsign = std::move(callsign);
        s.simState = SimState::active;
        s.objectId = 7000 + s.hexid;
        s.standId = standId;
        s.weekSlot = placed;
        if (const Stand* stand = gf_standById(standId)) {
            s.standPos = stand->position;
            if (!stand->options.empty()) {
                const StandOption& o = stand->options.front();
                s.key = o.key;
                s.registration = o.registration;
                s.scheduleCallsign1 = o.callsign1;
                s.scheduleCallsign2 = o.callsign2;
            }
        }
        staticAircraft.push_back(s);
        return staticAircraft.back();
    }
    static std::vector<std::string> removedStatics() {
        std::vector<std::string> removed;
        for (const AcRecord& s : staticAircraft)
            if (s.simState == SimState::removingfromsim)
                removed.push_back(s.callsign);
        return removed;
    }

    // A set loses order and duplicates; tests that care about either look at staticPlacements
    // itself.
    static std::set<int32_t> placementStands() {
        std::set<int32_t> ids;
        for (const StaticPlacement& p : staticPlacements)
            ids.insert(p.standId);
        return ids;
    }

    // An aircraft on its way out is passed over, so during a replacement this gives the successor
    // or nullptr. The pointer goes stale when staticAircraft grows or shrinks.
    static AcRecord* staticAt(int32_t standId) {
        for (AcRecord& s : staticAircraft)
            if (s.standId == standId && s.simState != SimState::removingfromsim)
                return &s;
        return nullptr;
    }
};

TEST_F(StaticParking, WantedCountFollowsTheRoundingTable) {
    struct Case {
        int stands;
        int32_t percent;
        int32_t custom;
        int32_t maxSel;
        int64_t wanted;
    };
    // Ten stands at 25 % are 2.5, rounded to 3; four at 30 % are 1.2, rounded to 1. The rows with
    // fewer than four stands expect 1, even with no stand or a custom percentage of 0. A custom
    // value of 0 or more replaces the general one, so 80 % of ten is 8, and the maximum caps the
    // result last.
    const Case cases[] = {
        {1, 30, -1, 500, 1},  {3, 45, -1, 500, 1}, {4, 30, -1, 500, 1}, {10, 25, -1, 500, 3},
        {4, 30, 0, 500, 0},   {3, 30, 0, 500, 1},  {10, 30, -1, 0, 0},  {10, 50, -1, 2, 2},
        {10, 30, 80, 500, 8}, {0, 30, -1, 500, 1},
    };
    for (const Case& c : cases) {
        // Stands without options are enough, as the wanted number depends on how many stands there
        // are and not on their schedules.
        buildStands(std::vector<StandSpec>(static_cast<size_t>(c.stands)));
        parking_percentage.value = c.percent;
        CUSTOM_PARKING_PERCENTAGE.value = c.custom;
        MAX_PARK_SEL.value = c.maxSel;
        EXPECT_EQ(gf_wantedParkedCount(), c.wanted)
            << c.stands << " stands, " << c.percent << " %, custom " << c.custom << ", max " << c.maxSel;
        // The number shown to the user must be the one just calculated.
        EXPECT_EQ(wantedParkedShown.load(), c.wanted);
    }
}

TEST_F(StaticParking, CascadeTakesRealSameDayFirstAndSkipsTheReservedStand) {
    const auto stands = fixtureAirport();
    buildStands(stands);
    parking_percentage.value = 100; // as many as can be found
    reservedStandName = "R5";

    lf_calculateStaticParking();
    EXPECT_EQ(placementStands(), (std::set<int32_t>{1, 2})) << "real options of Monday only";
    // The most recent entries are placed first: the list is consumed from the back.
    ASSERT_EQ(staticPlacements.size(), 2U);
    EXPECT_EQ(staticPlacements.back().offset, 0);
    EXPECT_EQ(staticPlacements.front().offset, 2);

    // With the week and soft options allowed, each further stand wanted comes from the
    // next pass: the week's real options, then the day's soft ones, then the week's soft
    // ones; the reserved stand never.
    WEEK.value = true;
    PARK_SOFT.value = true;
    struct Case {
        int32_t percent; // of the ten stands
        std::set<int32_t> stands;
        bool soft; // the last pass that filled a stand
        bool week;
    };
    const std::vector<Case> cases = {
        {20, {1, 2}, false, false},         {30, {1, 2, 4}, false, true},
        {40, {1, 2, 3, 4}, true, false},    {50, {1, 2, 3, 4, 6}, true, true},
        {100, {1, 2, 3, 4, 6}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        buildStands(stands);
        parking_percentage.value = c.percent;
        lf_calculateStaticParking();
        EXPECT_EQ(placementStands(), c.stands);
        EXPECT_EQ(softPassUsed.load(), c.soft);
        EXPECT_EQ(weekPassUsed.load(), c.week);
    }
}

TEST_F(StaticParking, AnOffsetThatOvershootsDropsItsExcessAtRandom) {
    // Four free stands with an option at the current half-hour; two are wanted.
    std::vector<StandSpec> stands(4);
    for (size_t i = 0; i < stands.size(); ++i)
        stands[i].options = {option("KLM", "A320", fmt::format("KLM{}", 100 + i), "", 1, 18, 21, true,
                                    fmt::format("PH-A{}", i))};
    // The driver switches RANDOM off for repeatable runs; here the random pick is what is tested,
    // and the seed set in the loop keeps it repeatable.
    RANDOM.value = true;
    parking_percentage.value = 50;
    std::set<std::set<int32_t>> chosen;
    // Two out of four stands can be picked in six ways. Over 24 seeds more than two different
    // pairs must turn up, while each run still gives exactly two placements.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        // The stands are built anew for each seed, so the seed is the only thing that differs
        // between runs.
        buildStands(stands);
        randomEngine().seed(seed);
        lf_calculateStaticParking();
        ASSERT_EQ(staticPlacements.size(), 2U);
        chosen.insert(placementStands());
    }
    EXPECT_GT(chosen.size(), 2U) << "the pick among the offset's entries is random";

    RANDOM.value = false;
    buildStands(stands);
    lf_calculateStaticParking();
    EXPECT_EQ(placementStands(), (std::set<int32_t>{1, 2})) << "without RANDOM the first ones found";
}

TEST_F(StaticParking, PlacementsBecomeStarredAircraftAtTheirStandsFiftyTicksApart) {
    buildStands(fixtureAirport());
    parking_percentage.value = 100;
    // Without R5 only stands 1 and 2 are left to place.
    reservedStandName = "R5";
    lf_calculateStaticParking();
    ASSERT_EQ(staticPlacements.size(), 2U);

    std::vector<int32_t> builtAt;
    size_t known = 0;
    for (int i = 0; i < 800 && !HasFatalFailure(); ++i) {
        tick();
        // The clock is noted when the list grows. Two aircraft built in one tick would give a
        // single entry and fail the count below.
        if (staticAircraft.size() > known) {
            builtAt.push_back(engineClock.load());
            known = staticAircraft.size();
        }
    }
    ASSERT_EQ(builtAt.size(), 2U);
    EXPECT_GE(builtAt[1] - builtAt[0], 50);

    const auto objects = standin::objects();
    std::map<std::string, standin::ObjectInfo> byTail;
    // The user aircraft is an object too and is left out. As the map is keyed by tail number, two
    // objects sharing one would show as a missing entry.
    for (const auto& o : objects)
        if (o.createdByClient)
            byTail[o.atcId] = o;
    ASSERT_EQ(byTail.size(), 2U);
    for (const AcRecord& s : staticAircraft) {
        EXPECT_EQ(s.simState, SimState::active);
        // Static aircraft take their hexids from below 10000.
        EXPECT_LT(s.hexid, 10000U);
        ASSERT_TRUE(byTail.contains(s.callsign)) << s.callsign;
        EXPECT_EQ(s.callsign.back(), '*');
        const Stand* stand = gf_standById(s.standId);
        ASSERT_NE(stand, nullptr);
        EXPECT_NE(stand->name, "R5");
        // A millionth of a degree of latitude is about 0.1 m, so the object must stand on the
        // stand's own position.
        EXPECT_NEAR(byTail[s.callsign].lat, stand->position.lat, 1e-6);
        EXPECT_NEAR(byTail[s.callsign].lon, stand->position.lon, 1e-6);
    }
    // The option whose stay goes on shows its first callsign, the one ending its second.
    EXPECT_TRUE(byTail.contains("KLM1*"));
    // Stand 1 is occupied from 18 to 24 and still shows KLM1 at half-hour 20. The stay at stand 2
    // ended at 18, so its aircraft carries the departing callsign.
    EXPECT_TRUE(byTail.contains("KLM22*"));
}

TEST_F(StaticParking, StaticCallsignsAndLongTailNumbers) {
    // Trailing underscores give way to a single star, one inside the name is kept, and a star
    // already there is not doubled. An empty name becomes just the star.
    const std::pair<std::string, std::string> cases[] = {
        {"KLM123__", "KLM123*"}, {"KLM1*", "KLM1*"}, {"", "*"}, {"_", "*"}, {"KLM_7", "KLM_7*"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(staticCallsign(in), out) << in;

    // A schedule callsign longer than the simulator's ATC ID is cut on a character
    // boundary (here inside a two-byte letter) and keeps its star.
    std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\xC3\xA9XYZ";
    std::vector<StandSpec> stands(1);
    stands[0].options = {option("KLM", "A320", longName, "", 1, 18, 21, true, "PH-LNG")};
    buildStands(stands);
    // The placement is written by hand, past the selection, so lf_detcs works on exactly this
    // callsign.
    staticPlacements = {StaticPlacement{1, 0, stands[0].options[0].key, longName, "", "PH-LNG", true}};
    lf_detcs();
    ASSERT_EQ(staticAircraft.size(), 1U);
    const std::string& tail = staticAircraft[0].callsign;
    EXPECT_LE(tail.size(), maxTailNumberBytes);
    // The 26 letters and 4 digits fill 30 bytes and the next character takes two. It is dropped
    // whole rather than halved, and the star follows as byte 31.
    EXPECT_EQ(tail, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234*");
    ASSERT_FALSE(staticCreateBacklog.empty());
    // The request to the simulator and the record must carry the same text, since the driver's
    // invariants pair a new object with its waiting record by callsign.
    EXPECT_EQ(staticCreateBacklog.back().callsign, tail);
}

TEST_F(StaticParking, WithoutCallsignsTheAirlineAndNumberNameTheAircraftAndNumbersInUseAreSkipped) {
    std::vector<StandSpec> stands(3);
    for (auto& s : stands)
        s.options = {option("KLM", "A320", "", "", 1, 18, 21, true, "")};
    buildStands(stands);
    // The three stands have the same airline and model, so one key serves all placements.
    const AircraftKey key = stands[0].options[0].key;
    // Number 0 is still held by an earlier static aircraft when the counter wraps.
    AcRecord holder;
    holder.hexid = 0;
    holder.callsign = "OLD*";
    holder.simState = SimState::active;
    // No stand has this id, so the holder occupies a number but no place.
    holder.standId = 99;
    staticAircraft.push_back(holder);
    // The next number is 9999, then the counter wraps to 0, which the holder has, so the following
    // two aircraft get 1 and 2.
    staticHexidCounter = 9998;
    // The list is consumed from the back, so pushing 3, 2, 1 places stand 1 first.
    for (int32_t id : {3, 2, 1})
        staticPlacements.push_back(StaticPlacement{id, 0, key, "", "", "", true});
    // Each call handles one placement.
    for (int i = 0; i < 3; ++i)
        lf_detcs();
    ASSERT_EQ(staticAircraft.size(), 4U);
    EXPECT_EQ(staticAircraft[1].hexid, 9999U);
    EXPECT_EQ(staticAircraft[1].callsign, "KLM9999*");
    EXPECT_EQ(staticAircraft[2].hexid, 1U) << "0 is in use";
    EXPECT_EQ(staticAircraft[3].hexid, 2U);
}

TEST_F(StaticParking, AStaticOnItsWayOutDoesNotBlockItsSuccessorButAnActiveOneDoes) {
    std::vector<StandSpec> stands(2);
    stands[0].options = {option("KLM", "A320", "KLM1", "", 1, 18, 21, true, "PH-A1")};
    stands[1].options = {option("KLM", "A320", "KLM2", "", 1, 18, 21, true, "PH-A2")};
    // The stands name each other as neighbours, so an aircraft on stand 1 is looked at when stand
    // 2 is to be filled.
    stands[1].adjacent = {1};
    stands[0].adjacent = {2};
    buildStands(stands);
    const AircraftKey key = stands[0].options[0].key;
    AcRecord old;
    old.hexid = 5;
    old.callsign = "OLD*";
    old.standId = 1;
    old.objectId = 4711;
    // The old aircraft still has its object and its stand id; its state alone tells that the stand
    // is coming free.
    old.simState = SimState::removingfromsim;
    staticAircraft.push_back(old);

    staticPlacements = {StaticPlacement{1, 0, key, "KLM1", "", "PH-A1", true}};
    lf_detcs();
    ASSERT_EQ(staticAircraft.size(), 2U) << "the outgoing aircraft does not block";

    // The new one is active now: a placement next to it is refused.
    staticAircraft[1].simState = SimState::active;
    // Stand 2 itself is empty; it is the now active aircraft on the adjacent stand 1 that turns
    // this placement down.
    staticPlacements = {StaticPlacement{2, 0, key, "KLM2", "", "PH-A2", true}};
    lf_detcs();
    EXPECT_EQ(staticAircraft.size(), 2U);
    EXPECT_TRUE(staticPlacements.empty()) << "a refused placement is consumed";
}

TEST_F(StaticParking, MaxParkSelZeroRemovesEveryStaticAtTheAdjustment) {
    ASSERT_NO_FATAL_FAILURE(placeFixtureAirport());
    MAX_PARK_SEL.value = 0;
    // The adjustment only marks the aircraft. Their records stay in the list until the ticks below
    // have taken the objects out of the simulator.
    gf_adjustParking();
    EXPECT_TRUE(staticPlacements.empty());
    for (const AcRecord& s : staticAircraft)
        EXPECT_EQ(s.simState, SimState::removingfromsim) << s.callsign;
    // Three removals ten ticks apart need about 30 ticks, so 60 leave room for the simulator's
    // answers.
    ticks(60);
    EXPECT_TRUE(staticAircraft.empty());
}

TEST_F(StaticParking, FiveLiveParkedAgainstFourWantedRemoveTheLongestParkedAndEveryStatic) {
    ASSERT_NO_FATAL_FAILURE(placeFixtureAirport());
    // Five live aircraft parked at stands 6..10 (not in the simulator; their removal
    // only queues their objects), the first parked longest.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // parkedSince counts in units of 100 ns, so nanoseconds are divided by 100 and one minute is
    // 600,000,000 units.
    const auto now100ns =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    for (uint32_t i = 0; i < 5; ++i) {
        LiveAc a;
        a.hexid = 20000 + i;
        a.callsign = fmt::format("LIVE{}", i);
        a.simState = SimState::active;
        a.phase = AcPhase::parked;
        a.objectId = 9000 + i;
        a.standId = static_cast<int32_t>(6 + i);
        // The first aircraft has been parked for 10 minutes and the last for 6, which makes the
        // first the one to go.
        a.parkedSince = now100ns - (10 - i) * 600'000'000ULL; // 10, 9, ... minutes
        liveAircraft.push_back(a);
    }
    parking_percentage.value = 40; // of 10 stands: 4
    // Five live against four wanted puts one too many on the stands. Once that one is marked, the
    // remaining four fill the number and leave no place for a static aircraft.
    gf_adjustParking();
    EXPECT_EQ(liveAircraft[0].simState, SimState::removingfromsim) << "the longest parked goes";
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(liveAircraft[i].simState, SimState::active);
    for (const AcRecord& s : staticAircraft)
        EXPECT_EQ(s.simState, SimState::removingfromsim) << "the four live ones fill the wanted number";
    EXPECT_TRUE(staticPlacements.empty());
    // These active records have no object in the simulator, so they must go before a tick could
    // check the invariants.
    liveAircraft.clear();
    removeBacklog.clear();
}

TEST_F(StaticParking, TheAdjustmentReplacesExactlyTheStaticsWhoseScheduleEnded) {
    // Stand 1: stay 18..30 goes on. Stand 2: stay 16..23 ends with 23, its option has a
    // second callsign. Stand 3: stay 17..20 without second callsign; at 23 it is over.
    std::vector<StandSpec> stands(3);
    stands[0].options = {option("KLM", "A320", "KLM1", "", 1, 18, 30, true, "PH-A1")};
    stands[1].options = {option("KLM", "A320", "KLM21", "KLM22", 1, 16, 23, true, "PH-A2")};
    stands[2].options = {option("KLM", "A320", "KLM3", "", 1, 17, 20, true, "PH-A3")};
    buildStands(stands);
    parking_percentage.value = 100;
    MAX_FIT.value = 0;
    weekNow = WeekSlot{1, 20};
    lf_calculateStaticParking();
    placeAll();
    ASSERT_EQ(staticAircraft.size(), 3U);
    // The slot is copied because the record at stand 2 will be replaced, and a pointer to it would
    // not survive that.
    const WeekSlot placedAt2 = staticAt(2)->weekSlot;
    // At half-hour 20 the stay from 16 to 23 is still running, so the first callsign is shown.
    EXPECT_EQ(staticAt(2)->callsign, "KLM21*");

    // Three half-hours on (the window reaches one half-hour back).
    weekNow = WeekSlot{1, 23};
    gf_adjustParking();
    ASSERT_NE(staticAt(1), nullptr);
    EXPECT_EQ(staticAt(1)->simState, SimState::active) << "its stay goes on";
    // nullptr here means gone or on its way out, as staticAt passes over aircraft being removed.
    EXPECT_EQ(staticAt(3), nullptr) << "its schedule ended";
    EXPECT_EQ(staticAt(2), nullptr) << "replaced";
    // Only stand 2 has a second callsign to go on with. Stand 3 stays empty and stand 1 keeps its
    // aircraft, so neither gets a placement.
    ASSERT_EQ(staticPlacements.size(), 1U);
    const StaticPlacement& p = staticPlacements.front();
    EXPECT_EQ(p.standId, 2);
    EXPECT_EQ(p.callsign2, "KLM22");
    // A placement that does not continue the stay shows the second callsign, here KLM22.
    EXPECT_FALSE(p.continues);
    placeAll();
    const AcRecord* successor = staticAt(2);
    ASSERT_NE(successor, nullptr);
    EXPECT_EQ(successor->callsign, "KLM22*");
    // The clock moved from 20 to 23 in between, so a slot taken from the time of placement would
    // differ.
    EXPECT_EQ(weekSlotIndex(successor->weekSlot), weekSlotIndex(placedAt2))
        << "the successor keeps the week slot of the stay";
}

TEST_F(StaticParking, LeavingTheAirportRemovesEveryStaticOnePerTenTicksAndForgetsStandIds) {
    ASSERT_NO_FATAL_FAILURE(placeFixtureAirport());
    LiveAc flying;
    flying.hexid = 30001;
    flying.callsign = "FLY1";
    flying.phase = AcPhase::flying;
    // The id refers to a stand of the airport about to be left; the next airport counts its stands
    // from 1 again, so a 2 kept here would name a different place.
    flying.standId = 2;
    liveAircraft.push_back(flying);

    // The stands vanish at once, while the static records stay until the simulator has let their
    // objects go.
    gf_resetParkAirport();
    EXPECT_TRUE(parkStands.empty());
    EXPECT_EQ(liveAircraft.at(0).standId, 0) << "a kept aircraft names no stand of the next airport";
    // An outgoing aircraft must hold no stand id either, or it could be taken for one standing at
    // the next airport.
    for (const AcRecord& s : staticAircraft)
        EXPECT_EQ(s.standId, 0);
    liveAircraft.clear();

    ASSERT_NO_FATAL_FAILURE(expectThreeRemovalsTenTicksApart());
    EXPECT_TRUE(staticAircraft.empty());
}

// A live aircraft that parks (or is placed at a stand) while the parked aircraft exceed
// the wanted number: the live aircraft parked longest goes (unless only the initial load
// counts), and the static aircraft placed earliest, across the turn of the week too.
TEST_F(StaticParking, TheParkLimitRemovesTheLongestParkedLiveAndTheEarliestPlacedStatic) {
    struct Case {
        const char* what;
        int32_t wanted;
        int32_t extra;
        bool initialLoadOnly;
        WeekSlot now;
        std::vector<WeekSlot> placed; // of the statics S1, S2, ...
        bool liveRemoved;             // the one parked longest
        std::vector<std::string> staticsRemoved;
    };
    const std::vector<Case> cases = {
        {"eleven live and three statics for ten",
         10,
         0,
         false,
         {1, 20},
         {{1, 12}, {1, 8}, {1, 16}},
         true,
         {"S2*"}},
        {"only the initial load counts", 10, 0, true, {1, 20}, {{1, 12}, {1, 8}, {1, 16}}, false, {"S2*"}},
        {"the arrival not active yet counts",
         13,
         1,
         false,
         {1, 20},
         {{1, 12}, {1, 8}, {1, 16}},
         false,
         {"S2*"}},
        {"room for all", 14, 0, false, {1, 20}, {{1, 12}, {1, 8}, {1, 16}}, false, {}},
        {"no limit shown", 0, 1, false, {1, 20}, {{1, 12}, {1, 8}, {1, 16}}, false, {}},
        {"Sunday 23:00 was before Monday 00:30",
         10,
         0,
         false,
         {1, 4},
         {{1, 1}, {7, 46}, {1, 2}},
         true,
         {"S2*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        staticAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        buildStands(std::vector<StandSpec>(20));
        for (uint32_t i = 0; i < 11; ++i)
            liveParkedAt(20001 + i, static_cast<int32_t>(1 + i), i == 4 ? 300 : 10 + i);
        for (size_t i = 0; i < c.placed.size(); ++i)
            staticPlacedAt(static_cast<int32_t>(12 + i), c.placed[i], fmt::format("S{}*", i + 1));
        weekNow = c.now;
        wantedParkedShown = c.wanted;
        INITIAL_LOAD_ONLY.value = c.initialLoadOnly;
        gf_enforceMaxParked(c.extra);
        for (const LiveAc& a : liveAircraft)
            EXPECT_EQ(a.simState == SimState::removingfromsim, c.liveRemoved && a.hexid == 20005)
                << a.callsign;
        EXPECT_EQ(removedStatics(), c.staticsRemoved);
    }
    wantedParkedShown = 0;
}

// The shown averages count every aircraft's half-hours since it was placed or parked,
// also for one placed before the week turned.
TEST_F(StaticParking, TheAveragesCountAcrossTheTurnOfTheWeek) {
    buildStands(std::vector<StandSpec>(4));
    weekNow = WeekSlot{1, 4};                  // Monday 02:00
    staticPlacedAt(1, WeekSlot{7, 46}, "S1*"); // Sunday 23:00: 6 half-hours
    staticPlacedAt(2, WeekSlot{1, 2}, "S2*");  // 2 half-hours
    weekPassUsed = false;
    EXPECT_EQ(gf_updateAverageFit(true), 2);
    EXPECT_FLOAT_EQ(averageFitShown.load(), 2.5F) << "8 half-hours over two aircraft, + 0.5 h";
    liveParkedAt(20001, 3, 60).weekSlot = WeekSlot{7, 46};
    liveParkedAt(20002, 4, 60).weekSlot = WeekSlot{1, 2};
    EXPECT_EQ(gf_updateAverageParkedTime(true), 2);
    EXPECT_FLOAT_EQ(averageParkedHours.load(), 2.5F);
    liveAircraft.clear();
}

// Two kept static aircraft where one is wanted: the trim removes the one placed earliest,
// also when it was placed before the week turned.
TEST_F(StaticParking, TheTrimRemovesTheEarliestPlacedKeptStaticFirst) {
    struct Case {
        const char* what;
        WeekSlot now;
        WeekSlot placed1;
        WeekSlot placed2;
        const char* removed;
    };
    const std::vector<Case> cases = {
        {"08:00 before 09:00", {1, 20}, {1, 18}, {1, 16}, "KLM2*"},
        {"09:00 after 08:00", {1, 20}, {1, 16}, {1, 18}, "KLM1*"},
        {"Sunday 23:00 before Monday 00:30", {1, 4}, {7, 46}, {1, 1}, "KLM1*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        staticAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        // Two stands scheduled all Monday morning, each with its static aircraft.
        std::vector<StandSpec> stands(2);
        stands[0].options = {option("KLM", "A320", "KLM1", "", 1, 0, 24, true, "PH-A1")};
        stands[1].options = {option("KLM", "A320", "KLM2", "", 1, 0, 24, true, "PH-A2")};
        buildStands(stands);
        staticPlacedAt(1, c.placed1, "KLM1*");
        staticPlacedAt(2, c.placed2, "KLM2*");
        parking_percentage.value = 30; // of two stands: 1
        weekNow = c.now;
        gf_adjustParking();
        EXPECT_EQ(removedStatics(), std::vector<std::string>{c.removed});
        EXPECT_TRUE(staticPlacements.empty());
    }
}

// A static aircraft whose schedule entry was chosen again for its stand, but another
// aircraft of it: placed before the entry began (now minus the entry's offset) it is
// replaced by the entry; placed at or after that it stays and the entry is dropped.
TEST_F(StaticParking, AStaticPlacedBeforeItsEntryBeganIsReplacedOneAfterItStays) {
    std::vector<StandSpec> stands(2);
    stands[0].options = {option("KLM", "A320", "KLM1", "", 1, 16, 18, true, "PH-A1")};
    stands[1].options = {option("KLM", "A320", "KLM2", "", 1, 16, 18, true, "PH-A2")};
    buildStands(stands);
    // At Monday 10:00 the entries are found two half-hours back: they began at 09:00.
    weekNow = WeekSlot{1, 20};
    for (const auto& [standId, placed] :
         {std::pair{1, WeekSlot{1, 10}} /* 05:00 */, std::pair{2, WeekSlot{1, 19}} /* 09:30 */}) {
        AcRecord& s = staticPlacedAt(standId, placed, fmt::format("DLH{}*", standId));
        s.registration = fmt::format("D-AIQ{}", standId);
        s.scheduleCallsign1 = fmt::format("DLH{}", standId);
    }
    parking_percentage.value = 100;
    gf_adjustParking();
    EXPECT_EQ(removedStatics(), std::vector<std::string>{"DLH1*"});
    ASSERT_EQ(staticPlacements.size(), 1U);
    EXPECT_EQ(staticPlacements[0].standId, 1);
    EXPECT_EQ(staticPlacements[0].callsign1, "KLM1");
    EXPECT_EQ(staticPlacements[0].offset, 2);
}

// A static aircraft stands for a flight that the traffic feed now reports live: it is
// removed at the next adjustment although its stand is still scheduled, so the flight
// does not appear twice; the other static aircraft stays.
TEST_F(StaticParking, AStaticWhoseFlightIsLiveIsRemovedAtTheAdjustment) {
    std::vector<StandSpec> stands(2);
    stands[0].options = {option("KLM", "A320", "KLM1", "KLM2", 1, 0, 30, true, "PH-A1")};
    stands[1].options = {option("KLM", "A320", "KLM3", "", 1, 0, 30, true, "PH-A3")};
    buildStands(stands);
    staticPlacedAt(1, WeekSlot{1, 18}, "KLM1*");
    staticPlacedAt(2, WeekSlot{1, 18}, "KLM3*");
    weekNow = WeekSlot{1, 20};
    parking_percentage.value = 100;
    // The feed reports the flight by the schedule entry's second callsign.
    trafficReader.setReferencePos(LatLon{52.3105, 4.7660});
    trafficReader.startCollectingCallsigns();
    trafficReader.processLine("RTTFC,4738001,52.31050,4.76600,3000,180,0,270.0,14,KLM2,A320,PH-XYZ,AMS,LHR,"
                              "1700000000.000,1,1000,adsb_icao,0,0,-1,0,0.0,0.0,268.8,270.0,0,none,A3");
    {
        std::lock_guard lock(trafficMutex);
        reportQueue.clear();
    }
    gf_adjustParking();
    EXPECT_EQ(removedStatics(), std::vector<std::string>{"KLM1*"});
    EXPECT_TRUE(liveCallsignSet.contains("KLM2"));
}

// In the air below 500 ft, a live aircraft on the ground within 1 nm and within 50 ft of
// the line along the user's heading (ahead or behind) is removed, one per call.
TEST_F(StaticParking, TrafficOnTheUserPathIsRemoved) {
    struct Case {
        const char* what;
        double heightFt;
        double aheadNm; // along the user's heading (north); negative: behind
        double sideFt;  // east of the line
        bool onGround;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"on the runway 0.8 nm ahead", 300.0, 0.8, 30.0, true, true},
        {"behind on the line", 300.0, -0.5, 0.0, true, true},
        {"at exactly 500 ft", 500.0, 0.8, 30.0, true, false},
        {"80 ft beside the line", 300.0, 0.8, 80.0, true, false},
        {"beyond 1 nm", 300.0, 1.2, 0.0, true, false},
        {"airborne ahead", 300.0, 0.8, 0.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        userAcState.lat = 52.0;
        userAcState.lon = 4.0;
        userAcState.heading = 0.0;
        userAcState.heightAboveGround = c.heightFt;
        userAcState.altitude = c.heightFt;
        LiveAc a;
        a.hexid = 20001;
        a.callsign = "KLM1";
        a.simState = SimState::active;
        a.objectId = 901;
        a.onGroundInSim = c.onGround;
        a.simPos.lat = 52.0 + c.aheadNm / 60.0;
        a.simPos.lon = 4.0 + c.sideFt / 6076.11549 / 60.0 / std::cos(52.0 * pi / 180.0);
        a.simPos.altitude = c.onGround ? 0.0 : c.heightFt;
        a.simPos.heading = pi / 2.0; // across the user's path
        liveAircraft.push_back(a);
        gf_removeTrafficOnUserPath();
        EXPECT_EQ(liveAircraft[0].simState == SimState::removingfromsim, c.removed);
    }
    liveAircraft.clear();
}

// On the ground, the first live aircraft on the ground that touches the user aircraft
// ((both half spans) x 1.15) is removed; else the first static aircraft whose stand
// touches it ((both half spans) x 1.1), looked for once per user position.
TEST_F(StaticParking, TrafficNextToTheUserIsRemoved) {
    struct Case {
        const char* what;
        double liveM;   // metres north of the user; 0: none
        double staticM; // metres north of the user; 0: none
        const char* removed;
    };
    // Half spans 18 m each: live within 41.4 m, static within 39.6 m.
    const std::vector<Case> cases = {
        {"a live aircraft within reach", 40.0, 30.0, "KLM1"},
        {"a live aircraft just out of reach, a static within", 42.0, 39.0, "STA1*"},
        {"a static just out of reach", 0.0, 40.5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        liveAircraft.clear();
        staticAircraft.clear();
        removeBacklog.clear();
        gf_resetRemovals();
        gf_resetNearUserCheck();
        userAcState.lat = 52.0;
        userAcState.lon = 4.0;
        userHalfSpan.set(18.0 * nmPerMeter);
        if (c.liveM > 0.0) {
            LiveAc a;
            a.hexid = 20001;
            a.callsign = "KLM1";
            a.simState = SimState::active;
            a.objectId = 901;
            a.onGroundInSim = true;
            a.halfSpan = 18.0 * nmPerMeter;
            a.simPos.lat = 52.0 + c.liveM * nmPerMeter / 60.0;
            a.simPos.lon = 4.0;
            liveAircraft.push_back(a);
        }
        if (c.staticM > 0.0) {
            AcRecord s;
            s.hexid = 1;
            s.callsign = "STA1*";
            s.simState = SimState::active;
            s.objectId = 902;
            s.halfSpan = 18.0 * nmPerMeter;
            s.standPos = LatLon{52.0 + c.staticM * nmPerMeter / 60.0, 4.0};
            staticAircraft.push_back(s);
        }
        gf_removeNearUserAc();
        std::string removed;
        for (const LiveAc& a : liveAircraft)
            if (a.simState == SimState::removingfromsim)
                removed = a.callsign;
        for (const AcRecord& s : staticAircraft)
            if (s.simState == SimState::removingfromsim)
                removed = s.callsign;
        EXPECT_EQ(removed, c.removed);
    }
    userHalfSpan.reset();
    liveAircraft.clear();
    gf_resetNearUserCheck();
}

// The park airport on the stand-in simulator: real airport files in the temp folder,
// the park-airport step as the main loop runs it.
class StaticParkAirport : public StaticParking {
  protected:
    void SetUp() override {
        StaticParking::SetUp();
        if (HasFatalFailure())
            return;
        // The airports lie 0.6 degrees of latitude apart, about 36 nm, so with AIRP_RANGE at 20
        // moving from one to the other leaves the first.
        airportTable = {
            AirportData{AirportCode("ZZPA"), RouteCode("ZPA"), 52.3100, 4.7650, -11.0F, 4},
            AirportData{AirportCode("ZZPB"), RouteCode("ZPB"), 52.9100, 4.7650, -11.0F, 4},
        };
        // The set of codes is kept beside the table, so the two have to be filled and cleared
        // together.
        airportCodeSet.clear();
        for (const auto& airport : airportTable)
            airportCodeSet.insert(airport.code);
        parkAirportList.clear();
        parkAirportOrderPosition.reset();
        std::filesystem::create_directories(myThirdpartyFolder);
        for (const char* code : {"ZZPA", "ZZPB"})
            std::filesystem::copy_file(dataFolder() / (std::string(code) + ".xml"),
                                       myThirdpartyFolder / (std::string(code) + ".xml"));
        // The airport's own parameters replace parking_percentage; the custom one stays.
        CUSTOM_PARKING_PERCENTAGE.value = 100;
        AIRP_RANGE.value = 20;
        // The user counts as seen, and as standing on the ground at height 0.
        userSampleSeen = true;
        userAcState.heightAboveGround = 0;
    }
    void TearDown() override {
        // Leaving the airport writes its learned file, so this has to come before the base class
        // gives up the temp folder.
        gf_resetParkAirport();
        airportTable.clear();
        airportCodeSet.clear();
        parkAirportList.clear();
        parkAirportOrderPosition.reset();
        userSampleSeen = false;
        StaticParking::TearDown();
    }
    static std::filesystem::path dataFolder() {
        // An absolute path from the build, because the working folder is the temp folder during
        // the test.
        return std::filesystem::path(OVD_SOURCE_DIR) / "tests" / "data" / "static_parking";
    }
    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The park-airport step every 16 samples is far apart; here it runs between ticks.
    void step() {
        // Choosing an airport and reading its files take separate calls, which is why the tests
        // call this more than once. The invariants are checked here because no tick does it in
        // between.
        gf_handleParkAirport(false);
        checkInvariants();
    }
};

TEST_F(StaticParkAirport, TheUserParkedAtTheAirportGetsStaticsAroundItsReservedStand) {
    gf_handleParkAirport(true);
    EXPECT_EQ(parkAirport.code, AirportCode("ZZPA"));
    step(); // reads the files and calculates
    ASSERT_TRUE(standsLoaded.load());
    // The user stands at U1, so that stand is reserved without being configured, and the next
    // check finds it written to the user's file.
    EXPECT_EQ(reservedStandName, "U1");
    EXPECT_TRUE(reservedStandKnown.load());
    EXPECT_NE(readText(airportsFolder / "my_park_airports.txt").find("ZZPA,U1"), std::string::npos);
    placeAll();
    // The airport has four stands, and the reserved one is left free although all are wanted.
    ASSERT_EQ(staticAircraft.size(), 3U);
    std::set<std::string> tails;
    for (const auto& o : standin::objects())
        if (o.createdByClient) {
            tails.insert(o.atcId);
            EXPECT_EQ(o.atcId.back(), '*');
        }
    EXPECT_EQ(tails, (std::set<std::string>{"KLM902*", "KLM903*", "ZZZ1*"}));
    for (const AcRecord& s : staticAircraft)
        EXPECT_NE(lf_standName(s.standId), "U1");
    // Placing the last aircraft does not end the busy state by itself; the check follows one more
    // park-airport step.
    step();
    EXPECT_FALSE(lf_parkingBusy()) << "the controls come back once the placements are used up";
}

TEST_F(StaticParkAirport, FlyingOutOfRangeRemovesTheStaticsAndANewAirportLeavesTheOldLearnedFileAlone) {
    gf_handleParkAirport(true);
    step();
    placeAll();
    ASSERT_EQ(staticAircraft.size(), 3U);
    // Copied now, because the path changes with the park airport and the file is compared at the
    // end.
    const std::filesystem::path learnedA = parkLearnedPath;
    ASSERT_FALSE(learnedA.empty());

    // A live aircraft in the air keeps its record when the airport is left.
    LiveAc arriving;
    arriving.hexid = 40001;
    arriving.callsign = "ARR1";
    // Still parking, so not yet on its stand: the record is kept, but its stand id must be
    // cleared.
    arriving.phase = AcPhase::parking;
    arriving.standId = 2;
    liveAircraft.push_back(arriving);

    // Airborne, 36 nm north, next to the second airport (listed first).
    userOnGround = false;
    // Set on both sides, in the engine and in the simulator, because ticks run further down.
    standin::setUserOnGround(false);
    userAcState.lat = 52.91;
    userAcState.lon = 4.7650;
    userAcState.heightAboveGround = 3000;
    parkAirportList.clear();
    parkAirportList.push_back(ParkAirportEntry{"", LatLon{52.91, 4.765}, 0.0, AirportCode("ZZPB")});
    // This step only leaves the first airport. The second is already in range but is not chosen
    // before a later step, here after the static aircraft have gone.
    step();
    EXPECT_TRUE(parkAirport.code.empty());
    ASSERT_TRUE(std::filesystem::exists(learnedA)) << "leaving writes the learned file";
    const std::string learnedText = readText(learnedA);
    ASSERT_EQ(liveAircraft.size(), 1U);
    EXPECT_EQ(liveAircraft[0].standId, 0);
    // A copy is kept to play the same aircraft again at the second airport.
    LiveAc kept = liveAircraft[0];
    liveAircraft.clear(); // the test stands in for its reports

    ASSERT_NO_FATAL_FAILURE(expectThreeRemovalsTenTicksApart());

    step(); // chooses the second airport
    EXPECT_EQ(parkAirport.code, AirportCode("ZZPB"));
    // The second airport numbers its stands from 1 as well, so an old stand id would fit one of
    // them unnoticed.
    step(); // reads it: stand ids 1..4 again
    ASSERT_EQ(parkStands.size(), 4U);
    // The arrival that was heading for stand 2 of the first airport teaches nothing here.
    const size_t optionsBefore = gf_standById(2)->options.size();
    kept.registration = "PH-EXA"; // known to the database
    // Airline and model are valid too, so the cleared stand id is what keeps the option from being
    // added.
    kept.key = AircraftKey{gf_airlineIndex("KLM"), 0, gf_modelIndex("A320"), 0, 1};
    // The id is 0 by now and names no stand. Had it stayed 2, stand 2 of the second airport would
    // have gained an option.
    lf_addRealStandOption(kept.standId, kept, 1);
    EXPECT_EQ(gf_standById(2)->options.size(), optionsBefore);
    placeAll();
    // All four stands are filled, one more than at the first airport, where the user was parked.
    EXPECT_EQ(staticAircraft.size(), 4U) << "seen from the air no stand is reserved";
    // Leaving the second airport must not write into the first one's file, which is why the text
    // is compared only after this call.
    gf_resetParkAirport();
    EXPECT_EQ(readText(learnedA), learnedText) << "the first airport's learned file is untouched";
}

// The reserved stand belongs to the airport: once it is left, no stand is reserved, so
// the periodic clearing of the reserved stand finds nothing to clear.
TEST_F(StaticParkAirport, LeavingTheAirportForgetsItsReservedStand) {
    gf_handleParkAirport(true);
    step();
    ASSERT_EQ(reservedStandName, "U1");
    gf_resetParkAirport();
    EXPECT_EQ(reservedStandName, "");
    EXPECT_EQ(reservedStandText.get(), "");
    EXPECT_FALSE(reservedStandKnown.load());
}

// "Re-read" after the user edited the park airport's reserved stand in the file, whose
// lines are in sorted order with another airport first: the park airport's entry is
// found by its code, the reservation moves to the edited stand, and the airport that
// was first in the list (here the park airport) stays first.
TEST_F(StaticParkAirport, ReReadFindsTheParkAirportsEntryByItsCodeAndKeepsTheFirstAirportFirst) {
    airportTable.insert(airportTable.begin(),
                        AirportData{AirportCode("ZZAA"), RouteCode("ZAA"), 52.9100, 4.9650, -11.0F, 0});
    airportCodeSet.insert(AirportCode("ZZAA"));
    gf_handleParkAirport(true);
    step();
    placeAll();
    step();
    ASSERT_EQ(reservedStandName, "U1");
    ASSERT_FALSE(lf_parkingBusy());
    ASSERT_EQ(parkAirportList.front().code, AirportCode("ZZPA"));
    // The user aircraft moves off its stand, as the window shows.
    standin::moveUser(standin::Pose{52.3050, 4.7625, 0.0, 243.0});
    ticks(200);
    ASSERT_EQ(userStandText.get(), "");
    {
        std::ofstream out(myParkAirportsPath);
        out << "ZZAA\nZZPA,G2\n";
    }
    const AcRecord* onG2 = nullptr;
    for (const AcRecord& s : staticAircraft)
        if (lf_standName(s.standId) == "G2")
            onG2 = &s;
    ASSERT_NE(onG2, nullptr);
    std::string text;
    ASSERT_TRUE(gf_checkReservedStands(true, text));
    EXPECT_EQ(text, "reserved stand changed from 'U1' to 'G2'");
    EXPECT_EQ(reservedStandName, "G2");
    EXPECT_EQ(onG2->simState, SimState::removingfromsim) << "the aircraft on the new stand goes";
    for (const Stand& s : parkStands)
        EXPECT_EQ(s.reserved, s.name == "G2") << s.name;
    EXPECT_EQ(parkAirportList.front().code, AirportCode("ZZPA"));
    EXPECT_EQ(parkAirportList.size(), 3U) << "ZZAA, ZZPA and the third-party ZZPB";
}

// The park airport is loaded while the user aircraft stands at no stand, and another
// listed airport is first in the list (it lies nearer): the reserved stand the file
// holds for the park airport is kept, in the file and as the reservation.
TEST_F(StaticParkAirport, LoadingAwayFromTheStandsKeepsTheReservedStandOfTheFile) {
    // Listed, without a file of its own, nearer to the user aircraft than ZZPA.
    airportTable.insert(airportTable.begin(),
                        AirportData{AirportCode("ZZAA"), RouteCode("ZAA"), 52.3050, 4.7625, -11.0F, 0});
    airportCodeSet.insert(AirportCode("ZZAA"));
    {
        std::ofstream out(myParkAirportsPath);
        out << "ZZAA\nZZPA,U1\n";
    }
    ASSERT_TRUE(lf_readMyParkAirports());
    userAcState.lat = 52.3050; // 500 m from U1
    userAcState.lon = 4.7625;
    gf_handleParkAirport(true);
    ASSERT_EQ(parkAirport.code, AirportCode("ZZPA"));
    step();
    ASSERT_TRUE(standsLoaded.load());
    EXPECT_EQ(readText(myParkAirportsPath), "ZZAA\nZZPA,U1\n");
    EXPECT_EQ(reservedStandName, "U1");
    EXPECT_TRUE(reservedStandKnown.load());
    const auto listed =
        std::count_if(parkAirportList.begin(), parkAirportList.end(),
                      [](const ParkAirportEntry& e) { return e.code == AirportCode("ZZPA"); });
    EXPECT_EQ(listed, 1) << "one entry for the airport";
}

// In the air the first listed airport becomes the park airport while it lies within
// AIRP_RANGE and the user aircraft within AIRP_HEIGHT above ground (both inclusive); the
// park airport is left as soon as either limit is passed.
TEST_F(StaticParkAirport, AnAirportIsInSightWithinTheRangeAndTheHeight) {
    struct Case {
        const char* what;
        double nm;     // north of ZZPA
        double height; // feet above ground
        bool inSight;
    };
    const std::vector<Case> cases = {
        {"19.9 nm at 17000 ft", 19.9, 17000.0, true},  {"19.99 nm at exactly 18000 ft", 19.99, 18000.0, true},
        {"20.1 nm at 17000 ft", 20.1, 17000.0, false}, {"19.9 nm at 18100 ft", 19.9, 18100.0, false},
        {"5 nm at 2000 ft", 5.0, 2000.0, true},
    };
    AIRP_RANGE.value = 20;
    AIRP_HEIGHT.value = 18000;
    userOnGround = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetParkAirport();
        parkAirportChanged = false;
        parkAirportList.clear();
        parkAirportList.push_back(ParkAirportEntry{"", LatLon{52.3100, 4.7650}, 0.0, AirportCode("ZZPA")});
        gf_resetStatusLine();
        const LatLon user{52.3100 + c.nm / 60.0, 4.7650};
        userAcState.lat = user.lat;
        userAcState.lon = user.lon;
        userAcState.heightAboveGround = c.height;
        lf_chooseParkAirport(user, false);
        EXPECT_EQ(parkAirport.code == AirportCode("ZZPA"), c.inSight);
        EXPECT_EQ(parkAirportChanged, c.inSight);
        EXPECT_EQ(gf_statusTexts().info, c.inSight ? fmt::format("ZZPA in sight at {:.1F} nm", c.nm) : "");

        // The park airport set, the same position keeps it or leaves it.
        ASSERT_TRUE(lf_setParkAirport(AirportCode("ZZPA")));
        lf_checkParkAirportInSight(user);
        EXPECT_EQ(parkAirport.code.empty(), !c.inSight);
        lf_enableParkingControls();
    }
}

// In the air with the park airport still in sight, the first listed airport (the nearest)
// takes its place when it is in sight too and no farther (the same distance counts); the
// park airport's aircraft are removed first, and the next step chooses the other airport.
TEST_F(StaticParkAirport, ANearerListedAirportInSightTakesThePlaceOfTheParkAirport) {
    // ZZPD lies where ZZPA lies; ZZPB 36 nm north.
    airportTable.push_back(AirportData{AirportCode("ZZPD"), RouteCode("ZPD"), 52.3100, 4.7650, -11.0F, 0});
    airportCodeSet.insert(AirportCode("ZZPD"));
    struct Case {
        const char* what;
        const char* first; // the list's first entry
        double lat;        // of the user aircraft
        double height;
        const char* outcome; // "stays", "switches" or "left"
    };
    const std::vector<Case> cases = {
        {"the other airport farther", "ZZPB", 52.5900, 3000.0, "stays"},
        {"the other airport nearer", "ZZPB", 52.6400, 3000.0, "switches"},
        {"the other airport as near", "ZZPD", 52.4000, 3000.0, "switches"},
        {"the park airport itself first", "ZZPA", 52.4000, 3000.0, "stays"},
        {"too high for both", "ZZPB", 52.6400, 18100.0, "left"},
        {"the park airport out of range", "ZZPB", 52.6500, 3000.0, "left"},
    };
    AIRP_RANGE.value = 20;
    AIRP_HEIGHT.value = 18000;
    userOnGround = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetParkAirport();
        parkAirportChanged = false;
        lf_enableParkingControls();
        const AirportData* first = gf_findAirport(AirportCode(c.first));
        ASSERT_NE(first, nullptr);
        parkAirportList.clear();
        parkAirportList.push_back(ParkAirportEntry{"", LatLon{first->lat, first->lon}, 0.0, first->code});
        ASSERT_TRUE(lf_setParkAirport(AirportCode("ZZPA")));
        const LatLon user{c.lat, 4.7650};
        userAcState.lat = user.lat;
        userAcState.lon = user.lon;
        userAcState.heightAboveGround = c.height;
        LogMark mark;
        lf_checkParkAirportInSight(user);
        const std::string outcome = !parkAirport.code.empty()              ? "stays"
                                    : mark.contains("parked aircraft at ") ? "switches"
                                    : mark.contains("is out of sight")     ? "left"
                                                                           : "?";
        EXPECT_EQ(outcome, c.outcome);
        if (outcome == "switches") {
            step();
            EXPECT_EQ(parkAirport.code, first->code) << "the next step chooses it";
        }
    }
    lf_enableParkingControls();
}

// A taxiing aircraft's report (altitude 0) reaches the engine only while its airport is
// the park airport: the Traffic Reader learns the choice and the leaving.
TEST_F(StaticParkAirport, GroundReportsAtTheParkAirportPassTheTrafficReaderUntilItIsLeft) {
    const auto groundReportQueued = [] {
        {
            // The lock is held only for the preparation and let go before processLine, which fills
            // the same queue.
            std::lock_guard lock(trafficMutex);
            reportQueue.clear();
            trafficProcessing = true;
        }
        trafficReader.processLine("RTTFC,4738001,52.31050,4.76600,0,0,0,270.0,14,KLM1345,B738,PH-BXA,AMS,LHR,"
                                  "1700000000.000,1,1000,adsb_icao,0,0,-1,0,0.0,0.0,268.8,270.0,0,none,A3");
        std::lock_guard lock(trafficMutex);
        // Exactly one report, and one on the ground: an airborne one would pass for other reasons
        // and prove nothing here.
        const bool queued = reportQueue.size() == 1 && !reportQueue.front().position.airborne;
        reportQueue.clear();
        // Switched off again so that no other report is taken in between the checks.
        trafficProcessing = false;
        return queued;
    };
    // The range filter's centre on the report.
    trafficReader.setReferencePos(LatLon{52.3105, 4.7660});
    EXPECT_FALSE(groundReportQueued()) << "no park airport yet";
    gf_handleParkAirport(true);
    ASSERT_EQ(parkAirport.code, AirportCode("ZZPA"));
    // The choice alone is enough; the stands have not been read at this point.
    EXPECT_TRUE(groundReportQueued());
    step(); // the airport file is read
    ASSERT_TRUE(standsLoaded.load());
    // Reading the airport file must not close the filter again.
    EXPECT_TRUE(groundReportQueued());

    gf_resetParkAirport();
    EXPECT_TRUE(parkAirport.code.empty());
    EXPECT_FALSE(groundReportQueued()) << "the airport was left";
}

TEST_F(StaticParkAirport, AnArchivedAirportFileIsFetchedWithoutHoldingUpTheTick) {
    // The stock archive holds this airport; no update server is set, so the fetch fails.
    airportTable.push_back(AirportData{AirportCode("ZZPC"), RouteCode("ZPC"), 52.3100, 4.7650, -11.0F, 3});
    airportCodeSet.insert(AirportCode("ZZPC"));
    ASSERT_TRUE(lf_setParkAirport(AirportCode("ZZPC")));
    // The flag says that a chosen airport still has to be read. It is set by hand, as this test
    // picks the airport directly, and stays true while the fetch runs.
    parkAirportChanged = true;
    step();
    EXPECT_TRUE(parkAirportChanged) << "the step returns while the file is fetched";
    EXPECT_FALSE(standsLoaded.load());
    // The fetch ends at a moment the test cannot know, so the step is repeated until the flag
    // drops, for at most ten seconds.
    ASSERT_TRUE(waitFor(
        [&] {
            gf_handleParkAirport(false);
            return !parkAirportChanged;
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(parkAirport.code.empty()) << "a failed fetch leaves the airport";
    // The status text is shared between threads and is read under its mutex.
    std::lock_guard lock(statusMutex);
    EXPECT_NE(infoText.find("failed to download"), std::string::npos) << infoText;
}

// Two airports lie within 5 nm of the user aircraft and one of them is in the maker's
// archive: which is the closest is found out on the worker. The park-airport step returns
// at once while a server that never answers keeps the worker waiting, the tick goes on,
// and the stop flags end the worker's download.
TEST_F(StaticParkAirport, TheClosestAirportIsFoundOffTheTickAndTheStopEndsItsDownload) {
    SilentTcpServer server;
    UPDATE_SERVER_HOST.value = server.host();
    gf_setDownloadLimits({5, 1, 60});
    airportTable.push_back(AirportData{AirportCode("ZZPC"), RouteCode("ZPC"), 52.3100, 4.7650, -11.0F, 3});
    airportCodeSet.insert(AirportCode("ZZPC"));
    gf_handleParkAirport(true);
    EXPECT_TRUE(parkAirport.code.empty()) << "the step does not wait for the look-up";
    ASSERT_TRUE(server.waitForConnections(1, std::chrono::seconds(10)));
    EXPECT_EQ(server.openConnections(), 1U) << "the worker still waits for the server";
    ticks(20);
    step();
    EXPECT_TRUE(parkAirport.code.empty()) << "nothing is chosen while the worker looks";
    stopRequested = true;
    EXPECT_TRUE(server.waitUntilClientsClosed(std::chrono::seconds(10))) << "the stop ends the download";
    gf_stopParkAirportWorker();
    stopRequested = false;
    gf_setDownloadLimits({});
}

// Leaving the airport while its archived file downloads ends the download and waits for
// the worker: nothing of it is left running once the airport is left.
TEST_F(StaticParkAirport, LeavingTheAirportWhileItsFileDownloadsEndsTheDownload) {
    SilentTcpServer server;
    UPDATE_SERVER_HOST.value = server.host();
    gf_setDownloadLimits({30, 1, 60});
    airportTable.push_back(AirportData{AirportCode("ZZPC"), RouteCode("ZPC"), 52.3100, 4.7650, -11.0F, 3});
    airportCodeSet.insert(AirportCode("ZZPC"));
    ASSERT_TRUE(lf_setParkAirport(AirportCode("ZZPC")));
    parkAirportChanged = true;
    step();
    ASSERT_TRUE(parkAirportChanged) << "the file is being fetched";
    ASSERT_TRUE(server.waitForConnections(1, std::chrono::seconds(10)));
    gf_resetParkAirport();
    EXPECT_TRUE(server.waitUntilClientsClosed(std::chrono::seconds(2)))
        << "the download has ended by the time the airport is left";
    gf_setDownloadLimits({});
}

} // namespace
} // namespace ovd::test
