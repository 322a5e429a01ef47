#include "stands/airport_locator.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "refdata/airports.h"
#include "support/https_server.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ovd;

// UTF-16 of an ASCII text, with its byte-order mark.
std::string lf_utf16(std::string_view ascii, bool bigEndian) {
    std::string bytes = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (const char c : ascii) {
        if (bigEndian) {
            bytes.push_back('\0');
            bytes.push_back(c);
        } else {
            bytes.push_back(c);
            bytes.push_back('\0');
        }
    }
    return bytes;
}

// Every test runs in a fresh program folder with its own airport table.
class AirportLocatorTest : public ::testing::Test {
  protected:
    void SetUp() override { lf_setTable({}); }
    void TearDown() override { lf_setTable({}); }

    // The airport EHAM in the airport database with this many stands in the stock archive.
    static void lf_setTable(std::vector<int32_t> stands) {
        airportTable.clear();
        airportCodeSet.clear();
        for (const int32_t count : stands) {
            AirportData airport;
            airport.code = AirportCode("EHAM");
            airport.code3 = RouteCode("AMS");
            airport.stands = count;
            airportTable.push_back(airport);
            airportCodeSet.insert(airport.code);
        }
    }

    test::TempFolder folder_{"locator"};
    test::ScopedWorkingFolder inside_{folder_.path()};
};

const AirportCode eham("EHAM");

// ---- Link files ------------------------------------------------------------------------

TEST_F(AirportLocatorTest, LinkFileGivesItsFirstLineWhenItNamesAnXmlFile) {
    const struct {
        const char* what;
        std::string content;
        std::optional<std::string> expected;
    } cases[] = {
        {"trailing blanks and CR", "archive/stock/EHAM.xml  \r\nsecond line\r\n", "archive/stock/EHAM.xml"},
        {"all trailing white space", "archive/stock/EHAM.XML \t\v\f\r\n", "archive/stock/EHAM.XML"},
        {"leading blank kept", " archive/thirdparty/Fly%20Tampa/EHAM.xml",
         " archive/thirdparty/Fly%20Tampa/EHAM.xml"},
        {"backslashes", "archive\\simaddon\\EHAM.xml\n", "archive\\simaddon\\EHAM.xml"},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF"
         "archive/stock/EHAM.xml\n",
         "archive/stock/EHAM.xml"},
        {"UTF-16 LE", lf_utf16("archive/stock/EHAM.xml \r\n", false), "archive/stock/EHAM.xml"},
        {"UTF-16 BE", lf_utf16("archive/thirdparty/Orbx/EHAM.xml\r\n", true),
         "archive/thirdparty/Orbx/EHAM.xml"},
        {"local file", "airports/my_ORBX/EHAM2.xml", "airports/my_ORBX/EHAM2.xml"},
        {"a .txt file", "archive/stock/EHAM.txt\n", std::nullopt},
        {"too short", "xml\n", std::nullopt},
        {"white space only", " \t\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"the name on the second line", "\narchive/stock/EHAM.xml\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(myThirdpartyFolder / "EHAM.txt", c.content);
        EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), c.expected);
    }
}

TEST_F(AirportLocatorTest, LinkFileNamingAPathOutsideTheAirportFoldersIsRefusedWithAWarning) {
    const char* const outside[] = {
        "../../etc/secret.xml",
        "airports/../../secret.xml",
        "archive\\..\\..\\secret.xml",
        "archive/stock/../../../secret.xml",
        "/etc/secret.xml",
        "\\\\server\\share\\EHAM.xml",
        "C:\\airports\\EHAM.xml",
        "c:EHAM.xml",
        "archive/thirdparty/D:/EHAM.xml",
        "archive/thirdparty/D: x/EHAM.xml",
        "airports/my_ORBX/C:EHAM.xml",
        "airports//etc/EHAM.xml",
        "archive\\\\server\\EHAM.xml",
    };
    for (const char* line : outside) {
        SCOPED_TRACE(line);
        test::writeFile(myThirdpartyFolder / "EHAM.txt", line);
        const test::LogMark mark;
        EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), std::nullopt);
        EXPECT_TRUE(mark.contains(fmt::format("'{}' leads out of the airport folders", line)));
    }
    // A name that merely holds dots is no step up.
    test::writeFile(myThirdpartyFolder / "EHAM.txt", "archive/thirdparty/..Orbx../EHAM..xml");
    EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), "archive/thirdparty/..Orbx../EHAM..xml");
}

