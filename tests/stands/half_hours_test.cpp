/*
 * Checks the conversion between texts such as "5:9" or "3,4" and sets of the 48 half hours of a
 * day, and the arithmetic on week slots. Reading is tested with good and bad texts, along with the
 * number and wording of the warnings. Writing is tested in both forms, range and list, and each
 * text written is read again and must give the same set.
 */
#include "stands/half_hours.h"

#include "stands_test_support.h"
#include "support/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovd {
namespace {

using test::hoursOf;
using test::membersOf;

struct HhCase {
    std::string text;
    std::vector<int> members;
    size_t warnings;
    std::string warning; // a text the (first) warning holds
};

class Hours2Bitset : public ::testing::TestWithParam<HhCase> {};

TEST_P(Hours2Bitset, GivesTheSetAndItsWarnings) {
    const HhCase& c = GetParam();
    test::LogMark mark;
    EXPECT_EQ(membersOf(gf_hours2bitset(c.text)), c.members);
    // Every warning starts with this arrow, so counting it also catches warnings the case does not
    // expect.
    EXPECT_EQ(mark.count("==> "), c.warnings);
    if (!c.warning.empty()) {
        EXPECT_TRUE(mark.contains(c.warning)) << c.warning;
    }
}

// Both ends of a range belong to it, and a range does not wrap over midnight: "9:5" gives nothing.
// In a list a bad item costs only itself, so "3,,4" still gives 3 and 4. Signs are refused, while
// letters after digits are dropped without a warning, as in "12ab". The text with x and 50 is
// listed twice because a case can check only one of its two warnings.
INSTANTIATE_TEST_SUITE_P(
    Texts, Hours2Bitset,
    ::testing::Values(
        HhCase{"5:9", {5, 6, 7, 8, 9}, 0, ""}, HhCase{"7:7", {7}, 0, ""},
        HhCase{" 0 : 47 ",
               [] {
                   std::vector<int> all;
                   for (int h = 0; h < 48; ++h)
                       all.push_back(h);
                   return all;
               }(),
               0, ""},
        HhCase{" 3 , 4 ,x, 50 ", {3, 4}, 2, "==> operator () invalid hour 'x' in  3 , 4 ,x, 50 "},
        HhCase{" 3 , 4 ,x, 50 ", {3, 4}, 2, "==> operator () invalid hour '50' in  3 , 4 ,x, 50 "},
        HhCase{"9:5", {}, 1, "==> gf_hours2bitset descending range not allowed (9:5 in 9:5)"},
        HhCase{"1:2:3", {}, 1, "==> gf_hours2bitset more than one colon char in: 1:2:3"},
        HhCase{"5:", {}, 1, "==> operator () invalid hour '' in 5:"},
        HhCase{"x:5", {}, 1, "invalid hour 'x' in x:5"}, HhCase{"12ab", {12}, 0, ""},
        HhCase{"\v3\f,\t4\r\n", {3, 4}, 0, ""}, HhCase{"", {}, 0, ""},
        HhCase{"3,,4", {3, 4}, 1, "invalid hour '' in 3,,4"}, HhCase{"-1", {}, 1, "invalid hour '-1' in -1"},
        HhCase{"+5", {}, 1, "invalid hour '+5'"},
        HhCase{"99999999999999999999999", {}, 1, "invalid hour '99999999999999999999999'"},
        HhCase{"47,0,47", {0, 47}, 0, ""}));

// No range means the set is empty or has gaps; no list means it is empty. A single half hour is
// written without a colon in both forms.
struct RangeCase {
    std::vector<int> members;
    std::optional<std::string> range;
    std::optional<std::string> list;
};

class BitsetTexts : public ::testing::TestWithParam<RangeCase> {};

TEST_P(BitsetTexts, RangeAndList) {
    const RangeCase& c = GetParam();
    HalfHourSet set;
    for (const int h : c.members)
        set.set(static_cast<size_t>(h));
    EXPECT_EQ(gf_bitset2hoursRange(set), c.range);
    EXPECT_EQ(gf_bitset2hoursList(set), c.list);
    // What the writer writes reads back the same.
    if (c.range) {
        EXPECT_EQ(gf_hours2bitset(*c.range), set);
    }
    if (c.list) {
        EXPECT_EQ(gf_hours2bitset(*c.list), set);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, BitsetTexts,
                         ::testing::Values(RangeCase{{3, 4, 5}, "3:5", "3,4,5"}, RangeCase{{7}, "7", "7"},
                                           RangeCase{{1, 3}, std::nullopt, "1,3"},
                                           RangeCase{{0, 2, 47}, std::nullopt, "0,2,47"},
                                           RangeCase{{}, std::nullopt, std::nullopt},
                                           RangeCase{{0, 1}, "0:1", "0,1"},
                                           RangeCase{{46, 47}, "46:47", "46,47"}));

TEST(PreviousHalfHours, CountsBackOverMidnight) {
    // The slot's own half hour comes first, and 0 is followed by 47. The day is not part of the
    // result.
    EXPECT_EQ(previousHalfHours(WeekSlot{3, 1}, 4), (std::vector<int32_t>{1, 0, 47, 46}));
    EXPECT_EQ(previousHalfHours(WeekSlot{1, 20}, 3), (std::vector<int32_t>{20, 19, 18}));
    EXPECT_TRUE(previousHalfHours(WeekSlot{1, 20}, 0).empty());
    // Room for a whole day is reserved however few entries are asked for.
    EXPECT_GE(previousHalfHours(WeekSlot{1, 20}, 1).capacity(), 48u);

    // Appending leaves the entries already in the list alone.
    std::vector<int32_t> list{9};
    appendPreviousHalfHours(list, 2, WeekSlot{5, 0});
    EXPECT_EQ(list, (std::vector<int32_t>{9, 0, 47}));
}

TEST(WeekSlotIndex, DayTimes48PlusHalfHourMinus48) {
    EXPECT_EQ(weekSlotIndex(WeekSlot{1, 0}), 0);
    // 3 * 48 + 1 - 48 = 97. Days run from 1 to 7, so the index covers 0 to 335 without gaps, and
    // midnight moves it on by one.
    EXPECT_EQ(weekSlotIndex(WeekSlot{3, 1}), 97);
    EXPECT_EQ(weekSlotIndex(WeekSlot{7, 47}), 335);
    EXPECT_LT(weekSlotIndex(WeekSlot{1, 47}), weekSlotIndex(WeekSlot{2, 0}));
}

} // namespace
} // namespace ovd
