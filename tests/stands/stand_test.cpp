/*
 * These tests pin down how a stand learns which aircraft park on it and when. Sightings become
 * options, each with a number, a day and a set of half-hours 0 to 47; later calls widen those
 * hours or fill in callsigns, looking the option up by its number. The searches and quality
 * figures then read the same options. Much of this runs on shared globals: parkStands, parkQuality
 * and the learnedUpdates counter, so a test that needs a different set of stands empties the list
 * first.
 */
#include "stands/stand.h"

#include "stands_test_support.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ovd {
namespace {

using test::hoursOf;
using test::keyOf;
using test::membersOf;

// Adds nothing to the shared fixture but a suite name. The tests compare learnedUpdates and
// parkStands with absolute values, so they depend on starting from a zero counter and an empty
// list.
class StandTest : public test::StandsTest {};

// Callsigns, key, origin and real keep the StandOption defaults. The quality test needs that
// default to count as real, and the drop test needs it to count as learned. Number 0 marks an
// unused option.
StandOption optionOf(int32_t number, int32_t day, HalfHourSet hours, std::string registration = "PH-BXA") {
    StandOption option;
    option.number = number;
    option.day = day;
    option.hours = hours;
    option.registration = std::move(registration);
    return option;
}

// The radius is given in metres, as the constructor expects. The three closing flags are cargo,
// ramp and heli, all off, so a test that wants a helicopter stand sets the field afterwards.
Stand standOf(std::vector<StandOption> options, double radiusMeters = 20.0, int16_t type = 8) {
    return Stand("S", std::move(options), LatLon{52.0, 4.0}, 0.0, radiusMeters, type, false, false, false);
}

TEST_F(StandTest, NewStandConvertsTheRadiusAndStartsUnmarked) {
    const Stand stand("A1", {optionOf(1, 1, hoursOf({3}))}, LatLon{52.3, 4.76}, 1.5, 1852.0, 8, true, false,
                      true);
    EXPECT_EQ(stand.name, "A1");
    // The factor is 1/1852, metres to nautical miles, so a radius of 1852 m is stored as 1. Code
    // that writes the field later must use nautical miles too.
    EXPECT_DOUBLE_EQ(stand.radius, 1852.0 * 0.0005399568034557236);
    EXPECT_NEAR(stand.radius, 1.0, 1e-12);
    EXPECT_EQ(stand.heading, 1.5);
    EXPECT_EQ(stand.id, 0);
    EXPECT_EQ(stand.type, 8);
    EXPECT_TRUE(stand.cargo);
    EXPECT_FALSE(stand.ramp);
    EXPECT_TRUE(stand.heli);
    EXPECT_FALSE(stand.manual || stand.radiusChange || stand.cargoChange || stand.occupied ||
                 stand.liveOccupied || stand.reserved || stand.neighbourOccupied);
    EXPECT_TRUE(stand.adjacentIds.empty());
    EXPECT_GE(stand.adjacentIds.capacity(), 8u);
    ASSERT_EQ(stand.options.size(), 1u);
}

// The type code alone decides here, since the stand's heli and cargo flags stay off throughout.
// Codes outside the table's range, such as -1, 16 and 300, must accept nothing rather than read
// past its end.
TEST_F(StandTest, ParkingTypesAcceptTheirCategories) {
    using C = AircraftCategory;
    // Per type code: the accepted categories as letters L B G(large) H P(highperf) R.
    const std::vector<std::pair<int, std::string>> table{
        {0, ""},    {1, "L"},   {2, "L"}, {3, "LBP"}, {4, "BG"},  {5, "GH"},      {6, "GH"},
        {7, "P"},   {8, "BG"},  {9, "G"}, {10, "H"},  {11, "LR"}, {12, "LBGHPR"}, {13, ""},
        {14, "LP"}, {15, "GH"}, {-1, ""}, {16, ""},   {300, ""}};
    const std::vector<std::pair<C, char>> letters{{C::Light, 'L'}, {C::Buzjets, 'B'},  {C::Large, 'G'},
                                                  {C::Heavy, 'H'}, {C::HighPerf, 'P'}, {C::Rotorcraft, 'R'}};
    for (const auto& [type, accepted] : table) {
        Stand stand = standOf({}, 20.0, static_cast<int16_t>(type));
        for (const auto& [category, letter] : letters) {
            EXPECT_EQ(stand.acceptsCategory(category), accepted.find(letter) != std::string::npos)
                << "type " << type << " category " << letter;
        }
    }
    // Type 12 takes all six categories, which makes it the strictest check that a value beyond
    // them is still refused.
    EXPECT_FALSE(gf_typeAcceptsCategory(12, static_cast<AircraftCategory>(6)));
}

TEST_F(StandTest, AddStandOptionAddsOnceAndCountsTheUpdate) {
    Stand stand = standOf({});
    // The given airline and type are deliberately wrong for this registration, so the key check
    // below can tell a replaced key from one that was merely kept.
    const AircraftKey given = keyOf("XXX", "A320");
    const auto first = stand.addStandOption(given, WeekSlot{2, 20}, "KLM1234_", "PH-BXA", false);
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.number, 1);
    ASSERT_EQ(stand.options.size(), 1u);
    const StandOption& option = stand.options[0];
    // The trailing underscore of the given callsign is dropped before it is stored.
    EXPECT_EQ(option.callsign1, "KLM1234");
    EXPECT_TRUE(option.callsign2.empty());
    EXPECT_EQ(membersOf(option.hours), (std::vector<int>{20}));
    EXPECT_EQ(option.day, 2);
    EXPECT_EQ(option.origin, 0);
    EXPECT_EQ(option.real, 1);
    EXPECT_FALSE(option.cpl);
    // Not from the database: the database's key for the registration replaces it.
    EXPECT_EQ(option.key, keyOf("KLM", "B738", 1));
    EXPECT_EQ(learnedUpdates.load(), 1);

