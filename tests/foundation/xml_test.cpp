/*
 * Checks how XML documents are saved, how attributes are set and read, how names are gathered from
 * a section, and how the meta block is written and then accepted or refused. The tests build or
 * parse a pugi::xml_document in memory, pass it to the function under test and compare saved
 * bytes, values read back or error texts. The parameterised tests keep their rows in tables, where
 * each row holds the input and the whole expected outcome.
 */
#include "foundation/xml.h"

#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;

// load_buffer copies the text, so the returned document does not depend on it. A parse error is
// recorded with EXPECT, as ASSERT needs a function returning void; the caller then goes on with
// whatever was parsed. The default flags of pugixml keep no declaration node and drop text that is
// only blanks.
pugi::xml_document lf_parse(std::string_view text) {
    pugi::xml_document doc;
    const auto result = doc.load_buffer(text.data(), text.size());
    EXPECT_TRUE(result) << result.description() << " in " << text;
    return doc;
}

// --- gf_saveXml -------------------------------------------------------------------

constexpr std::string_view savedBody = "<root>\n"
                                       "  <parameters>\n"
                                       "    <parameter name=\"A\" value=\"x &lt; y &amp; &quot;z&quot;\" />\n"
                                       "  </parameters>\n"
                                       "</root>\n";

// The source is only a view, so the string behind it has to outlive the parameter; the strings at
// namespace scope below do. The name becomes part of the test's name and may hold only letters,
// digits and underscores.
struct SaveCase {
    const char* name;
    std::string_view source;
};

class SaveXmlTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveXmlTest, WritesOneVersion10Utf8DeclarationFirstAndTwoBlankIndentation) {
    TempFolder folder("xml");
    pugi::xml_document doc = lf_parse(GetParam().source);
    const fs::path path = folder / "out.xml";
    ASSERT_TRUE(gf_saveXml(doc, path));
    // The comparison is by bytes, so it also covers line ends, the blank before the closing slash
    // and the escaping: raw double quotes inside single ones in the source become &quot; inside
    // double ones in the file.
    EXPECT_EQ(readFile(path),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + std::string(savedBody));
}

// One line without indentation, so the line breaks and blanks in the saved file can come only from
// the writer.
constexpr std::string_view body = "<root><parameters><parameter name=\"A\" value='x &lt; y &amp; \"z\"'/>"
                                  "</parameters></root>";
const std::string noDeclaration = std::string(body);
const std::string version11 = "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>" + std::string(body);
const std::string onlyEncoding = "<?xml encoding=\"UTF-8\"?>" + std::string(body);
const std::string onlyVersion = "<?xml version=\"1.0\"?>" + std::string(body);

