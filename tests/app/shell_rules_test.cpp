// The rules of the application shell that need no running program: the command line's
// production option, the sample schedule, the deadline of the 10 ms loop on a fake
// clock, the exit-reason table and the restart countdown, the first reporter of a stop.

#include "app/closing.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/simconnect/sim_state.h"
#include "platform/win32/process.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

using namespace std::chrono_literals;

// ---- Production option ---------------------------------------------------------------

struct ProductionCase {
    const char* name;
    ovd::wide_string commandLine;
    // nullopt means that no option was given, which is not the same as false.
    std::optional<bool> expected;
};

TEST(ProductionOption, LastMatchingArgumentDecides) {
    const std::vector<ProductionCase> cases{
        {"none", TEXT("Nimbara_P3D.exe"), std::nullopt},
        {"other arguments only", TEXT("Nimbara_P3D.exe -v production --prod"), std::nullopt},
        {"dashes", TEXT("Nimbara_P3D.exe --production"), true},
        {"slash in capitals then off", TEXT("Nimbara_P3D.exe /PRODUCTION --no-production"), false},
        {"off then on", TEXT("Nimbara_P3D.exe --no-production /Production"), true},
        {"quoted", TEXT("\"C:\\Program Files\\Nimbara_P3D.exe\" \"--production\""), true},
        {"program name is not an option", TEXT("--production"), std::nullopt},
        {"mixed case off", TEXT("a /No-Production"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lf_productionOption(win32::splitCommandLine(c.commandLine)), c.expected);
    }
}

// ---- Sample schedule ------------------------------------------------------------------

struct ScheduleCase {
    int32_t n;
    SampleWork work;
};

// Multiples of 16, 59 and 61 bring their own work only when the count is not also a multiple of 5:
// 16 sets park, but 80 sets only e5. The longer intervals include the shorter ones, so 60 sets e5,
// e15, e30 and e60.
TEST(SampleSchedule, WorkByCount) {
    auto w = [](bool park, bool lights, bool twins, bool e5, bool e15, bool e30, bool e60 = false,
                bool e1200 = false, bool e86400 = false) {
        // Filled by position, so the order here must follow the members of SampleWork.
        return SampleWork{park, lights, twins, e5, e15, e30, e60, e1200, e86400};
    };
    const std::vector<ScheduleCase> cases{
        {16, w(true, false, false, false, false, false)},
        {80, w(false, false, false, true, false, false)}, // a multiple of 16 and of 5
        {59, w(false, true, false, false, false, false)},
        {295, w(false, false, false, true, false, false)}, // a multiple of 59 and of 5
        {61, w(false, false, true, false, false, false)},
        {305, w(false, false, false, true, false, false)}, // a multiple of 61 and of 5
        {15, w(false, false, false, true, true, false)},
        {30, w(false, false, false, true, true, true)},
        {60, w(false, false, false, true, true, true, true)},
        {1200, w(false, false, false, true, true, true, true, true)},
        {86400, w(false, false, false, true, true, true, true, true, true)},
        {7, w(false, false, false, false, false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(scheduleAt(c.n), c.work);
    }
}

// ---- Deadline of the loop on a fake clock --------------------------------------------------

class FakeClock {
  public:
    // Both functions hold a pointer to this object, so the FakeClock must outlive the LoopClock it
    // hands out.
    LoopClock clock() {
        return LoopClock{[this] { return now_; },
                         [this](std::chrono::milliseconds d) {
                             sleeps_.push_back(d);
                             // Time moves only through a sleep or when a test adds to now_, which
                             // makes the tick times exact.
                             now_ += d;
                         }};
    }
    // ASampleRebasesTheGridOnTheClockReadAfterTheSleep subtracts these 1000 seconds again, so the
    // two values must change together.
    LoopTime now_{std::chrono::seconds(1000)};
    std::vector<std::chrono::milliseconds> sleeps_;
};

TEST(LoopDeadline, RebasesOnlyBeyondOneHundredMilliseconds) {
    const LoopTime d{std::chrono::seconds(50)};
    // A delay of exactly 100 ms still keeps the deadline. At 150 ms it becomes the current time
    // plus 10 ms, which is d + 160 ms.
    EXPECT_EQ(lf_rebaseDeadline(d, d + 100ms), d);
    EXPECT_EQ(lf_rebaseDeadline(d, d + 150ms), d + 160ms);
    EXPECT_EQ(lf_rebaseDeadline(d, d - 5ms), d);
}

TEST(LoopDeadline, TicksKeepTheGridAndALateTickRebasesIt) {
    // A flag left set by another test would re-base the grid and shift the expected times.
    newSimSecond = false;
    FakeClock fake;
    std::vector<LoopTime> tickTimes;
    int ticks = 0;
    const LoopTime start = fake.now_;
    lf_runTicks(fake.clock(), start + 10ms, [&] {
        tickTimes.push_back(fake.now_);
        ++ticks;
        // The clock then stands at start + 170 ms. On the old grid the ticks due at 30, 40 and so
        // on would follow at once; instead the third comes at 180 ms.
        if (ticks == 2)
            fake.now_ += 150ms; // the tick overran: no burst of ticks follows
        if (ticks == 3)
            fake.now_ += 4ms; // within the grid again
        // Returning false ends lf_runTicks, here at the fifth tick.
        return ticks < 5;
    });
    ASSERT_EQ(tickTimes.size(), 5u);
    EXPECT_EQ(tickTimes[0], start + 10ms);
    EXPECT_EQ(tickTimes[1], start + 20ms);
    // 150 ms late: the deadline becomes now + 10 ms.
    EXPECT_EQ(tickTimes[2], start + 20ms + 150ms + 10ms);
    // The third tick used 4 ms, so the sleep after it is shorter and the ticks stay 10 ms apart.
    EXPECT_EQ(tickTimes[3], tickTimes[2] + 10ms);
    EXPECT_EQ(tickTimes[4], tickTimes[3] + 10ms);
}

TEST(LoopDeadline, ASampleRebasesTheGridOnTheClockReadAfterTheSleep) {
    // Every sleep lasts 2 ms longer than asked; the grid stays unless a sample re-bases it.
    const auto run = [](bool sample) {
        FakeClock fake;
        LoopClock clock = fake.clock();
        // Replaces the recording sleep; the time still goes into the same fake, so clock.now sees
        // the extra 2 ms.
        clock.sleep = [&fake](std::chrono::milliseconds d) { fake.now_ += d + 2ms; };
        std::vector<LoopTime> tickTimes;
        newSimSecond = false;
        lf_runTicks(clock, fake.now_ + 10ms, [&] {
            tickTimes.push_back(fake.now_);
            // Assigned at each tick, so the flag is true after the first tick only and just one
            // sample follows.
            newSimSecond = sample && tickTimes.size() == 1;
            return tickTimes.size() < 3;
        });
        newSimSecond = false;
        for (auto& t : tickTimes)
            t -= std::chrono::seconds(1000);
        return tickTimes;
    };
    using ms = std::chrono::milliseconds;
    const LoopTime zero{};
    // The deadlines are 10, 20 and 30 ms, each overslept by 2 ms. The delay does not add up,
    // because the next sleep is shorter by that much.
    EXPECT_EQ(run(false), (std::vector<LoopTime>{zero + ms(12), zero + ms(22), zero + ms(32)}));
    // The sample after the first tick: the second tick's wake-up (22) becomes the grid.
    EXPECT_EQ(run(true), (std::vector<LoopTime>{zero + ms(12), zero + ms(22), zero + ms(34)}));
}

// ---- Restart countdown ---------------------------------------------------------------------
// (What each exit reason makes of the end of a run: closing_test.cpp.)

std::vector<std::chrono::milliseconds> recordedSleeps;
void lf_recordSleep(std::chrono::milliseconds d) {
    recordedSleeps.push_back(d);
}

class CountdownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recordedSleeps.clear();
        closingSleep = &lf_recordSleep;
        gf_resetStatusLine();
    }
    void TearDown() override {
        // The real sleep is put back even after a failed test, since other tests in this process
        // share closingSleep.
        closingSleep = &gf_realClosingSleep;
        restartDelay = 0;
        gf_resetStatusLine();
    }
};

TEST_F(CountdownTest, NineSecondsDownToOne) {
    test::LogMark mark;
    restartDelay = 9;
    EXPECT_TRUE(lf_restartCountdown());
    // Nine seconds in all, in steps short enough to see a close at once.
    std::chrono::milliseconds total{0};
    for (const auto d : recordedSleeps) {
        EXPECT_LE(d, 100ms);
        total += d;
    }
    EXPECT_EQ(total, 9s);
    EXPECT_EQ(lf_countdownText(9), "Restarting after 9 seconds");
    EXPECT_EQ(lf_countdownText(2), "Restarting after 2 seconds");
    EXPECT_EQ(lf_countdownText(1), "Restarting after 1 second");
    EXPECT_EQ(gf_statusTexts().info, "Restarting after 1 second");
    const auto lines = mark.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Restarting after 9 seconds");
    EXPECT_EQ(lines[1], std::string(48, '-'));
    EXPECT_EQ(lines[2], "Restart countdown finished");
    // The per-second texts are shown, not logged.
    EXPECT_FALSE(mark.contains("Restarting after 1 second"));
}

TEST_F(CountdownTest, NoDelayNoCountdown) {
    test::LogMark mark;
    restartDelay = 0;
    EXPECT_TRUE(lf_restartCountdown());
    EXPECT_TRUE(recordedSleeps.empty());
    EXPECT_FALSE(mark.contains("Restart"));
}

// ---- First reporter wins -------------------------------------------------------------------

class StopStateTest : public ::testing::Test {
  protected:
    // The stop state is global. A reason left behind would make the first report of the next test
    // come second and be refused.
    void TearDown() override {
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
    }
};

TEST_F(StopStateTest, FirstOfTwoReportersRecordsReasonAndDelay) {
    EXPECT_TRUE(gf_requestStop(ExitReason::readerError, 15));
    // The refused report changes neither value: the delay stays 15 and does not become 0.
    EXPECT_FALSE(gf_requestStop(ExitReason::simWasClosed, 0));
    EXPECT_EQ(exitReason.load(), ExitReason::readerError);
    EXPECT_EQ(restartDelay.load(), 15);
    // The user's close keeps a recorded reason.
    gf_requestUserClose();
    EXPECT_TRUE(closingRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::readerError);
}

TEST_F(StopStateTest, RacingReportersLeaveOneConsistentReason) {
    // Repeated because a race shows only in some of the runs.
    for (int round = 0; round < 50; ++round) {
        // restartDelay is left alone on purpose of the check: if simWasClosed wins after a round
        // that left 15, the expected 0 is found only when the winner stores its delay even if it
        // is zero.
        stopRequested = false;
        exitReason = ExitReason::notYetSet;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        const std::vector<std::pair<ExitReason, int32_t>> reporters{
            {ExitReason::simWasClosed, 0}, {ExitReason::readerError, 15}, {ExitReason::simConnectError, 9}};
        // Each thread gets its own copy of reason and delay, because it may still run when the
        // loop has moved on to the next pair.
        for (const auto& [reason, delay] : reporters)
            threads.emplace_back([&, reason = reason, delay = delay] {
                if (gf_requestStop(reason, delay))
                    ++winners;
            });
        // All reporters must have finished before the results are read, and before winners goes
        // out of scope.
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(winners.load(), 1);
        const ExitReason won = exitReason.load();
        const auto expectedDelay = won == ExitReason::readerError       ? 15
                                   : won == ExitReason::simConnectError ? 9
                                                                        : 0;
        // The reason of one reporter together with the delay of another would mean that two of
        // them had written.
        EXPECT_EQ(restartDelay.load(), expectedDelay);
    }
}

TEST_F(StopStateTest, AThreadThatSeesTheStopFindsItsReason) {
    // A watcher waits for the flag and reads the reason at once, as the waits of the
    // start-up and the closing steps do: it must never find the flag without its reason.
    constexpr int rounds = 20000;
    std::atomic<int> started{-1};
    std::atomic<int> finished{-1};
    std::atomic<int> withoutReason{0};
    std::thread watcher([&] {
        for (int round = 0; round < rounds; ++round) {
            while (started.load() != round) {
            }
            while (!stopRequested.load()) {
            }
            if (exitReason.load() == ExitReason::notYetSet)
                ++withoutReason;
            finished = round;
        }
    });
    for (int round = 0; round < rounds; ++round) {
        stopRequested = false;
        exitReason = ExitReason::notYetSet;
        started = round;
        gf_requestStop(ExitReason::readerError, 15);
        while (finished.load() != round) {
        }
    }
    watcher.join();
    EXPECT_EQ(withoutReason.load(), 0) << "of " << rounds << " rounds";
}

// Without an earlier report the user's close raises the stop itself, so no call of gf_requestStop
// is needed before it.
TEST_F(StopStateTest, UserCloseRecordsReasonFourOnlyWhenNoneIsSet) {
    gf_requestUserClose();
    EXPECT_TRUE(stopRequested.load());
    EXPECT_TRUE(closingRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::userClosedSim);
}

} // namespace
} // namespace ovd
