/*
 * Checks how the stand list of an airport XML file is read into the global parkStands and how it
 * is written back as a generated or a learned file. The writer takes a record with a copy of the
 * stands, and for a learned file it also takes the per-airport parameters from their globals.
 * Written files are compared with fixture texts or read back through the same reader. Before
 * reading back, a test copies parkStands and empties it, so that the old list cannot pass for the
 * new one. The parameters are restored after each test.
 */
#include "stands/airport_file.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/xml.h"
#include "records/descriptions.h"
#include "stands_test_support.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace ovd {
namespace {

using test::hoursOf;
using test::keyOf;
using test::membersOf;

const fs::path dataFolder = fs::path(OVD_SOURCE_DIR) / "tests" / "data" / "stands";

// A fixture of a written file holds @VERSION@ and @DATE@ where the meta block has the
// program's version and the day of writing.
std::string expectedText(const fs::path& fixture, const std::string& date) {
    std::string text = test::readFile(fixture);
    const auto replace = [&text](const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so a replacement that held the marker
        // itself would not be found again and loop for ever.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replace("@VERSION@", versionToString(programVersion));
    replace("@DATE@", date);
    return text;
}

// Allows for midnight passing during the test. The caller takes dateBefore ahead of the write; the
// file may carry that day or the present one. The present day is tried first without reporting,
// and only the second comparison can fail the test.
void expectFileMatches(const fs::path& written, const fs::path& fixture, const std::string& dateBefore) {
    const std::string actual = test::readFile(written);
    const std::string dateAfter = gf_dateText();
    if (actual == expectedText(fixture, dateAfter))
        return;
    EXPECT_EQ(actual, expectedText(fixture, dateBefore));
}

// A parse error is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with whatever was parsed.
pugi::xml_document loadText(const std::string& text) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str()));
    return document;
}

pugi::xml_document loadFile(const fs::path& path) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    return document;
}

// The per-airport parameters, put back after each test.
struct SavedParameters {
    // The values are taken when the fixture object is made, before the test body can change them.
    int32_t range = RANGE.value, percentage = parking_percentage.value, maxFit = MAX_FIT.value,
            maxLive = MAX_LIVE_SEL.value;
    bool autoRange = AUTO_RANGE.value, week = WEEK.value, parkSoft = PARK_SOFT.value,
         initialOnly = INITIAL_LOAD_ONLY.value;
    float maxFitHours = AMAX_FIT_FL.value;
    // Runs when the fixture object is destroyed, which also happens after an ASSERT has ended a
    // test early.
    ~SavedParameters() {
        RANGE.value = range;
        parking_percentage.value = percentage;
        MAX_FIT.value = maxFit;
        MAX_LIVE_SEL.value = maxLive;
        AUTO_RANGE.value = autoRange;
        WEEK.value = week;
        PARK_SOFT.value = parkSoft;
        INITIAL_LOAD_ONLY.value = initialOnly;
        AMAX_FIT_FL.value = maxFitHours;
    }
};

class AirportFileTest : public test::StandsTest {
  protected:
    test::TempFolder folder{"apf"};
    SavedParameters saved;

    // Leaves five stands in parkStands, in this order: A1, B2, C3, H1 and D4. The tests index into
    // that order.
    void readFixture() {
        const pugi::xml_document document = loadFile(dataFolder / "EHAM_airport.xml");
        gf_readParkpositions(document);
    }
    // The stands are copied at the time of the call, so changes to parkStands must be made before
    // it to reach the written file.
    AirportFileData recordOfStands() {
        AirportFileData record;
        record.code = AirportCode("EHAM");
        record.facilities = true;
        record.name = "Amsterdam Schiphol";
        record.publisher = "stock";
        record.altitude = -11;
        record.stands = parkStands;
        return record;
    }
};

// The code is turned into capitals for the file name. Both paths are relative, and the link
// differs from the airport file only in its extension.
TEST_F(AirportFileTest, FileNames) {
    EXPECT_EQ(airportFileName(AirportCode("eham")), "EHAM.xml");
    EXPECT_EQ(airportFilePath(AirportCode("EHAM")), fs::path("EHAM.xml"));
    EXPECT_EQ(airportLinkPath(AirportCode("EHAM")), fs::path("EHAM.txt"));
}

