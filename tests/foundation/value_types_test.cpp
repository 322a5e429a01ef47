#include "foundation/value_types.h"

#include "foundation/parameters.h"
#include "platform/win32/win_types.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

// FixedCode

TEST(FixedCode, IsBuiltFromATextOfExactlyItsLength) {
    const std::pair<std::string, std::string> four[] = {
        {"eham", "EHAM"}, {"EHAM", "EHAM"}, {"eDdF", "EDDF"}, {"K2A7", "K2A7"}, {"0000", "0000"}};
    for (const auto& [text, code] : four)
        EXPECT_EQ(FixedCode<4>(text).str(), code) << text;
    const std::pair<std::string, std::string> three[] = {{"ams", "AMS"}, {"XXX", "XXX"}, {"9z9", "9Z9"}};
    for (const auto& [text, code] : three)
        EXPECT_EQ(FixedCode<3>(text).str(), code) << text;
}

TEST(FixedCode, RejectsAWrongLengthOrCharacterNamingTheText) {
    const std::string fourBad[] = {"EHA", "EHAMS", "EH-M", "", "EH M", "EHA\xC3", "eha\xC3\xA4", "EHA*"};
    for (const auto& text : fourBad) {
        try {
            const FixedCode<4> code(text);
            ADD_FAILURE() << code.str() << "accepted '" << text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' FixedCode: invalid string (length/charset)");
        }
    }
    EXPECT_THROW(FixedCode<4>(std::string("EH\0M", 4)), std::invalid_argument);
    for (const std::string text : {"AM", "AMST", "A.S"})
        EXPECT_THROW(FixedCode<3>{text}, std::invalid_argument) << text;
}

TEST(FixedCode, TheEmptyStateEqualsADefaultCodeAndPrintsAsNothing) {
    const FixedCode<4> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(fmt::format("[{}]", none), "[]");
    EXPECT_EQ(none, FixedCode<4>{});
    for (char byte : none.bytes())
        EXPECT_EQ(byte, '\0');

    const FixedCode<4> eham("eham");
    EXPECT_FALSE(eham.empty());
    EXPECT_NE(eham, none);
    EXPECT_EQ(eham, FixedCode<4>("EHAM"));
    EXPECT_EQ(fmt::format("[{}]", eham), "[EHAM]");
    EXPECT_LT(none, eham);
    EXPECT_LT(FixedCode<4>("EDDF"), FixedCode<4>("EHAM"));
    EXPECT_EQ(sizeof(FixedCode<4>), 4u);
    EXPECT_EQ(sizeof(FixedCode<3>), 3u);
}

// VersionData

TEST(VersionData, IsBuiltFromThreeNumbersOrAJsonObject) {
    struct Case {
        std::string text;
        VersionData version;
        const char* logged; // the end of the logged line, or nothing
    };
    const Case cases[] = {
        {"12.5.1", {12, 5, 1}, nullptr},
        {"0.0.0", {0, 0, 0}, nullptr},
        {"011.02.3", {11, 2, 3}, nullptr},
        {"2147483647.0.1", {2147483647, 0, 1}, nullptr},
        {"", {0, 0, 0}, nullptr},
        {"12.5", {0, 0, 0}, "invalid version format"},
        {"12.5.1.0", {0, 0, 0}, "invalid version format"},
        {" 12.5.1", {0, 0, 0}, "invalid version format"},
        {"12.5.1 ", {0, 0, 0}, "invalid version format"},
        {"12..1", {0, 0, 0}, "invalid version format"},
        {"12.5.x", {0, 0, 0}, "invalid version format"},
        {"-1.2.3", {0, 0, 0}, "invalid version format"},
        {"+1.2.3", {0, 0, 0}, "invalid version format"},
        {"12.5.1\n", {0, 0, 0}, "invalid version format"},
        {"v12.5.1", {0, 0, 0}, "invalid version format"},
        {"12345678901.0.0", {0, 0, 0}, "parse error in version string"},
        {"1.2.2147483648", {0, 0, 0}, "parse error in version string"},
        {R"(  {"major": 1, "minor": 2, "patch": 3}  )", {1, 2, 3}, nullptr},
        {R"({"major": 12})", {12, 0, 0}, nullptr},
        {R"({"major": "12", "minor": 1.5, "patch": 4})", {0, 0, 4}, nullptr},
        {R"({"major": 99999999999, "minor": 1, "patch": 2})", {0, 1, 2}, nullptr},
        {R"({})", {0, 0, 0}, nullptr},
        {"[1, 2, 3]", {0, 0, 0}, "invalid version format"},
        {"\t\r\n", {0, 0, 0}, "invalid version format"},
    };
    for (const auto& c : cases) {
        test::LogMark mark;
        const VersionData version(c.text);
        EXPECT_EQ(version, c.version) << "'" << c.text << "'";
        if (c.logged)
            EXPECT_EQ(mark.lines(),
                      std::vector<std::string>{std::string("VersionData exception: ") + c.logged})
                << "'" << c.text << "'";
        else
            EXPECT_TRUE(mark.lines().empty()) << "'" << c.text << "'";
    }
}

