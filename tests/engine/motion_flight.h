#pragma once

// Whole flights for the motion tests: reports handed to an aircraft's stream as the feed
// delivers them (30 s before they are due, through the report stream's intake), a
// builder of realistic report sequences, the figures a watching user judges a
// trajectory by, and the pictures of a trace.

#include "engine/air_motion.h"
#include "engine/engine_state.h"
#include "engine/engine_test_support.h"
#include "engine/motion_driver.h"
#include "engine/motion_test_support.h"
#include "engine/report_stream.h"
#include "foundation/parameters.h"
#include "links/realtraffic/qnh.h"
#include "platform/win32/win_types.h"
#include "stands/park_airport.h"
#include "support/log_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ovd::test {

inline constexpr double feetPerNm = 6076.11549;
inline constexpr int32_t feedLead = 3000; // a report arrives 30 s before it is due

// Reports of one flight: each is handed to the aircraft's stream at its due tick minus
// 30 s.
class Flight {
  public:
    void add(const PositionReport& report) { reports_.push_back(report); }
    const std::vector<PositionReport>& reports() const { return reports_; }
    // Hands over every report whose time has come.
    void feed(LiveAc& aircraft) {
        while (next_ < reports_.size() && reports_[next_].dueTick - feedLead <= engineClock.load()) {
            if (aircraft.simState == SimState::active)
                decodeExisting(aircraft, reports_[next_]);
            ++next_;
        }
    }

  private:
    std::vector<PositionReport> reports_;
    size_t next_ = 0;
};

// Builds the reports of a flight the way the feed has them: one every 5 s, altitudes
// in whole 25 ft steps, the track and the vertical rate of the moment, ground reports
// at altitude 0.
class PathBuilder {
  public:
    // The first report, due at tick 0.
    PathBuilder(const LatLon& start, double trackDeg, double altitude, double speed, bool airborne,
                double verticalRate = 0.0)
        : pos_(start), track_(trackDeg), altitude_(altitude), speed_(speed) {
        add(std::round(altitude / 25.0) * 25.0, verticalRate, airborne);
    }

    // count reports 5 s apart: the speed changes evenly to endSpeed, the track turns
    // by turnDeg per report, the altitude changes at verticalRate (ft/min). Level
    // flight shows the feed's jitter of one 25 ft step when jitter is set.
    PathBuilder& fly(int count, double endSpeed, double turnDeg, double verticalRate, bool jitter = false) {
        const double startSpeed = speed_;
        for (int i = 1; i <= count; ++i) {
            const double speed = startSpeed + (endSpeed - startSpeed) * i / count;
            track_ += turnDeg / 2.0;
            pos_ = gf_destination(pos_, track_ * radiansPerDegree,
                                  (speed_ + speed) / 2.0 * 5.0 / 3600.0 * feetPerNm);
            track_ += turnDeg / 2.0;
            speed_ = speed;
            altitude_ += verticalRate * 5.0 / 60.0;
            double shown = std::round(altitude_ / 25.0) * 25.0;
            if (jitter) {
                static constexpr double steps[] = {0.0, 25.0, 0.0, 0.0, -25.0, 0.0};
                shown += steps[jitterIndex_++ % 6];
            }
            add(shown, verticalRate, true);
        }
        return *this;
    }

    // count reports on the ground, the speed changing evenly to endSpeed.
    PathBuilder& roll(int count, double endSpeed, double turnDeg = 0.0) {
        const double startSpeed = speed_;
        for (int i = 1; i <= count; ++i) {
            const double speed = startSpeed + (endSpeed - startSpeed) * i / count;
            track_ += turnDeg / 2.0;
            pos_ = gf_destination(pos_, track_ * radiansPerDegree,
                                  (speed_ + speed) / 2.0 * 5.0 / 3600.0 * feetPerNm);
            track_ += turnDeg / 2.0;
            speed_ = speed;
            add(0.0, 0.0, false);
        }
        return *this;
    }

    // A ground report metres ahead along the track, at the speed, 5 s after the last.
    PathBuilder& rollTo(double metres, double speed, double trackDeg) {
        track_ = trackDeg;
        pos_ = gf_destination(pos_, track_ * radiansPerDegree, metres / metersPerNm * feetPerNm);
        speed_ = speed;
        add(0.0, 0.0, false);
        return *this;
    }

    // count ground reports standing where the last one was.
    PathBuilder& stand(int count) {
        speed_ = 0.0;
        for (int i = 0; i < count; ++i)
            add(0.0, 0.0, false);
        return *this;
    }