TEST_F(AirportFileTest, ReadsTheStandList) {
    test::LogMark mark;
    readFixture();
    // X9 has no position: skipped with a warning.
    EXPECT_TRUE(mark.contains("==> stand X9 has no valid lat/lon"));
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(parkStands.size(), 5u);
    std::vector<std::string> names;
    for (const Stand& s : parkStands)
        names.push_back(s.name);
    // The order is that of the file, not of the names: H1 comes before D4.
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "B2", "C3", "H1", "D4"}));

    const Stand& a1 = parkStands[0];
    EXPECT_DOUBLE_EQ(a1.position.lat, 52.300001);
    EXPECT_DOUBLE_EQ(a1.position.lon, 4.760002);
    // The file has degrees and the stand holds radians: 90 becomes about 1.5708.
    EXPECT_DOUBLE_EQ(a1.heading, 90.0 * 0.017453292519943295);
    // The file has metres and the stand holds nautical miles: 30 m times 1/1852 is about 0.0162.
    EXPECT_DOUBLE_EQ(a1.radius, 30.0 * 0.0005399568034557236);
    EXPECT_EQ(a1.id, 0);
    EXPECT_EQ(a1.type, 8);
    // A parking type decides cargo and ramp, whatever the attributes say.
    EXPECT_FALSE(a1.cargo);
    EXPECT_FALSE(a1.ramp);
    EXPECT_TRUE(parkStands[1].cargo); // type 5
    EXPECT_FALSE(parkStands[1].ramp);
    EXPECT_TRUE(parkStands[4].ramp); // type 14
    EXPECT_FALSE(parkStands[4].cargo);
    // Type 0: the attributes decide; an empty heli is false.
    EXPECT_TRUE(parkStands[2].cargo);
    EXPECT_TRUE(parkStands[2].ramp);
    EXPECT_FALSE(parkStands[2].heli);
    EXPECT_TRUE(parkStands[3].heli);
    EXPECT_FALSE(parkStands[3].cargo);
}

TEST_F(AirportFileTest, ReadsTheOptionsOfAStand) {
    readFixture();
    const std::vector<StandOption>& options = parkStands[0].options;
    // Day 0, day 8 and the option without hh are dropped; the one with the letter is
    // kept with no half-hours.
    ASSERT_EQ(options.size(), 4u);
    for (size_t i = 0; i < options.size(); ++i) {
        // Numbers are given to the options that are kept, starting at 1, so the dropped ones leave
        // no gaps.
        EXPECT_EQ(options[i].number, static_cast<int32_t>(i) + 1);
        EXPECT_EQ(options[i].origin, 1);
    }
    EXPECT_EQ(options[0].registration, "PH-BXA");
    EXPECT_EQ(options[0].key, keyOf("KLM", "B738", 1)); // from the database
    EXPECT_EQ(options[0].callsign1, "KLM1234");
    EXPECT_EQ(options[0].callsign2, "KL1234");
    // Half-hours count from midnight, so 20 to 23 cover 10:00 up to 12:00.
    EXPECT_EQ(membersOf(options[0].hours), (std::vector<int>{20, 21, 22, 23}));
    EXPECT_EQ(options[0].day, 1);
    EXPECT_EQ(options[0].real, 1);
    EXPECT_FALSE(options[0].cpl);

    EXPECT_EQ(options[1].key, keyOf("DAL", "B763")); // codes of the file
    EXPECT_EQ(options[1].real, 0);
    EXPECT_TRUE(options[1].cpl);
    EXPECT_EQ(options[1].day, 7);

    EXPECT_EQ(options[2].registration, "PH-BXC");
    // An unreadable hour text costs the option its half-hours but not its place in the list. It
    // cannot be written again, as the learned-file tests check.
    EXPECT_TRUE(options[2].hours.none());
    EXPECT_EQ(options[2].callsign1, "");
    EXPECT_EQ(options[2].callsign2, "AB");
    // Half-hour 2 is missing between 1 and 3. Such a set is accepted here but is no single range,
    // so it is the second option the writer leaves out.
    EXPECT_EQ(membersOf(options[3].hours), (std::vector<int>{1, 3}));
    EXPECT_EQ(options[3].callsign1, "KL");
    EXPECT_EQ(options[3].callsign2, "");
}

