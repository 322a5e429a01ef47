/*
 * Tests the decoder of BGL scenery files on small files that are assembled in memory and, in many
 * tests, damaged at chosen byte offsets. A test wraps its records with oneAirportFile or bglFile
 * and hands the bytes to decode, which turns them into words, walks the sections and collects what
 * the handler receives for an airport. The supported airport codes and scanLogLines are globals
 * that the fixture prepares and cleans up around each test. Damage ends in a quiet skip, in a
 * warning with the part already read kept, or in an exception.
 */
#include "stands/bgl_decoder.h"

#include "bgl_fixture.h"

#include "foundation/value_types.h"
#include "refdata/airports.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using namespace test::bgl;
// ---- Running the decoder -----------------------------------------------------------

struct Decoded {
    // Both lists grow together, so helipads[i] is the count for airports[i].
    std::vector<AirportFileData> airports;
    std::vector<int32_t> helipads;
};

class BglDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scan log outlives a test, and several tests compare its whole content. Only airports
        // in airportCodeSet are decoded, so the codes used below are entered here; ZZZZ stays out
        // to serve as an unknown one.
        scanLogLines.clear();
        for (const char* code : {"EHAM", "EGLL", "KJFK"})
            airportCodeSet.insert(AirportCode(code));
    }
    void TearDown() override {
        for (const char* code : {"EHAM", "EGLL", "KJFK"})
            airportCodeSet.erase(AirportCode(code));
        scanLogLines.clear();
    }

    // Works without the disk: path is a label that comes back in sourcePath, bglPath and messages.
    // No link callback is set, so decoded airports go on to generate, which copies them into the
    // result. Exceptions pass through to the test.
    static Decoded decode(const Bytes& bytes, const std::filesystem::path& path = "scenery/AF2_EHAM.bgl") {
        Decoded out;
        BglAirportHandler handler;
        handler.generate = [&](AirportFileData& data, int32_t helipads) {
            out.airports.push_back(data);
            out.helipads.push_back(helipads);
        };
        const auto words = lf_readBglWords(bytes);
        lf_processBGLwords(words, path, handler);
        return out;
    }

    static std::vector<std::string> standNames(const AirportFileData& airport) {
        std::vector<std::string> names;
        for (const Stand& s : airport.stands)
            names.push_back(s.name);
        return names;
    }
};

constexpr double degToRad = 0.017453292519943295;

TEST_F(BglDecoderTest, DecodesAnAirportWithNameAltitudeHelipadsAndParking) {
    // Parking's values are name code, type, number, latitude, longitude, radius, heading and count
    // of airline codes. Code 10 with number 12 gives g12, and code 14 with number 5 gives C5.
    const Bytes file = oneAirportFile(airportRecord(
        "EHAM", 3000000,
        {nameRecord("Schiphol"), helipadRecord(52.31, 4.77, 30.0f, 45.0f),
         parkingRecord({Parking{10, 8, 12, 52.3, 4.76, 25.0f, 90.0f, 2}, Parking{14, 5, 5, 52.305, 4.765}},
                       false)}));
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    const AirportFileData& a = d.airports[0];
    EXPECT_EQ(a.code, AirportCode("EHAM"));
    EXPECT_EQ(a.name, "Schiphol");
    // 3,000,000 mm are 3000 m or 9842.5 ft, rounded to 9843.
    EXPECT_EQ(a.altitude, 9843);
    EXPECT_EQ(a.bglPath, "scenery/AF2_EHAM.bgl");
    EXPECT_EQ(a.sourcePath, std::filesystem::path("scenery/AF2_EHAM.bgl"));
    EXPECT_EQ(d.helipads[0], 1);
    ASSERT_THAT(standNames(a), ElementsAre("helipad1", "g12", "C5"));

    const Stand& heli = a.stands[0];
    EXPECT_TRUE(heli.heli);
    EXPECT_EQ(heli.type, 0);
    EXPECT_NEAR(heli.position.lat, 52.31, 1e-6);
    EXPECT_NEAR(heli.position.lon, 4.77, 1e-6);
    EXPECT_NEAR(heli.heading, 45.0 * degToRad, 1e-9);
    EXPECT_NEAR(heli.radius, 15.0 * nmPerMeter, 1e-12); // half the width

    const Stand& gate = a.stands[1];
    EXPECT_FALSE(gate.heli);
    EXPECT_FALSE(gate.cargo);
    EXPECT_FALSE(gate.ramp);
    EXPECT_EQ(gate.type, 8);
    EXPECT_NEAR(gate.position.lat, 52.3, 1e-6);
    EXPECT_NEAR(gate.position.lon, 4.76, 1e-6);
    EXPECT_NEAR(gate.heading, 90.0 * degToRad, 1e-9);
    // A parking place's radius is taken whole, while a helipad's is half its width; both end up in
    // nautical miles.
    EXPECT_NEAR(gate.radius, 25.0 * nmPerMeter, 1e-12);
    // The item after one with two airline codes is found.
    EXPECT_EQ(a.stands[2].type, 5);
    EXPECT_NEAR(a.stands[2].position.lat, 52.305, 1e-6);
}

