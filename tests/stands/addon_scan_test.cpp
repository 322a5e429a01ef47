/*
 * Runs the add-on airport scan over small scenery trees built in a temporary folder and checks the
 * link files, generated files, report and counters it leaves behind. The fixture fills the global
 * tables the scan consults, such as known codes, publisher groups, archive lists and folder
 * parameters, and empties or restores them afterwards because they outlive a test. A test writes
 * .bgl files below the root, points one or more afolder parameters at them, calls
 * gf_scanAddonAirports and then reads the output folders and the report. A few tests call single
 * steps of the scan directly instead.
 */
#include "stands/addon_scan.h"

#include "bgl_fixture.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/strings.h"
#include "foundation/window_requests.h"
#include "platform/win32/shell.h"
#include "refdata/airports.h"
#include "refdata/dbase.h"
#include "stands/bgl_decoder.h"
#include "stands/tblo_zip.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using namespace test::bgl;

// EDDF is known on purpose: when a test finds no trace of it, the reason is where its files lie or
// how they are named, not an unknown code.
const char* const knownCodes[] = {"EHAM", "EGLL", "KJFK", "LFPG", "EDDF"};

// A folder that does not exist gives the empty set, so a test can expect "no files" whether or not
// the scan made the folder. Subfolders are not entered, but their names are included.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Splits at line feeds: "a\n\nb\n" gives "a", "" and "b", with no empty line after the last line
// feed. An empty file gives no lines.
std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = test::readFile(path);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // For a last line without a line feed, end is npos; the length is then larger than what is
        // left and substr stops at the end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// An airport with two parking places (written out of name order) and one helipad.
Bytes airportFile(const std::string& code) {
    // Number 2 is put into the record ahead of the default parking place, so the name order found
    // in a generated file cannot simply be the order of reading.
    Parking second;
    second.number = 2;
    second.lat = 52.301;
    Parking first;
    return oneAirportFile(airportRecord(code, 0,
                                        {nameRecord("Test field"), helipadRecord(52.2, 4.2, 20.0f, 10.0f),
                                         parkingRecord({second, first}, false)}));
}

class AddonScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* code : knownCodes)
            airportCodeSet.insert(AirportCode(code));
        // Kept so that TearDown can put the publisher groups back; the two archive tables are just
        // emptied there.
        savedPublishers = publisherGroups;
        publisherGroups = {{"Fly Tampa"}, {"Aerosoft"}};
        simaddonAirports = {"EGLL"};
        // EGLL and EHAM have an archive entry under the publisher the tests use for them, so they
        // can be linked. Aerosoft lists only EDDM, so an LFPG found under Aerosoft has no entry
        // and must be generated.
        thirdPartyAirports = {{"Fly Tampa", {"EHAM"}}, {"Aerosoft", {"EDDM"}}};
        for (StringParameter* folder : afolders)
            folder->value = "";
        stockSceneryPath = root / "Prepar3D v5" / "Scenery";
        fs::create_directories(stockSceneryPath);
        SCAN_AIRPORTS.value = true;
        stopRequested = false;
        closingRequested = false;
        scanLogLines.clear();
        tbloCount = 0;
        // Shell calls are recorded from here on, which lets StartErrors count them.
        platform::setShellRecordOnly(true);
        // Four different codes: EHAM occurs twice and the blank line adds none. The log line about
        // the number of codes read depends on this.
        test::writeFile(icaoAirportsPath, "EHAM,EGLL\nKJFK\n\nLFPG,EHAM\n");
    }
    void TearDown() override {
        for (const char* code : knownCodes)
            airportCodeSet.erase(AirportCode(code));
        publisherGroups = savedPublishers;
        simaddonAirports.clear();
        thirdPartyAirports.clear();
        for (StringParameter* folder : afolders)
            folder->value = "";
        stockSceneryPath.clear();
        scanLogLines.clear();
        tbloCount = 0;
    }

    // The folder names in the path matter: airportFile puts no publisher into the bytes, so
    // whether an airport counts as ORBX, Fly Tampa or Aerosoft follows from where the file lies.
    void writeBgl(const fs::path& relative, const Bytes& bytes) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        test::writeFile(path, std::string(bytes.begin(), bytes.end()));
    }

    // Used both for the folder parameters and for the expected report and log texts, so the two
    // are spelled alike down to the separators.
    std::string scenery(const std::string& sub = "") const { return gf_pathToUtf8(root / "scenery" / sub); }

    test::TempFolder root{"addon"};
    // Declared after root and therefore destroyed first: the process leaves the temporary folder
    // before that folder is removed.
    test::ScopedWorkingFolder working{root.path()};
    std::vector<std::vector<std::string>> savedPublishers;
};