TEST(VersionData, BrokenJsonIsLoggedAndGivesZero) {
    for (const std::string text : {"{", R"({"major": 1,})", "{major: 1}"}) {
        test::LogMark mark;
        EXPECT_EQ(VersionData(text), VersionData(0, 0, 0)) << text;
        const auto lines = mark.lines();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].rfind("VersionData exception: [json.exception.parse_error", 0), 0u) << lines[0];
    }
}

TEST(VersionData, AVeryLongTextIsRejectedWithoutHarm) {
    // A version text from a file or the web may be anything; a long one must not crash.
    const std::string digits(1'000'000, '7');
    test::LogMark mark;
    EXPECT_EQ(VersionData(digits + ".1.1"), VersionData(0, 0, 0));
    EXPECT_EQ(VersionData(digits), VersionData(0, 0, 0));
    EXPECT_EQ(mark.count("VersionData exception: parse error in version string"), 1u);
    EXPECT_EQ(mark.count("VersionData exception: invalid version format"), 1u);
}

TEST(VersionData, TheProgramVersionAndItsText) {
    EXPECT_EQ(programVersion, VersionData(12, 5, 1));
    EXPECT_EQ(versionToString(programVersion), "12.5.1");
    EXPECT_EQ(versionToString(VersionData(-1, 0, 2147483647)), "-1.0.2147483647");
    EXPECT_LT(VersionData("11.9.9"), VersionData("12.0.0"));
    EXPECT_LT(VersionData("12.4.10"), VersionData("12.5.1"));
}

// Geometry

constexpr double nmTolerance = 1e-9;

TEST(Geometry, DistanceIsTheGreatCircleInNauticalMiles) {
    struct Case {
        LatLon a;
        LatLon b;
        double nm;
    };
    const Case cases[] = {
        {{0, 0}, {0, 1}, 60.0},
        {{0, 0}, {1, 0}, 60.0},
        {{52.3, 4.76}, {52.3, 4.76}, 0.0},
        {{0, 0}, {0, 180}, 10800.0},  // half the circumference
        {{90, 0}, {-90, 0}, 10800.0}, // pole to pole
        {{0, 179.5}, {0, -179.5}, 60.0},
        {{60, 0}, {60, 2}, 6875.493541569878 * std::asin(std::cos(60 * pi / 180) * std::sin(pi / 180))},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(gf_distanceNm(c.a, c.b), c.nm, nmTolerance) << c.a.lat << "," << c.a.lon;
        EXPECT_NEAR(gf_distanceNm(c.b, c.a), c.nm, nmTolerance);
    }
}