TEST_F(BglDecoderTest, ExtendedAirportHasItsLongerHeaderAndParkingItems) {
    // The flags of the airport and of its parking record have to agree, as the next test shows.
    // The first item carries an airline code, so reaching g2 depends on the right length for an
    // extended item. 25,000 mm are 82.02 ft, hence 82.
    const Bytes file = oneAirportFile(airportRecord(
        "EGLL", 25000,
        {nameRecord("Heathrow"),
         parkingRecord({Parking{10, 9, 1, 51.47, -0.45, 20.0f, 10.0f, 1}, Parking{10, 9, 2, 51.471, -0.451}},
                       true)},
        true));
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(d.airports[0].name, "Heathrow");
    EXPECT_EQ(d.airports[0].altitude, 82);
    ASSERT_THAT(standNames(d.airports[0]), ElementsAre("g1", "g2"));
    EXPECT_NEAR(d.airports[0].stands[1].position.lon, -0.451, 1e-6);
}

TEST_F(BglDecoderTest, ParkingRecordOfTheOtherVariantIsNotRead) {
    // A 0x3C airport reads only 0x3D parking; the 0xAD record is skipped.
    const Bytes file = oneAirportFile(airportRecord("EHAM", 0, {parkingRecord({Parking{}}, true)}));
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_TRUE(d.airports[0].stands.empty());
}

TEST_F(BglDecoderTest, AltitudeInFeetWithinItsRange) {
    // An altitude out of range becomes 0 and not the nearest limit: 3,100,000 mm would be about
    // 10,171 ft. The negative value is stored in an unsigned field and gives 0 as well. 1000 mm
    // are 3.28 ft, rounded to 3.
    const struct {
        uint32_t millimetres;
        int32_t feet;
    } cases[] = {{0, 0}, {3000000, 9843}, {3100000, 0}, {static_cast<uint32_t>(-3000), 0}, {1000, 3}};
    for (const auto& c : cases) {
        const Decoded d = decode(oneAirportFile(airportRecord("EHAM", c.millimetres, {})));
        ASSERT_EQ(d.airports.size(), 1u);
        EXPECT_EQ(d.airports[0].altitude, c.feet) << c.millimetres;
    }
}

TEST_F(BglDecoderTest, ParkingNamesFromNameCodeAndNumber) {
    // Codes 12 to 37 stand for the letters A to Z, so 14 is C. Some lower codes have a prefix of
    // their own, such as g for 10 and np for 3. Codes without one, here 0, 11, 38 and 63, leave
    // the bare number.
    const struct {
        uint32_t code;
        uint32_t number;
        const char* name;
    } cases[] = {{10, 12, "g12"}, {14, 5, "C5"},  {2, 7, "p7"}, {3, 7, "np7"},
                 {1, 3, "r3"},    {9, 4, "nwp4"}, {0, 8, "8"},  {11, 8, "8"},
                 {12, 1, "A1"},   {37, 2, "Z2"},  {38, 9, "9"}, {63, 4095, "4095"}};
    for (const auto& c : cases)
        EXPECT_EQ(bglParkingName(c.code, c.number), c.name) << c.code;
}

