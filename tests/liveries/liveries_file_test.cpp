#include "foundation/files.h"
#include "foundation/strings.h"
#include "foundation/xml.h"
#include "liveries/liveries_file.h"
#include "liveries_test_support.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/win32/win_types.h"
#include <filesystem>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::makeLivery;

constexpr const char* pathText = "output/LiveriesScanned.xml";

class LiveriesFileTest : public test::LiveriesTest {
  protected:
    // A file of the given <liveries> content with a meta block, as the program writes it.
    static void writeScanned(const std::string& liveries) {
        test::writeFile(
            liveriesScannedPath,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <meta>\n"
            "    <info name=\"author\" value=\"Nimbara_P3D\" />\n"
            "    <info name=\"copyright\" value=\"(c)\" />\n    <info name=\"sim\" value=\"1\" />\n"
            "  </meta>\n  <liveries>\n" +
                liveries + "  </liveries>\n</root>\n");
    }

    // The attribute names of every element below root/liveries, in order.
    static std::vector<std::vector<std::string>> writtenAttributes() {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file(liveriesScannedPath.c_str()));
        std::vector<std::vector<std::string>> all;
        for (const pugi::xml_node l : document.child("root").child("liveries").children()) {
            std::vector<std::string> names;
            for (const pugi::xml_attribute a : l.attributes())
                names.push_back(a.name());
            all.push_back(names);
        }
        return all;
    }
};

TEST_F(LiveriesFileTest, WritesOnlyTheAttributesALiveryHas) {
    liveryList = {makeLivery("KLM", "", "B738", "KLM plain"),
                  makeLivery("KLM", "MPH", "B744", "KLM Martinair Cargo", true, "PH-MPS", 2)};
    test::LogMark mark;
    EXPECT_TRUE(writeLiveriesScanned());
    EXPECT_TRUE(mark.hasLine(test::nativePaths("2 liveries in output/LiveriesScanned.xml")));

    EXPECT_EQ(writtenAttributes(),
              (std::vector<std::vector<std::string>>{{"a", "m", "t"}, {"a", "o", "m", "c", "t", "r"}}));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(liveriesScannedPath.c_str()));
    const pugi::xml_node second = document.child("root").child("liveries").first_child().next_sibling();
    EXPECT_STREQ(second.name(), "l");
    EXPECT_STREQ(second.attribute("a").value(), "KLM");
    EXPECT_STREQ(second.attribute("o").value(), "MPH");
    EXPECT_STREQ(second.attribute("m").value(), "B744");
    EXPECT_STREQ(second.attribute("c").value(), "true");
    EXPECT_STREQ(second.attribute("t").value(), "KLM Martinair Cargo");
    EXPECT_STREQ(second.attribute("r").value(), "PH-MPS");

    // The meta block names the program's version and the file is UTF-8 with a declaration.
    const auto meta = gf_readMeta(document, false);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->version, "12.5.1");
    EXPECT_EQ(meta->author, "Nimbara_P3D");
    EXPECT_EQ(test::readFile(liveriesScannedPath).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

TEST_F(LiveriesFileTest, AnEmptyListWritesAndLogsNothing) {
    test::LogMark mark;
    EXPECT_FALSE(writeLiveriesScanned());
    EXPECT_FALSE(fs::exists(liveriesScannedPath));
    EXPECT_TRUE(mark.lines().empty());
}

TEST_F(LiveriesFileTest, AFailedSaveIsLoggedAsAWarning) {
    fs::remove_all(outputFolder);
    liveryList = {makeLivery("KLM", "", "B738", "KLM plain")};
    test::LogMark mark;
    EXPECT_FALSE(writeLiveriesScanned());
    EXPECT_FALSE(fs::exists(liveriesScannedPath));
    EXPECT_TRUE(mark.hasLine(test::nativePaths("1 liveries in output/LiveriesScanned.xml")));
    EXPECT_TRUE(mark.hasLine(test::nativePaths("==> Failed to write output/LiveriesScanned.xml")));
}

TEST_F(LiveriesFileTest, ReadsBackWhatWasWrittenSortedAndWithFolderZero) {
    const std::vector<LiveryData> written{
        makeLivery("SAS", "", "A320", "SAS \"Viking\" <A320> & co", false, "SE-ROA", 3),
        makeLivery("KLM", "MPH", "B744", "KLM Martinair Cargo", true, "PH-MPS", 2),
        makeLivery("KLM", "", "B738", "KLM \xC3\xA9t\xC3\xA9", false, "", 1),
        makeLivery("KLM", "", "B738", "KLM Alpha", false, "", 10),
    };
    liveryList.assign(written.begin(), written.end());
    ASSERT_TRUE(writeLiveriesScanned());

    // A later start-up: the codes are interned again from the file.
    liveryList.clear();
    gf_clearCodeTables();
    gf_airlineIndex("");
    gf_modelIndex("");
    test::LogMark mark;
    readLiveriesScanned();
    EXPECT_TRUE(mark.hasLine(test::nativePaths("    4 liveries read from output/LiveriesScanned.xml")));

    std::vector<std::string> got;
    for (const LiveryData& l : liveryList) {
        EXPECT_EQ(l.folder, 0) << l.title;
        EXPECT_EQ(l.key.fromDatabase, 0) << l.title;
        got.push_back(gf_airlineCode(l.key.airlineIndex) + "|" + gf_airlineCode(l.key.operatorIndex) + "|" +
                      gf_modelCode(l.key.modelIndex) + "|" + std::to_string(l.key.cargo) + "|" + l.title +
                      "|" + l.regcode);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "KLM||B738|0|KLM Alpha|",
                       "KLM||B738|0|KLM \xC3\xA9t\xC3\xA9|",
                       "KLM|MPH|B744|1|KLM Martinair Cargo|PH-MPS",
                       "SAS||A320|0|SAS \"Viking\" <A320> & co|SE-ROA",
                   }));
}