    // Same registration, day and half-hour: nothing is added and the counter stands still, so
    // repeated sightings within one half-hour cause no further update.
    const auto again = stand.addStandOption(given, WeekSlot{2, 20}, "KLM1234", "PH-BXA", false);
    EXPECT_FALSE(again.added);
    EXPECT_EQ(stand.options.size(), 1u);
    EXPECT_EQ(learnedUpdates.load(), 1);

    // Another half-hour or another day is another option, numbered count + 1.
    const auto later = stand.addStandOption(keyOf("DAL", "B763", 1), WeekSlot{2, 21}, "", "N1", true);
    EXPECT_TRUE(later.added);
    EXPECT_EQ(later.number, 2);
    EXPECT_EQ(stand.options[1].key, keyOf("DAL", "B763", 1)); // a database key stays
    EXPECT_TRUE(stand.options[1].cpl);
    EXPECT_EQ(stand.addStandOption(given, WeekSlot{3, 20}, "", "PH-BXA", false).number, 3);

    // Unknown to the database: the given key stays.
    stand.addStandOption(given, WeekSlot{1, 0}, "", "D-ABCD", false);
    EXPECT_EQ(stand.options.back().key, given);
    // Four options were added and one call was a duplicate, so the counter shows 4, not 5.
    EXPECT_EQ(learnedUpdates.load(), 4);
}

TEST_F(StandTest, AddStandOptionRefusesEmptyRegistrationAndBadHalfHour) {
    Stand stand = standOf({});
    // An empty registration is an ordinary refusal, reported by the result. A half-hour outside 0
    // to 47 throws instead, and must do so before the option list or the counter has been touched.
    EXPECT_FALSE(stand.addStandOption(AircraftKey{}, WeekSlot{1, 3}, "X", "", false).added);
    EXPECT_THROW(stand.addStandOption(AircraftKey{}, WeekSlot{1, 48}, "X", "PH-BXA", false),
                 std::out_of_range);
    EXPECT_THROW(stand.addStandOption(AircraftKey{}, WeekSlot{1, -1}, "X", "PH-BXA", false),
                 std::out_of_range);
    EXPECT_TRUE(stand.options.empty());
    EXPECT_EQ(learnedUpdates.load(), 0);
}

// The first callsign fills callsign1 and is kept from then on. A different one goes to callsign2
// and overwrites what was there: with KLM1 and KL1 stored, KL9 leaves KLM1 and KL9. An empty
// callsign, or one that is empty once its underscore is gone, changes nothing.
TEST_F(StandTest, UpdateOptionCallsigns) {
    struct Case {
        std::string c1, c2, callsign, wantC1, wantC2;
    };
    const std::vector<Case> cases{
        {"", "", "KLM1", "KLM1", ""},          {"", "", "KLM1_", "KLM1", ""},
        {"KLM1", "", "KLM1", "KLM1", ""},      {"KLM1", "", "KL1", "KLM1", "KL1"},
        {"KLM1", "KL1", "KL1", "KLM1", "KL1"}, {"KLM1", "KL1", "KL9", "KLM1", "KL9"},
        {"KLM1", "", "", "KLM1", ""},          {"KLM1", "", "_", "KLM1", ""}};
    for (const Case& c : cases) {
        StandOption option = optionOf(1, 1, hoursOf({1}));
        option.callsign1 = c.c1;
        option.callsign2 = c.c2;
        Stand stand = standOf({optionOf(0, 1, {}), option});
        stand.updateOptionCallsigns(1, c.callsign);
        EXPECT_EQ(stand.options[1].callsign1, c.wantC1) << c.callsign;
        EXPECT_EQ(stand.options[1].callsign2, c.wantC2) << c.callsign;
        EXPECT_TRUE(stand.options[0].callsign1.empty()); // number 0 is never addressed
    }
}

