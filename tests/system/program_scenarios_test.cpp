// Whole runs of the program in this process, with its real threads, against the
// stand-in simulator and RealTraffic's stand-in on 127.0.0.1. They need the start-up,
// connecting and main loop of the shell and the engine's spawn, tick and motion; until
// those are built each scenario says what it waits for.

#include <gtest/gtest.h>

namespace {

constexpr const char* needsShell = "needs the start-up, connecting and main loop of the shell";
constexpr const char* needsEngine = "needs the shell and the engine's spawn, removal and tick";

TEST(ProgramScenario, OverflightCreatedMovedExtendedAndRemovedOnce) {
    GTEST_SKIP() << needsEngine;
}
TEST(ProgramScenario, LandingEndsOnTheStandAtItsHeading) {
    GTEST_SKIP() << needsEngine << ", its ground motion and arrival";
}
TEST(ProgramScenario, StaticAircraftAtTheParkAirportAndTheirRemovalOutOfRange) {
    GTEST_SKIP() << needsEngine << " and the static parking";
}
TEST(ProgramScenario, SimulatorQuitsAndComesBackWithoutOldObjects) {
    GTEST_SKIP() << needsEngine;
}
TEST(ProgramScenario, RealTrafficLinkDropAndFeedPauseThenCloseWithinTwoSeconds) {
    GTEST_SKIP() << needsShell;
}
TEST(ProgramScenario, RefusedLiveryFailedRemovalAndFailedFlightPlanRunOn) {
    GTEST_SKIP() << needsEngine;
}
TEST(ProgramScenario, LoadOfTwoThousandAircraftKeepsTheTick) {
    GTEST_SKIP() << needsEngine;
}
TEST(ProgramScenario, SoakWithPausesLinkDropsAndUserMoves) {
    GTEST_SKIP() << needsEngine;
}

} // namespace