// The call sign text is split at its first colon: "a:b:c" gives "a" and "b:c", and a text without
// a colon goes into callsign1 whole. A registration found in the database decides the key even
// against airl and type, with or without its hyphen. An unknown one, such as N99, leaves the
// choice to the codes of the file.
TEST_F(AirportFileTest, OptionIdentity) {
    struct Case {
        std::string attributes;
        std::string callsign1, callsign2;
        AircraftKey key;
    };
    const std::vector<Case> cases{
        {R"(cs="KL:12")", "KL", "12", {}},
        {R"(cs="KL:")", "KL", "", {}},
        {R"(cs=":AB")", "", "AB", {}},
        {R"(cs="KLM1")", "KLM1", "", {}},
        {R"(cs="a:b:c")", "a", "b:c", {}},
        {R"(reg="PH-BXB" airl="DAL" type="B763")", "", "", keyOf("KLM", "E190", 1)},
        {R"(reg="PHBXB")", "", "", keyOf("KLM", "E190", 1)}, // another spelling
        {R"(reg="N99" airl="DAL" type="B763")", "", "", keyOf("DAL", "B763")},
        {R"(airl="UAL")", "", "", keyOf("UAL", "")},
    };
    for (const Case& c : cases) {
        const pugi::xml_document document = loadText("<opt " + c.attributes + " />");
        const OptionIdentity identity = gf_readOptionIdentity(document.child("opt"));
        EXPECT_EQ(identity.callsign1, c.callsign1) << c.attributes;
        EXPECT_EQ(identity.callsign2, c.callsign2) << c.attributes;
        EXPECT_EQ(identity.key, c.key) << c.attributes;
    }
}

// The list is taken whole or not at all. In the first case A1 is valid, but the fault in the
// second position keeps it out too, so the reader must not add stands to parkStands before the
// last one has been checked.
TEST_F(AirportFileTest, StandListErrors) {
    struct Case {
        std::string positions;
        std::string text;
    };
    // Positions are numbered from 1 in the messages. Blank, tab, carriage return and line feed are
    // trimmed from an id: one made of nothing else is empty, and " A1 " is the same stand as "A1".
    const std::vector<Case> cases{
        {R"(<parkpos id="A1" latitude="1" longitude="1" /><parkpos latitude="1" longitude="1" />)",
         "93: Parking position #2 has no 'id' attribute."},
        {R"(<parkpos id=" &#9;&#13;&#10;" latitude="1" longitude="1" />)",
         "93: Stand #1 has empty 'id' attribute."},
        {R"(<parkpos id="A1" latitude="1" longitude="1" /><parkpos id=" A1 " latitude="2" longitude="2" />)",
         "94: Stand 'A1' appears more than once."},
        // A stand without a position still takes its name.
        {R"(<parkpos id="A1" /><parkpos id="A1" latitude="2" longitude="2" />)",
         "94: Stand 'A1' appears more than once."},
    };
    for (const Case& c : cases) {
        gf_clearStands();
        // Stands for an airport already loaded; it has to survive each refused list.
        parkStands.push_back(Stand("OLD", {}, LatLon{1, 1}, 0, 10, 8, false, false, false));
        const pugi::xml_document document =
            loadText("<root><parkpositions>" + c.positions + "</parkpositions></root>");
        try {
            gf_readParkpositions(document);
            // Records the failure and lets the loop reach the remaining cases, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no error for " << c.positions;
        } catch (const UserErrorException& error) {
            EXPECT_STREQ(error.what(), c.text.c_str());
        }
        // Nothing of the refused list was added.
        ASSERT_EQ(parkStands.size(), 1u);
        EXPECT_EQ(parkStands[0].name, "OLD");
    }
}