TEST_F(StandTest, UpdateOptionsSetsTheListInTheOption) {
    Stand stand = standOf({optionOf(1, 1, hoursOf({30})), optionOf(2, 1, hoursOf({10}))});
    // The 2 passed below is an option number, not an index, so the second element changes. Its
    // existing half-hour 10 stays and 11 and 12 join it; the list is used up on success.
    std::vector<int32_t> list{12, 11};
    EXPECT_TRUE(stand.updateOptions(list, 2));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(membersOf(stand.options[1].hours), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(membersOf(stand.options[0].hours), (std::vector<int>{30}));

    std::vector<int32_t> other{5};
    // With no option of that number the list is left whole, so the caller still holds its values.
    // Number 0 is refused as well.
    EXPECT_FALSE(stand.updateOptions(other, 9));
    EXPECT_FALSE(stand.updateOptions(other, 0));
    EXPECT_EQ(other.size(), 1u);

    test::LogMark mark;
    // Values are taken from the back: 4 is set, then 50 is out of range. The exception is caught
    // and logged and the call returns false, but the 4 already set is not undone.
    std::vector<int32_t> bad{50, 4};
    EXPECT_FALSE(stand.updateOptions(bad, 1));
    EXPECT_TRUE(mark.contains("==> updateOptions exception:"));
    EXPECT_EQ(membersOf(stand.options[0].hours), (std::vector<int>{4, 30}));
}

// The list runs backwards in time and is consumed from the back. Half-hours before midnight go to
// the option of the earlier day, and from 0 onwards to that of the later day. Where the list
// reaches 0, its front value stays in it: 1, 0, 47, 46 puts 46 and 47 on day 2, 0 on day 3, and
// leaves 1.
TEST_F(StandTest, UpdateOptionsWrappedSpreadsOverMidnight) {
    struct Case {
        std::vector<int32_t> list;
        std::vector<int> earlier, later;
        std::vector<int32_t> left;
    };
    const std::vector<Case> cases{
        {{1, 0, 47, 46}, {46, 47}, {0}, {1}},
        {{5, 4, 3}, {3, 4, 5}, {}, {}},
        {{2, 1, 0}, {}, {0, 1}, {2}},
        {{0, 47}, {47}, {}, {0}},
    };
    for (const Case& c : cases) {
        Stand stand = standOf({optionOf(1, 2, {}), optionOf(2, 3, {})});
        // The call consumes its argument, so each case works on a copy.
        std::vector<int32_t> list = c.list;
        EXPECT_TRUE(stand.updateOptionsWrapped(list, 1, 2));
        EXPECT_EQ(membersOf(stand.options[0].hours), c.earlier);
        EXPECT_EQ(membersOf(stand.options[1].hours), c.later);
        EXPECT_EQ(list, c.left);
    }
}

TEST_F(StandTest, UpdateOptionsWrappedWithoutItsOptionsOrWithABadValue) {
    Stand stand = standOf({optionOf(1, 2, {}), optionOf(2, 3, {})});
    std::vector<int32_t> list{1, 0, 47, 46};
    // A missing earlier option stops the call before anything is changed, which lets the next call
    // reuse the same stand and list.
    EXPECT_FALSE(stand.updateOptionsWrapped(list, 7, 2));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(stand.options[1].hours.none());

    // Here the earlier option exists and only the later one is missing: 46 and 47 are already
    // stored when the call fails, so false does not mean that nothing changed.
    EXPECT_FALSE(stand.updateOptionsWrapped(list, 1, 7));
    EXPECT_EQ(membersOf(stand.options[0].hours), (std::vector<int>{46, 47}));

    test::LogMark mark;
    std::vector<int32_t> bad{1, 60};
    EXPECT_FALSE(stand.updateOptionsWrapped(bad, 1, 2));
    EXPECT_TRUE(mark.contains("==> updateOptionsWrapped exception:"));
}

TEST_F(StandTest, QualityFactors) {
    // The pair of -1 means that no stand has an option, whether the list is empty or its stands
    // are bare. Options that carry no weight give 0 instead.
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(-1, -1));

    parkStands.push_back(standOf({}));
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(-1, -1));
    parkQuality = gf_qualityFactors();
    EXPECT_EQ(gf_qualityText(), "  ");

    // Only a helicopter stand and a fuel stand carry options: no weight at all.
    gf_clearStands();
    Stand heli = standOf({optionOf(1, 1, hoursOf({1}))});
    heli.heli = true;
    parkStands.push_back(heli);
    parkStands.push_back(standOf({optionOf(1, 1, hoursOf({1}))}, 20.0, 12));
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(0, 0));

    // One stand of weight 1: n = 2, d = 2, h = 5: (40 + 10000 + 200 + 10) x 0.00625 = 64.06.
    gf_clearStands();
    // Options with real set to 0 count towards the second figure only. The option numbered 0
    // further down must be skipped: counted in, it would make n = 3, d = 3, h = 11 and lift the
    // first figure from 64 to 65.
    StandOption soft = optionOf(3, 4, hoursOf({1, 2, 3, 4}));
    soft.real = 0;
    parkStands.push_back(standOf({optionOf(1, 1, hoursOf({1, 2, 3})), optionOf(2, 2, hoursOf({7, 8})), soft,
                                  optionOf(0, 5, hoursOf({1, 2, 3, 4, 5, 6}))}));
    // Soft: n = 1, d = 1, h = 4: (20 + 10000 + 100 + 8) x 0.00625 = 63.3.
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(64, 63));

    // A 5 m stand (weight 0.3) with n = 1, d = 1, h = 1 beside an empty 9 m stand
    // (weight 1.5): 10122 x 0.3 / 1.8 x 0.00625 = 10.54.
    gf_clearStands();
    parkStands.push_back(standOf({optionOf(1, 1, hoursOf({1}))}, 5.0));
    // A stand without options still adds its weight to the divisor, so it pulls the figure down:
    // alone, the 5 m stand would score 63.
    parkStands.push_back(standOf({}, 9.0));
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(11, 0));
    // At exactly 7 m and 10 m the smaller weight still holds.
    parkStands[0].radius = 7.0 * 0.0005399568034557236;
    // The field is in nautical miles once the stand exists, so the metres are converted by hand
    // here.
    parkStands[1].radius = 10.0 * 0.0005399568034557236;
    EXPECT_EQ(gf_qualityFactors(), std::make_pair(11, 0));
}

