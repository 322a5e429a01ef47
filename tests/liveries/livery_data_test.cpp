/*
 * Tests the order, duplicate removal and completeness check for liveries. Keys hold indexes into
 * shared code tables, so each livery is built inside a test body, after the fixture has emptied
 * those tables. The sorting and duplicate tests fill the global liveryList, call the function
 * without arguments and read the same list back. Duplicate removal compares neighbours only, so it
 * relies on equal liveries already standing side by side, as sorting by airline, operator, model
 * and title tends to bring them.
 */
#include "liveries/livery_data.h"
#include "liveries_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovd {
namespace {

using test::makeLivery;

class LiveryDataTest : public test::LiveriesTest {};

// The operator is optional: "KLM" with "B738" is complete without one, and "MPH" as operator does
// not make up for an empty airline.
TEST_F(LiveryDataTest, IncompleteWhenAirlineOrModelIsMissing) {
    EXPECT_FALSE(isIncomplete(makeLivery("KLM", "", "B738", "t")));
    EXPECT_FALSE(isIncomplete(makeLivery("KLM", "MPH", "B738", "t")));
    EXPECT_TRUE(isIncomplete(makeLivery("", "MPH", "B738", "t")));
    EXPECT_TRUE(isIncomplete(makeLivery("KLM", "", "", "t")));
    EXPECT_TRUE(isIncomplete(LiveryData{}));
}

// aFirst and bFirst are the expected results of liveryLess(a, b) and liveryLess(b, a). Both false
// means the two are equivalent, so a stable sort leaves them as they were.
struct OrderCase {
    const char* name;
    LiveryData a;
    LiveryData b;
    bool aFirst;
    bool bFirst;
};

TEST_F(LiveryDataTest, OrderIsByCodeTextsThenTitleBytewise) {
    // Interned in an order unlike the texts', so that an order by index would fail.
    gf_airlineIndex("SAS");
    gf_airlineIndex("BAW");
    gf_modelIndex("B738");
    // In most rows a later field points the other way, which proves the earlier one decides: "KL"
    // precedes "KLM" despite its later model B738 and title "z". In the row with unsigned bytes,
    // 'z' is 0x7A and the other title starts with 0xC3; compared as signed chars, 0xC3 would be
    // negative and wrongly come first.
    const std::vector<OrderCase> cases{
        {"airline text", makeLivery("SAS", "", "A320", "a"), makeLivery("BAW", "", "A320", "a"), false, true},
        {"airline prefix first", makeLivery("KL", "", "B738", "z"), makeLivery("KLM", "", "A320", "a"), true,
         false},
        {"no operator before operator", makeLivery("KLM", "", "B738", "z"),
         makeLivery("KLM", "MPH", "A320", "a"), true, false},
        {"operator text", makeLivery("KLM", "MPH", "B738", "a"), makeLivery("KLM", "KLC", "B738", "a"), false,
         true},
        {"model text", makeLivery("KLM", "", "B738", "a"), makeLivery("KLM", "", "A320", "z"), false, true},
        {"model prefix first", makeLivery("KLM", "", "B73", "z"), makeLivery("KLM", "", "B738", "a"), true,
         false},
        {"upper case title first", makeLivery("KLM", "", "B738", "Zulu"),
         makeLivery("KLM", "", "B738", "alpha"), true, false},
        {"title bytes unsigned", makeLivery("KLM", "", "B738", "zz"),
         makeLivery("KLM", "", "B738", "\xC3\xA9t\xC3\xA9"), true, false},
        {"title prefix first", makeLivery("KLM", "", "B738", "KLM"), makeLivery("KLM", "", "B738", "KLM 2"),
         true, false},
        {"cargo, regcode, folder ignored", makeLivery("KLM", "", "B738", "t", true, "PH-BXA", 1),
         makeLivery("KLM", "", "B738", "t", false, "PH-AAA", 2), false, false},
    };
    for (const OrderCase& c : cases) {
        // Asking both ways round catches a comparison that claims each livery precedes the other,
        // which would break sorting.
        EXPECT_EQ(liveryLess(c.a, c.b), c.aFirst) << c.name;
        EXPECT_EQ(liveryLess(c.b, c.a), c.bFirst) << c.name;
    }
}

TEST_F(LiveryDataTest, SortIsStableAndByTheOrder) {
    // The two "b" liveries differ only in regcode, which the order ignores, so only a stable sort
    // keeps "first" ahead of "second".
    liveryList = {makeLivery("KLM", "", "B738", "b", false, "first"), makeLivery("BAW", "", "A320", "x"),
                  makeLivery("KLM", "", "B738", "b", false, "second"), makeLivery("KLM", "", "B738", "a"),
                  makeLivery("BAW", "EFW", "A320", "a")};
    gf_sortLiveryList();
    std::vector<std::string> got;
    for (const LiveryData& l : liveryList)
        got.push_back(gf_airlineCode(l.key.airlineIndex) + "/" + gf_airlineCode(l.key.operatorIndex) + "/" +
                      l.title + "/" + l.regcode);
    // An empty operator shows as "//". "BAW//x/" precedes "BAW/EFW/a/" because the operator is
    // compared before the title.
    EXPECT_EQ(
        got, (std::vector<std::string>{"BAW//x/", "BAW/EFW/a/", "KLM//a/", "KLM//b/first", "KLM//b/second"}));
}

struct DuplicateCase {
    const char* name;
    std::vector<LiveryData> list;
    size_t removed;
    std::vector<std::string> survivorTitles;
};

TEST_F(LiveryDataTest, RemovesAdjacentDuplicatesOnly) {
    // Cargo and folder do not tell liveries apart; airline, operator, model, title and regcode do.
    // In the last row, t, u, t keeps all three because the equal ones are not neighbours.
    const std::vector<DuplicateCase> cases{
        {"empty", {}, 0, {}},
        {"cargo differs",
         {makeLivery("KLM", "", "B738", "t", false), makeLivery("KLM", "", "B738", "t", true)},
         1,
         {"t"}},
        {"folder differs",
         {makeLivery("KLM", "", "B738", "t", false, "", 1), makeLivery("KLM", "", "B738", "t", false, "", 2)},
         1,
         {"t"}},
        {"registration differs",
         {makeLivery("KLM", "", "B738", "t", false, "PH-A"),
          makeLivery("KLM", "", "B738", "t", false, "PH-B")},
         0,
         {"t", "t"}},
        {"operator differs",
         {makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "MPH", "B738", "t")},
         0,
         {"t", "t"}},
        {"model differs",
         {makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "", "B739", "t")},
         0,
         {"t", "t"}},
        {"title differs in length",
         {makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "", "B738", "t ")},
         0,
         {"t", "t "}},
        {"three in a row",
         {makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "", "B738", "t"),
          makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "", "B738", "u")},
         2,
         {"t", "u"}},
        {"not adjacent",
         {makeLivery("KLM", "", "B738", "t"), makeLivery("KLM", "", "B738", "u"),
          makeLivery("KLM", "", "B738", "t")},
         0,
         {"t", "u", "t"}},
    };
    for (const DuplicateCase& c : cases) {
        // The call shrinks the global list in place, so each case loads it afresh.
        liveryList.assign(c.list.begin(), c.list.end());
        EXPECT_EQ(removeDuplicateLiveries(), c.removed) << c.name;
        std::vector<std::string> titles;
        for (const LiveryData& l : liveryList)
            titles.push_back(l.title);
        EXPECT_EQ(titles, c.survivorTitles) << c.name;
    }
}

TEST_F(LiveryDataTest, TheFirstOfTheDuplicatesSurvives) {
    // Cargo and folder differ between these duplicates, so they reveal which one was kept.
    liveryList = {makeLivery("KLM", "", "B738", "t", false, "", 1),
                  makeLivery("KLM", "", "B738", "t", true, "", 2)};
    ASSERT_EQ(removeDuplicateLiveries(), 1u);
    // Must stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(liveryList.size(), 1u);
    EXPECT_EQ(liveryList.front().key.cargo, 0);
    EXPECT_EQ(liveryList.front().folder, 1);
}

} // namespace
} // namespace ovd
