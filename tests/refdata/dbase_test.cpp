#include "refdata/dbase.h"

#include "foundation/files.h"
#include "foundation/strings.h"
#include "refdata/code_tables.h"
#include "refdata/dbase_test_support.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ovd;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The required sections with a few codes each, and whatever the test adds.
std::string lf_dbase(std::string_view extra, std::string_view aircrafts = "A320,B738,B744") {
    return fmt::format(R"(<root>
  <aircrafts><aircraft types="{}"/></aircrafts>
  <cargo_types><cargo_type types="B74F"/></cargo_types>
  <heavy><hvy types="B744"/></heavy>
  <large><lar types="A320"/></large>
  <buzjet><bzj types="GLF5"/></buzjet>
  <high_performance><hpf types="F16"/></high_performance>
  <rotorcraft><rot types="H60"/></rotorcraft>
  <ICAO_airlines><ICAO codes="KLM,DLH"/></ICAO_airlines>
  <cargo_operators><ICAO codes="FDX"/></cargo_operators>
  <simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
  {}
</root>)",
                       aircrafts, extra);
}

// The dbase without one of its sections.
std::string lf_without(std::string text, std::string_view section) {
    const size_t begin = text.find(fmt::format("<{}>", section));
    const std::string close = fmt::format("</{}>", section);
    text.erase(begin, text.find(close) + close.size() - begin);
    return text;
}

uint16_t lf_model(std::string_view code) {
    return modelCodes.find(code).value_or(0xFFFF);
}
uint16_t lf_airline(std::string_view code) {
    return airlineCodes.find(code).value_or(0xFFFF);
}

TEST(DbaseReader, ReadsEverySectionOfTheSmallDbase) {
    test::LogMark mark;
    test::DataFolder folder;
    folder.writeEnciphered(dbaseEncPath, test::dataFixture("dbase_small.xml"));
    ASSERT_TRUE(readDbase());
    EXPECT_FALSE(fs::exists(dbaseXmlPath)) << "the plain dbase must be gone";

    // Start-up lines, counts right-aligned in five columns.
    for (const char* line :
         {"   13 ICAO model codes", "    2 prefixes", "    5 ICAO airline codes", "    2 cargo operators",
          "    2 publishers", "    1 fixes", "    4 dbase records read"})
        EXPECT_TRUE(mark.hasLine(line)) << line;

    // The order of interning fixes the indices: the empty text, the listed models in
    // ascending order, then the cargo types; the same for the airlines.
    EXPECT_EQ(modelCodes.text(0), "");
    EXPECT_EQ(modelCodes.text(1), "A320");
    EXPECT_EQ(modelCodes.text(2), "A388");
    EXPECT_EQ(modelCodes.text(13), "ZZZZ5");
    EXPECT_EQ(modelCodes.text(14), "A30F");
    EXPECT_EQ(modelCodes.text(15), "B74F");
    EXPECT_TRUE(modelFixActive);
    EXPECT_EQ(airlineCodes.text(0), "");
    EXPECT_EQ(airlineCodes.text(1), "BAW");
    EXPECT_EQ(airlineCodes.text(5), "TRA");
    EXPECT_EQ(airlineCodes.text(6), "FDX"); // MPH is a known airline already

    EXPECT_TRUE(knownModelCodes.contains("B744"));
    EXPECT_FALSE(knownModelCodes.contains("")); // the empty list entry adds nothing
    EXPECT_FALSE(knownModelCodes.contains("B74F"));
    EXPECT_EQ(heavyModels,
              (std::set<uint16_t>{lf_model("A388"), lf_model("B744"), lf_model("B74F"), lf_model("B77W")}));
    EXPECT_EQ(buzjetModels, std::set<uint16_t>{lf_model("GLF5")});
    EXPECT_EQ(highPerformanceModels, std::set<uint16_t>{lf_model("F16")});
    EXPECT_EQ(rotorcraftModels, (std::set<uint16_t>{lf_model("EC35"), lf_model("H60")}));
    EXPECT_EQ(largeModels.size(), 5u);

    EXPECT_THAT(similarGroups, ElementsAre(ElementsAre("A320", "B738"), ElementsAre("A388", "B744", "B77W")));
    EXPECT_THAT(prefixGroups, ElementsAre(ElementsAre("PH", "PJ", "PK"), ElementsAre("D")));
    EXPECT_THAT(prefixAlternativesMap.at("PJ"), ElementsAre("PH", "PK"));
    EXPECT_FALSE(prefixAlternativesMap.contains("D")) << "a group of one has no alternatives";
    EXPECT_EQ(knownAirlineCodes.size(), 5u);
    EXPECT_THAT(publisherGroups,
                ElementsAre(ElementsAre("Aerosoft", "aerosoft_"), ElementsAre("FlyTampa", "Fly Tampa")));

    EXPECT_DOUBLE_EQ(wingspanMap.at("B738"), 35.8 * 0.5 * nmPerMeter);
    EXPECT_DOUBLE_EQ(halfWingspans[lf_model("B738")], 35.8 * 0.5 * nmPerMeter);
    EXPECT_DOUBLE_EQ(halfWingspans[lf_model("A320")], 0.0);
    EXPECT_DOUBLE_EQ(maxHalfWingspan, 64.4 * 0.5 * nmPerMeter);
    EXPECT_EQ(modelFixes.at("B737-800"), "B738");

    EXPECT_EQ(simaddonAirports, (CodeSet{"EGLL", "EHAM"}));
    ASSERT_EQ(thirdPartyAirports.size(), 1u);
    EXPECT_EQ(thirdPartyAirports[0].publisher, "FlyTampa");
    EXPECT_THAT(thirdPartyAirports[0].airports, ElementsAre("KBOS", "EKCH"));

    ASSERT_EQ(dbaseRecords.size(), 4u);
    std::vector<std::string> registrations;
    for (const auto& record : dbaseRecords)
        registrations.push_back(record.registration);
    EXPECT_THAT(registrations, ElementsAre("D-AIPA", "N123AB", "PH-BXA", "PH-CKA"));
    const AircraftKey cargo = dbaseRecords[3].key;
    EXPECT_EQ(cargo, (AircraftKey{lf_airline("MPH"), lf_airline("KLM"), lf_model("B744"), 1, 1}));
    EXPECT_EQ(dbaseRecords[2].key, (AircraftKey{lf_airline("KLM"), 0, lf_model("B738"), 0, 1}));
    // The wrong code of N123AB is fixed to the listed code and not interned itself.
    EXPECT_EQ(dbaseRecords[1].key.modelIndex, lf_model("B738"));
    EXPECT_FALSE(modelCodes.find("B737-800").has_value());
    // The entry without registration is skipped: it would be found in any title.
    EXPECT_TRUE(mark.contains("    1 dbase entries without registration skipped"));
}