TEST_F(AirportFileTest, StandListPlaces) {
    // Without root the list is looked for at the top; without a list nothing is read.
    const std::vector<std::pair<std::string, size_t>> cases{
        {R"(<parkpositions><parkpos id="A" latitude="1" longitude="2" /></parkpositions>)", 1},
        {R"(<root><parkpositions><parkpos id="A" latitude="1" longitude="0" /></parkpositions></root>)", 1},
        {R"(<root><parameters /></root>)", 0},
        {R"(<root />)", 0},
        {R"(<root><parkpositions /></root>)", 0},
        {R"(<root><parkpositions><parkpos id="A" latitude="nan" longitude="2" /></parkpositions></root>)", 0},
        {R"(<root><parkpositions><parkpos id="A" latitude="1" longitude="2" radius="nan" /></parkpositions></root>)",
         0},
        {R"(<root><parkpositions><parkpos id="A" latitude="1" longitude="2" heading="-inf" /></parkpositions></root>)",
         0},
    };
    for (const auto& [text, count] : cases) {
        gf_clearStands();
        const pugi::xml_document document = loadText(text);
        EXPECT_NO_THROW(gf_readParkpositions(document));
        EXPECT_EQ(parkStands.size(), count) << text;
    }
    // A type code outside 16 bits is no parking type and does not wrap into one.
    gf_clearStands();
    // 65538 is 65536 + 2, so cut down to 16 bits it would become type 2. It must turn into -1,
    // which does not accept even a light aircraft.
    gf_readParkpositions(loadText(
        R"(<root><parkpositions><parkpos id="A" latitude="1" longitude="2" type="65538" /></parkpositions></root>)"));
    ASSERT_EQ(parkStands.size(), 1u);
    EXPECT_EQ(parkStands[0].type, -1);
    EXPECT_FALSE(parkStands[0].acceptsCategory(AircraftCategory::Light));
}

TEST_F(AirportFileTest, WritesAGeneratedFile) {
    readFixture();
    const AirportFileData record = recordOfStands();
    const fs::path path = folder / "scan" / "new" / "EHAM.xml"; // folders are made
    // Taken before the write, as expectFileMatches needs the day on which writing began.
    const std::string date = gf_dateText();
    // The last argument is the simulator number that ends up in the meta block.
    ASSERT_TRUE(gf_writeAirportFile(record, path, generatedFileKind, 3));
    expectFileMatches(path, dataFolder / "EHAM_generated.xml", date);
    // After a successful write nothing is left at the replacement path.
    EXPECT_FALSE(fs::exists(gf_replacementPathOf(path)));

    // What was written reads back as the same stands.
    const std::vector<Stand> before = parkStands;
    gf_clearStands();
    gf_readParkpositions(loadFile(path));
    ASSERT_EQ(parkStands.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(parkStands[i].name, before[i].name);
        EXPECT_EQ(parkStands[i].position, before[i].position);
        // Heading and radius are converted to the file's units and back, so tiny rounding
        // differences are allowed; the position needs no conversion and has to compare equal.
        EXPECT_NEAR(parkStands[i].heading, before[i].heading, 1e-9);
        EXPECT_NEAR(parkStands[i].radius, before[i].radius, 1e-9);
        EXPECT_EQ(parkStands[i].type, before[i].type);
        EXPECT_EQ(parkStands[i].cargo, before[i].cargo);
        EXPECT_EQ(parkStands[i].ramp, before[i].ramp);
        EXPECT_EQ(parkStands[i].heli, before[i].heli);
        EXPECT_TRUE(parkStands[i].options.empty()); // a generated file has no schedule
    }
}

// The park airport as it is left: learned options, changed radii and cargo flags, a
// stand made by hand.
void learnSomething(std::vector<Stand>& stands) {
    // The reference stays valid because only the options of the stands grow here, never the list
    // of stands.
    Stand& a1 = stands[0];
    a1.radiusChange = true;
    a1.radius = 31.0 * 0.0005399568034557236;
    // A copy and not a reference, since push_back may move the options. Number 0 sets it apart
    // from the options that were read, which count from 1.
    StandOption unused = a1.options[0];
    unused.number = 0;
    a1.options.push_back(unused);
    a1.addStandOption(keyOf("XXX", "A320"), WeekSlot{4, 10}, "TRA123_", "PH-HZA", true);
    // Has the hours and call signs of the first option but no registration. Its number is one more
    // than the options present, which continues the count from 1.
    StandOption noRegistration = a1.options[0];
    noRegistration.registration.clear();
    noRegistration.number = static_cast<int32_t>(a1.options.size()) + 1;
    a1.options.push_back(noRegistration);
    // B2 was read as cargo because of its type 5, so this is a real change of the flag.
    stands[1].cargoChange = true;
    stands[1].cargo = false;
    stands[2].manual = true;
    stands[2].addStandOption(keyOf("KLM", "B738", 1), WeekSlot{6, 47}, "", "PH-BXA", false);
    // D4 gets both change flags while its values stay as they were read. H1, at index 3, is left
    // alone.
    stands[4].radiusChange = true;
    stands[4].cargoChange = true;
}

