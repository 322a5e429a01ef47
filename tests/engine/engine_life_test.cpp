// The life of live aircraft on the stand-in simulator: created, activated, commanded
// and removed by the engine tick, as the simulator's object list and trace show.

#include "sim_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ovd::test {
namespace {

constexpr double userLat = standin::defaultUserLat;
constexpr double userLon = standin::defaultUserLon;

class EngineLife : public EngineSimDriver {
  protected:
    // An aircraft flying east at 240 kt and 20000 ft, a report every 5 s (500 ticks):
    // `count` reports, sent as the ticks pass.
    void flyOver(uint32_t hexid, const std::string& callsign, const std::string& model,
                 const std::string& reg, int count, double startTime = 1000.0) {
        for (int i = 0; i < count; ++i) {
            ScriptedReport r;
            r.hexid = hexid;
            r.callsign = callsign;
            r.model = model;
            r.registration = reg;
            r.pos = LatLon{userLat + 0.05, userLon + 0.00909 * i};
            r.altitude = 20000.0;
            r.groundSpeed = 240.0;
            r.track = 90.0;
            r.time = startTime + 5.0 * i;
            script_.push_back({engineClock.load() + 500 * i, r});
        }
    }
    // Runs the ticks, sending each scripted report at its tick.
    void run(int count) {
        for (int i = 0; i < count && !HasFatalFailure(); ++i) {
            for (auto it = script_.begin(); it != script_.end();)
                if (it->first <= engineClock.load()) {
                    send(it->second);
                    it = script_.erase(it);
                } else {
                    ++it;
                }
            tick();
        }
    }
    std::vector<std::pair<int32_t, ScriptedReport>> script_;
};

TEST_F(EngineLife, AnOverflightIsCreatedOnceActivatedAfterTwoSecondsAndRemovedWhenItsReportsRunDry) {
    flyOver(500001, "KLM123", "A320", "PH-EXA", 6);
    run(3001);
    // Due at tick 3000: spawned and stacked, not created yet.
    ASSERT_NE(live(500001), nullptr);
    EXPECT_EQ(live(500001)->simState, SimState::adding2sim);
    EXPECT_TRUE(standin::objects().empty());

    std::optional<standin::ObjectInfo> created;
    uint64_t createdFrame = 0;
    for (int i = 0; i < 400 && !created && !HasFatalFailure(); ++i) {
        run(1);
        if (auto o = standin::objectByAtcId("KLM123")) {
            created = o;
            createdFrame = standin::frameCount();
        }
    }
    ASSERT_TRUE(created);
    // The first report's position, the callsign as tail number, the chosen livery.
    EXPECT_NEAR(created->lat, userLat + 0.05, 1e-9);
    EXPECT_NEAR(created->lon, userLon, 1e-9);
    EXPECT_EQ(created->title, "KLM A320");
    EXPECT_EQ(std::string(live(500001)->liveryTitle), "KLM A320");

    // Adopted and frozen; engine and lights only once it has settled.
    run(150);
    auto o = standin::object(created->id);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->released);
    EXPECT_TRUE(o->frozenLatLon && o->frozenAltitude && o->frozenAttitude);
    EXPECT_EQ(live(500001)->objectId, created->id);
    EXPECT_EQ(live(500001)->simState, SimState::adding2sim);
    const auto hasEvent = [](const standin::ObjectInfo& info, std::string_view name) {
        return std::any_of(info.events.begin(), info.events.end(),
                           [&](const standin::EventRecord& e) { return e.name == name; });
    };
    EXPECT_FALSE(hasEvent(*o, "ENGINE_AUTO_START"));

    run(250);
    o = standin::object(created->id);
    ASSERT_TRUE(o);
    EXPECT_EQ(live(500001)->simState, SimState::active);
    ASSERT_TRUE(hasEvent(*o, "ENGINE_AUTO_START"));
    const auto start = std::find_if(o->events.begin(), o->events.end(), [](const standin::EventRecord& e) {
        return e.name == "ENGINE_AUTO_START";
    });
    // At least 200 ticks (2 s) after the object appeared.
    EXPECT_GE(start->simSeconds, static_cast<double>(createdFrame) / framesPerSecond + 2.0 - 0.02);
    EXPECT_TRUE(hasEvent(*o, "NAV_LIGHTS_SET") && hasEvent(*o, "STROBES_SET") &&
                hasEvent(*o, "LANDING_LIGHTS_SET"));
    // The light toggle is mapped but never sent.
    EXPECT_FALSE(hasEvent(*o, "ALL_LIGHTS_TOGGLE"));
    EXPECT_GT(o->positionSets, 0U);

