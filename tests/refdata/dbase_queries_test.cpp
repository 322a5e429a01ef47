/*
 * Checks the questions asked of the tables once a dbase has been read: known codes, half
 * wingspans, registrations and their spellings, prefixes and publishers. The DbaseQueries tests
 * share the small dbase, read once for the suite. The RegistrationInText tests read texts of their
 * own, which replaces the global tables, and so they form a suite without that setup. There the
 * indexed search is held against a plain walk over the records, which serves as the reference.
 */
#include "refdata/dbase_queries.h"

#include "foundation/parameters.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_test_support.h"
#include "support/log_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ovd;
using ::testing::ElementsAre;

// Puts RANDOM back as it was.
class RandomSetting {
  public:
    // The old value is saved in the initializer, before the body overwrites it. The destructor
    // puts it back even when a failed ASSERT leaves the test early, so later tests do not inherit
    // the setting.
    explicit RandomSetting(bool on) : before_(RANDOM.value.load()) { RANDOM.value = on; }
    ~RandomSetting() { RANDOM.value = before_; }

  private:
    bool before_;
};

class DbaseQueries : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::loadSmallDbase(); }
};

TEST_F(DbaseQueries, KnownCodes) {
    struct Case {
        std::string_view code;
        bool model;
        bool airline;
    };
    // The codes are compared case-sensitively. A code counts as known through the aircraft or
    // airline list alone: B74F and FDX are in the dbase as cargo entries, yet both answers are
    // false.
    for (const Case& c : std::vector<Case>{{"A320", true, false},
                                           {"a320", false, false},
                                           {"B74F", false, false}, // a cargo type, not in the aircraft list
                                           {"", false, false},
                                           {"KLM", false, true},
                                           {"FDX", false, false}, // a cargo operator only
                                           {"klm", false, false}}) {
        EXPECT_EQ(isKnownModelCode(c.code), c.model) << c.code;
        EXPECT_EQ(isKnownAirlineCode(c.code), c.airline) << c.code;
    }
}

TEST_F(DbaseQueries, HalfWingspan) {
    // The dbase gives the full span in meters. For the B738, 35.8 m is halved to 17.9 m and then
    // turned into nautical miles.
    EXPECT_DOUBLE_EQ(gf_halfWingspan(gf_modelIndex("B738")), 35.8 * 0.5 * nmPerMeter);
    // A listed model without a wingspan entry has a slot holding 0, which is different from an
    // index that has no slot.
    EXPECT_DOUBLE_EQ(gf_halfWingspan(gf_modelIndex("A320")), 0.0);
    // Index 2699 is the last one with a slot, so it still reads the array, and 2700 is the first
    // to take the fallback.
    EXPECT_DOUBLE_EQ(gf_halfWingspan(2699), halfWingspans[2699]);

    test::LogMark mark;
    // An index without a slot gives a plausible half span, 35 m in nautical miles,
    // not 35 nautical miles.
    EXPECT_DOUBLE_EQ(gf_halfWingspan(2700), 35.0 / 1852.0);
    // The second call with 2700 must give the same value again without adding a second log line,
    // which the count of 1 below checks.
    EXPECT_DOUBLE_EQ(gf_halfWingspan(2700), 35.0 / 1852.0);
    EXPECT_DOUBLE_EQ(gf_halfWingspan(65535), 35.0 / 1852.0);
    EXPECT_EQ(mark.count("hwsp: 2700 what: invalid array<T, N> subscript"), 1u) << "once per model index";
    EXPECT_TRUE(mark.hasLine("hwsp: 65535 what: invalid array<T, N> subscript"));
}

TEST_F(DbaseQueries, PrefixAlternatives) {
    EXPECT_TRUE(prefixAlternatives("XX").empty());
    EXPECT_TRUE(prefixAlternatives("D").empty());
    {
        // With RANDOM off the order is that of the group with the asked prefix left out, so
        // repeated calls must not differ.
        RandomSetting off(false);
        for (int i = 0; i < 20; ++i)
            EXPECT_THAT(prefixAlternatives("PH"), ElementsAre("PJ", "PK"));
    }
    RandomSetting on(true);
    std::set<std::vector<std::string>> orders;
    // The loop ends as soon as both orders of PJ and PK have turned up. With an even shuffle, 200
    // calls that give the same order are practically impossible, so the limit serves to end a run
    // in which nothing is shuffled.
    for (int i = 0; i < 200 && orders.size() < 2; ++i)
        orders.insert(prefixAlternatives("PH"));
    EXPECT_EQ(orders, (std::set<std::vector<std::string>>{{"PJ", "PK"}, {"PK", "PJ"}}));
}