TEST_F(AirportLocatorTest, LinkFileThatIsNoFileGivesNothing) {
    EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), std::nullopt);
    fs::create_directories(myThirdpartyFolder / "EHAM.txt");
    EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), std::nullopt);
    // UTF-16 of odd size cannot be decoded.
    fs::remove(myThirdpartyFolder / "EHAM.txt");
    test::writeFile(myThirdpartyFolder / "EHAM.txt", lf_utf16("archive/stock/EHAM.xml", false) + "x");
    EXPECT_EQ(readLinkFile(myThirdpartyFolder / "EHAM.txt"), std::nullopt);
}

// ---- Which file serves an airport ------------------------------------------------------

struct Sources {
    const char* thirdpartyLink = nullptr; // content of my_thirdparty/EHAM.txt; nullptr: none
    bool thirdpartyFile = false;          // my_thirdparty/EHAM.xml
    const char* orbxLink = nullptr;
    bool orbxFile = false;
    std::vector<int32_t> stock = {}; // the airport database's stands values for EHAM
};

void lf_writeSources(const Sources& s) {
    if (s.thirdpartyLink != nullptr)
        test::writeFile(myThirdpartyFolder / "EHAM.txt", s.thirdpartyLink);
    if (s.thirdpartyFile)
        test::writeFile(myThirdpartyFolder / "EHAM.xml", "<root />");
    if (s.orbxLink != nullptr)
        test::writeFile(myOrbxFolder / "EHAM.txt", s.orbxLink);
    if (s.orbxFile)
        test::writeFile(myOrbxFolder / "EHAM.xml", "<root />");
}

TEST_F(AirportLocatorTest, FirstSourceWinsInTheSearchOrder) {
    const struct {
        const char* what;
        Sources sources;
        const char* expected;
    } cases[] = {
        {"nothing", {}, ""},
        {"stock file", {.stock = {1}}, "archive/stock/EHAM.xml"},
        {"no stands in the database", {.stock = {0}}, ""},
        {"my_ORBX file before stock", {.orbxFile = true, .stock = {5}}, "airports/my_ORBX/EHAM.xml"},
        {"my_ORBX link before its file",
         {.orbxLink = "archive/thirdparty/Orbx/EHAM.xml", .orbxFile = true},
         "archive/thirdparty/Orbx/EHAM.xml"},
        {"my_thirdparty file before a my_ORBX link",
         {.thirdpartyFile = true, .orbxLink = "archive/thirdparty/Orbx/EHAM.xml"},
         "airports/my_thirdparty/EHAM.xml"},
        {"my_thirdparty link before everything",
         {.thirdpartyLink = "archive/simaddon/EHAM.xml \r\n",
          .thirdpartyFile = true,
          .orbxFile = true,
          .stock = {3}},
         "archive/simaddon/EHAM.xml"},
        {"a link to a .txt file is passed over",
         {.thirdpartyLink = "archive/stock/EHAM.txt", .orbxFile = true},
         "airports/my_ORBX/EHAM.xml"},
        {"a refused link is passed over",
         {.thirdpartyLink = "../secret.xml", .stock = {2}},
         "archive/stock/EHAM.xml"},
        {"a link's backslashes become slashes",
         {.orbxLink = "airports\\my_ORBX\\EHAM_v2.xml"},
         "airports/my_ORBX/EHAM_v2.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(airportsFolder);
        lf_setTable(c.sources.stock);
        lf_writeSources(c.sources);
        EXPECT_EQ(findAirportFile(eham), c.expected);
    }
}

TEST_F(AirportLocatorTest, AnyOfTheFourLocalFilesOrAStockFileMakesAnAirportAvailable) {
    const struct {
        const char* what;
        Sources sources;
        bool expected;
    } cases[] = {
        {"nothing", {}, false},
        {"no stands in the database", {.stock = {0}}, false},
        {"stock file", {.stock = {1}}, true},
        {"my_thirdparty file", {.thirdpartyFile = true}, true},
        // Link files count by their existence alone.
        {"my_thirdparty link to a .txt file", {.thirdpartyLink = "x.txt"}, true},
        {"my_ORBX file", {.orbxFile = true}, true},
        {"empty my_ORBX link", {.orbxLink = ""}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(airportsFolder);
        lf_setTable(c.sources.stock);
        lf_writeSources(c.sources);
        EXPECT_EQ(airportFileAvailable(eham), c.expected);
    }
}

TEST_F(AirportLocatorTest, FileSystemFailureRaises) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    // A folder that links to itself cannot be looked into (ELOOP), whoever runs the test.
    fs::create_directories(airportsFolder);
    fs::create_directory_symlink("my_thirdparty", myThirdpartyFolder);
    lf_setTable({4});
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "airportFileAvailable" : "findAirportFile");
        try {
            if (available)
                airportFileAvailable(eham);
            else
                findAirportFile(eham);
            ADD_FAILURE() << "no error raised";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
        }
    }
}

