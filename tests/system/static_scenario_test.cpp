// The user aircraft parked at Schiphol, the park airport: static parked aircraft fill
// the stands that the airport's learned schedules name for this half-hour, the user's
// stand stays free, and flying out of the park-airport range removes every one of them
// and writes the airport's learned file back.
//
// The demo's airport file has stands but no schedules; the schedules come from a
// learned file (tests/data/system/EHAM_learned.xml: eight stands, every day, every
// half-hour, so the run does not depend on the clock), as an earlier run would have
// left it.

#include "system/program_run.h"
#include "system/scenario_support.h"

#include "foundation/value_types.h"
#include "support/scoped_folder.h"
#include "support/wait_for.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ovd::test::sys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double metresPerNm = 1852.0;
// The stand the demo's user aircraft stands on.
constexpr const char* userStand = "D3";

bool lf_isStatic(const std::string& atcId) {
    return !atcId.empty() && atcId.back() == '*';
}

std::vector<standin::ObjectInfo> lf_staticObjects() {
    std::vector<standin::ObjectInfo> found;
    for (standin::ObjectInfo& o : standin::objects())
        if (lf_isStatic(o.atcId))
            found.push_back(std::move(o));
    return found;
}

struct StandPlace {
    LatLon position;
    double headingDeg = 0;
};

// Stand name -> position and heading, from an airport file.
std::map<std::string, StandPlace> lf_standPlaces(const fs::path& airportFile) {
    std::map<std::string, StandPlace> stands;
    pugi::xml_document document;
    if (!document.load_file(airportFile.c_str()))
        return stands;
    for (pugi::xml_node p : document.child("root").child("parkpositions").children("parkpos"))
        stands[p.attribute("id").value()] =
            StandPlace{LatLon{p.attribute("latitude").as_double(), p.attribute("longitude").as_double()},
                       p.attribute("heading").as_double()};
    return stands;
}

// Stand name -> the callsigns of its schedule entries, from a learned file.
std::map<std::string, std::set<std::string>> lf_scheduledCallsigns(const fs::path& learnedFile) {
    std::map<std::string, std::set<std::string>> scheduled;
    pugi::xml_document document;
    if (!document.load_file(learnedFile.c_str()))
        return scheduled;
    for (pugi::xml_node p : document.child("root").child("parkpositions").children("parkpos"))
        for (pugi::xml_node o : p.children("opt"))
            scheduled[p.attribute("id").value()].insert(o.attribute("cs").value());
    return scheduled;
}

size_t lf_optionCount(const fs::path& learnedFile) {
    size_t n = 0;
    pugi::xml_document document;
    if (document.load_file(learnedFile.c_str()))
        for (pugi::xml_node p : document.child("root").child("parkpositions").children("parkpos"))
            for ([[maybe_unused]] pugi::xml_node o : p.children("opt"))
                ++n;
    return n;
}

// The nearest stand and its distance in metres.
std::pair<std::string, double> lf_nearestStand(const std::map<std::string, StandPlace>& stands, double lat,
                                               double lon) {
    std::pair<std::string, double> best{"", 1e12};
    for (const auto& [name, place] : stands) {
        const double m = gf_distanceNm(place.position, LatLon{lat, lon}) * metresPerNm;
        if (m < best.second)
            best = {name, m};
    }
    return best;
}