TEST_F(DbaseQueries, RegistrationSpellings) {
    struct Case {
        std::string_view registration;
        std::vector<std::string> spellings;
    };
    // PHBXA shows the order of the spellings: the dash after the second character, then after the
    // first, then the text as given. N123AB with six characters, DABC with four and a text that
    // already has a dash give themselves alone.
    for (const Case& c : std::vector<Case>{{"PHBXA", {"PH-BXA", "P-HBXA", "PHBXA"}},
                                           {"N123AB", {"N123AB"}},
                                           {"D-ABCD", {"D-ABCD"}},
                                           {"DABC", {"DABC"}}, // four characters: only itself
                                           {"", {""}}})
        EXPECT_EQ(registrationSpellings(c.registration), c.spellings) << c.registration;
}

TEST_F(DbaseQueries, DbaseLookup) {
    // The 0 in second place is the index of the empty text, as this record names no second
    // airline. The 1 at the end marks a key that comes from the dbase.
    const AircraftKey klm{gf_airlineIndex("KLM"), 0, gf_modelIndex("B738"), 0, 1};
    EXPECT_EQ(dbaseLookup("PH-BXA"), klm);
    EXPECT_EQ(dbaseLookup("PHBXA"), klm);
    // The spelling DA-IPA is tried first and is not in the dbase, so the search must go on to
    // D-AIPA instead of stopping at the first miss.
    EXPECT_EQ(dbaseLookup("DAIPA").value().airlineIndex, gf_airlineIndex("DLH")) << "found as D-AIPA";
    EXPECT_EQ(dbaseLookup("N123AB").value().modelIndex, gf_modelIndex("B738"));
    EXPECT_FALSE(dbaseLookup("").has_value());
    EXPECT_FALSE(dbaseLookup("ph-bxa").has_value());
    EXPECT_FALSE(dbaseLookup("PH-BX").has_value());
    EXPECT_FALSE(dbaseLookup("ZZZZZZ").has_value());
}

TEST_F(DbaseQueries, ContainsNoCase) {
    struct Case {
        std::string_view text, needle;
        bool found;
    };
    // An empty needle is found in any text, the empty one included, so callers that must not match
    // on it have to leave it out themselves. Only case is ignored: an underscore does not match a
    // space.
    for (const Case& c : std::vector<Case>{{"Scenery/ORBX/x.bgl", "orbx", true},
                                           {"abc", "", true},
                                           {"", "", true},
                                           {"", "a", false},
                                           {"ab", "abc", false},
                                           {"FlyTampa", "TAMPA", true},
                                           {"Fly_Tampa", "fly tampa", false}})
        EXPECT_EQ(lf_containsNoCase(c.text, c.needle), c.found) << c.text << " / " << c.needle;
}