TEST(DbaseReader, FailuresAndThePlainFileIsAlwaysRemoved) {
    struct Case {
        const char* name;
        std::string plain; // empty: no enciphered file at all
        bool garbage;      // write bytes that do not decipher
        std::string error; // expected exception text; empty: readDbase gives false
    };
    const std::vector<Case> cases = {
        {"missing file", "", false, "input/dbase.enc not available"},
        {"undecipherable", "", true, "input/dbase.enc stream decrypt failed"},
        {"not well-formed", "<root><aircrafts>", false, ""},
        {"no root", "<other/>", false, "61: XML root missing: root"},
        {"missing section", lf_without(lf_dbase(""), "heavy"), false, "61: Missing section: heavy"},
        {"empty section", lf_dbase("", " , "), false,
         "61: In XML file section [aircrafts], element [aircraft], attribute [types] is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogMark mark;
        test::DataFolder folder;
        if (c.garbage)
            test::writeFile(dbaseEncPath, std::string(100, 'x'));
        else if (!c.plain.empty())
            folder.writeEnciphered(dbaseEncPath, c.plain);
        if (c.error.empty()) {
            EXPECT_FALSE(readDbase());
            EXPECT_TRUE(mark.contains(test::nativePaths("==> 'input/dbase.xml' not read because of ")));
        } else {
            try {
                readDbase();
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& error) {
                EXPECT_EQ(std::string(error.what()), test::nativePaths(c.error));
            }
        }
        EXPECT_FALSE(fs::exists(dbaseXmlPath));
        EXPECT_TRUE(c.plain.empty() || fs::exists(dbaseEncPath)) << "the enciphered file stays";
    }
}

TEST(DbaseReader, SectionsThatMayBeAbsentLogTheirCountsAsTheyShould) {
    {
        test::LogMark mark;
        ASSERT_TRUE(test::readDbaseFrom(lf_dbase("")));
        EXPECT_TRUE(mark.hasLine("    0 prefixes"));
        EXPECT_TRUE(mark.hasLine("    0 publishers"));
        EXPECT_EQ(mark.count(" fixes"), 0u) << "no fixes section, no fixes line";
        EXPECT_TRUE(mark.hasLine("    0 dbase records read"));
        EXPECT_TRUE(similarGroups.empty());
        EXPECT_TRUE(prefixAlternativesMap.empty());
        EXPECT_DOUBLE_EQ(maxHalfWingspan, 0.0);
    }
    {
        test::LogMark mark;
        ASSERT_TRUE(test::readDbaseFrom(lf_dbase("<fixes/>")));
        EXPECT_TRUE(mark.hasLine("    0 fixes"));
    }
}

TEST(DbaseReader, WingspanEntries) {
    test::LogMark mark;
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase(R"(<wingspans>
      <wingspan type="A320" meters="34"/>
      <wingspan type="A320" meters="40"/>
      <wingspan type="XX99" meters="50"/>
      <wingspan type="" meters="50"/>
      <wingspan type="B744"/>
    </wingspans>)")));
    EXPECT_TRUE(mark.contains("==> wingspan model XX99 is not valid, skipped"));
    EXPECT_TRUE(mark.hasLine("==> wingspan model  is not valid, skipped"));
    // The first entry of a type wins, but the larger one still counts for the maximum.
    EXPECT_DOUBLE_EQ(wingspanMap.at("A320"), 17.0 * nmPerMeter);
    EXPECT_DOUBLE_EQ(maxHalfWingspan, 20.0 * nmPerMeter);
    EXPECT_DOUBLE_EQ(wingspanMap.at("B744"), 0.0) << "no meters reads as 0";
    EXPECT_EQ(wingspanMap.size(), 2u);
}

TEST(DbaseReader, FillHalfWingspanSkipsAnIndexWithoutSlot) {
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase("")));
    while (modelCodes.size() <= halfWingspanSlots)
        gf_modelIndex(fmt::format("T{}", modelCodes.size()));
    test::LogMark mark;
    gf_fillHalfWingspan("T2699", 0.25);
    EXPECT_DOUBLE_EQ(halfWingspans[2699], 0.25);
    gf_fillHalfWingspan("T2700", 0.5);
    EXPECT_TRUE(mark.hasLine("==> wsp fill what: invalid array<T, N> subscript"));
}