    const PositionReport& first() const { return flight_.reports().front(); }
    const LatLon& position() const { return pos_; }
    double track() const { return track_; }
    int32_t lastDue() const { return due_ - 500; }
    const std::vector<PositionReport>& reports() const { return flight_.reports(); }
    Flight& flight() { return flight_; }

  private:
    void add(double altitude, double verticalRate, bool airborne) {
        PositionReport report = reportAt(pos_, airborne ? altitude : 0.0, speed_, due_, verticalRate);
        report.airborne = airborne;
        report.track = std::fmod(track_ + 360.0, 360.0);
        flight_.add(report);
        due_ += 500;
    }

    LatLon pos_;
    double track_;
    double altitude_;
    double speed_;
    int32_t due_ = 0;
    size_t jitterIndex_ = 0;
    Flight flight_;
};

// An active aircraft of the category on the ground at the first report, groundFeet
// above sea level, facing along its track; the report is its stream's front, due now.
inline LiveAc groundAt(AircraftCategory category, const PositionReport& first, double groundFeet) {
    LiveAc aircraft = makeActiveAircraft(category, first.pos, 0.0, first.track * radiansPerDegree);
    aircraft.simPos.altitude = groundFeet + aircraft.staticCg;
    aircraft.heightAgl = aircraft.staticCg;
    aircraft.reports.front() = first;
    aircraft.reports.front().dueTick = 0;
    return aircraft;
}

// The same in the air at the report's altitude.
inline LiveAc airborneAt(AircraftCategory category, const PositionReport& first, double groundFeet) {
    LiveAc aircraft = makeActiveAircraft(category, first.pos, first.altitude, first.track * radiansPerDegree);
    aircraft.heightAgl = first.altitude - groundFeet;
    aircraft.reports.front() = first;
    aircraft.reports.front().dueTick = 0;
    aircraft.simPos.pitch = 0.0;
    return aircraft;
}

// Runs the aircraft (the last of liveAircraft) tick by tick on the driver, its reports
// fed from the flight, up to the tick.
inline void flyUntil(MotionDriver& driver, Flight& flight, int32_t endTick) {
    LiveAc& aircraft = liveAircraft.back();
    while (engineClock.load() < endTick && !::testing::Test::HasFatalFailure()) {
        flight.feed(aircraft);
        driver.tick();
    }
}

// A landed aircraft taxiing towards a stand at standPos with the stand heading: 10 kt
// along the taxiway, slowing to 6 and 5 kt at the corner, then the last turn of turnDeg
// (positive to the right) onto the stand's line, where its last report (4 kt, then
// standing) lies lastMetres short of the stand. The reports are 15 m apart, so that the
// intake does not take them for the same place (within 1.5e-4 degrees) as long as the
// lines run east-west rather than north-south.
inline PathBuilder turnIntoStandPath(const LatLon& standPos, double standHeadingDeg, double turnDeg,
                                     double lastMetres) {
    const auto feet = [](double m) { return m / metersPerNm * feetPerNm; };
    const double taxiway = standHeadingDeg - turnDeg;
    const LatLon last =
        gf_destination(standPos, (standHeadingDeg + 180.0) * radiansPerDegree, feet(lastMetres));
    const LatLon corner = gf_destination(last, (standHeadingDeg + 180.0) * radiansPerDegree, feet(15.0));
    // Three reports at 10 kt, 5 s apart, then 15 m and 15 m to the corner.
    const double taxiMetres = 3.0 * 10.0 * 5.0 / 3600.0 * metersPerNm + 30.0;
    const LatLon start = gf_destination(corner, (taxiway + 180.0) * radiansPerDegree, feet(taxiMetres));
    PathBuilder path(start, taxiway, 0.0, 10.0, false);
    path.roll(3, 10.0).rollTo(15.0, 6.0, taxiway).rollTo(15.0, 5.0, taxiway);
    path.rollTo(15.0, 4.0, standHeadingDeg).stand(2);
    return path;
}

// What a watching user judges a trajectory by.
struct TrajectoryFigures {
    double climbFpm = 0.0;     // the largest climb rate over any second
    double sinkFpm = 0.0;      // the largest sink rate over any second (a positive number)
    double groundLagDeg = 0.0; // the largest angle between the nose and the path on the ground
    double airLagDeg = 0.0;    // the same in the air
    int32_t lastMoveTick = -1; // the last tick at which the aircraft moved or turned
};