// From 45 up the first figure is shown alone; below that both appear, each padded to two
// characters. Only the pair of -1 gives blanks, a single -1 is printed as it is.
TEST_F(StandTest, QualityText) {
    const std::vector<std::pair<std::pair<int32_t, int32_t>, std::string>> table{
        {{-1, -1}, "  "},   {{45, 3}, "45"},   {{100, 0}, "100"}, {{44, 3}, "44/ 3"},
        {{5, 12}, " 5/12"}, {{0, 0}, " 0/ 0"}, {{-1, 4}, "-1/ 4"}};
    for (const auto& [quality, text] : table) {
        parkQuality = quality;
        EXPECT_EQ(gf_qualityText(), text);
    }
}

// An option matches when registration and key codes agree and one of its half-hours lies between
// now minus the window and now, on the same day. The last argument reports how far the window
// reaches into the day before, as window minus half-hour: 4 - 1 = 3. It is -1 when the window
// stays within the day.
TEST_F(StandTest, FindOptionInWindow) {
    AcRecord aircraft;
    aircraft.registration = "PH-BXA";
    aircraft.key = keyOf("KLM", "B738", 0);
    // This option and the next both sit at half-hour 10, inside the windows tried at that time,
    // but each differs in one respect. If either comparison were dropped, the case with window 1
    // would find one of them.
    StandOption otherReg = optionOf(1, 3, hoursOf({10}), "PH-BXB");
    otherReg.key = aircraft.key;
    StandOption otherCodes = optionOf(2, 3, hoursOf({10}));
    otherCodes.key = keyOf("KLM", "E190");
    StandOption early = optionOf(3, 3, hoursOf({2}));
    early.key = aircraft.key;
    early.key.cargo = 1; // flags are not compared
    early.key.fromDatabase = 1;
    StandOption hit = optionOf(4, 3, hoursOf({8}));
    hit.key = aircraft.key;
    const std::vector<StandOption> options{otherReg, otherCodes, early, hit};

    struct Case {
        WeekSlot now;
        int32_t window;
        int want; // option number, 0 for none
        int32_t out;
    };
    const std::vector<Case> cases{
        {{3, 10}, 2, 4, -1}, // 8 in 8..10
        {{3, 10}, 1, 0, -1}, // 9..10: nothing
        {{3, 3}, 1, 3, -1},  // 2 in 2..3
        {{3, 1}, 4, 0, 3},   // 0..1 misses, the window reaches 3 into the day before
        {{3, 0}, 47, 0, 46}, // at most 46
        {{2, 10}, 5, 0, 99}, // no option of that day: out unchanged
    };
    for (const Case& c : cases) {
        int32_t out = 99;
        const StandOption* found = findOptionInWindow(options, c.now, aircraft, c.window, out);
        EXPECT_EQ(found ? found->number : 0, c.want) << c.now.halfHour << " " << c.window;
        EXPECT_EQ(out, c.out) << c.now.halfHour << " " << c.window;
    }
}

