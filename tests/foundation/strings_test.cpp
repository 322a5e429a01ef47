#include "foundation/strings.h"

#include <gtest/gtest.h>

#include "platform/win32/win_types.h"
#include <cmath>
#include <gsl/narrow>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace ovd {
namespace {

using Pieces = std::vector<std::string>;

TEST(Trim, RemovesOnlyBlankTabLineFeedAndCarriageReturnAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t a b \r\n", "a b"},
        {"   ", ""},
        {"", ""},
        {"a", "a"},
        {"\n\r\t ", ""},
        {"\va\f", "\va\f"}, // vertical tab and form feed are not in the set
        {std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {" x\ty ", "x\ty"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gf_trim(text), expected) << "'" << text << "'";
}

TEST(Split, CommaKeepsEmptyPiecesTrimmedAndTrimmedLeavesThemOut) {
    struct Case {
        std::string text;
        Pieces comma;
        Pieces trimmed;
    };
    const Case cases[] = {
        {"", {}, {}},
        {" a , b ", {"a", "b"}, {"a", "b"}},
        {"a,,b", {"a", "", "b"}, {"a", "b"}},
        {"a, ,b", {"a", "", "b"}, {"a", "b"}},
        {"a,", {"a", ""}, {"a"}},
        {",a", {"", "a"}, {"a"}},
        {",", {"", ""}, {}},
        {"  ", {""}, {}},
        {"single", {"single"}, {"single"}},
        {"\ta\r\n,\nb\t", {"a", "b"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_splitComma(c.text), c.comma) << "'" << c.text << "'";
        EXPECT_EQ(gf_splitCommaTrimmed(c.text), c.trimmed) << "'" << c.text << "'";
        EXPECT_EQ(gf_splitBy(c.text, ','), c.trimmed) << "'" << c.text << "'";
    }
}

TEST(Split, ByOtherDelimitersLeavesEmptyPiecesOut) {
    EXPECT_EQ(gf_splitBy("D-ABCD; ;D-EFGH;;", ';'), (Pieces{"D-ABCD", "D-EFGH"}));
    EXPECT_EQ(gf_splitBy("a b  c", ' '), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(gf_splitBy("a,b", ';'), (Pieces{"a,b"}));
    EXPECT_EQ(gf_splitBy("", ';'), Pieces{});
}

TEST(Split, ToListSortsByBytesAndRemovesDuplicates) {
    const std::pair<std::string, std::list<std::string>> cases[] = {
        {"b,a,b", {"a", "b"}},
        {" b , a ,b", {"a", "b"}},
        {"", {}},
        // Byte order: upper case before lower case, a shorter text before a longer one it begins.
        {"ab,a,B,abc,a", {"B", "a", "ab", "abc"}},
        {"PH,D,PH,D-A", {"D", "D-A", "PH"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gf_splitCommaToList(text), expected) << "'" << text << "'";
}

TEST(NormalizeCommaList, JoinsTrimmedItemsOnlyWhenThereIsWhitespace) {
    const std::pair<std::string, std::string> cases[] = {
        {" A , B ,\tC ", "A,B,C"},
        {"A,B,C", "A,B,C"},
        {"A,,B", "A,,B"}, // no whitespace: left as it is
        {"GATE, RAMP_GA ,", "GATE,RAMP_GA,"},
        {"A B", "A B"}, // a blank inside an item stays
        {" ", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        std::string value = text;
        gf_normalizeCommaList(value);
        EXPECT_EQ(value, expected) << "'" << text << "'";
    }
}

TEST(Case, UpperCasesAsciiLettersOnly) {
    const std::pair<char, char> chars[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'},
                                           {'-', '-'}, {'`', '`'}, {'{', '{'}, {'\xE4', '\xE4'}};
    for (const auto& [c, upper] : chars)
        EXPECT_EQ(gf_toUpperChar(c), upper) << static_cast<int>(c);

    struct Case {
        std::string upper;
        std::string text;
        bool equal;
    };
    const Case cases[] = {
        {".TXT", ".txt", true},         {".XML", ".Xml", true},   {".XML", ".XML", true},
        {".XML", ".xm", false},         {".XML", ".xmll", false}, {"", "", true},
        {".txt", ".txt", false}, // the view is not upper-cased
        {"\xC3\xA4", "\xC3\xA4", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_equalsUpper(c.upper, c.text), c.equal) << c.upper << " vs " << c.text;
}

TEST(EqualsWithStar, IsTheTextFollowedByOneStar) {
    struct Case {
        std::string text;
        std::string other;
        bool equal;
    };
    const Case cases[] = {
        {"KLM123", "KLM123*", true},
        {"KLM123", "KLM123", false},
        {"KLM123", "KLM124*", false},
        {"KLM123", "KLM123**", false},
        {"", "*", true},
        {"", "", false},
        {"KLM123*", "KLM123*", false},
        {"A", "A#", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_equalsWithStar(c.text, c.other), c.equal) << c.text << " vs " << c.other;
}

TEST(Plural, IsEmptyForOneAndForNegativeSignedCounts) {
    const std::pair<int64_t, std::string> signed64[] = {
        {0, "s"}, {1, ""}, {2, "s"}, {-3, ""}, {-1, ""}, {std::numeric_limits<int64_t>::min(), ""}};
    for (const auto& [count, ending] : signed64)
        EXPECT_EQ(gf_plural(count), ending) << count;
    const std::pair<int32_t, std::string> signed32[] = {{0, "s"}, {1, ""}, {7, "s"}, {-3, ""}};
    for (const auto& [count, ending] : signed32)
        EXPECT_EQ(gf_plural(count), ending) << count;
    const std::pair<uint64_t, std::string> unsigned64[] = {
        {0u, "s"}, {1u, ""}, {2u, "s"}, {std::numeric_limits<uint64_t>::max(), "s"}};
    for (const auto& [count, ending] : unsigned64)
        EXPECT_EQ(gf_plural(count), ending) << count;
}

TEST(Percent, RoundsHalfAwayFromZeroAndIsZeroForNoWhole) {
    struct Case {
        int64_t part;
        int64_t whole;
        int32_t percent;
    };
    const Case cases[] = {
        {1, 3, 33},
        {2, 3, 67},
        {5, 0, 0},
        {5, -1, 0},
        {0, 7, 0},
        {1, 2, 50},
        {1, 8, 13},
        {-1, 8, -13},
        {3, 200, 2},
        {-3, 200, -2},
        {-1, 3, -33},
        {7, 7, 100},
        {3, 2, 150},
        {1, 201, 0},
        {1, 199, 1},
        {21474836, 1, 2147483600},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_percent(c.part, c.whole), c.percent) << c.part << " / " << c.whole;
}

TEST(Percent, AResultBeyondThirtyTwoBitsRaisesTheNarrowingError) {
    const std::pair<int64_t, int64_t> cases[] = {
        {std::numeric_limits<int32_t>::max(), 1},
        {-21474837, 1},
        {std::numeric_limits<int64_t>::max(), 1},
        {std::numeric_limits<int64_t>::min(), 1},
    };
    for (const auto& [part, whole] : cases)
        EXPECT_THROW(gf_percent(part, whole), gsl::narrowing_error) << part << " / " << whole;
}

TEST(FormatDecimal, ShowsOneDecimalOnlyForFractions) {
    const std::pair<float, std::string> cases[] = {
        {12.5f, "12.5"},   {12.0f, "12"},  {0.0f, "0"},   {-3.75f, "-3.8"},       {0.1f, "0.1"},
        {1e6f, "1000000"}, {2.04f, "2.0"}, {-7.0f, "-7"}, {std::nanf(""), "nan"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(gf_formatDecimal(value), text) << value;
}

TEST(UserError, TextIsTheMessageAloneForCode99) {
    struct Case {
        int32_t code;
        std::string message;
        std::string text;
    };
    const Case cases[] = {
        {99, "Please exit and set lfolder0", "Please exit and set lfolder0"},
        {41, "x must be run from the y folder!", "41: x must be run from the y folder!"},
        {999, "m", "999: m"},
        {-1, "m", "-1: m"},
        {0, "", "0: "},
        {99, "", ""},
    };
    for (const auto& c : cases) {
        try {
            throw UserErrorException(c.code, c.message);
        } catch (const std::exception& e) { // caught as the standard exception
            EXPECT_EQ(std::string(e.what()), c.text) << c.code;
        }
    }
}

// UTF-8 and the UTF-16 of the Windows interfaces.

struct ValidText {
    const char* name;
    std::string utf8;
    ovd::wide_string utf16;
};

const ValidText validTexts[] = {
    {"empty", "", TEXT("")},
    {"ascii", "EHAM KLM", TEXT("EHAM KLM")},
    {"embedded NUL", std::string("a\0b", 3), ovd::wide_string(TEXT("a\0b"), 3)},
    {"two bytes U+0080", "\xC2\x80", TEXT("\u0080")},
    {"two bytes U+00E9", "\xC3\xA9", TEXT("\u00E9")},
    {"two bytes U+07FF", "\xDF\xBF", TEXT("\u07FF")},
    {"three bytes U+0800", "\xE0\xA0\x80", TEXT("\u0800")},
    {"three bytes euro", "\xE2\x82\xAC", TEXT("\u20AC")},
    {"last before surrogates U+D7FF", "\xED\x9F\xBF", TEXT("\uD7FF")},
    {"first after surrogates U+E000", "\xEE\x80\x80", TEXT("\uE000")},
    {"three bytes U+FFFF", "\xEF\xBF\xBF", TEXT("\uFFFF")},
    {"four bytes U+10000", "\xF0\x90\x80\x80", TEXT("\U00010000")},
    {"four bytes emoji", "\xF0\x9F\x98\x80", TEXT("\U0001F600")},
    {"four bytes U+10FFFF", "\xF4\x8F\xBF\xBF", TEXT("\U0010FFFF")},
    {"mixed", "Z\xC3\xBCrich \xF0\x9F\x98\x80!", TEXT("Z\u00FCrich \U0001F600!")},
};

TEST(TextConversion, ValidTextsConvertBothWays) {
    for (const auto& t : validTexts) {
        EXPECT_EQ(utf8_to_wide(t.utf8), t.utf16) << t.name;
        EXPECT_EQ(wide_to_utf8(t.utf16), t.utf8) << t.name;
        EXPECT_EQ(wide_to_utf8(utf8_to_wide(t.utf8)), t.utf8) << t.name;
    }
}

TEST(TextConversion, EveryInvalidUtf8SequenceIsRejected) {
    const std::pair<const char*, std::string> cases[] = {
        {"C3 28: lead byte without continuation", "\xC3\x28"},
        {"overlong C0 AF", "\xC0\xAF"},
        {"overlong C1 BF", "\xC1\xBF"},
        {"overlong E0 80 AF", "\xE0\x80\xAF"},
        {"overlong E0 9F BF", "\xE0\x9F\xBF"},
        {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF"},
        {"encoded surrogate ED A0 80", "\xED\xA0\x80"},
        {"encoded surrogate ED BF BF", "\xED\xBF\xBF"},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"byte FF", "\xFF"},
        {"lone continuation 80", "\x80"},
        {"continuation after a character", "a\xBF"},
        {"truncated two bytes", "\xC3"},
        {"truncated three bytes", "\xE2\x82"},
        {"truncated four bytes", "\xF0\x9F\x98"},
        {"truncated at the end of a text", "abc\xE2\x82"},
        {"four-byte lead then ASCII", "\xF0\x9F\x98"
                                      "a"},
        {"valid then invalid", "\xC3\xA9\xC3\x28"},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            utf8_to_wide(bytes);
            ADD_FAILURE() << name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "utf8_to_wide: invalid UTF-8") << name;
        }
    }
}

TEST(TextConversion, UnpairedSurrogatesInUtf16AreRejected) {
    const std::pair<const char*, ovd::wide_string> cases[] = {
        {"lone high surrogate", ovd::wide_string(1, WCHAR(0xD800))},
        {"lone low surrogate", ovd::wide_string(1, WCHAR(0xDC00))},
        {"high surrogate then letter", ovd::wide_string{WCHAR(0xD83D), TEXT('a')}},
        {"low before high", ovd::wide_string{WCHAR(0xDE00), WCHAR(0xD83D)}},
        {"high surrogate at the end", ovd::wide_string{TEXT('a'), TEXT('b'), WCHAR(0xDBFF)}},
        {"two high surrogates", ovd::wide_string{WCHAR(0xD83D), WCHAR(0xD83D), WCHAR(0xDE00)}},
    };
    for (const auto& [name, text] : cases) {
        try {
            wide_to_utf8(text);
            ADD_FAILURE() << name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "wide_to_utf8: invalid UTF-16") << name;
        }
    }
}

TEST(TextConversion, PathToUtf8GivesThePathTextOrTheUtf16Error) {
    if (platform::isWindows)
        GTEST_SKIP() << "a path made of narrow bytes is read in the ANSI code page on Windows";
    EXPECT_EQ(gf_pathToUtf8(std::filesystem::path("input") / "dbase.enc"), "input/dbase.enc");
    EXPECT_EQ(gf_pathToUtf8("Z\xC3\xBCrich/LiveriesScanned.xml"), "Z\xC3\xBCrich/LiveriesScanned.xml");
    EXPECT_EQ(gf_pathToUtf8(""), "");
    try {
        gf_pathToUtf8("bad\xFFname.txt");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "wide_to_utf8: invalid UTF-16");
    }
}

TEST(CutUtf8, NeverSplitsASequence) {
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"KLM123", 10, "KLM123"},                          // short enough: unchanged
        {"KLM123", 3, "KLM"},                              // plain bytes: cut where asked
        {"AB\xC3\xA9", 3, "AB"},                           // a two-byte letter is not split
        {"AB\xC3\xA9", 4, "AB\xC3\xA9"},                   // it fits whole
        {"A\xE2\x82\xAC\xE2\x82\xAC", 5, "A\xE2\x82\xAC"}, // the second euro sign goes whole
        {"\xF0\x9F\x98\x80", 2, ""},                       // nothing fits
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        gf_cutUtf8(text, c.maxBytes);
        EXPECT_EQ(text, c.expected) << c.text << " cut to " << c.maxBytes;
    }
}

TEST(ValidUtf8, EachBadByteBecomesAReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KLM123", "KLM123"}, // plain text: unchanged
        {"\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80"}, // well formed
        {"A\xFF"
         "B",
         "A" + r + "B"}, // a byte no UTF-8 has
        {"A\x80"
         "B",
         "A" + r + "B"},      // a stray continuation byte
        {"AB\xC3", "AB" + r}, // cut at the end
        {"\xE2\x82"
         "A",
         r + r + "A"},                       // cut inside, before a letter
        {"\xC0\xAF", r + r},                 // an overlong slash
        {"\xED\xA0\x80", r + r + r},         // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(gf_validUtf8(text), expected) << text;
        EXPECT_TRUE(is_utf8(gf_validUtf8(text)));
    }
}

} // namespace
} // namespace ovd