// The figures of one object's trace. The path's direction at a point is the chord
// from 10 ticks before to 10 ticks after it (once it is at least 0.2 m long); an
// aircraft pushed back is compared tail first.
inline TrajectoryFigures measureTrajectory(const std::vector<TracePoint>& trace) {
    TrajectoryFigures figures;
    for (size_t i = 0; i + 100 < trace.size(); ++i) {
        const double rate = (trace[i + 100].pos.altitude - trace[i].pos.altitude) /
                            (trace[i + 100].tick - trace[i].tick) * 6000.0;
        figures.climbFpm = std::max(figures.climbFpm, rate);
        figures.sinkFpm = std::max(figures.sinkFpm, -rate);
    }
    for (size_t i = 10; i + 10 < trace.size(); ++i) {
        const TracePoint& before = trace[i - 10];
        const TracePoint& after = trace[i + 10];
        const LatLon a{before.pos.lat, before.pos.lon};
        const LatLon b{after.pos.lat, after.pos.lon};
        if (distanceMeters(a, b) < 0.2)
            continue;
        double heading = trace[i].pos.heading;
        if (trace[i].phase == AcPhase::pushing_back)
            heading += pi;
        const double lag = std::fabs(std::remainder(heading - gf_bearing(a, b), 2.0 * pi)) / radiansPerDegree;
        double& worst = trace[i].onGround ? figures.groundLagDeg : figures.airLagDeg;
        worst = std::max(worst, lag);
    }
    for (size_t i = 1; i < trace.size(); ++i) {
        const SimPosition& p = trace[i - 1].pos;
        const SimPosition& q = trace[i].pos;
        if (p.lat != q.lat || p.lon != q.lon || p.heading != q.heading)
            figures.lastMoveTick = trace[i].tick;
    }
    return figures;
}

// The largest vertical rate (ft/min, over a second) between two ticks.
inline double largestRate(const std::vector<TracePoint>& trace, int32_t from, int32_t to, bool climb) {
    double worst = 0.0;
    for (size_t i = 0; i + 100 < trace.size(); ++i) {
        if (trace[i].tick < from || trace[i + 100].tick > to)
            continue;
        const double rate = (trace[i + 100].pos.altitude - trace[i].pos.altitude) /
                            (trace[i + 100].tick - trace[i].tick) * 6000.0;
        worst = std::max(worst, climb ? rate : -rate);
    }
    return worst;
}

// The picture tool is a program of the build machine: the Windows test programs, which
// run under Wine, leave the pictures out.
inline constexpr bool picturesDrawn = !platform::isWindows;

// Runs the picture tool on a trace; true when it made a PNG (motion_pictures_linux.cpp).
bool drawPicture(const std::filesystem::path& trace, const std::filesystem::path& png,
                 const std::filesystem::path& airport, const std::string& title);

// A PNG file that is not empty.
inline void expectPicture(const std::filesystem::path& png) {
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GT(std::filesystem::file_size(png), 1000U);
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

// An airport file with the one stand D7, for the picture tool.
inline std::filesystem::path writeAirportFile(const std::filesystem::path& folder, const LatLon& stand,
                                              double headingDeg) {
    const std::filesystem::path path = folder / "EHAM.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><parkpositions>\n"
        << "<parkpos id=\"D7\" latitude=\"" << fmt::format("{:.7f}", stand.lat) << "\" longitude=\""
        << fmt::format("{:.7f}", stand.lon) << "\" heading=\"" << headingDeg
        << "\" radius=\"30.0\" type=\"0\" />\n</parkpositions></root>\n";
    return path;
}

// The park airport EHAM at the motion origin, QNH 1013, straight push-backs only; the
// pictures go to the folder that OVD_MOTION_PICTURES names, for a person to look at,
// else to the test program's own (temporary) folder.
class MotionFlightTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        savedStraight_ = STRAIGHT_PBS_ONLY.value;
        STRAIGHT_PBS_ONLY.value = true;
        engineQnh = 1013;
        rangeNm = 100.0;
        parkAirport.code = AirportCode("EHAM");
        parkAirport.lat = motionOrigin.lat;
        parkAirport.lon = motionOrigin.lon;
        parkAirport.alt = 0.0F;
        clearQueuedEvents();
    }
    void TearDown() override {
        STRAIGHT_PBS_ONLY.value = savedStraight_;
        standsLoaded = false;
        clearQueuedEvents();
        EngineFixture::TearDown();
    }
    bool savedStraight_ = false;
    const std::filesystem::path pictures = [] {
        const char* keep = std::getenv("OVD_MOTION_PICTURES");
        const std::filesystem::path folder =
            keep != nullptr && *keep != '\0' ? std::filesystem::path(keep) : testFolder() / "motion_pictures";
        std::filesystem::create_directories(folder);
        return folder;
    }();
};

} // namespace ovd::test