INSTANTIATE_TEST_SUITE_P(Declarations, SaveXmlTest,
                         ::testing::Values(SaveCase{"none", noDeclaration}, SaveCase{"version11", version11},
                                           SaveCase{"onlyEncoding", onlyEncoding},
                                           SaveCase{"onlyVersion", onlyVersion}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveXml, DeclarationBuiltAfterOtherNodesIsMovedFirst) {
    TempFolder folder("xml");
    pugi::xml_document doc;
    doc.append_child("root");
    // Built by hand, since parsing with the default flags leaves no declaration node. It is the
    // document's second child, with version 1.1 and no encoding; the file must show one
    // declaration, in front of root, with both values set.
    doc.append_child(pugi::node_declaration).append_attribute("version") = "1.1";
    ASSERT_TRUE(gf_saveXml(doc, folder / "late.xml"));
    EXPECT_EQ(readFile(folder / "late.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root />\n");
}

TEST(SaveXml, SavedFileLoadsBackUnderAPathWithNonAsciiCharacters) {
    TempFolder folder("xml");
    const fs::path path = folder / "Zürich Ærø" / "données.xml";
    fs::create_directories(path.parent_path());
    pugi::xml_document doc = lf_parse(noDeclaration);
    ASSERT_TRUE(gf_saveXml(doc, path));
    pugi::xml_document back;
    // c_str() gives the path in the platform's own character type, and load_file has an overload
    // for each, so the name needs no conversion here.
    ASSERT_TRUE(back.load_file(path.c_str()));
    EXPECT_STREQ(back.child("root").child("parameters").child("parameter").attribute("value").as_string(),
                 "x < y & \"z\"");
}

TEST(SaveXml, FailedWriteGivesFalse) {
    TempFolder folder("xml");
    pugi::xml_document doc = lf_parse(noDeclaration);
    EXPECT_FALSE(gf_saveXml(doc, folder / "no such folder" / "out.xml"));
    EXPECT_FALSE(gf_saveXml(doc, folder.path())); // a folder, not a file
    // Not every platform has this device. A small document may sit in a buffer until the file is
    // flushed or closed, so the result has to take in errors from that step too.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(gf_saveXml(doc, "/dev/full")); // opens, but every write fails
    }
}

// --- attributes ---------------------------------------------------------------------

TEST(Attributes, SetUpdatesOrAppendsAndAppendAlwaysAdds) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("e");
    EXPECT_EQ(gf_attributeString(node, "a"), "");
    EXPECT_TRUE(gf_setAttribute(node, "a", "1"));
    EXPECT_TRUE(gf_setAttribute(node, "a", "2"));
    // Appending does not look for an existing name, so b ends up twice and a lookup finds the
    // first. Setting a twice leaves one attribute with the second value: one a and two b make the
    // count of 3.
    EXPECT_TRUE(gf_appendAttribute(node, "b", std::string("x")));
    EXPECT_TRUE(gf_appendAttribute(node, "b", std::string_view("y")));
    EXPECT_EQ(gf_attributeString(node, "a"), "2");
    EXPECT_EQ(gf_attributeString(node, "b"), "x"); // the first of the two
    int count = 0;
    for (auto attribute : node.attributes()) {
        (void)attribute;
        ++count;
    }
    EXPECT_EQ(count, 3);

    // A default-constructed node is a null handle with nothing to attach to; both writers must say
    // so by returning false.
    pugi::xml_node none;
    EXPECT_FALSE(gf_setAttribute(none, "a", "1"));
    EXPECT_FALSE(gf_appendAttribute(none, "a", "1"));
    EXPECT_EQ(gf_attributeString(none, "a"), "");
}

// --- readSectionList ----------------------------------------------------------------

struct SectionCase {
    const char* name;
    const char* xml;
    std::set<std::string> expected; // when error is empty
    const char* error;
};

class SectionListTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionListTest, CollectsPiecesOrRaisesUserError61) {
    const auto& c = GetParam();
    pugi::xml_document doc = lf_parse(c.xml);
    std::set<std::string> set;
    // An empty error text selects the success path. Otherwise FAIL catches a call that returns,
    // and an exception of another type leaves the body and is counted as a failure by the
    // framework.
    if (std::string_view(c.error).empty()) {
        readSectionList(doc, "heavy", set, "hvy", "types");
        EXPECT_EQ(set, c.expected);
    } else {
        try {
            readSectionList(doc, "heavy", set, "hvy", "types");
            FAIL() << "no exception";
        } catch (const UserErrorException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// A list such as ' , B747 ,,\tA388 ' is cut at commas, the pieces are trimmed and empty ones
// dropped; the set then removes the repeated B747. An empty or missing attribute is no error as
// long as another hvy element gives a name: the 'is empty' error comes only when nothing at all
// was collected. The rows without root or with two top-level elements still parse, as pugixml
// accepts them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionListTest,
    ::testing::Values(
        SectionCase{"TwoElementsOneEmpty",
                    "<root><heavy><hvy types='A, B'/><hvy types=''/></heavy></root>",
                    {"A", "B"},
                    ""},
        SectionCase{"BlanksAndEmptyPieces",
                    "<root><heavy><hvy types=' , B747 ,,\tA388 '/><hvy/><hvy types='B747'/></heavy></root>",
                    {"A388", "B747"},
                    ""},
        SectionCase{"AllEmpty",
                    "<root><heavy><hvy types=''/><hvy types=' , '/><hvy/></heavy></root>",
                    {},
                    "61: In XML file section [heavy], element [hvy], attribute [types] is empty."},
        SectionCase{"OnlyOtherElements",
                    "<root><heavy><lar types='A320'/></heavy></root>",
                    {},
                    "61: In XML file section [heavy], element [hvy], attribute [types] is empty."},
        SectionCase{"EmptySection",
                    "<root><heavy/></root>",
                    {},
                    "61: In XML file section [heavy], element [hvy], attribute [types] is empty."},
        SectionCase{"NoRoot", "<heavy><hvy types='A'/></heavy>", {}, "61: XML root missing: root"},
        SectionCase{
            "NoSection", "<root><large><lar types='A'/></large></root>", {}, "61: Missing section: heavy"},
        SectionCase{"SectionNotUnderRoot",
                    "<root/><heavy><hvy types='A'/></heavy>",
                    {},
                    "61: Missing section: heavy"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- meta block ---------------------------------------------------------------------

TEST(Meta, WrittenBlockHasFiveEntriesInOrderAndReadsBack) {
    TempFolder folder("xml");
    pugi::xml_document doc;
    ASSERT_TRUE(gf_writeMeta(doc, "12.5.1", 3));
    ASSERT_TRUE(gf_saveXml(doc, folder / "meta.xml"));
    const std::string date = gf_dateText();
    EXPECT_EQ(readFile(folder / "meta.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<root>\n"
                                             "  <meta>\n"
                                             "    <info name=\"author\" value=\"Nimbara_P3D\" />\n"
                                             "    <info name=\"version\" value=\"12.5.1\" />\n"
                                             "    <info name=\"date\" value=\"" +
                                                 date +
                                                 "\" />\n"
                                                 "    <info name=\"copyright\" value=\"" +
                                                 copyrightNotice +
                                                 "\" />\n"
                                                 "    <info name=\"sim\" value=\"3\" />\n"
                                                 "  </meta>\n"
                                                 "</root>\n");

    // Passing false makes a sim, P3D or MSFS entry necessary, which the written sim entry meets;
    // the other two are not written and come back empty.
    const auto info = gf_readMeta(doc, false);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->author, "Nimbara_P3D");
    EXPECT_EQ(info->version, "12.5.1");
    EXPECT_EQ(info->date, date);
    EXPECT_EQ(info->sim, 3);
    EXPECT_EQ(info->P3D, "");
    EXPECT_EQ(info->MSFS, "");
}

TEST(Meta, WriteUsesAnExistingRootAndCopyrightIsOneNonEmptyLine) {
    pugi::xml_document doc;
    doc.append_child("root").append_child("parameters");
    ASSERT_TRUE(gf_writeMeta(doc, "1.2.3", -7));
    // Counts the root elements: the existing one must be reused, not joined by a second. The block
    // goes behind what root already holds, so parameters stays first.
    EXPECT_EQ(std::distance(doc.children("root").begin(), doc.children("root").end()), 1);
    EXPECT_STREQ(doc.child("root").first_child().name(), "parameters");
    EXPECT_STREQ(doc.child("root").last_child().name(), "meta");
    const auto info = gf_readMeta(doc, false);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->sim, -7);
    const std::string_view notice = copyrightNotice;
    EXPECT_FALSE(notice.empty());
    EXPECT_EQ(notice.find_first_of("\r\n"), std::string_view::npos);
}

struct MetaCase {
    const char* name;
    const char* xml;
    bool simOptional;
    std::optional<MetaInfo> expected;
    bool warning;
};

MetaInfo lf_info(std::string author, std::string version, std::string date, std::string p3d, std::string msfs,
                 int32_t sim) {
    // Positional initialisation: the order has to stay that of MetaInfo's fields, since five of
    // the six arguments are strings and the compiler would not notice a swap.
    return MetaInfo{std::move(author), std::move(version), std::move(date),
                    std::move(p3d),    std::move(msfs),    sim};
}

class MetaReadTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(MetaReadTest, AcceptsOrRefuses) {
    const auto& c = GetParam();
    pugi::xml_document doc = lf_parse(c.xml);
    test::LogMark mark;
    auto info = gf_readMeta(doc, c.simOptional);
    // This has to be ASSERT, as the block below reads c.expected whenever info has a value.
    ASSERT_EQ(info.has_value(), c.expected.has_value());
    if (info) {
        EXPECT_EQ(info->author, c.expected->author);
        EXPECT_EQ(info->version, c.expected->version);
        EXPECT_EQ(info->date, c.expected->date);
        EXPECT_EQ(info->P3D, c.expected->P3D);
        EXPECT_EQ(info->MSFS, c.expected->MSFS);
        EXPECT_EQ(info->sim, c.expected->sim);
    }
    EXPECT_EQ(mark.hasLine("==> no copyright info in the file?"), c.warning);
    // Also called on the refused rows, where the optional is already empty.
    destroyMetaInfo(info);
    EXPECT_FALSE(info.has_value());
}

// Relies on the joining of adjacent string literals, so both arguments must be literals.
#define INFO(n, v) "<info name='" n "' value='" v "'/>"

INSTANTIATE_TEST_SUITE_P(
    Cases, MetaReadTest,
    ::testing::Values(
        MetaCase{"EmptyCopyrightRefusedEvenWithAllEntries",
                 "<root><meta>" INFO("author", "a") INFO("version", "1") INFO("date", "d")
                     INFO("copyright", "") INFO("sim", "3") INFO("P3D", "p") "</meta></root>",
                 true, std::nullopt, true},
        MetaCase{"CopyrightWithoutValueAttributeIsEmpty",
                 "<root><meta><info name='copyright'/>" INFO("sim", "3") "</meta></root>", true, std::nullopt,
                 true},
        MetaCase{"OnlyCopyrightAndAuthorSimRequired",
                 "<root><meta>" INFO("copyright", "c") INFO("author", "a") "</meta></root>",
                 false, std::nullopt, false},
        MetaCase{"OnlyCopyrightAndAuthorSimOptional",
                 "<root><meta>" INFO("copyright", "c") INFO("author", "a") "</meta></root>", true,
                 lf_info("a", "", "", "", "", -1), false},
        MetaCase{"FirstOfTwoEntriesWins",
                 "<root><meta>" INFO("version", "1.0.0") INFO("copyright", "c") INFO("copyright", "")
                     INFO("version", "2.0.0") INFO("sim", "1") INFO("sim", "3") "</meta></root>",
                 false, lf_info("", "1.0.0", "", "", "", 1), false},
        MetaCase{"SimWithoutValueIsZeroAndCounts",
                 "<root><meta>" INFO("copyright", "c") "<info name='sim'/></meta></root>", false,
                 lf_info("", "", "", "", "", 0), false},
        MetaCase{"P3DAloneSatisfiesTheSimRule",
                 "<root><meta>" INFO("copyright", "c") INFO("P3D", "v5") "</meta></root>", false,
                 lf_info("", "", "", "v5", "", -1), false},
        MetaCase{"MSFSAloneSatisfiesTheSimRule",
                 "<root><meta>" INFO("copyright", "c") INFO("MSFS", "2020") "</meta></root>", false,
                 lf_info("", "", "", "", "2020", -1), false},
        MetaCase{"UnknownEmptyAndOtherCaseNamesSkipped",
                 "<root><meta>" INFO("Copyright", "x")
                     INFO("", "y") "<info value='z'/>" INFO("copyright", "c") INFO("SIM", "9")
                         INFO("sim", "2") "<other name='author' value='q'/>"
                                          "</meta></root>",
                 false, lf_info("", "", "", "", "", 2), false},
        MetaCase{"NoCopyright", "<root><meta>" INFO("author", "a") INFO("sim", "3") "</meta></root>", true,
                 std::nullopt, false},
        MetaCase{"MetaAtTopLevelWithoutRoot", "<meta>" INFO("copyright", "c") INFO("sim", "3") "</meta>",
                 false, lf_info("", "", "", "", "", 3), false},
        MetaCase{"TopLevelMetaIgnoredWhenRootExists",
                 "<root><parameters/></root><meta>" INFO("copyright", "c") INFO("sim", "3") "</meta>", true,
                 std::nullopt, false},
        MetaCase{"NoMeta", "<root><parameters/></root>", true, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

#undef INFO

} // namespace
} // namespace ovd