TEST_F(DbaseQueries, PublisherOfText) {
    struct Case {
        std::string_view text;
        std::optional<std::string> publisher;
    };
    // Whichever name of a group is found, the answer is the group's first name: "fly tampa" in a
    // path gives FlyTampa.
    for (const Case& c : std::vector<Case>{{"FlyTampa_KBOS.bgl", "FlyTampa"},
                                           {"scenery/fly tampa/EKCH.bgl", "FlyTampa"},
                                           {"AEROSOFT_LOWW.bgl", "Aerosoft"},
                                           {"x/aerosoft_EDDF.bgl", "Aerosoft"},
                                           // The dbase names FlyTampa with empty pieces: they
                                           // must not match every name.
                                           {"EHAM_by_someone.bgl", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(lf_publisherOfText(c.text), c.publisher) << c.text;
}

TEST_F(DbaseQueries, PublisherFromFileName) {
    struct Case {
        std::string_view fileName;
        std::string before, after;
        size_t lines;
    };
    // The publisher is passed in and out. A file name that tells nothing leaves it as it was, so
    // Someone survives the last case. A path with orbx sets simaddon and adds one line for the
    // log, while FlyTampa is set without a line.
    for (const Case& c : std::vector<Case>{{"Scenery/orbx/EGLL/ADE_EGLL.bgl", "", "simaddon", 1},
                                           {"Scenery/FlyTampa/KBOS.bgl", "", "FlyTampa", 0},
                                           {"Scenery/other/LOWW.bgl", "", "", 0},
                                           {"Scenery/other/LOWW.bgl", "Someone", "Someone", 0}}) {
        std::string publisher = c.before;
        std::vector<std::string> lines;
        publisherFromFileName(c.fileName, publisher, lines);
        EXPECT_EQ(publisher, c.after) << c.fileName;
        ASSERT_EQ(lines.size(), c.lines) << c.fileName;
        if (c.lines == 1) {
            EXPECT_EQ(lines[0], "from filename => publisher simaddon");
        }
    }
}

// findRegistrationInText uses an index; these tests compare it with walking the records.
TEST(RegistrationInText, FirstInRegistrationOrderOfAtMostFiveCharacters) {
    // The records are out of order on purpose. The reader sorts them and drops the one with the
    // empty registration, which leaves AB12, G-ABCD, N1, PH-BXA and ZZ9.
    ASSERT_TRUE(test::readDbaseFrom(R"(<root>
  <aircrafts><aircraft types="A320"/></aircrafts>
  <cargo_types><cargo_type types="B74F"/></cargo_types>
  <heavy><hvy types="B744"/></heavy><large><lar types="A320"/></large>
  <buzjet><bzj types="GLF5"/></buzjet><high_performance><hpf types="F16"/></high_performance>
  <rotorcraft><rot types="H60"/></rotorcraft>
  <ICAO_airlines><ICAO codes="KLM"/></ICAO_airlines><cargo_operators><ICAO codes="FDX"/></cargo_operators>
  <simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
  <dbase>
    <d r="ZZ9" m="A320"/><d r="AB12" m="A320"/><d r="G-ABCD" m="A320"/><d r="PH-BXA" m="A320"/>
    <d r="N1" m="A320"/><d r="" m="A320"/>
  </dbase>
</root>)"));
    struct Case {
        std::string_view title;
        std::optional<std::string> registration;
    };
    // The order of the registrations decides, not the place in the title: in "Boeing ZZ9 and AB12"
    // ZZ9 comes first, but AB12 sorts before it and is the answer.
    for (const Case& c : std::vector<Case>{{"KLM PH-BXA", std::nullopt}, // six characters are never searched
                                           {"Boeing ZZ9 and AB12", "AB12"},
                                           {"G-ABCD", std::nullopt},
                                           {"xxN1", "N1"},
                                           {"n1 ab12", std::nullopt}, // case-sensitive
                                           {"", std::nullopt},
                                           {"ZZ9", "ZZ9"},
                                           {"AB12N1", "AB12"},
                                           {"A", std::nullopt}}) {
        // Both functions are held against the written answer, so that they cannot agree on a wrong
        // one.
        EXPECT_EQ(findRegistrationInText(c.title), c.registration) << c.title;
        EXPECT_EQ(lf_findRegistrationInTextByScan(c.title), c.registration) << c.title;
    }
}

TEST(RegistrationInText, SameAnswerAsTheWalkOverManyRecordsAndTitles) {
    // The seed is fixed, so a failing title comes back on the next run. The standard lays down the
    // numbers of mt19937, and plain remainders are used instead of a distribution, whose results
    // may differ between libraries.
    std::mt19937 engine(12345);
    const std::string alphabet = "ABCDEFGHKLMNP0123456789-";
    const auto word = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[engine() % alphabet.size()];
        return text;
    };
    std::string records;
    // Lengths run from 1 to 7, so the records fall on both sides of the limit of five characters.
    // Short words often repeat, which also brings in repeated registrations.
    for (int i = 0; i < 3000; ++i)
        records += fmt::format("<d r=\"{}\" m=\"A320\"/>", word(1 + engine() % 7));
    ASSERT_TRUE(test::readDbaseFrom(fmt::format(R"(<root>
  <aircrafts><aircraft types="A320"/></aircrafts>
  <cargo_types><cargo_type types="B74F"/></cargo_types>
  <heavy><hvy types="B744"/></heavy><large><lar types="A320"/></large>
  <buzjet><bzj types="GLF5"/></buzjet><high_performance><hpf types="F16"/></high_performance>
  <rotorcraft><rot types="H60"/></rotorcraft>
  <ICAO_airlines><ICAO codes="KLM"/></ICAO_airlines><cargo_operators><ICAO codes="FDX"/></cargo_operators>
  <simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
  <dbase>{}</dbase>
</root>)",
                                                records)));
    size_t found = 0;
    for (int i = 0; i < 3000; ++i) {
        // Titles have 0 to 39 characters, so empty ones and ones shorter than many registrations
        // occur too.
        const std::string title = word(engine() % 40);
        const auto expected = lf_findRegistrationInTextByScan(title);
        found += expected.has_value() ? 1 : 0;
        ASSERT_EQ(findRegistrationInText(title), expected) << title;
    }
    // Two searches that found nothing would agree as well, so a minimum number of hits is asked
    // for.
    EXPECT_GT(found, 100u) << "the titles should hit registrations often";
}

} // namespace