TEST(DbaseReader, Fixes) {
    test::LogMark mark;
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase(R"(<fixes>
      <fx wro="B737" cor="B738"/>
      <fx wro="B737" cor="A320"/>
      <fx wro="A32N" cor="A32Q"/>
      <fx wro="A319" cor=""/>
    </fixes>
    <dbase><d r="PH-AAA" m="B737"/><d r="PH-AAB" m="A32N"/></dbase>)")));
    EXPECT_TRUE(mark.contains("==> wrong part of fix: 'B737', already exists, skipped"));
    EXPECT_TRUE(mark.contains("==> wrong fix A32N -> A32Q, the latter is not valid"));
    EXPECT_TRUE(mark.hasLine("==> wrong fix A319 -> , the latter is not valid"));
    EXPECT_TRUE(mark.hasLine("    1 fixes"));
    EXPECT_EQ(modelFixes.at("B737"), "B738");
    EXPECT_EQ(dbaseRecords[0].key.modelIndex, lf_model("B738"));
    // A code without a fix is interned after every listed code.
    EXPECT_GT(dbaseRecords[1].key.modelIndex, lf_model("B74F"));
    EXPECT_EQ(modelCodes.text(dbaseRecords[1].key.modelIndex), "A32N");
}

TEST(DbaseReader, RecordEdgeCases) {
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase(R"(<dbase>
      <d r="PH-ZZZ" a="KLM" m="B738"/>
      <d r="PH-CGO" a="KLM" m="B744" c="true"/>
      <d r="PH-ZZZ" a="DLH" m="A320"/>
      <d r="D-ABCD" a="XYZ" m=" B738"/>
      <d a="KLM" m="B738"/>
      <d r="" a="KLM" m="B738"/>
    </dbase>)")));
    ASSERT_EQ(dbaseRecords.size(), 3u);
    EXPECT_EQ(dbaseRecords[0].registration, "D-ABCD");
    EXPECT_EQ(dbaseRecords[1].registration, "PH-CGO");
    EXPECT_EQ(dbaseRecords[1].key.cargo, 1);
    // One record per registration; the first entry of the file is the one kept.
    EXPECT_EQ(dbaseRecords[2].key.airlineIndex, lf_airline("KLM"));
    EXPECT_EQ(dbaseRecords[2].key.cargo, 0);
    EXPECT_EQ(dbaseRecords[2].key.fromDatabase, 1);
    // Codes of records are taken as written: no trimming, and unknown airlines are interned.
    EXPECT_EQ(modelCodes.text(dbaseRecords[0].key.modelIndex), " B738");
    EXPECT_EQ(airlineCodes.text(dbaseRecords[0].key.airlineIndex), "XYZ");
    for (const auto& record : dbaseRecords)
        EXPECT_FALSE(record.registration.empty());
}