// Four airports take the four ways through the scan. Under ORBX, EGLL is in the archive list and
// becomes a .txt link while KJFK is not and becomes an .xml file; EHAM and LFPG do the same for
// the third-party publishers.
TEST_F(AddonScanTest, ScanLinksOrGeneratesEachAirportAndReportsIt) {
    writeBgl("scenery/ORBX/EGLL.bgl", airportFile("EGLL"));
    writeBgl("scenery/ORBX/KJFK.BGL", airportFile("KJFK")); // extension in capitals
    writeBgl("scenery/Fly Tampa/EHAM.bgl", airportFile("EHAM"));
    writeBgl("scenery/Aerosoft/LFPG.bgl", airportFile("LFPG"));
    writeBgl("scenery/Aerosoft/statics/EDDF.bgl", airportFile("EDDF")); // below "statics": not scanned
    writeBgl("scenery/Aerosoft/EDDF.txt", airportFile("EDDF"));         // not a .bgl
    test::writeFile(root / "afile", "x");
    // A leftover of an earlier scan. The exact set of names expected below fails if it is still
    // there afterwards.
    fs::create_directories(myOrbxFolder);
    test::writeFile(myOrbxFolder / "OLD1.txt", "stale");
    // Three parameters are set but only the first names a usable folder. The log still announces 3
    // folders, then skips the missing one and the plain file one by one.
    afolder0.value = scenery();
    afolder2.value = scenery("missing");
    afolder5.value = gf_pathToUtf8(root / "afile");

    test::LogMark mark;
    gf_scanAddonAirports();

    EXPECT_EQ(filesIn(myOrbxFolder), (std::set<std::string>{"EGLL.txt", "KJFK.xml"}));
    EXPECT_EQ(filesIn(myThirdpartyFolder), (std::set<std::string>{"EHAM.txt", "LFPG.xml"}));
    EXPECT_EQ(test::readFile(myOrbxFolder / "EGLL.txt"), "archive/simaddon/EGLL.xml\n");
    // The blank in the publisher's name is written as %20 in the link, in the report line as well.
    EXPECT_EQ(test::readFile(myThirdpartyFolder / "EHAM.txt"), "archive/thirdparty/Fly%20Tampa/EHAM.xml\n");
    const std::string generated = test::readFile(myThirdpartyFolder / "LFPG.xml");
    const size_t g1 = generated.find("id=\"g1\"");
    const size_t g2 = generated.find("id=\"g2\"");
    // Both searches must have succeeded before the comparison: a g2 that was not found would be
    // npos, which is larger than any position.
    ASSERT_NE(g1, std::string::npos);
    ASSERT_NE(g2, std::string::npos);
    EXPECT_LT(g1, g2); // sorted by name
    EXPECT_THAT(generated, HasSubstr("helipad1"));

    const std::vector<std::string> report = linesOf(airportsScanLogPath);
    // Only the presence of these lines is checked, since their order follows the walk through the
    // folders.
    EXPECT_THAT(
        report,
        IsSupersetOf(std::vector<std::string>{
            "simaddon airport EGLL linked to archive/simaddon/EGLL.xml", "KJFK does not exist as simaddon",
            "Generated KJFK.xml: 3 positions of which 1 helipad",
            "thirdparty airport EHAM linked to archive/thirdparty/Fly%20Tampa/EHAM.xml",
            "thirdparty Aerosoft LFPG does not exist", "Generated LFPG.xml: 3 positions of which 1 helipad",
            "+++++++++++++++++ Scanning for addon  airports in:" + scenery()}));
    for (const std::string& line : report)
        EXPECT_THAT(line, ::testing::Not(HasSubstr("EDDF")));

    EXPECT_TRUE(mark.contains("4 ICAO codes of airports read"));
    EXPECT_TRUE(mark.contains("From parameter afolder0: " + scenery()));
    EXPECT_TRUE(mark.contains("The scan will search 3 folders"));
    EXPECT_TRUE(mark.contains(scenery("missing") + " does not exist, skipped!"));
    EXPECT_TRUE(mark.contains(gf_pathToUtf8(root / "afile") + " is not a folder name, skipped!"));
    EXPECT_TRUE(mark.contains(gf_pathToUtf8(airportsScanLogPath) + " written"));
    EXPECT_TRUE(mark.contains("airports scan manual  starts"));
    EXPECT_TRUE(
        mark.contains("-------------------------- airports scan ends    ----------------------------"));
    EXPECT_FALSE(mark.contains("Warning: Scan has not found any add-on airports"));

    // A scan that ran to its end switches its own parameter off; a refused start leaves it on, as
    // StartErrors checks.
    EXPECT_FALSE(SCAN_AIRPORTS.value);
    EXPECT_EQ(myOrbxCount, 2);
    EXPECT_EQ(myThirdpartyCount, 2);
    // The scan empties its working tables when done, so the report has to be read from its file.
    EXPECT_TRUE(icaoAirportCodes.empty());
    EXPECT_TRUE(scanLogLines.empty());
    // LFPG is known and generated: it is collected for off-line learning.
    EXPECT_EQ(tbloCount, 1);
    // KJFK was generated too, yet the count is 1: the file made for ORBX is not collected, only
    // the third-party one.
    EXPECT_TRUE(fs::exists(tbloFolder / tbloZipName));
}