TEST_F(AirportFileTest, WritesALearnedFile) {
    readFixture();
    learnSomething(parkStands);
    // Every parameter that goes into a learned file gets a fixed value here, so the comparison
    // with the fixture does not depend on the defaults.
    RANGE.value = 30;
    AUTO_RANGE.value = true;
    WEEK.value = false;
    PARK_SOFT.value = true;
    parking_percentage.value = 50;
    INITIAL_LOAD_ONLY.value = false;
    AMAX_FIT_FL.value = 12.0f;
    MAX_FIT.value = 3; // the written value comes from the hours
    MAX_LIVE_SEL.value = 75;
    // Taken after learnSomething, because the record copies the stands.
    const AirportFileData record = recordOfStands();
    const fs::path path = folder / "learned" / "stock" / "EHAM.xml";
    const std::string date = gf_dateText();
    test::LogMark mark;
    ASSERT_TRUE(gf_writeAirportFile(record, path, learnedFileKind, 1));
    expectFileMatches(path, dataFolder / "EHAM_learned.xml", date);
    // The option without half-hours and the one with a gap are left out.
    EXPECT_EQ(mark.count("==> bit set problem: "), 2u);
    // Neither of the two options has an aircraft key, so the warning starts with the text of an
    // empty one, followed by registration and first call sign.
    EXPECT_TRUE(mark.contains(fmt::format("==> bit set problem: {} PH-BXD KL", typeText(AircraftKey{}))));
    // The first call sign of this option is empty, so the line ends in a blank.
    EXPECT_TRUE(mark.contains(fmt::format("==> bit set problem: {} PH-BXC ", typeText(AircraftKey{}))));
}

// Each pass writes the file again under the same name, with another number of hours.
TEST_F(AirportFileTest, LearnedFileCarriesMetaAndTheEightParameters) {
    struct Case {
        float hours;
        int32_t maxFit;
    };
    // MAX_FIT is written as twice the hours less one, the number of the last half-hour that fits:
    // 12 hours give 23, 1.5 give 2, half an hour gives 0 and no hours give -1.
    for (const Case& c : std::vector<Case>{{24.0f, 47}, {12.0f, 23}, {0.5f, 0}, {1.5f, 2}, {0.0f, -1}}) {
        RANGE.value = 40;
        AUTO_RANGE.value = false;
        WEEK.value = true;
        PARK_SOFT.value = false;
        parking_percentage.value = 30;
        INITIAL_LOAD_ONLY.value = true;
        AMAX_FIT_FL.value = c.hours;
        MAX_LIVE_SEL.value = 100;
        const fs::path path = folder / "EHAM.xml";
        ASSERT_TRUE(gf_writeAirportFile(recordOfStands(), path, learnedFileKind, 3));
        const pugi::xml_document document = loadFile(path);
        const std::optional<MetaInfo> meta = gf_readMeta(document, false);
        // Stops here if there is no meta block, before the optional is dereferenced.
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->author, "Nimbara_P3D");
        EXPECT_EQ(meta->version, versionToString(programVersion));
        EXPECT_EQ(meta->sim, 3);
        EXPECT_EQ(gf_readIntParameter(document, "RANGE"), 40);
        EXPECT_EQ(gf_readBoolParameter(document, "AUTO_RANGE"), false);
        EXPECT_EQ(gf_readBoolParameter(document, "WEEK"), true);
        EXPECT_EQ(gf_readBoolParameter(document, "PARK_SOFT"), false);
        EXPECT_EQ(gf_readIntParameter(document, "parking_percentage"), 30);
        EXPECT_EQ(gf_readBoolParameter(document, "INITIAL_LOAD_ONLY"), true);
        EXPECT_EQ(gf_readIntParameter(document, "MAX_FIT"), c.maxFit) << c.hours;
        EXPECT_EQ(gf_readIntParameter(document, "MAX_LIVE_SEL"), 100);
        // Every name the learned-file reader looks for is there.
        for (const std::string* name : learnedParameterNames)
            EXPECT_TRUE(gf_readStringParameter(document, *name)) << *name;
        // Not for a learned file without handmade stands:
        EXPECT_FALSE(gf_readStringParameter(document, "handmade"));
        // The record does hold an altitude, so its absence from the file is due to the kind of
        // file and not to missing data.
        EXPECT_FALSE(gf_readStringParameter(document, "altitude"));
        EXPECT_FALSE(gf_readStringParameter(document, "num_parkpos"));
        EXPECT_FALSE(gf_readStringParameter(document, "BGLpath"));
    }
    // A generated file has none of them.
    const fs::path generated = folder / "GEN.xml";
    ASSERT_TRUE(gf_writeAirportFile(recordOfStands(), generated, generatedFileKind, 1));
    const pugi::xml_document document = loadFile(generated);
    for (const std::string* name : learnedParameterNames)
        EXPECT_FALSE(gf_readStringParameter(document, *name)) << *name;
    // The simulator number follows the argument of the call: 1 here, 3 for the learned files
    // above.
    EXPECT_EQ(gf_readMeta(document, false)->sim, 1);
}