TEST(DbaseReader, GroupsAndPublishers) {
    test::LogMark mark;
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase(R"(
    <similar_types><similar types=" B744 , A388"/><similar types=" , "/></similar_types>
    <prefixes>
      <similar types="PH,PJ"/>
      <similar types="PH,PA,PB"/>
      <similar types="OO"/>
      <similar/>
    </prefixes>
    <publishers>
      <pub names="Orbx,FTX"/>
      <pub names="Orbx,FTX"/>
      <pub names=" , ,"/>
      <pub names="Aerosoft,,aerosoft"/>
    </publishers>)")));
    // Every entry is a group, one without codes as well (it pairs nothing).
    EXPECT_THAT(similarGroups, ElementsAre(ElementsAre("A388", "B744"), ElementsAre()));
    EXPECT_EQ(prefixGroups.size(), 4u);
    EXPECT_TRUE(mark.hasLine("    4 prefixes"));
    // PH is in two groups: the list of the group whose text sorts first wins
    // ("PH,PA,PB" before "PH,PJ").
    EXPECT_THAT(prefixAlternativesMap.at("PH"), ElementsAre("PA", "PB"));
    EXPECT_THAT(prefixAlternativesMap.at("PJ"), ElementsAre("PH"));
    // Groups are sorted, the others follow in group order.
    EXPECT_THAT(prefixAlternativesMap.at("PB"), ElementsAre("PA", "PH"));
    EXPECT_FALSE(prefixAlternativesMap.contains("OO"));
    // Repeated texts once; empty names and groups left out.
    EXPECT_THAT(publisherGroups,
                ElementsAre(ElementsAre("Aerosoft", "aerosoft"), ElementsAre("Orbx", "FTX")));
}

TEST(DbaseReader, ThirdPartyAirportsSplitLikeSectionLists) {
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase(R"(<thirdpartiesP3D>
      <thirdpartieP3D pub="Fly Tampa" arpts=" KBOS,, EKCH ,"/>
      <thirdpartieP3D arpts="LOWW"/>
    </thirdpartiesP3D>)")));
    ASSERT_EQ(thirdPartyAirports.size(), 2u);
    EXPECT_EQ(thirdPartyAirports[0].publisher, "Fly Tampa");
    EXPECT_THAT(thirdPartyAirports[0].airports, ElementsAre("KBOS", "EKCH"));
    EXPECT_EQ(thirdPartyAirports[1].publisher, "");
}

TEST(DbaseReader, ASecondReadStartsOver) {
    test::loadSmallDbase();
    ASSERT_TRUE(test::readDbaseFrom(lf_dbase("<dbase><d r=\"G-ABCD\" m=\"A320\"/></dbase>")));
    EXPECT_EQ(dbaseRecords.size(), 1u);
    EXPECT_EQ(knownModelCodes.size(), 3u);
    EXPECT_TRUE(publisherGroups.empty());
    EXPECT_TRUE(modelFixes.empty());
    EXPECT_EQ(modelCodes.text(1), "A320");
}

// ---- Reading in pieces ------------------------------------------------------------------

// What the tables hold, as one comparable value.
struct TableImage {
    std::vector<std::pair<std::string, uint64_t>> records;
    std::vector<std::string> airlines;
    std::vector<std::string> models;
    std::vector<std::vector<std::string>> publishers;
    size_t simaddons = 0;
    friend bool operator==(const TableImage&, const TableImage&) = default;
};