    // The last report was due at tick 5500; the stream runs dry, is extended, and the
    // object goes.
    run(2500 + airExtensionTicks);
    EXPECT_FALSE(standin::object(created->id));
    EXPECT_EQ(live(500001), nullptr);
    EXPECT_EQ(trace("create").size(), 1U);
    EXPECT_EQ(trace("remove").size(), 1U);
    // The static CG was asked for once, for this object; the aircraft in range every
    // 100 ticks.
    const auto requests = trace("request");
    const auto cg = std::count_if(requests.begin(), requests.end(), [&](const auto& line) {
        return line.size() > 11 && line[11] == "request 102 definition 405" &&
               line[3] == std::to_string(created->id);
    });
    EXPECT_EQ(cg, 1);
    EXPECT_GE(trace("request_by_type").size(), 80U);
    expectBalanced();
}

TEST_F(EngineLife, RemovingABufferedAircraftSendsNothing) {
    flyOver(500002, "KLM7", "A320", "PH-EXA", 3);
    run(1200);
    ASSERT_NE(live(500002), nullptr);
    EXPECT_EQ(live(500002)->simState, SimState::buffer);
    removeAircraftFromSim(*live(500002));
    run(2);
    EXPECT_EQ(live(500002), nullptr);
    run(3000);
    EXPECT_EQ(creations_, 0U);
    EXPECT_TRUE(removedObjects_.empty());
    EXPECT_TRUE(trace("create").empty());
}

// Two aircraft share a callsign: withdrawing the creation of one leaves the other's
// request in the backlog and withdraws nothing else, and each lives and ends by its own
// reports, the other staying in the simulator meanwhile.
TEST_F(EngineLife, TwoAircraftWithOneCallsignAndDifferentModelsLiveApart) {
    flyOver(500003, "KLM55", "A320", "PH-EXA", 20);
    flyOver(500004, "KLM55", "B744", "PH-BFA", 20, 2000.0);
    for (int i = 0; i < 3200 && liveCreateBacklog.size() < 2 && !HasFatalFailure(); ++i)
        run(1);
    ASSERT_EQ(liveCreateBacklog.size(), 2U) << "both wait for their creation";
    const uint32_t kept = liveCreateBacklog[0].hexid;
    const uint32_t withdrawn = liveCreateBacklog[1].hexid;
    ASSERT_NE(kept, withdrawn);
    const std::string keptTitle(live(kept)->liveryTitle);
    const std::string withdrawnTitle(live(withdrawn)->liveryTitle);
    ASSERT_NE(keptTitle, withdrawnTitle);
    removeAircraftFromSim(*live(withdrawn));
    ASSERT_EQ(liveCreateBacklog.size(), 1U);
    EXPECT_EQ(liveCreateBacklog.front().hexid, kept) << "the other's request stays";
    std::erase_if(script_, [&](const auto& entry) { return entry.second.hexid == withdrawn; });
    const auto objectsOfTheCallsign = [] {
        std::vector<std::string> titles;
        for (const auto& o : standin::objects())
            if (o.atcId == "KLM55")
                titles.push_back(o.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    run(600);
    EXPECT_EQ(live(withdrawn), nullptr);
    EXPECT_EQ(objectsOfTheCallsign(), std::vector<std::string>{keptTitle}) << "only the other one is created";

    // The withdrawn aircraft reports again, briefly: both fly, and it ends by itself.
    flyOver(withdrawn, "KLM55", withdrawn == 500003 ? "A320" : "B744",
            withdrawn == 500003 ? "PH-EXA" : "PH-BFA", 3, 4000.0);
    run(3600);
    ASSERT_NE(live(withdrawn), nullptr);
    std::vector<std::string> both{keptTitle, withdrawnTitle};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(objectsOfTheCallsign(), both);
    run(1000 + airExtensionTicks);
    EXPECT_EQ(live(withdrawn), nullptr) << "its reports ran dry";
    ASSERT_NE(live(kept), nullptr);
    EXPECT_EQ(live(kept)->simState, SimState::active) << "the other one flies on";
    EXPECT_EQ(objectsOfTheCallsign(), std::vector<std::string>{keptTitle});
    run(6000 + airExtensionTicks);
    EXPECT_EQ(live(kept), nullptr);
    expectBalanced();
}

class RefusedLivery : public EngineLife {
  protected:
    std::string worldLines() const override { return "refuse_title = KLM A320\n"; }
};

TEST_F(RefusedLivery, ARefusedTitleErasesTheRecordAndTheNextSpawnTakesAnotherLivery) {
    flyOver(500005, "KLM9", "A320", "PH-EXA", 4);
    run(3300);
    EXPECT_EQ(live(500005), nullptr);
    EXPECT_EQ(trace("create_refused").size(), 1U);
    EXPECT_EQ(gf_statusTexts().info, "KLM9 'KLM A320' could not be created by your Sim!");
    EXPECT_TRUE(failedLiveryTitles.contains("KLM A320"));

    // The same aircraft reported again is spawned anew, with another livery.
    flyOver(500005, "KLM9", "A320", "PH-EXA", 6, 5000.0);
    run(3600);
    const auto o = standin::objectByAtcId("KLM9");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->title, "Generic A320");
    run(3000 + airExtensionTicks);
    expectBalanced();
}

} // namespace
} // namespace ovd::test