// The demo installation outlives this scenario within the test program: the learned
// file it lays down, and the one the run writes, give way again to what was there.
class KeptFile {
  public:
    explicit KeptFile(fs::path path) : path_(std::move(path)) {
        if (fs::exists(path_))
            before_ = readFile(path_);
    }
    ~KeptFile() {
        std::error_code ec;
        if (before_)
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << *before_;
        else
            fs::remove(path_, ec);
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

  private:
    fs::path path_;
    std::optional<std::string> before_;
};

TEST(ProgramScenario, StaticAircraftAtTheParkAirportAndTheirRemovalOutOfRange) {
    OVD_NEED_RT_PORTS();
    const auto began = std::chrono::steady_clock::now();
    const Installation& demo = demoInstallation();
    const fs::path fixture = fs::path(OVD_SOURCE_DIR) / "tests/data/system/EHAM_learned.xml";
    // The demo's EHAM file lies in my_thirdparty with the publisher "demo".
    const fs::path learned = demo.install / "airports/learned/thirdparty/demo/EHAM.xml";
    const KeptFile keep(learned);
    fs::create_directories(learned.parent_path());
    fs::copy_file(fixture, learned, fs::copy_options::overwrite_existing);
    const auto laidDown = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(learned, laidDown);

    const std::map<std::string, StandPlace> stands =
        lf_standPlaces(demo.install / "airports/my_thirdparty/EHAM.xml");
    ASSERT_EQ(stands.size(), 21u);
    const std::map<std::string, std::set<std::string>> scheduled = lf_scheduledCallsigns(fixture);
    ASSERT_EQ(scheduled.size(), 8u);
    ASSERT_TRUE(scheduled.count(userStand));
    // Every scheduled stand but the user's gets its aircraft: 50 % of 21 stands are
    // wanted, more than are scheduled.
    std::map<std::string, std::string> expected; // callsign -> stand
    for (const auto& [stand, callsigns] : scheduled)
        if (stand != userStand)
            expected[*callsigns.begin() + "*"] = stand;

    RunOptions options;
    options.parameters = {{"AIRP_RANGE", "5"}};
    ProgramRun run(options);
    Feeder feed(run, 1); // the start-up waits for the first traffic report
    run.start();
    ASSERT_TRUE(run.waitForMainLoop(60s)) << joinLines(run.log().lines());
    feed.stop();

    // The first park-airport step after the start chooses the airport; the next one
    // (16 samples on) reads its files and selects; one aircraft goes every 50 ticks.
    ASSERT_TRUE(standin::waitUntil([&] { return lf_staticObjects().size() >= expected.size(); }, 45s))
        << lf_staticObjects().size() << " static aircraft\n"
        << logTail(run);
    EXPECT_TRUE(run.log().contains("The park airport is EHAM"));
    EXPECT_TRUE(run.log().contains(fmt::format("{} positions (33% vs wanted 50%", expected.size())))
        << logTail(run);

    std::set<std::string> seen;
    for (const standin::ObjectInfo& o : lf_staticObjects()) {
        SCOPED_TRACE(o.atcId);
        const auto [stand, metres] = lf_nearestStand(stands, o.lat, o.lon);
        const auto want = expected.find(o.atcId);
        if (want == expected.end()) {
            ADD_FAILURE() << "at " << stand << ": a static aircraft that no schedule of a free stand names";
            continue;
        }
        seen.insert(o.atcId);
        EXPECT_EQ(stand, want->second);
        EXPECT_LT(metres, 2.0) << "off its stand " << stand;
        EXPECT_NEAR(o.headingRad * 180.0 / 3.14159265358979323846, stands.at(stand).headingDeg, 1.0)
            << "turned off its stand's heading";
        EXPECT_TRUE(o.onGround);
        EXPECT_EQ(o.title.rfind("Demo ", 0), 0u) << "a demo livery: " << o.title;
    }
    EXPECT_EQ(seen.size(), expected.size());
    // Nothing at all stands on the user's stand (radius 22 m).
    for (const standin::ObjectInfo& o : standin::objects())
        EXPECT_GT(gf_distanceNm(stands.at(userStand).position, LatLon{o.lat, o.lon}) * metresPerNm, 22.0)
            << o.atcId << " stands on the user's stand";
    // Each becomes active, its record holding its object, 2 s after the simulator made it.
    for (const auto& [callsign, stand] : expected)
        EXPECT_TRUE(waitFor(
            [&] { return run.log().contains(fmt::format("{:8}: {:8} parked", stand, callsign)); }, 10s))
            << callsign << " at " << stand << " not parked\n"
            << logTail(run);
    {
        const std::vector<std::string> problems = run.recordsWhileFlightStopped();
        EXPECT_TRUE(problems.empty()) << joinLines(problems);
    }

    // The user takes off and flies 7 nm north: out of the 5 nm park-airport range (a
    // jump below the 10 nm that counts as a new flight).
    const LogMark moved;
    standin::setUserOnGround(false);
    standin::moveUser(standin::Pose{userLat + 7 * degreesPerNmLat, userLon, 3000, 0});
    const double movedAt = standin::simSeconds();
    // The park-airport step comes every 16 samples, but not on a multiple of 5: up to 32 s.
    ASSERT_TRUE(standin::waitUntil([] { return lf_staticObjects().empty(); }, 45s))
        << lf_staticObjects().size() << " static aircraft left\n"
        << logTail(run);
    EXPECT_TRUE(moved.contains("is out of sight (")) << logTail(run);
    ASSERT_TRUE(waitFor([&] { return moved.contains("EHAM.xml' saved with"); }, 5s)) << logTail(run);
    EXPECT_GT(fs::last_write_time(learned), laidDown) << "the learned file was not written";
    // What the airport learned is all still there.
    EXPECT_EQ(lf_scheduledCallsigns(learned), scheduled);
    EXPECT_EQ(lf_optionCount(learned), lf_optionCount(fixture));

    const SimulatorView view = run.simulatorView();
    std::map<std::string, int> made;
    std::map<std::string, int> removed;
    for (const TraceLine& t : view.trace) {
        if (!lf_isStatic(t.atcId))
            continue;
        if (t.event == "create")
            ++made[t.atcId];
        if (t.event == "remove") {
            ++removed[t.atcId];
            EXPECT_GE(t.simSeconds, movedAt) << t.atcId << " removed before the user left";
        }
    }
    for (const auto& [callsign, stand] : expected) {
        EXPECT_EQ(made[callsign], 1) << callsign << " at " << stand;
        EXPECT_EQ(removed[callsign], 1) << callsign << " at " << stand;
    }
    EXPECT_EQ(made.size(), expected.size()) << "static aircraft beyond the schedules";

    EXPECT_LT(run.close(), 2000ms);
    const std::vector<std::string> problems = run.invariants(true);
    EXPECT_TRUE(problems.empty()) << joinLines(problems) << logTail(run);
    std::cout
        << "[ statics  ] " << expected.size() << " static aircraft placed and removed; the scenario took "
        << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count()
        << " s\n";
}

} // namespace
} // namespace ovd::test::sys
