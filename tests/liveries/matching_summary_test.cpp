/*
 * Checks what is remembered and reported about matching: the step counters, the aircraft without a
 * match, the titles the simulator could not create and the cache of chosen titles. These are
 * global containers that the tests fill directly or through liveryCreationFailed(), after which
 * they compare the log lines, the status text or the containers. A failed title affects two later
 * steps: it counts towards error 81, and cachedLiveryTitle() no longer returns it.
 */
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "liveries/livery_matching.h"
#include "liveries/matching_summary.h"
#include "liveries_test_support.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {
namespace {

class MatchingSummaryTest : public test::LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        LiveriesTest::TearDown();
    }
    // Runs before and after each test, because the containers, flags and status line are global.
    // One test also calls it between two rounds.
    static void reset() {
        failedLiveryTitles.clear();
        failedModelAirlines.clear();
        matchStepCounters.fill(0);
        chosenLiveryCache.clear();
        unmatchedAircraft.clear();
        stopRequested = false;
        closingRequested = false;
        gf_resetStatusLine();
    }

    // A record as the engine reports a failed creation: its titles view texts that
    // outlive it, as the livery tables' do.
    AcRecord failing(std::string_view title, const char* airline = "KLM", const char* model = "B738") {
        AcRecord aircraft;
        aircraft.callsign = "KLM1234";
        aircraft.key.airlineIndex = gf_airlineIndex(airline);
        aircraft.key.modelIndex = gf_modelIndex(model);
        // A deque leaves its elements in place when it grows at the end, so views taken from
        // earlier records stay valid. A vector could move the strings.
        titles_.emplace_back(title);
        aircraft.liveryTitle = titles_.back();
        return aircraft;
    }

    std::deque<std::string> titles_;
};

std::string stars(size_t n) {
    return std::string(n, '*');
}

TEST_F(MatchingSummaryTest, SummaryLinesExactly) {
    matchStepCounters = {3, 12, 0, 7, 1, 0, 250};
    failedModelAirlines.emplace("B738 KLM");
    test::LogMark mark;
    logMatchingSummary();
    const std::vector<std::string> expected = {
        "",
        stars(31) + " live traffic livery matching summary " + stars(31),
        "Matches at step: ",
        "  0: 3",
        "  1: 12",
        "  2: 0",
        "  3: 7",
        "  4: 1",
        "  5: 0",
        "  6: 250",
        "",
        "Could not be created",
        "  B738 KLM",
        stars(100),
        "",
    };
    EXPECT_EQ(mark.lines(), expected);
    // 31 stars, 38 characters of text with its two outer blanks, and 31 stars make 100, the width
    // of the closing line.
    EXPECT_EQ(expected[1].size(), 100u);
}

// Twelve lines remain of the fifteen above: the blank line, the heading and the one entry of the
// creation block are gone.
TEST_F(MatchingSummaryTest, SummaryWithoutFailuresHasNoCreationBlock) {
    matchStepCounters[2] = 1;
    test::LogMark mark;
    logMatchingSummary();
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[9], "  6: 0");
    EXPECT_EQ(lines[10], stars(100));
    EXPECT_FALSE(mark.contains("Could not be created"));
}

// The summary depends on the counters. With all of them at zero it is left out, even though a
// failed model and airline is on record.
TEST_F(MatchingSummaryTest, NothingToReportWritesNothing) {
    failedModelAirlines.emplace("B738 KLM");
    test::LogMark mark;
    logMatchingSummary();
    logUnmatched();
    EXPECT_TRUE(mark.lines().empty());
}

TEST_F(MatchingSummaryTest, UnmatchedList) {
    unmatchedAircraft = {"KLM     B738      PH-BXA", "DLH     A320      D-AIPA"};
    test::LogMark mark;
    logUnmatched();
    std::vector<std::string> expected = {"", "No match found for:"};
    for (const std::string& entry : unmatchedAircraft)
        expected.push_back(entry);
    expected.push_back("");
    EXPECT_EQ(mark.lines(), expected);
}