TableImage lf_image() {
    TableImage image;
    for (const DbaseRecord& record : dbaseRecords)
        image.records.emplace_back(record.registration, record.key.packed());
    for (uint16_t i = 0; i < airlineCodes.size(); ++i)
        image.airlines.push_back(airlineCodes.text(i));
    for (uint16_t i = 0; i < modelCodes.size(); ++i)
        image.models.push_back(modelCodes.text(i));
    image.publishers = publisherGroups;
    image.simaddons = simaddonAirports.size();
    return image;
}

// Texts in the shape of the shipped file are read in pieces, into the very tables the
// whole document gives; texts a piece could read otherwise are left to the whole
// document, with the tables untouched.
TEST(DbaseReader, PiecesGiveTheTablesOfTheWholeDocument) {
    std::string many;
    for (int i = 0; i < 60000; ++i) // several pieces of a megabyte
        many += fmt::format("    <d r=\"R{:05}\" a=\"{}\" m=\"{}\"{}{}/>\n", (i * 7919) % 60000,
                            i % 3 == 0 ? "KLM" : "NEW" + std::to_string(i % 17),
                            i % 2 == 0 ? "A320" : "B7" + std::to_string(i % 9), i % 5 == 0 ? " c=\"1\"" : "",
                            i % 11 == 0 ? " o=\"DLH\"" : "");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* what;
        std::string text;
        bool inPieces;
    };
    const std::vector<Case> cases = {
        {"many records",
         declaration +
             lf_dbase("<publishers><pub names=\"A, B\"/></publishers><dbase>\n" + many + "</dbase>"),
         true},
        {"no declaration, comments and a record without registration",
         lf_dbase("<dbase><!-- x --><d r=\"\" a=\"KLM\"/><d r=\"N1\" r=\"N2\" a=\"KLM\" m=\"A320\"/>\n<d "
                  "r=\"&amp;1\"/></dbase>"),
         true},
        {"entities, a repeated registration",
         lf_dbase("<dbase><d r=\"B&#45;1\" a=\"DLH\"/><d r=\"B-1\" a=\"KLM\"/></dbase>"), true},
        {"no dbase section", lf_dbase(""), false},
        {"the section's name in a comment first", lf_dbase("<!-- <dbase> --><dbase><d r=\"N1\"/></dbase>"),
         false},
        {"a section deeper down", lf_dbase("<x><dbase><d r=\"N1\"/></dbase></x>"), false},
        {"CDATA in the records", lf_dbase("<dbase><![CDATA[<d r=\"N2\"/>]]><d r=\"N1\"/></dbase>"), false},
        {"another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + lf_dbase("<dbase><d r=\"N\xE9\"/></dbase>"),
         false},
        {"a record across the pieces' cut", lf_dbase("<dbase><d r=\"N1\">\n" + many + "</d></dbase>"), false},
        {"malformed records", lf_dbase("<dbase><d r=\"N1\"></dbase>"), false},
        {"a NUL byte in the records",
         lf_dbase(std::string("<dbase><d r=\"N1\"/>\n<d \0 r=\"N2\"/></dbase>", 40)), false},
    };
    for (const Case& c : cases) {
        pugi::xml_document document;
        const bool wellFormed = static_cast<bool>(document.load_string(c.text.c_str()));
        TableImage whole;
        if (wellFormed) {
            gf_readDbaseDocument(document);
            whole = lf_image();
        }
        // The shipped size of a piece, and pieces of a few lines.
        for (const size_t pieceBytes : {dbasePieceBytes, size_t{100}}) {
            gf_clearCodeTables();
            dbaseRecords.clear();
            std::string text = c.text;
            const std::optional<bool> read = lf_readDbaseInPieces(text, pieceBytes);
            EXPECT_EQ(read.has_value(), c.inPieces) << c.what << ", pieces of " << pieceBytes;
            if (read) {
                EXPECT_TRUE(*read) << c.what;
                EXPECT_EQ(lf_image(), whole) << c.what << ", pieces of " << pieceBytes;
            } else {
                EXPECT_TRUE(dbaseRecords.empty()) << c.what;
                EXPECT_EQ(airlineCodes.size(), 0u) << c.what;
            }
        }
    }
}

} // namespace