TEST_F(BglDecoderTest, IdentDecoding) {
    // An ident is a base-38 number stored above five other bits, with 12 for A. The two values
    // built by hand put digit 1 or 0 between two A digits: 12, 1, 12 gives (12 * 38 + 1) * 38 + 12
    // = 17378 before the shift. Neither a digit without a character nor a gap is accepted.
    EXPECT_EQ(lf_decodeIdent(packIdent("EHAM")), "EHAM");
    EXPECT_EQ(lf_decodeIdent(packIdent("K2") | 0x1F), "K2"); // the low five bits are not part of it
    EXPECT_EQ(lf_decodeIdent(((12u * 38 + 1) * 38 + 12) << 5), std::nullopt); // "A?A"
    EXPECT_EQ(lf_decodeIdent(((12u * 38 + 0) * 38 + 12) << 5), std::nullopt); // "A A"
    EXPECT_EQ(lf_decodeIdent(0), std::nullopt);
}

TEST_F(BglDecoderTest, UnknownOrShortIdentsAreNotDecoded) {
    // KJFK comes last to show that a refused record does not stop the walk. K2 is a valid ident
    // for lf_decodeIdent, but the airport is refused here without a message, while ZZZZ gets one.
    const Bytes file = bglFile({Section{bglAirportSectionType,
                                        0,
                                        {airportRecord("ZZZZ", 0, {parkingRecord({Parking{}}, false)}),
                                         airportRecord("K2", 0, {}), airportRecord("KJFK", 0, {})}}});
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(d.airports[0].code, AirportCode("KJFK"));
    EXPECT_THAT(scanLogLines, ElementsAre("ZZZZ is not an airport supported by RealTraffic"));
}

TEST_F(BglDecoderTest, LinkedAirportIsNotDecodedFurther) {
    const Bytes file = oneAirportFile(airportRecord("EHAM", 0, {parkingRecord({Parking{}}, false)}));
    std::vector<AirportCode> linked;
    int generated = 0;
    BglAirportHandler handler;
    // The callback runs before any stands are read, so the list is still empty. Returning true
    // ends the work on this airport, and generate is not called.
    handler.link = [&](AirportFileData& data) {
        linked.push_back(data.code);
        EXPECT_TRUE(data.stands.empty());
        return true;
    };
    handler.generate = [&](AirportFileData&, int32_t) { ++generated; };
    lf_processBGLwords(lf_readBglWords(file), "x.bgl", handler);
    EXPECT_THAT(linked, ElementsAre(AirportCode("EHAM")));
    EXPECT_EQ(generated, 0);
}

TEST_F(BglDecoderTest, DuplicateParkingNamesGetLettersUpToTen) {
    // Twelve default items share the name g1, and the latitude step gives each its own position,
    // so just the names clash. The first keeps g1, the next ten get the letters a to j, and the
    // twelfth is dropped with one warning.
    std::vector<Parking> items(12);
    for (size_t i = 0; i < items.size(); ++i)
        items[i].lat = 52.3 + 0.001 * static_cast<double>(i);
    const Decoded d = decode(oneAirportFile(airportRecord("EHAM", 0, {parkingRecord(items, false)})));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_THAT(standNames(d.airports[0]),
                ElementsAre("g1", "g1a", "g1b", "g1c", "g1d", "g1e", "g1f", "g1g", "g1h", "g1i", "g1j"));
    EXPECT_THAT(scanLogLines,
                ElementsAre("===> Warning: more than 10 duplicate IDs g1 in scenery/AF2_EHAM.bgl"));
}