struct CargoCase {
    const char* attribute;
    uint8_t cargo;
};

TEST_F(LiveriesFileTest, CargoFollowsTheBooleanRule) {
    const std::vector<CargoCase> cases{
        {" c=\"y\"", 1},     {" c=\"Yes\"", 1}, {" c=\"1\"", 1},  {" c=\"true\"", 1}, {" c=\"T\"", 1},
        {" c=\"false\"", 0}, {" c=\"0\"", 0},   {" c=\"no\"", 0}, {" c=\"\"", 0},     {"", 0}};
    for (const CargoCase& c : cases) {
        writeScanned(std::string("    <l a=\"DHL\" m=\"B752\" t=\"DHL\"") + c.attribute + " />\n");
        readLiveriesScanned();
        ASSERT_EQ(liveryList.size(), 1u) << c.attribute;
        EXPECT_EQ(liveryList.front().key.cargo, c.cargo) << c.attribute;
    }
}

TEST_F(LiveriesFileTest, EveryChildElementCountsAndOptionalTextsDefaultToEmpty) {
    writeScanned("    <l a=\"KLM\" m=\"B738\" t=\"one\" />\n    <!-- a comment -->\n"
                 "    <x t=\"two\" m=\"B738\" a=\"KLM\" o=\"\" r=\"\" />\n");
    readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), 2u);
    for (const LiveryData& l : liveryList) {
        EXPECT_EQ(l.key.operatorIndex, 0);
        EXPECT_EQ(l.regcode, "");
    }
    EXPECT_EQ(liveryList.back().title, "two");
}

TEST_F(LiveriesFileTest, ReadingInternsTheCodesWithTheModelFix) {
    gf_modelIndex("B738");
    modelFixes.emplace("B738X", "B738");
    modelFixActive = true;
    writeScanned("    <l a=\"NEW\" o=\"OPR\" m=\"B738X\" t=\"fixed\" />\n");
    readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), 1u);
    EXPECT_EQ(liveryList.front().key.modelIndex, gf_modelIndex("B738"));
    EXPECT_TRUE(airlineCodes.find("NEW").has_value());
    EXPECT_TRUE(airlineCodes.find("OPR").has_value());
    EXPECT_FALSE(modelCodes.find("B738X").has_value());
}

TEST_F(LiveriesFileTest, ReadsAUtf16FileWithByteOrderMark) {
    const ovd::wide_string text = TEXT("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><root><liveries>")
        TEXT("<l a=\"KLM\" m=\"B738\" t=\"K\u00e9\" /></liveries></root>");
    std::string bytes;
    for (const WCHAR c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    test::writeFile(liveriesScannedPath, bytes);
    readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), 1u);
    EXPECT_EQ(liveryList.front().title, "K\xC3\xA9");
}

struct ReadErrorCase {
    const char* name;
    const char* content; // nullptr: no file
    const char* text;
};

TEST_F(LiveriesFileTest, ReadFailuresAreUserErrorsAndLeaveTheListEmpty) {
    const std::vector<ReadErrorCase> cases{
        {"missing file", nullptr, "51: File output/LiveriesScanned.xml not found"},
        {"not XML", "<root><liveries><l a=\"KLM\"", "51: File output/LiveriesScanned.xml not found"},
        {"empty file", "", "51: File output/LiveriesScanned.xml not found"},
        {"root without liveries", "<root><meta /></root>",
         "52: output/LiveriesScanned.xml does not contain a <liveries> section"},
        {"no root", "<liveries><l a=\"KLM\" m=\"B738\" t=\"x\" /></liveries>",
         "533: output/LiveriesScanned.xml does not contain liveries"},
        {"empty liveries", "<root><liveries></liveries></root>",
         "533: output/LiveriesScanned.xml does not contain liveries"},
        {"liveries with text only", "<root><liveries>text<!-- c --></liveries></root>",
         "533: output/LiveriesScanned.xml does not contain liveries"},
        {"m missing after a good element",
         "<root><liveries><l a=\"KLM\" m=\"B738\" t=\"x\" /><l a=\"KLM\" t=\"y\" /></liveries></root>",
         "999: Missing required attribute 'm' in <l>"},
        {"a checked first", "<root><liveries><livery t=\"y\" /></liveries></root>",
         "999: Missing required attribute 'a' in <livery>"},
        {"t missing", "<root><liveries><l a=\"KLM\" m=\"B738\" /></liveries></root>",
         "999: Missing required attribute 't' in <l>"},
    };
    for (const ReadErrorCase& c : cases) {
        fs::remove(liveriesScannedPath);
        if (c.content != nullptr)
            test::writeFile(liveriesScannedPath, c.content);
        liveryList = {makeLivery("OLD", "", "B738", "left over")};
        try {
            readLiveriesScanned();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const UserErrorException& e) {
            EXPECT_EQ(e.what(), test::nativePaths(c.text)) << c.name;
        }
        EXPECT_TRUE(liveryList.empty()) << c.name;
    }
}

} // namespace
} // namespace ovd