// What the status block shows at each of its repaints during a scan, and whether the
// scan had reached its end (its log written) by then.
struct ShownCounts {
    int64_t orbx;
    int64_t thirdparty;
    bool scanEnded;
};
// At namespace scope because the hook is a plain function and cannot capture a local. The test
// empties it before the scan.
std::vector<ShownCounts> shownCounts;
// Requests other than the status block's repaint are ignored. The scan counts as ended once its
// report file exists, so that file must not be there beforehand.
void lf_recordCounts(WindowRequest request) {
    if (request == WindowRequest::repaintStatusBlock)
        shownCounts.push_back(
            {myOrbxCount.load(), myThirdpartyCount.load(), fs::exists(airportsScanLogPath)});
}

TEST_F(AddonScanTest, CountsFollowEachLinkAndGeneratedFile) {
    writeBgl("scenery/ORBX/EGLL.bgl", airportFile("EGLL"));      // linked to the simaddon archive
    writeBgl("scenery/Fly Tampa/EHAM.bgl", airportFile("EHAM")); // linked to a third party
    writeBgl("scenery/Aerosoft/LFPG.bgl", airportFile("LFPG"));  // generated
    afolder0.value = scenery();
    shownCounts.clear();
    // The former hook is put back right after the scan, before the results are judged.
    const WindowRequestHook saved = windowRequestHook.exchange(&lf_recordCounts);
    gf_scanAddonAirports();
    windowRequestHook = saved;
    EXPECT_EQ(myOrbxCount, 1);
    EXPECT_EQ(myThirdpartyCount, 2);
    // Each count was shown on its way up while the scan still walked the folders (the
    // walk's order is the file system's).
    const auto shownDuringWalk = [](auto condition) {
        return std::any_of(shownCounts.begin(), shownCounts.end(),
                           [&](const ShownCounts& c) { return !c.scanEnded && condition(c); });
    };
    // Any matching repaint will do, as the order of the three airports is not fixed. The
    // third-party count has to be seen at 1 and at 2, so a single jump to the final value would
    // fail.
    EXPECT_TRUE(shownDuringWalk([](const ShownCounts& c) { return c.orbx == 1; }));
    EXPECT_TRUE(shownDuringWalk([](const ShownCounts& c) { return c.thirdparty == 1; }));
    EXPECT_TRUE(shownDuringWalk([](const ShownCounts& c) { return c.thirdparty == 2; }));
}