TEST_F(AirportFileTest, HandmadeLearnedFileWritesEveryStandInFull) {
    readFixture();
    // This global, and not a field of the record, makes the writer use the full form, in which the
    // altitude and the .bgl path appear as well.
    handmadeAirport = true;
    AirportFileData record = recordOfStands();
    record.qfReal = 12;
    record.qfSoft = 34;
    record.publisher.clear();
    record.bglPath = "D:/Scenery/EHAM.bgl";
    const fs::path path = folder / "EHAM.xml";
    ASSERT_TRUE(gf_writeAirportFile(record, path, learnedFileKind, 3));
    const pugi::xml_document document = loadFile(path);
    EXPECT_EQ(gf_readBoolParameter(document, "handmade"), true);
    EXPECT_EQ(gf_readIntParameter(document, "altitude"), -11);
    EXPECT_EQ(gf_readIntParameter(document, "Qf_real"), 12);
    EXPECT_EQ(gf_readIntParameter(document, "Qf_soft"), 34);
    EXPECT_EQ(gf_readStringParameter(document, "BGLpath"), "D:/Scenery/EHAM.bgl");
    // The number of positions is left out of a handmade learned file too.
    EXPECT_FALSE(gf_readStringParameter(document, "num_parkpos"));
    // Every stand with its position, and its options: read back they are the same.
    const std::vector<Stand> before = parkStands;
    gf_clearStands();
    gf_readParkpositions(document);
    ASSERT_EQ(parkStands.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(parkStands[i].position, before[i].position);
        EXPECT_EQ(parkStands[i].type, before[i].type);
    }
    // The two options that cannot be written as a range are the only ones missing.
    ASSERT_EQ(parkStands[0].options.size(), 2u);
    // Of the four options read for A1, the first two come back in their old order with call signs,
    // key and flags intact.
    EXPECT_EQ(parkStands[0].options[0].callsign2, "KL1234");
    EXPECT_EQ(parkStands[0].options[1].key, keyOf("DAL", "B763"));
    EXPECT_EQ(parkStands[0].options[1].real, 0);
    EXPECT_TRUE(parkStands[0].options[1].cpl);
}

// A failed write returns false and leaves whatever stood in its way as it was: the folder, the
// plain file and the airport file next to them. The last call shows that an existing file is
// replaced once writing succeeds.
TEST_F(AirportFileTest, WriteFailureLeavesTheOldFile) {
    const fs::path path = folder / "EHAM.xml";
    test::writeFile(path, "old");
    fs::create_directories(folder / "blocker");
    test::writeFile(folder / "file", "x");
    // A folder in the way of the file, and a file in the way of a folder.
    EXPECT_FALSE(gf_writeAirportFile(recordOfStands(), folder / "blocker", generatedFileKind, 3));
    // "file" is a plain file, so the folder needed for EHAM.xml cannot be made.
    EXPECT_FALSE(gf_writeAirportFile(recordOfStands(), folder / "file" / "EHAM.xml", generatedFileKind, 3));
    EXPECT_TRUE(fs::is_directory(folder / "blocker"));
    EXPECT_EQ(test::readFile(folder / "file"), "x");
    EXPECT_EQ(test::readFile(path), "old");
    ASSERT_TRUE(gf_writeAirportFile(recordOfStands(), path, generatedFileKind, 3));
    EXPECT_NE(test::readFile(path), "old");
}

} // namespace
} // namespace ovd