TEST_F(BglDecoderTest, ParkingItemsSkippedByTypeOrPosition) {
    // Types 0 and 13 are dropped without a message; the one line in the scan log is for the item
    // at 0,0. A dropped item does not end the loop, so g4 is still read.
    const Decoded d = decode(oneAirportFile(
        airportRecord("EHAM", 0,
                      {parkingRecord({Parking{10, 0, 1}, Parking{10, 13, 2}, Parking{10, 8, 3, 0.0, 0.0},
                                      Parking{10, 8, 4, 52.0, 4.0, 10.0f, 0.0f}},
                                     false)})));
    ASSERT_EQ(d.airports.size(), 1u);
    ASSERT_THAT(standNames(d.airports[0]), ElementsAre("g4"));
    EXPECT_DOUBLE_EQ(d.airports[0].stands[0].heading, 6.283185307179586); // heading 0 becomes 2 pi
    EXPECT_THAT(scanLogLines, ElementsAre("LatLon 0.000000,0.000000 invalid (skipped)"));
}

TEST_F(BglDecoderTest, HelipadsAreNumberedAndDoublesSkipped) {
    // Position decides what a double is: the third pad has the first one's coordinates but another
    // heading. Only kept pads use up a number, so the fourth record becomes helipad3.
    const Decoded d = decode(oneAirportFile(
        airportRecord("EHAM", 0,
                      {nameRecord("Schiphol"), helipadRecord(52.1, 4.1, 20.0f, 0.0f),
                       helipadRecord(52.2, 4.2, 20.0f, 10.0f), helipadRecord(52.1, 4.1, 20.0f, 10.0f),
                       helipadRecord(52.3, 4.3, 20.0f, 10.0f), helipadRecord(0.0, 0.0, 20.0f, 10.0f)})));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_THAT(standNames(d.airports[0]), ElementsAre("helipad1", "helipad2", "helipad3"));
    EXPECT_EQ(d.helipads[0], 3);
    EXPECT_EQ(d.airports[0].stands[0].heading, 0.0); // a helipad's heading 0 stays 0
    ASSERT_EQ(scanLogLines.size(), 2u);
    EXPECT_THAT(scanLogLines[0], HasSubstr("double helipad Schiphol (skipped) 52.1"));
    EXPECT_EQ(scanLogLines[1], "lat/lon helipad incorrect (skipped): 0.000000,0.000000");
}

TEST_F(BglDecoderTest, HelipadsAfterTheParkingRecordAreNotRead) {
    // The order of the records matters: a helipad placed before the parking record is read, as the
    // tests above show.
    const Decoded d = decode(oneAirportFile(airportRecord(
        "EHAM", 0, {parkingRecord({Parking{}}, false), helipadRecord(52.1, 4.1, 20.0f, 0.0f)})));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_THAT(standNames(d.airports[0]), ElementsAre("g1"));
    EXPECT_EQ(d.helipads[0], 0);
}

TEST_F(BglDecoderTest, AirportNames) {
    // A repeated name counts once, but two different names cancel each other. The explicit length
    // 10 keeps the NUL inside the string, so that it is the decoder that cuts there. Of 60
    // characters, 45 are kept.
    const struct {
        std::vector<std::string> names;
        std::string expected;
    } cases[] = {
        {{"Schiphol"}, "Schiphol"},
        {{"Schiphol", "Schiphol"}, "Schiphol"},
        {{"Schiphol", "Amsterdam"}, ""}, // two different names: none
        {{std::string("Ams\0terdam", 10)}, "Ams"},
        {{std::string(60, 'x')}, std::string(45, 'x')},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> subs;
        for (const std::string& n : c.names)
            subs.push_back(nameRecord(n));
        const Decoded d = decode(oneAirportFile(airportRecord("EHAM", 0, subs)));
        ASSERT_EQ(d.airports.size(), 1u);
        EXPECT_EQ(d.airports[0].name, c.expected);
    }
}

TEST_F(BglDecoderTest, NameRunningPastTheFileIsTruncated) {
    Bytes airport = airportRecord("EHAM", 0, {});
    // The eight bytes are a 2-byte id, a 4-byte size at offset 2 and two characters. The name is
    // the last thing in the file, so the raised size reaches past the end.
    Bytes name = record(bglNameId, 8);
    name[6] = 'A';
    name[7] = 'B';
    put32(name, 2, 40); // claims 34 characters
    append(airport, name);
    // The airport's size was set before the name was appended; without this update the name would
    // lie outside its record.
    put32(airport, 2, static_cast<uint32_t>(airport.size()));
    test::LogMark mark;
    const Decoded d = decode(oneAirportFile(airport));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(d.airports[0].name, "AB");
    EXPECT_TRUE(mark.contains("! name blocks truncated at o3="));
}