TEST_F(AddonScanTest, IcaoCodesAreReadAsTheyAre) {
    lf_readIcaoAirports();
    EXPECT_EQ(icaoAirportCodes.size(), 4u);
    EXPECT_TRUE(icaoAirportCodes.contains(AirportCode("LFPG")));

    test::writeFile(icaoAirportsPath, "EHAM, EGLL\n"); // the blank stays part of the code
    // " EGLL" with its blank has five characters and is refused, not trimmed.
    EXPECT_THROW(lf_readIcaoAirports(), std::invalid_argument);
}

// Each step removes one cause of refusal so that the next one shows. In the first step no folder
// is set either, yet error 522 comes up, so the code file is checked before the folders.
TEST_F(AddonScanTest, StartErrors) {
    fs::remove(icaoAirportsPath);
    try {
        gf_scanAddonAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()), "522: File '" + gf_pathToUtf8(icaoAirportsPath) + "' is missing?");
    }

    test::writeFile(icaoAirportsPath, "EHAM\n");
    // The recorded calls are not emptied between tests, so the difference is compared: the refused
    // start makes two shell calls.
    const size_t shellCallsBefore = platform::recordedShellCalls().size();
    try {
        gf_scanAddonAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "49: Exit Nimbara_P3D first!   Then set one or more afolder parameters to "
                  "your add-on airports, see Manual 6.2");
    }
    EXPECT_EQ(platform::recordedShellCalls().size(), shellCallsBefore + 2);

    // "World" does not exist here, but its path lies inside the stock scenery folder, and that
    // refuses the start where another missing folder would just be skipped.
    afolder3.value = gf_pathToUtf8(stockSceneryPath / "World");
    try {
        gf_scanAddonAirports();
        FAIL() << "no error";
    } catch (const UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "42: parameter afolder3 points to stock airports instead of add-on airports!");
    }
    EXPECT_TRUE(SCAN_AIRPORTS.value); // the scan did not run
}

// The lower-case folder name "orbx" is recognised too. A link to the simaddon archive does not
// count as an add-on airport found, so the warning appears although EGLL.txt was written.
TEST_F(AddonScanTest, OnlySimaddonAirportsEndWithTheWarning) {
    writeBgl("scenery/orbx/EGLL.bgl", airportFile("EGLL"));
    afolder0.value = scenery();
    test::LogMark mark;
    gf_scanAddonAirports();
    EXPECT_EQ(filesIn(myOrbxFolder), (std::set<std::string>{"EGLL.txt"}));
    EXPECT_TRUE(mark.contains("Warning: Scan has not found any add-on airports"));
    EXPECT_EQ(tbloCount, 0);
    EXPECT_FALSE(fs::exists(tbloFolder)); // nothing collected: removed
    EXPECT_FALSE(SCAN_AIRPORTS.value);
}