// A local type with just these two fields: optionUsedByEntry is generic over its entries and reads
// them by name, so renaming a field here breaks the build.
struct Placement {
    std::string callsign1;
    std::string registration;
};

// One match is enough, either of the option's callsigns or its registration. The same cases run
// through both functions, which must agree.
TEST_F(StandTest, OptionUsedByStaticOrEntry) {
    StandOption option = optionOf(1, 1, hoursOf({1}), "PH-BXA");
    option.callsign1 = "KLM1";
    option.callsign2 = "KL1";
    StandOption bare = optionOf(2, 1, hoursOf({1}), "PH-BXC"); // no callsigns

    struct Case {
        std::string callsign, registration;
        bool usesOption, usesBare;
    };
    const std::vector<Case> cases{{"KLM1", "X", true, false},
                                  {"KL1", "X", true, false},
                                  {"KLM2", "PH-BXA", true, false},
                                  {"KLM2", "X", false, false},
                                  // An empty callsign or registration is nobody's: it must not claim every
                                  // option that lacks one.
                                  {"", "", false, false},
                                  {"", "PH-BXC", false, true}};
    for (const Case& c : cases) {
        AcRecord record;
        record.scheduleCallsign1 = c.callsign;
        record.registration = c.registration;
        const std::vector<AcRecord> statics{record};
        EXPECT_EQ(optionUsedByStatic(statics, option), c.usesOption) << c.callsign << "/" << c.registration;
        EXPECT_EQ(optionUsedByStatic(statics, bare), c.usesBare) << c.callsign << "/" << c.registration;
        const std::vector<Placement> placements{{c.callsign, c.registration}};
        EXPECT_EQ(optionUsedByEntry(placements, option), c.usesOption);
        EXPECT_EQ(optionUsedByEntry(placements, bare), c.usesBare);
    }
    EXPECT_FALSE(optionUsedByStatic({}, option));
}

// Both the option from the file and the unused one numbered 0 go, and both are in the returned
// count. A second call finds nothing left to drop.
TEST_F(StandTest, DropFileOptionsKeepsLearnedOnesInOrder) {
    StandOption file = optionOf(1, 1, hoursOf({1}), "F");
    file.origin = 1;
    StandOption learnedA = optionOf(2, 1, hoursOf({1}), "A");
    StandOption unused = optionOf(0, 1, hoursOf({1}), "U");
    StandOption learnedB = optionOf(4, 1, hoursOf({1}), "B");
    Stand stand = standOf({file, learnedA, unused, learnedB});
    EXPECT_EQ(dropFileOptions(stand), 2u);
    ASSERT_EQ(stand.options.size(), 2u);
    EXPECT_EQ(stand.options[0].registration, "A");
    EXPECT_EQ(stand.options[1].registration, "B");
    EXPECT_EQ(dropFileOptions(stand), 0u);
}

TEST_F(StandTest, ClearStandsEmptiesTheList) {
    parkStands.push_back(standOf({optionOf(1, 1, hoursOf({1}))}));
    gf_clearStands();
    EXPECT_TRUE(parkStands.empty());
    // The storage is released as well, which a plain clear() would not do. Pointers and references
    // to stands do not survive this call.
    EXPECT_EQ(parkStands.capacity(), 0u);
}

} // namespace
} // namespace ovd