// ---- Headers that do not check out -------------------------------------------------

TEST_F(BglDecoderTest, FilesWhoseHeaderFailsAreSkippedQuietly) {
    // Each variant spoils one thing in a valid file. The numbers are byte offsets: 4 holds the
    // header size, 20 the number of sections, and 56 starts the section table, where an entry
    // begins with its type.
    const Bytes good = oneAirportFile(airportRecord("EHAM", 0, {}));
    std::vector<Bytes> bad;
    bad.push_back(Bytes{});
    bad.push_back(Bytes(good.begin(), good.begin() + 7)); // truncated in the header size
    Bytes wrongSize = good;
    put32(wrongSize, 4, 60);
    bad.push_back(wrongSize);
    bad.push_back(Bytes(good.begin(), good.begin() + 40)); // no room for the section count
    Bytes noSections = good;
    put32(noSections, 20, 0);
    bad.push_back(noSections);
    Bytes tooManySections = good;
    put32(tooManySections, 20, 0xFFFFFFFFu); // a table far larger than the file
    bad.push_back(tooManySections);
    Bytes otherType = good;
    put32(otherType, 56, 4);
    bad.push_back(otherType);
    Bytes wideEntries = good;
    put32(wideEntries, 60, 0x10000);
    bad.push_back(wideEntries);

    test::LogMark mark;
    for (const Bytes& file : bad) {
        const Decoded d = decode(file);
        EXPECT_TRUE(d.airports.empty());
    }
    EXPECT_TRUE(mark.lines().empty());
    EXPECT_TRUE(scanLogLines.empty());
}

// ---- Damaged files -------------------------------------------------------------------