TEST_F(AddonScanTest, DamagedFileIsReportedAndTheWalkGoesOn) {
    // A helipad cut off before its width and heading.
    Bytes damaged = oneAirportFile(airportRecord("EHAM", 0, {helipadRecord(52.1, 4.1, 20.0f, 0.0f)}));
    // The bytes are dropped after the file has been built, so what the file says about its own
    // contents still describes the uncut record.
    damaged.resize(damaged.size() - 8);
    writeBgl("scenery/Aerosoft/a/EHAM.bgl", damaged);
    writeBgl("scenery/Aerosoft/b/LFPG.bgl", airportFile("LFPG"));
    afolder0.value = scenery();
    gf_scanAddonAirports();
    const std::vector<std::string> report = linesOf(airportsScanLogPath);
    bool aborted = false;
    // Only the start of the line is compared; the text of the cause is left open.
    for (const std::string& line : report)
        aborted =
            aborted || line.starts_with("===>  airports search in folder " + scenery() + " aborted, cause: ");
    EXPECT_TRUE(aborted);
    EXPECT_EQ(filesIn(myThirdpartyFolder), (std::set<std::string>{"LFPG.xml"}));
}

// A parameter that points above the stock folder is accepted, unlike one inside it, and the walk
// then leaves out just the stock part. The path comparison ignores case, and a sibling such as
// "Addons" is not stock.
TEST_F(AddonScanTest, StockSceneryIsNeverScanned) {
    writeBgl("Prepar3D v5/Scenery/World/EGLL.bgl", airportFile("EGLL"));
    writeBgl("Prepar3D v5/Addons/Aerosoft/LFPG.bgl", airportFile("LFPG"));
    EXPECT_TRUE(lf_inStockScenery(root / "PREPAR3D V5" / "scenery" / "x"));
    EXPECT_FALSE(lf_inStockScenery(root / "Prepar3D v5" / "Addons"));
    afolder0.value = gf_pathToUtf8(root / "Prepar3D v5"); // holds the stock folder below it
    gf_scanAddonAirports();
    EXPECT_EQ(filesIn(myThirdpartyFolder), (std::set<std::string>{"LFPG.xml"}));
    EXPECT_TRUE(filesIn(myOrbxFolder).empty());
}

TEST_F(AddonScanTest, StopBeforeTheFirstFileEndsTheWalk) {
    writeBgl("scenery/Aerosoft/LFPG.bgl", airportFile("LFPG"));
    afolder0.value = scenery();
    stopRequested = true;
    gf_scanAddonAirports();
    // TearDown does not touch this flag, so the test puts it back itself.
    stopRequested = false;
    EXPECT_TRUE(filesIn(myThirdpartyFolder).empty());
}

// EHAM is in the archive list of Fly Tampa, so a link is tried first. When its file cannot be
// written, the scan falls back to generating the airport and reports no link.
TEST_F(AddonScanTest, LinkFileThatCannotBeWrittenIsNoLink) {
    writeBgl("scenery/Fly Tampa/EHAM.bgl", airportFile("EHAM"));
    fs::create_directories(myThirdpartyFolder / "EHAM.txt"); // a folder where the link file goes
    afolder0.value = scenery();
    gf_scanAddonAirports();
    const std::vector<std::string> report = linesOf(airportsScanLogPath);
    EXPECT_THAT(report,
                IsSupersetOf(std::vector<std::string>{
                    "===> Writing " + gf_pathToUtf8(myThirdpartyFolder / "EHAM.txt") + " did not succeed",
                    "Generated EHAM.xml: 3 positions of which 1 helipad"}));
    for (const std::string& line : report)
        EXPECT_THAT(line, ::testing::Not(HasSubstr("linked to")));
    // The generated file went into the collection for off-line learning.
    EXPECT_EQ(tbloCount, 1);
}

TEST_F(AddonScanTest, AirportWithoutStandsIsOnlyReported) {
    AirportFileData data;
    data.code = AirportCode("LFPG");
    data.publisher = "Aerosoft";
    lf_generateAirportFile(data, 0);
    // The lines are looked at in memory because no whole scan ran that would have written and
    // emptied them.
    EXPECT_THAT(scanLogLines, ElementsAre("LFPG has no stands"));
    EXPECT_FALSE(fs::exists(myThirdpartyFolder / "LFPG.xml"));
    // An empty code is shown as four blanks, the width of an ICAO code.
    EXPECT_EQ(lf_shownCode(AirportCode()), "    ");
}

} // namespace
} // namespace ovd