// ---- Downloads -------------------------------------------------------------------------

class AirportDownloadTest : public AirportLocatorTest {
  protected:
    void SetUp() override {
        if (!test::HttpsServer::available)
            GTEST_SKIP() << test::HttpsServer::unavailableReason;
        AirportLocatorTest::SetUp();
        gf_setDownloadCaFile(server_.caFile());
        gf_setDownloadLimits({10, 1, 2});
        parameters_ = std::make_unique<test::ParameterSnapshot>();
        UPDATE_SERVER_HOST.value = server_.host();
    }
    void TearDown() override {
        parameters_.reset();
        gf_setDownloadCaFile({});
        gf_setDownloadLimits({});
        AirportLocatorTest::TearDown();
    }

    test::TempFolder serverFolder_{"server"};
    test::HttpsServer server_{serverFolder_.path(), test::HttpsServer::Mode::Responses};
    std::unique_ptr<test::ParameterSnapshot> parameters_;
};

TEST_F(AirportDownloadTest, ArchivedFileArrivesInTextMode) {
    server_.addAnswer("downloads/P3D/archive/stock/EHAM.xml", "HTTP/1.0 200 OK", "<root>\n</root>\n");
    test::writeFile("airport.xml", "old");
    EXPECT_EQ(downloadAirportFile("archive/stock/EHAM.xml", "airport.xml"), "");
    EXPECT_EQ(test::readFile("airport.xml"), "<root>\r\n</root>\r\n");
}

TEST_F(AirportDownloadTest, ArchivePathWithBackslashesIsFetchedWithSlashes) {
    server_.addAnswer("downloads/P3D/archive/thirdparty/Fly%20Tampa/EHAM.xml", "HTTP/1.0 200 OK", "<root />");
    EXPECT_EQ(downloadAirportFile("archive\\thirdparty\\Fly%20Tampa\\EHAM.xml", "airport.xml"), "");
    EXPECT_EQ(test::readFile("airport.xml"), "<root />");
}

TEST_F(AirportDownloadTest, FailedDownloadIsReportedAndLeavesNothingBehind) {
    server_.addAnswer("downloads/P3D/archive/stock/EHAM.xml", "HTTP/1.0 404 Not Found", "no such file");
    const std::string url = server_.url("downloads/P3D/archive/stock/EHAM.xml");
    for (const bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "an earlier file" : "no earlier file");
        if (earlierFile)
            test::writeFile("airport.xml", "<root />");
        const test::LogMark mark;
        EXPECT_EQ(downloadAirportFile("archive/stock/EHAM.xml", "airport.xml"),
                  fmt::format("failed to download: '{}'", url));
        EXPECT_TRUE(mark.contains(fmt::format("failed to download: '{}'", url)));
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::current_path()))
            if (entry.is_regular_file())
                left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{}) << "no local file, no partial download";
    }
}

TEST_F(AirportDownloadTest, LocalFileThatCannotBeRemovedRaises) {
    // A non-empty folder in the place of the local file cannot be removed.
    fs::create_directories(fs::path("airport.xml") / "inside");
    try {
        downloadAirportFile("archive/stock/NONE.xml", "airport.xml");
        ADD_FAILURE() << "no error raised";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("remove"), std::string::npos) << e.what();
    }
}

// ---- Learned files ---------------------------------------------------------------------

TEST(LearnedFilePathOfLinkedFiles, BackslashedArchivePathsMapLikeSlashedOnes) {
    EXPECT_EQ(gf_pathToUtf8(learnedFilePath("archive\\thirdparty\\Orbx%20Global%20%20\\EGLL.xml", "")),
              test::nativePath("airports/learned/thirdparty/Orbx Global/EGLL.xml"));
    EXPECT_EQ(gf_pathToUtf8(learnedFilePath("x/archive/thirdparty/Aerosoft/EGLL.xml", "")),
              test::nativePath("airports/learned/thirdparty/Aerosoft/EGLL.xml"));
    EXPECT_EQ(gf_pathToUtf8(learnedFilePath("airports\\my_ORBX\\EGLL.xml", "")),
              test::nativePath("airports/learned/my_ORBX/EGLL.xml"));
}

TEST(TrimBlanks, OnlyOuterBlanksGo) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks(""), "");
    EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
}

} // namespace