TEST_F(BglDecoderTest, ParkingCountRunningPastTheFileKeepsTheStandsBeforeIt) {
    Bytes file =
        oneAirportFile(airportRecord("EHAM", 0, {parkingRecord({Parking{}, Parking{10, 8, 2}}, false)}));
    // Offset 2 of the record holds its size and offset 6 its item count. Both are raised, because
    // with the count alone the record's own end would stop the loop first, as in the next test.
    // Items 1 and 2 are complete; item 3 would start right at the end of the file.
    const size_t parking = file.size() - 80; // the parking record: 8 + two items of 36
    put16(file, parking + 6, 500);
    // The record claims to reach past the file as well.
    put32(file, parking + 2, 100000);
    test::LogMark mark;
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(standNames(d.airports[0]), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_TRUE(mark.contains("parking item 3 of 500 at o3 = "));
    EXPECT_TRUE(mark.contains(fmt::format("lies beyond the end of the file ({} bytes)", file.size())));
}

TEST_F(BglDecoderTest, ParkingItemsEndWithTheirRecord) {
    // The count claims a second item; what follows is the next airport, not an item.
    Bytes eham = airportRecord("EHAM", 0, {parkingRecord({Parking{}}, false)});
    // A parking record with one item takes 8 + 36 = 44 bytes, so this writes its count field. A
    // second item would be made of EGLL's bytes, and the record's size is what prevents it.
    put16(eham, eham.size() - 44 + 6, 2);
    Parking far;
    far.number = 7;
    const Bytes egll = airportRecord("EGLL", 0, {parkingRecord({far}, false)});
    test::LogMark mark;
    const Decoded d = decode(bglFile({Section{bglAirportSectionType, 0, {eham, egll}}}));
    ASSERT_EQ(d.airports.size(), 2u);
    EXPECT_EQ(standNames(d.airports[0]), std::vector<std::string>{"g1"});
    EXPECT_EQ(standNames(d.airports[1]), std::vector<std::string>{"g7"});
    EXPECT_TRUE(mark.contains("parking item 2 of 2 at o3 = "));
    EXPECT_TRUE(mark.contains("runs past its record, the rest is skipped"));
}

TEST_F(BglDecoderTest, StandsWithoutAFiniteRadiusOrHeadingAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Parking> items;
    // Four of the five pairs spoil the radius or the heading, as do two of the three helipads
    // below, which makes the six lines counted at the end. A dropped helipad uses up no number, so
    // the third is helipad1, while g5 keeps the number from its item.
    const std::vector<std::pair<float, float>> values = {
        {nan, 90.0f}, {inf, 90.0f}, {20.0f, nan}, {20.0f, -inf}, {20.0f, 90.0f}};
    for (size_t i = 0; i < values.size(); ++i) {
        Parking p;
        p.number = static_cast<uint32_t>(i + 1);
        p.radius = values[i].first;
        p.heading = values[i].second;
        items.push_back(p);
    }
    const Decoded d = decode(oneAirportFile(
        airportRecord("EHAM", 0,
                      {helipadRecord(52.1, 4.1, nan, 0.0f), helipadRecord(52.2, 4.2, 20.0f, inf),
                       helipadRecord(52.3, 4.3, 20.0f, 45.0f), parkingRecord(items, false)})));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(standNames(d.airports[0]), (std::vector<std::string>{"helipad1", "g5"}));
    EXPECT_EQ(d.helipads[0], 1);
    for (const Stand& stand : d.airports[0].stands) {
        EXPECT_TRUE(std::isfinite(stand.heading));
        EXPECT_TRUE(std::isfinite(stand.radius));
    }
    EXPECT_EQ(std::count_if(scanLogLines.begin(), scanLogLines.end(),
                            [](const std::string& l) { return l.find("invalid (skipped)") != l.npos; }),
              6);
}

TEST_F(BglDecoderTest, OffsetsBeyondTheFileAreOutOfRangeErrors) {
    // In a file with one section the header ends at 56, the section entry at 76 and the subsection
    // entry at 92, where the airport record starts. The field at 56 + 12 holds the offset of the
    // subsection entry, the one at 76 + 8 the offset of the records.
    const Bytes good = oneAirportFile(airportRecord("EHAM", 0, {}));
    Bytes entryBeyond = good;
    put32(entryBeyond, 56 + 12, 0x7FFFFFF0);
    EXPECT_THROW(decode(entryBeyond), std::out_of_range);
    Bytes recordsBeyond = good;
    put32(recordsBeyond, 76 + 8, static_cast<uint32_t>(good.size()));
    EXPECT_THROW(decode(recordsBeyond), std::out_of_range);
    Bytes helipadCut = oneAirportFile(airportRecord("EHAM", 0, {helipadRecord(52.1, 4.1, 20.0f, 0.0f)}));
    helipadCut.resize(helipadCut.size() - 8); // its width and heading are missing
    EXPECT_THROW(decode(helipadCut), std::out_of_range);
    try {
        // EXPECT_THROW does not hand out the exception, so the call is repeated to look at its
        // text.
        decode(entryBeyond);
    } catch (const std::out_of_range& error) {
        EXPECT_THAT(error.what(), HasSubstr("beyond the end of the file"));
    }
}

TEST_F(BglDecoderTest, SectionOverlappingTheHeaderIsAnError) {
    Bytes file = oneAirportFile(airportRecord("EHAM", 0, {}));
    // std::out_of_range is not a std::runtime_error, so the errors of the test before would not
    // pass here. Offsets 16 and 0 both lie inside the 56-byte header.
    Bytes entryInTable = file;
    put32(entryInTable, 56 + 12, 16);
    EXPECT_THROW(decode(entryInTable), std::runtime_error);
    Bytes recordsInHeader = file;
    put32(recordsInHeader, 76 + 8, 0);
    EXPECT_THROW(decode(recordsInHeader), std::runtime_error);
}

TEST_F(BglDecoderTest, SectionsSharingRecordsDecodeEachAirportOnce) {
    Bytes file = bglFile({Section{bglAirportSectionType, 0, {airportRecord("EHAM", 0, {})}},
                          Section{bglAirportSectionType, 0, {airportRecord("EGLL", 0, {})}}});
    // The second section points at the first one's subsection entry.
    const uint32_t firstEntry = static_cast<uint32_t>(bglHeaderSize + 40);
    put32(file, 76 + 12, firstEntry);
    test::LogMark mark;
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(d.airports[0].code, AirportCode("EHAM"));
    EXPECT_TRUE(mark.contains("runs into records already read"));
}

TEST_F(BglDecoderTest, RecordsOfSizeZeroEndTheWalk) {
    // Positions in the messages count 4-byte words: the airport record starts at byte 92, which is
    // word 23. Its 56-byte header puts the first subrecord at byte 148, word 37.
    Bytes zeroAirport = oneAirportFile(airportRecord("EHAM", 0, {}));
    put32(zeroAirport, 92 + 2, 0);
    test::LogMark mark;
    EXPECT_TRUE(decode(zeroAirport).airports.empty());
    EXPECT_TRUE(mark.contains("==>    Warning: decodeSizeAtBoundary returned 0 at o2 = 23"));

    Bytes zeroSub = record(bglHelipadId, 36);
    put32(zeroSub, 2, 0);
    // The valid helipad behind the one of size 0 is not reached, as there is no length to step
    // over. The airport is still delivered, unlike the one whose own size was 0.
    const Decoded d = decode(oneAirportFile(airportRecord("EHAM", 0, {zeroSub, helipadRecord(52, 4, 1, 1)})));
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_TRUE(d.airports[0].stands.empty());
    EXPECT_TRUE(mark.contains("Warning: decodeSizeAtBoundary returned 0 at o3 = 37"));
}

TEST_F(BglDecoderTest, SubrecordOfLessThanAWordEndsTheWalkWithAWarning) {
    for (const uint32_t size : {1u, 2u, 3u}) {
        SCOPED_TRACE(size);
        // Sizes 1 to 3 make no whole word, so a walk that went on would read the same helipad
        // again and again. The size is checked before the record is used, which is why not even
        // one helipad is counted.
        Bytes tiny = helipadRecord(52.1, 4.1, 20.0f, 0.0f);
        put32(tiny, 2, size);
        test::LogMark mark;
        const Decoded d = decode(oneAirportFile(airportRecord("EHAM", 0, {tiny})));
        ASSERT_EQ(d.airports.size(), 1u);
        EXPECT_EQ(d.helipads[0], 0);
        EXPECT_TRUE(scanLogLines.empty()); // not thousands of "double helipad" lines
        EXPECT_FALSE(mark.contains("Maximum loop iterations"));
        EXPECT_TRUE(mark.contains(fmt::format("Warning: decodeSizeAtBoundary returned {} at o3 = 37", size)));
    }
}

TEST_F(BglDecoderTest, AirportRecordLongerThanTheFileStopsAtItsEnd) {
    Bytes file = oneAirportFile(airportRecord("EHAM", 0, {helipadRecord(52.1, 4.1, 20.0f, 0.0f)}));
    // The helipad takes 36 bytes from word 37 on, so the data ends at word 46. The walk stops
    // there instead of at the claimed 4000 bytes, and the helipad is kept.
    put32(file, 92 + 2, 4000);
    test::LogMark mark;
    const Decoded d = decode(file);
    ASSERT_EQ(d.airports.size(), 1u);
    EXPECT_EQ(d.helipads[0], 1);
    EXPECT_TRUE(mark.contains("   Error: o3=46 exceeded data buffer size (46), aborting."));
}

TEST_F(BglDecoderTest, WalksAreCapped) {
    // 9001 two-word records after the airport: the section's walk stops at the cap.
    std::vector<Bytes> records{airportRecord("EHAM", 0, {})};
    for (int i = 0; i < 9001; ++i)
        records.push_back(record(0x99, 8));
    test::LogMark mark;
    // The airport precedes the cap and is still delivered. The messages are counted before the
    // second file is decoded, as both files share one mark. In Windows-1252 the byte \x97 is a
    // dash.
    EXPECT_EQ(decode(bglFile({Section{bglAirportSectionType, 0, records}})).airports.size(), 1u);
    EXPECT_EQ(mark.count(
                  "Error: Maximum loop iterations reached (2) \x97 possible corrupt BGL or malformed input."),
              1u);

    // The subrecords are walked twice, and each walk reports its own cap, numbered 1 and 3; number
    // 2 above belongs to the walk over a section's records.
    std::vector<Bytes> subs(9001, record(0x99, 8));
    EXPECT_EQ(decode(oneAirportFile(airportRecord("EHAM", 0, subs))).airports.size(), 1u);
    EXPECT_TRUE(mark.contains("Error: Maximum loop iterations reached (1) \x97 possible corrupt SIA"));
    EXPECT_TRUE(
        mark.contains("Error: Maximum loop iterations reached (3) \x97 possible corrupt Airport Basic"));
}

// ---- Files ---------------------------------------------------------------------------

std::string asText(const Bytes& bytes) {
    // The iterator pair keeps zero bytes, where a C string would end at the first.
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(BglDecoderTest, ProcessesAFileAndPassesErrorsOn) {
    test::TempFolder folder("bgl");
    const auto good = folder / "good.bgl";
    test::writeFile(good,
                    asText(oneAirportFile(airportRecord("EHAM", 0, {parkingRecord({Parking{}}, false)}))));
    int generated = 0;
    BglAirportHandler handler;
    handler.generate = [&](AirportFileData& data, int32_t) {
        ++generated;
        EXPECT_EQ(data.sourcePath, good);
        EXPECT_EQ(data.stands.size(), 1u);
    };
    lf_processBGLfile(good, handler);
    EXPECT_EQ(generated, 1);

    lf_processBGLfile(folder / "missing.bgl", handler); // nothing happens
    EXPECT_EQ(generated, 1);

    // A helipad cut off before its width and heading.
    Bytes damaged = oneAirportFile(airportRecord("EHAM", 0, {helipadRecord(52.1, 4.1, 20.0f, 0.0f)}));
    damaged.resize(damaged.size() - 8);
    const auto bad = folder / "bad.bgl";
    test::writeFile(bad, asText(damaged));
    test::LogMark mark;
    // An error is logged with the file's path and also passed on, so both the exception and the
    // log line are checked.
    EXPECT_THROW(lf_processBGLfile(bad, handler), std::out_of_range);
    EXPECT_TRUE(
        mark.contains("==> Exception in lf_processBGLfile (std::ex): " + bad.string() + " \x97 BGL data at"));
}

TEST_F(BglDecoderTest, HasAirportSection) {
    test::TempFolder folder("bgl");
    const Bytes airport = oneAirportFile(airportRecord("EHAM", 0, {}));
    Bytes other = airport;
    put32(other, 56, 101);
    // The airport section stands second, so the search must go past the first entry. tooMany
    // claims two sections, whose table would end at 56 + 2 * 20 = 96, but has 90 bytes; it is
    // refused even though its first entry is an airport section.
    Bytes twoSections = bglFile({Section{101, 0, {}}, Section{bglAirportSectionType, 0, {}}});
    Bytes tooMany = airport;
    put32(tooMany, 20, 2);
    tooMany.resize(90);
    const struct {
        Bytes bytes;
        bool expected;
    } cases[] = {{airport, true},
                 {other, false},
                 {twoSections, true},
                 {tooMany, false},
                 {Bytes(airport.begin(), airport.begin() + 56), false},
                 {Bytes{}, false}};
    int n = 0;
    for (const auto& c : cases) {
        // The overload for bytes and the one for a path must give the same answer. Building the
        // file name raises n, so each case gets its own file.
        EXPECT_EQ(lf_hasAirportSection(c.bytes), c.expected) << n;
        const auto path = folder / ("f" + std::to_string(n++) + ".bgl");
        test::writeFile(path, asText(c.bytes));
        EXPECT_EQ(lf_hasAirportSection(path), c.expected) << path;
    }
    // A missing file counts as one without an airport section and raises nothing.
    EXPECT_FALSE(lf_hasAirportSection(folder / "missing.bgl"));
}

} // namespace
} // namespace ovd