TEST_F(MatchingSummaryTest, CreationFailureIsRememberedAndShown) {
    test::LogMark mark;
    liveryCreationFailed(failing("KLM 738 one"));
    EXPECT_TRUE(failedLiveryTitles.contains("KLM 738 one"));
    EXPECT_TRUE(failedModelAirlines.contains("B738 KLM"));
    EXPECT_EQ(gf_statusTexts().info, "KLM1234 'KLM 738 one' could not be created by your Sim!");
    EXPECT_TRUE(mark.contains("KLM1234 'KLM 738 one' could not be created by your Sim!"));

    // The same title again adds nothing.
    liveryCreationFailed(failing("KLM 738 one"));
    EXPECT_EQ(failedLiveryTitles.size(), 1u);
    EXPECT_EQ(failedModelAirlines.size(), 1u);
}

TEST_F(MatchingSummaryTest, NoStatusTextWhileClosing) {
    for (std::atomic<bool>* flag : {&stopRequested, &closingRequested}) {
        // Also lowers the flag raised in the previous round, so each flag is tested alone.
        reset();
        *flag = true;
        liveryCreationFailed(failing("KLM 738 one"));
        EXPECT_TRUE(gf_statusTexts().info.empty());
        // Just the status text is held back; the failure itself is still recorded.
        EXPECT_TRUE(failedLiveryTitles.contains("KLM 738 one"));
    }
}

// Distinct titles are counted, not failures. Titles 0 to 18 make nineteen, the repeated title 0
// changes nothing, and title 19 is the twentieth and throws.
TEST_F(MatchingSummaryTest, TwentiethFailedTitleIsUserError81) {
    for (int i = 0; i < 19; ++i)
        liveryCreationFailed(failing(fmt::format("title {}", i)));
    // Repeats do not bring the error closer.
    liveryCreationFailed(failing("title 0"));
    EXPECT_EQ(failedLiveryTitles.size(), 19u);

    test::LogMark mark;
    try {
        liveryCreationFailed(failing("title 19"));
        FAIL() << "no error 81";
    } catch (const UserErrorException& e) {
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created!, see Log.txt");
    }
    const auto lines = mark.lines();
    ASSERT_GE(lines.size(), 3u);
    // Only the last three lines are compared, since other lines may be logged before the error.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  "", "===> Error 81, There are too many liveries that could not be created!", ""}));
    // The twentieth title was stored before the error was thrown.
    EXPECT_EQ(failedLiveryTitles.size(), 20u);
}

TEST_F(MatchingSummaryTest, CachedTitles) {
    const std::string good = "KLM 738 one";
    const std::string bad = "KLM 738 two";
    chosenLiveryCache[20001] = good;
    chosenLiveryCache[20002] = bad;
    failedLiveryTitles.emplace(bad);

    EXPECT_EQ(cachedLiveryTitle(20001), std::optional<std::string_view>(good));
    EXPECT_TRUE(chosenLiveryCache.contains(20001));
    // A title that failed since is dropped, so matching runs again.
    EXPECT_EQ(cachedLiveryTitle(20002), std::nullopt);
    EXPECT_FALSE(chosenLiveryCache.contains(20002));
    // An id that was not cached gives the same answer as a dropped title.
    EXPECT_EQ(cachedLiveryTitle(20003), std::nullopt);
}

} // namespace
} // namespace ovd

namespace ovd::test {
namespace {

// The cache's hash is FNV-1a over the hexid's four bytes, lowest first: the published
// 32-bit FNV-1a of those bytes, the same in every run of the program.
TEST(ChosenLiveryCache, HashIsFnv1aOfTheFourBytes) {
    // The zero bytes are hashed too, so the value for 0x61 differs from the FNV-1a hash of the
    // single letter a.
    const HexidHash hash;
    EXPECT_EQ(hash(0x61U), 0xf5e1d3e4U);   // bytes 61 00 00 00
    EXPECT_EQ(hash(500001U), 0xe596e3b0U); // bytes 21 a1 07 00
    EXPECT_NE(hash(500001U), hash(500002U));
}

} // namespace
} // namespace ovd::test