TEST(Geometry, BearingIsInRadiansFromZeroUpToTwoPi) {
    struct Case {
        LatLon from;
        LatLon to;
        double bearing;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, 0.0},
        {{0, 0}, {0, 1}, pi / 2},
        {{0, 0}, {-1, 0}, pi},
        {{0, 0}, {0, -1}, 3 * pi / 2},
        {{0, 179.5}, {0, -179.5}, pi / 2}, // eastwards over the date line
        {{0, -179.5}, {0, 179.5}, 3 * pi / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(gf_bearing(c.from, c.to), c.bearing, 1e-12) << c.to.lat << "," << c.to.lon;

    // Always in [0, 2pi), also just west of north.
    for (const LatLon to : {LatLon{1, -1e-15}, LatLon{10, -1e-12}, LatLon{-10, 1e-12}}) {
        const double b = gf_bearing({0, 0}, to);
        EXPECT_GE(b, 0.0);
        EXPECT_LT(b, 2 * pi);
    }
}

TEST(Geometry, DestinationCrossesTheDateLine) {
    const double feetPerNm = 1852.0 / 0.3048;
    const LatLon end = gf_destination({0, 179.9}, pi / 2, 30 * feetPerNm);
    EXPECT_LT(end.lon, 0.0);
    EXPECT_NEAR(end.lon, -179.6, 1e-3);
    EXPECT_NEAR(end.lat, 0.0, 1e-9);

    const LatLon west = gf_destination({0, -179.9}, 3 * pi / 2, 30 * feetPerNm);
    EXPECT_NEAR(west.lon, 179.6, 1e-3);
}

TEST(Geometry, DestinationIsWhereDistanceAndBearingLead) {
    const double feetPerNm = 1852.0 / 0.3048;
    struct Case {
        LatLon start;
        LatLon target;
    };
    const Case cases[] = {
        {{52.3086, 4.7639}, {50.0333, 8.5706}},
        {{-33.9461, 151.1772}, {-37.6733, 144.8433}},
        {{64.0, -22.6}, {61.2, -149.9}},
        {{1.0, 179.0}, {-1.0, -178.0}},
    };
    for (const auto& c : cases) {
        const LatLon end = gf_destination(c.start, gf_bearing(c.start, c.target),
                                          gf_distanceNm(c.start, c.target) * feetPerNm);
        // The feet factor stands for a sphere a hair different from the nautical-mile one.
        EXPECT_LT(gf_distanceNm(end, c.target), 0.01 + 1e-4 * gf_distanceNm(c.start, c.target))
            << c.target.lat << "," << c.target.lon;
    }
    EXPECT_EQ(gf_destination({12.5, -45.0}, 1.0, 0.0), (LatLon{12.5, -45.0}));
}

// Time texts

// The C library of Windows breaks down only the years 1970 to 3000.
std::string lf_brokenDownBeyond3000(std::string text) {
    return platform::isWindows ? "Invalid time" : text;
}

TEST(TimeText, BreaksTheTimeDownAsUtc) {
    const std::pair<std::time_t, std::string> cases[] = {
        {0, "Thu Jan 01 00:00:00 1970"},
        {-1, lf_brokenDownBeyond3000("Wed Dec 31 23:59:59 1969")},
        {1767604023, "Mon Jan 05 09:07:03 2026"},
        {1759276800, "Wed Okt 01 00:00:00 2025"},
        {1698623999, "Sun Okt 29 23:59:59 2023"},
        {1709208000, "Thu Feb 29 12:00:00 2024"},
        {253402300799, lf_brokenDownBeyond3000("Fri Dec 31 23:59:59 9999")},
        {253402300800, lf_brokenDownBeyond3000("Sat Jan 01 00:00:00 10000")},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(gf_timeText(time), text) << time;
}

TEST(TimeText, ClockAndDateAreCutFromTheTimeText) {
    struct Case {
        std::time_t time;
        std::string clock;
        std::string date;
    };
    const Case cases[] = {
        {1767604023, "09:07:03", "Jan 05, 2026"},
        {1759276800, "00:00:00", "Okt 01, 2025"},
        {0, "00:00:00", "Jan 01, 1970"},
        {-1, platform::isWindows ? "--:--:--" : "23:59:59",
         platform::isWindows ? "??? ??, ????" : "Dec 31, 1969"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_utcClockOf(c.time), c.clock) << c.time;
        EXPECT_EQ(gf_dateTextOf(c.time), c.date) << c.time;
    }
    if (platform::isWindows)
        return; // no year of five digits there
    // A fifth digit of the year moves neither the clock nor the year.
    EXPECT_EQ(gf_utcClockOf(253402300800 + 3723), "01:02:03");
    EXPECT_EQ(gf_dateTextOf(253402300800 + 3723), "Jan 01, 10000");
}

TEST(TimeText, ATimeThatCannotBeBrokenDownGivesFixedTexts) {
    for (const std::time_t time :
         {std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::time_t>::min()}) {
        EXPECT_EQ(gf_timeText(time), "Invalid time") << time;
        EXPECT_EQ(gf_utcClockOf(time), "--:--:--") << time;
        EXPECT_EQ(gf_dateTextOf(time), "??? ??, ????") << time;
    }
}

TEST(TimeText, TheCurrentClockAndDateHaveTheirShape) {
    const std::string clock = gf_utcClock();
    ASSERT_EQ(clock.size(), 8u);
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
    const std::string date = gf_dateText();
    ASSERT_EQ(date.size(), 12u);
    EXPECT_EQ(date.substr(6, 2), ", ");
}

// Random numbers

// RANDOM is a setting; the guard puts back its value.
class RandomTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = RANDOM.value.load(); }
    void TearDown() override { RANDOM.value.store(saved_); }

  private:
    bool saved_ = true;
};

TEST_F(RandomTest, WithRandomOffIndexIsZeroAndShuffleKeepsTheOrder) {
    RANDOM.value.store(false);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(gf_randomIndex(10), 0u);
    std::vector<uint16_t> ids(20);
    std::iota(ids.begin(), ids.end(), uint16_t{1});
    const auto original = ids;
    for (int i = 0; i < 20; ++i)
        gf_shuffle(ids);
    EXPECT_EQ(ids, original);
}

TEST_F(RandomTest, WithRandomOnIndexCoversTheRangeAndStaysInIt) {
    RANDOM.value.store(true);
    std::set<uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t index = gf_randomIndex(10);
        ASSERT_LT(index, 10u);
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 10u);
    for (const uint64_t n : {0u, 1u})
        EXPECT_EQ(gf_randomIndex(n), 0u) << n;
    EXPECT_LT(gf_randomIndex(std::numeric_limits<uint64_t>::max()), std::numeric_limits<uint64_t>::max());
}

TEST_F(RandomTest, WithRandomOnShuffleGivesPermutations) {
    RANDOM.value.store(true);
    std::vector<uint16_t> ids(10);
    std::iota(ids.begin(), ids.end(), uint16_t{0});
    const auto original = ids;
    bool changed = false;
    for (int i = 0; i < 20; ++i) {
        gf_shuffle(ids);
        auto sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, original);
        changed = changed || ids != original;
    }
    EXPECT_TRUE(changed);

    std::vector<uint16_t> one{7};
    gf_shuffle(one);
    EXPECT_EQ(one, std::vector<uint16_t>{7});
    std::vector<uint16_t> none;
    gf_shuffle(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(RandomTest, VaryGoesUpOrDownByThePercentWhateverRandomSays) {
    for (const bool random : {true, false}) {
        RANDOM.value.store(random);
        std::set<double> seen;
        for (int i = 0; i < 200; ++i) {
            const double v = gf_randomVary(200.0, 10.0);
            EXPECT_TRUE(v == 180.0 || v == 220.0) << v;
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), 2u) << "RANDOM " << random;
        EXPECT_EQ(gf_randomVary(200.0, 0.0), 200.0);
        EXPECT_EQ(gf_randomVary(200.0, -5.0), 200.0);
    }
}

TEST(RandomEngine, IsOnePerThread) {
    std::mt19937* mine = &randomEngine();
    EXPECT_EQ(mine, &randomEngine());
    std::mt19937* other = nullptr;
    uint32_t otherDraw = 0;
    std::thread([&] {
        other = &randomEngine();
        otherDraw = randomEngine()();
    }).join();
    EXPECT_NE(mine, other);
    (void)otherDraw;
}

} // namespace
} // namespace ovd
