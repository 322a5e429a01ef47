// The aircraft.cfg parser on real files in a temporary aircraft folder: which liveries
// each configuration gives and which report lines it leaves, in every encoding, and
// with two files parsed at once.

#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/scan_reports.h"
#include "liveries_test_support.h"
#include "platform/win32/codepage.h"
#include "refdata/dbase_queries.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "tests/liveries/cfg_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test {
namespace {

namespace fs = std::filesystem;

// A livery as code texts, for comparing.
struct Expected {
    std::string title;
    std::string regcode;
    std::string airline;
    std::string model;
    int cargo = 0;
    int fromDatabase = 0;
    std::string op = {};

    friend bool operator==(const Expected&, const Expected&) = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << "{'" << e.title << "' '" << e.regcode << "' " << e.airline << "/" << e.op << "/" << e.model
               << " cargo " << e.cargo << " db " << e.fromDatabase << "}";
}

Expected lf_expectedOf(const LiveryData& livery) {
    return {livery.title,
            livery.regcode,
            gf_airlineCode(livery.key.airlineIndex),
            gf_modelCode(livery.key.modelIndex),
            livery.key.cargo,
            livery.key.fromDatabase,
            gf_airlineCode(livery.key.operatorIndex)};
}

class AircraftCfgTest : public LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        resetScanReports();
        knownAirlineCodes = {"BAW", "DLH", "FDX", "KLM", "ZZZ"};
        knownModelCodes = {"A320", "B744", "C172"};
        modelFixes = {{"B74F", "B744"}};
        for (const char* code : {"BAW", "DLH", "FDX", "KLM", "ZZZ", "PVT"})
            gf_airlineIndex(code);
        for (const char* code : {"A320", "B744", "C172"})
            gf_modelIndex(code);
        heavyModels = {gf_modelIndex("B744")};
        AircraftKey dlh{gf_airlineIndex("DLH"), 0, gf_modelIndex("A320"), 0, 1};
        AircraftKey fdx{gf_airlineIndex("FDX"), gf_airlineIndex("KLM"), gf_modelIndex("C172"), 1, 1};
        AircraftKey none{0, 0, gf_modelIndex("C172"), 0, 1};
        dbaseRecords = {{"D-AIUA", dlh}, {"N512X", fdx}, {"N77ZZ", none}};
        gf_buildRegistrationIndex();

        aircraft_ = folder_->path() / "SimObjects" / "A320";
        for (const char* dir : {"model", "model.a", "texture", "texture.dlh"})
            fs::create_directories(aircraft_ / dir);
        writeFile(aircraft_ / "a320.air", "air");
        writeFile(aircraft_ / ".air", "air");
        cfgPath_ = aircraft_ / "aircraft.cfg";
    }
    void TearDown() override {
        resetScanReports();
        knownAirlineCodes.clear();
        knownModelCodes.clear();
        dbaseRecords.clear();
        gf_buildRegistrationIndex();
        heavyModels.clear();
        LiveriesTest::TearDown();
    }

    // Reads the file as the scan's worker does and parses it.
    std::list<LiveryData> parseFile(const fs::path& path, int32_t folderNumber = 1) {
        std::vector<std::string> lines;
        lines.reserve(4096);
        const Charset charset = detectCharset(path);
        EXPECT_NE(charset, Charset::none_found);
        EXPECT_TRUE(gf_readTextFileLines(charset, path, lines));
        return lf_parseAircraftCfgLines(folderNumber, lines, path, path.parent_path());
    }

    std::vector<Expected> parseText(std::string_view content) {
        writeFile(cfgPath_, content);
        std::vector<Expected> result;
        for (const LiveryData& livery : parseFile(cfgPath_)) {
            EXPECT_EQ(livery.folder, 1);
            result.push_back(lf_expectedOf(livery));
        }
        return result;
    }

    // {F} stands for the aircraft folder's text, {P} for the file's; "{F}/" is a path below
    // the folder, with the system's separator.
    std::vector<std::string> expand(const std::vector<std::string>& lines) const {
        std::vector<std::string> result;
        for (const auto& line : lines) {
            const std::string below = lf_replaceAll(line, "{F}/", "{F}" + test::nativePath("/"));
            result.push_back(lf_replaceAll(lf_replaceAll(below, "{F}", gf_pathToUtf8(aircraft_)), "{P}",
                                           gf_pathToUtf8(cfgPath_)));
        }
        return result;
    }

    fs::path aircraft_;
    fs::path cfgPath_;
};

constexpr std::string_view general = "[General]\natc_model=A320\n\n";

// One complete section with the parts that exist in the fixture folder.
std::string lf_section(std::string_view header, std::string_view title, std::string_view extra = {},
                       std::string_view codes = "DLH") {
    std::string text = fmt::format("{}\ntitle={}\nsim=a320\nmodel=a\ntexture=dlh\n", header, title);
    if (!codes.empty())
        text += fmt::format("atc_parking_codes={}\n", codes);
    text += extra;
    return text;
}

struct SectionCase {
    const char* name;
    std::string content;
    std::vector<Expected> liveries;
    std::vector<std::string> reports;
};

TEST_F(AircraftCfgTest, SectionsGiveTheirLiveriesAndReports) {
    const std::string g(general);
    const std::string icaoMissing =
        "section: {P} [fltsim.0] icao_airline is missing, or it has invalid info ";
    const std::vector<SectionCase> cases = {
        {"every key",
         g + "[fltsim.0]\n  title =  Lufthansa A320  \nsim=a320\nmodel=a\ntexture=dlh\n"
             "atc_parking_codes=DLH, BAW\natc_parking_types=gate, Cargo\natc_id=D-ABCD\n",
         {{"Lufthansa A320", "D-ABCD", "DLH", "A320", 1}},
         {}},
        {"keys in any letter case, comments and blank lines after the section",
         g + "[fltsim.0]\nTITLE=T\nSim=a320\nMODEL=a\nTexture=dlh\nATC_Parking_Codes=KLM\n\n// note\n\n",
         {{"T", "", "KLM", "A320"}},
         {}},
        {"registration comment: the blanks before the semicolon are no part of it",
         g + lf_section("[fltsim.0]", "T", "atc_id=D-ABCD \t ;old one\n") +
             lf_section("[fltsim.1]", "U", "atc_id=D-EFGH;\n"),
         {{"T", "D-ABCD", "DLH", "A320"}, {"U", "D-EFGH", "DLH", "A320"}},
         {}},
        {"two registrations give none, without a report",
         g + lf_section("[fltsim.0]", "T", "atc_id=D-AAAA,D-BBBB\n"),
         {{"T", "", "DLH", "A320"}},
         {}},
        {"invalid registrations are reported, the section goes on",
         g + lf_section("[fltsim.0]", "A", "atc_id=D-A*B\n") +
             lf_section("[fltsim.1]", "B", "atc_id=D-AAAA,\n") +
             lf_section("[fltsim.2]", "C", "atc_id=ABCDEFGHIJKLM\n") +
             lf_section("[fltsim.3]", "D", "atc_id=;only a comment\n") +
             lf_section("[fltsim.4]", "E", "atc_id=D-AA, ,D-BB\n"),
         {{"A", "", "DLH", "A320"},
          {"B", "", "DLH", "A320"},
          {"C", "", "DLH", "A320"},
          {"D", "", "DLH", "A320"},
          {"E", "", "DLH", "A320"}},
         {"section: invalid atc_id=D-A*B in: A", "section: invalid atc_id=D-AAAA, in: B",
          "section: invalid atc_id=ABCDEFGHIJKLM in: C", "section: invalid atc_id= in: D",
          "section: invalid atc_id=D-AA, ,D-BB in: E"}},
        {"a title without value is no title",
         g + lf_section("[fltsim.0]", "   "),
         {},
         {"section: {F} [fltsim.0] misses title"}},
        {"second title rejects",
         g + lf_section("[fltsim.0]", "T", "title=U\n"),
         {},
         {"section: {F} [fltsim.0] has more than one title key"}},
        {"second title before the airline: both reports",
         g + "[fltsim.0]\ntitle=T\ntitle=U\natc_parking_codes=DLH\n",
         {},
         {"section: {F} [fltsim.0] has more than one title key", icaoMissing}},
        // A commented-out key line counts as a second key only above another line: the
        // commented-out lines at the end of a section are dropped first.
        {"second key lines",
         g + lf_section("[fltsim.0]", "A", "atc_parking_codes=BAW\n") +
             lf_section("[fltsim.1]", "B", "atc_parking_types=GATE\n//atc_parking_types=RAMP\nsim=x\n") +
             lf_section("[fltsim.2]", "C", "atc_id=D-AAAA\n//atc_id=D-BBBB\nsim=x\n") +
             lf_section("[fltsim.3]", "D", "//title=X\nmodel=missing\nsim=missing\ntexture=missing\n") +
             lf_section("[fltsim.4]", "E", "atc_id=D-AAAA\n//atc_id=D-BBBB\n"),
         {{"D", "", "DLH", "A320"}, {"E", "D-AAAA", "DLH", "A320"}},
         {"section: {F} [fltsim.0] has more than one atc_parking_codes key",
          "section: {F} [fltsim.1] has more than one atc_parking_types key",
          "section: {F}, [fltsim.2], has more than one atc_id key"}},
        {"cargo and charter arms are cut to the airline",
         g + lf_section("[fltsim.0]", "A", {}, "DLHX") + lf_section("[fltsim.1]", "B", {}, "BAWC"),
         {{"A", "", "DLH", "A320"}, {"B", "", "BAW", "A320"}},
         {}},
        {"RFO drops the section silently", g + lf_section("[fltsim.0]", "A", {}, "RFO"), {}, {}},
        {"unknown airline: reported, then private",
         g + lf_section("[fltsim.0]", "A", {}, "XYZ"),
         {{"A", "", "PVT", "A320"}},
         {"airline: XYZ          in {P} [fltsim.0]", icaoMissing}},
        {"a later codes line still gives the airline after an unknown one",
         g + lf_section("[fltsim.0]", "A", "atc_parking_codes=KLM\n", "XYZ"),
         {{"A", "", "KLM", "A320"}},
         {"airline: XYZ          in {P} [fltsim.0]"}},
        {"registration of the database wins over the section's airline",
         g + lf_section("[fltsim.0]", "A", "atc_id=D-AIUA\n", "BAW"),
         {{"A", "D-AIUA", "DLH", "A320", 0, 1}},
         {}},
        {"registration in the database without airline: own key",
         g + lf_section("[fltsim.0]", "A", "atc_id=N77ZZ\n"),
         {{"A", "N77ZZ", "DLH", "A320"}},
         {}},
        {"no airline, registration of the database",
         g + lf_section("[fltsim.0]", "A", "atc_id=N512X\n", {}),
         {{"A", "N512X", "FDX", "C172", 1, 1, "KLM"}},
         {icaoMissing}},
        {"no airline, registration in the title",
         g + lf_section("[fltsim.0]", "Cessna N512X blue", {}, {}),
         {{"Cessna N512X blue", "N512X", "FDX", "C172", 1, 1, "KLM"}},
         {icaoMissing}},
        {"no airline, unknown registration: private",
         g + lf_section("[fltsim.0]", "A", "atc_id=D-EFGH\natc_parking_types=CARGO\n", {}),
         {{"A", "D-EFGH", "PVT", "A320", 1}},
         {icaoMissing}},
        {"generic livery carries no registration",
         g + lf_section("[fltsim.0]", "A", "atc_id=D-AIUA\n", "ZZZ"),
         {{"A", "", "ZZZ", "A320"}},
         {}},
        {"Fictional titles are dropped silently",
         g + lf_section("[fltsim.0]", "Fictional") + lf_section("[fltsim.1]", "A Fictional", {}, "KLM") +
             lf_section("[fltsim.2]", "fictional airline"),
         {{"fictional airline", "", "DLH", "A320"}},
         {}},
        {"equal titles: the second is reported",
         g + lf_section("[fltsim.0]", "A") + lf_section("[fltsim.1]", "A"),
         {{"A", "", "DLH", "A320"}},
         {"section: {F} [fltsim.1] title 'A' already exists"}},
        {"missing parts name the model folder",
         g + "[fltsim.0]\ntitle=A\nsim=a320\nmodel=a\ntexture=xyz\natc_parking_codes=DLH\n"
             "[fltsim.1]\ntitle=B\nsim=b738\nmodel=a\ntexture=dlh\natc_parking_codes=DLH\n"
             "[fltsim.2]\ntitle=C\nsim=a320\nmodel=b\ntexture=dlh\natc_parking_codes=DLH\n"
             "[fltsim.3]\ntitle=D\nsim=a320.air\nmodel=a\ntexture=dlh\natc_parking_codes=DLH\n",
         {},
         {"section: {F}/model.a or related path does not exist: [fltsim.0]",
          "section: {F}/model.a or related path does not exist: [fltsim.1]",
          "section: {F}/model.b or related path does not exist: [fltsim.2]",
          "section: {F}/model.a or related path does not exist: [fltsim.3]"}},
        {"missing parts with an empty model value name the folder as written",
         g + "[fltsim.0]\ntitle=A\nsim=a320\nmodel=\ntexture=xyz\natc_parking_codes=DLH\n",
         {},
         {"section: {F}/model. or related path does not exist: [fltsim.0]"}},
        {"empty model and texture values are the plain folders; an absolute value stays inside",
         g + "[fltsim.0]\ntitle=A\nsim=a320\natc_parking_codes=DLH\n"
             "[fltsim.1]\ntitle=B\nsim=/a320\nmodel=\ntexture=.\natc_parking_codes=DLH\n",
         {{"A", "", "DLH", "A320"}, {"B", "", "DLH", "A320"}},
         {}},
        {"second model line is ignored",
         g + lf_section("[fltsim.0]", "A", "model=missing\nsim=missing\n"),
         {{"A", "", "DLH", "A320"}},
         {}},
        {"headers: comment after it, letters, upper case, commented out",
         g + lf_section("[fltsim.0] // first", "A") + lf_section("[fltsim.x]", "B") +
             lf_section("[FLTSIM.2]", "C") + lf_section("//[fltsim.3]", "D") +
             lf_section("  [Fltsim.4]  ", "E"),
         {{"A", "", "DLH", "A320"},
          {"B", "", "DLH", "A320"},
          {"C", "", "DLH", "A320"},
          {"E", "", "DLH", "A320"}},
         {}},
        {"another section ends the running one",
         g + "[fltsim.0]\ntitle=A\nsim=a320\nmodel=a\n[Views]\ntexture=xyz\natc_parking_codes=DLH\n"
             "[fltsim.1]\ntitle=B\nsim=a320\nmodel=a\ntexture=dlh\n     [X]\natc_parking_codes=KLM\n"
             "[fltsim.2]\ntitle=C\nsim=a320\nmodel=a\ntexture=dlh\natc_parking_codes=BAW\n      [not a "
             "section]\n",
         {{"A", "", "PVT", "A320"}, {"B", "", "PVT", "A320"}, {"C", "", "BAW", "A320"}},
         {"section: {P} [fltsim.0] icao_airline is missing, or it has invalid info ",
          "section: {P} [fltsim.1] icao_airline is missing, or it has invalid info "}},
        {"heavy without airline and registration",
         "[General]\natc_model=B744\n" + lf_section("[fltsim.0]", "A", {}, {}),
         {},
         {icaoMissing, "section: '{F}' '[fltsim.0]' has no airline and no regcode info"}},
        {"heavy without airline, unknown registration",
         "[General]\natc_model=B744\n" + lf_section("[fltsim.0]", "A", "atc_id=D-EFGH\n", {}),
         {},
         {icaoMissing, "section: '{F}' '[fltsim.0]' has no airline and regcode not in dbase"}},
        {"heavy without airline, registration of the database",
         "[General]\natc_model=B744\n" + lf_section("[fltsim.0]", "A", "atc_id=D-AIUA\n", {}),
         {{"A", "D-AIUA", "DLH", "A320", 0, 1}},
         {icaoMissing}},
        {"type code fixed",
         "[General]\natc_model=B74F\n" + lf_section("[fltsim.0]", "A"),
         {{"A", "", "DLH", "B744"}},
         {"fix: Model fix: B74F found in {P} changed into B744"}},
        {"first atc_model line wins",
         "[General]\natc_model=C172\n" + lf_section("[fltsim.0]", "A", "atc_model=A320\n"),
         {{"A", "", "DLH", "C172"}},
         {}},
        {"type code unknown",
         "[General]\natc_model=XX99\n" + lf_section("[fltsim.0]", "A"),
         {},
         {"model: XX99             in {P}"}},
        {"type code missing",
         "[General]\natc_model=\n" + lf_section("[fltsim.0]", "A"),
         {},
         {"invalid: Line atc_model= is missing in [General] section of {P}"}},
        {"headers 0 and 10001",
         g + lf_section("[fltsim.0]", "A") + lf_section("[fltsim.10001]", "B"),
         {},
         {"invalid: {P} contains a [fltsim.x] section with a number < 0 or > 10000"}},
        {"headers 0 and 10000",
         g + lf_section("[fltsim.0]", "A") + lf_section("[fltsim.10000]", "B"),
         {{"A", "", "DLH", "A320"}, {"B", "", "DLH", "A320"}},
         {}},
        {"no header at all", g + "title=A\n", {}, {"empty: {P}"}},
        {"empty file",
         "",
         {},
         {"empty: {P}", "invalid: Line atc_model= is missing in [General] section of {P}"}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetScanReports();
        EXPECT_EQ(parseText(c.content), c.liveries);
        EXPECT_EQ(lf_reports(), expand(c.reports));
    }
}

TEST_F(AircraftCfgTest, HeaderNumberBeyond32BitsStopsTheFile) {
    LogMark mark;
    EXPECT_TRUE(parseText(std::string(general) + lf_section("[fltsim.99999999999]", "A")).empty());
    EXPECT_TRUE(mark.contains("==> fltsim num [fltsim.99999999999] incorrect"));
    EXPECT_TRUE(lf_reports().empty());
}

TEST_F(AircraftCfgTest, DontUseTitlesAreLeftOut) {
    dontUseTitles = {"A", "B"};
    EXPECT_EQ(parseText(std::string(general) + lf_section("[fltsim.0]", "A") + lf_section("[fltsim.1]", "C") +
                        lf_section("[fltsim.2]", "a")),
              (std::vector<Expected>{{"C", "", "DLH", "A320"}, {"a", "", "DLH", "A320"}}));
    EXPECT_TRUE(lf_reports().empty());
}

TEST_F(AircraftCfgTest, TitlesStayClaimedAcrossFiles) {
    const std::string content = std::string(general) + lf_section("[fltsim.0]", "A");
    EXPECT_EQ(parseText(content).size(), 1u);
    EXPECT_TRUE(parseText(content).empty());
    EXPECT_EQ(lf_reports(), expand({"section: {F} [fltsim.0] title 'A' already exists"}));
    gf_clearClaimedTitles();
    EXPECT_EQ(parseText(content).size(), 1u);
}

// The same configuration, with non-ASCII text, in each encoding a user's editor might
// have saved it in.
TEST_F(AircraftCfgTest, EveryEncodingGivesTheSameLiveries) {
    const std::string utf8 = std::string(general) + lf_section("[fltsim.0]", "Lufthansa D\xC3\xBCsseldorf") +
                             lf_section("[fltsim.1]", "Condor \xC3\x9F", "atc_id=D-ABCD\n");
    const std::vector<Expected> expected = {{"Lufthansa D\xC3\xBCsseldorf", "", "DLH", "A320"},
                                            {"Condor \xC3\x9F", "D-ABCD", "DLH", "A320"}};

    const auto utf16le = [](std::string_view text, bool crlf) {
        std::string bytes = "\xFF\xFE";
        for (WCHAR unit : utf8_to_wide(text)) {
            if (crlf && unit == TEXT('\n')) {
                bytes += '\r';
                bytes += '\0';
            }
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    };
    const std::vector<std::pair<const char*, std::string>> files = {
        {"UTF-8 without mark", utf8},
        {"UTF-8 with mark, CR LF", "\xEF\xBB\xBF" + lf_replaceAll(utf8, "\n", "\r\n")},
        {"UTF-16 LE with mark", utf16le(utf8, false)},
        {"UTF-16 LE with mark, CR LF", utf16le(utf8, true)},
        {"ANSI", utf8_to_ansi(utf8)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        resetScanReports();
        EXPECT_EQ(parseText(bytes), expected);
        EXPECT_TRUE(lf_reports().empty());
    }
}

// Garbage of any length: the key readers never recurse over a line, so a line of
// megabytes is read like a short one.
TEST_F(AircraftCfgTest, HugeLinesAndGarbageAreHandled) {
    const std::string longTitle(1 << 20, 'x');
    std::string content = std::string(general) + "[fltsim.0]\ntitle=" + longTitle + "\n" +
                          std::string(1 << 20, '=') + "\n" + std::string(1 << 20, '[') + "\n";
    content += lf_section("[fltsim.1]", "B", std::string("sim=") + std::string(5000, 's') + "\n");
    content += std::string("[fltsim.2]\ntitle=C\nmodel=") + std::string(5000, 'm') + "\n";
    content += std::string("[fltsim.3]\ntitle=D\nsim=a\0b\n", 24) + "model=a\ntexture=dlh\n";
    const auto result = parseText(content);
    // The line of brackets ends the first section; without model, texture and sim
    // values its parts are the plain folders and ".air", which the fixture has.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.front(), (Expected{longTitle, "", "PVT", "A320"}));
    EXPECT_EQ(result.back(), (Expected{"B", "", "DLH", "A320"}));
    // A name too long for the file system and one with a NUL byte name nothing that
    // exists: the sections are reported, the file goes on.
    const auto reports = lf_reports();
    EXPECT_EQ(std::count_if(
                  reports.begin(), reports.end(),
                  [](const std::string& l) { return l.find("or related path does not exist") != l.npos; }),
              2);
}

// A part whose status cannot be asked (here a symbolic link to itself) is no plain
// "missing": the section parser logs the error and the file ends with it.
TEST_F(AircraftCfgTest, StatusErrorEndsTheFile) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    fs::create_symlink("model.loop", aircraft_ / "model.loop");
    writeFile(cfgPath_,
              std::string(general) + lf_section("[fltsim.0]", "A") +
                  "[fltsim.1]\ntitle=B\nsim=a320\nmodel=loop\ntexture=dlh\natc_parking_codes=DLH\n");
    LogMark mark;
    EXPECT_THROW(parseFile(cfgPath_), fs::filesystem_error);
    EXPECT_TRUE(mark.contains("Exception in lf_procesFltSimSection: "));
    EXPECT_TRUE(mark.contains(", file: " + gf_pathToUtf8(cfgPath_)));
}

struct KeyCase {
    std::string line;
    const char* key;
};

// The readers answer as the whole-line expression of each key would.
TEST(AircraftCfgKeys, ReadersMatchTheirExpressions) {
    const std::vector<KeyCase> cases = {
        {"title=A", "title"},
        {"  Title  =  A b  ", "title"},
        {"title=", "title"},
        {"title=   ", "title"},
        {"title = \t", "title"},
        {"\ttitle\t=\tx\t", "title"},
        {"titles=A", "title"},
        {"title A", "title"},
        {"xtitle=A", "title"},
        {"title==A", "title"},
        {"title=A\rB", "title"},
        {"title=\rA\r", "title"},
        {"title=A\vB\f", "title"},
        {std::string("title=A\0B", 9), "title"},
        {"//title=A", "title"},
        {"title=A ;c", "title"},
        {"atc_id=D-ABCD", "atc_id"},
        {"ATC_ID = D-ABCD ; x", "atc_id"},
        {"atc_idx=1", "atc_id"},
        {"sim=b738", "sim"},
        {"simulator=b738", "sim"},
        {"model=", "model"},
        {"texture=\xC3\xA4", "texture"},
        {"atc_parking_codes=DLH,BAW", "atc_parking_codes"},
        {"atc_parking_types=GATE", "atc_parking_types"},
        {"atc_model=A320", "atc_model"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::regex expression(fmt::format("\\s*({})\\s*=\\s*(.*\\S)\\s*", c.key),
                                    std::regex::ECMAScript | std::regex::icase);
        std::smatch match;
        const bool matches = std::regex_match(c.line, match, expression);
        const KeyValue got = lf_matchKeyValue(c.line, c.key);
        EXPECT_EQ(got.found, matches);
        EXPECT_EQ(got.value, matches ? match[2].str() : std::string());
    }
}

TEST(AircraftCfgKeys, HeaderNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[fltsim.0]", "0"},
        {"  [FltSim.12]  ", "12"},
        {"[FLTSIM.7]", "7"},
        {"[fltsim.0] // comment", "10000"},
        {"[fltsim.x]", "10000"},
        {"[fltsim.]", "10000"},
        {"[Fltsim.1] x", ""},
        {"//[fltsim.0]", ""},
        {"/", ""},
        {"[General]", ""},
        {"x [fltsim.3]", "10000"},
        {"[fltsim.00012]", "00012"},
    };
    for (const auto& [line, number] : cases)
        EXPECT_EQ(lf_fltsimNumber(line), number) << line;
}

TEST(AircraftCfgKeys, PresenceTestsAreExactSubstrings) {
    EXPECT_TRUE(lf_hasAtcIdKey("//atc_id=X"));
    EXPECT_FALSE(lf_hasAtcIdKey("ATC_ID=X"));
    EXPECT_FALSE(lf_hasAtcIdKey("atc_id = X"));
    EXPECT_TRUE(lf_hasParkingTypesKey("; atc_parking_types"));
    EXPECT_TRUE(lf_hasParkingCodesKey("xatc_parking_codes"));
}

// Two workers at once, with titles of their own and titles both files name: every
// title is claimed exactly once, and every refused one is reported.
TEST_F(AircraftCfgTest, TwoFilesParsedAtOnce) {
    constexpr int sections = 60;
    const auto makeFile = [&](const fs::path& folder, std::string_view own) {
        for (const char* dir : {"model.a", "texture.dlh"})
            fs::create_directories(folder / dir);
        writeFile(folder / "a320.air", "air");
        std::string content(general);
        for (int i = 0; i < sections; ++i) {
            const std::string title = i % 2 == 0 ? fmt::format("shared {}", i) : fmt::format("{} {}", own, i);
            content += lf_section(fmt::format("[fltsim.{}]", i), title, {}, i % 3 == 0 ? "XYZ" : "DLH");
        }
        writeFile(folder / "aircraft.cfg", content);
        return folder / "aircraft.cfg";
    };
    const fs::path first = makeFile(folder_->path() / "one", "one");
    const fs::path second = makeFile(folder_->path() / "two", "two");

    std::list<LiveryData> a;
    std::list<LiveryData> b;
    std::thread ta([&] {
        a = lf_parseAircraftCfgLines(
            1,
            [&] {
                std::vector<std::string> lines;
                gf_readTextFileLines(detectCharset(first), first, lines);
                return lines;
            }(),
            first, first.parent_path());
    });
    std::thread tb([&] {
        b = lf_parseAircraftCfgLines(
            2,
            [&] {
                std::vector<std::string> lines;
                gf_readTextFileLines(detectCharset(second), second, lines);
                return lines;
            }(),
            second, second.parent_path());
    });
    ta.join();
    tb.join();

    std::vector<std::string> titles;
    for (const auto* list : {&a, &b})
        for (const LiveryData& l : *list)
            titles.push_back(l.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end());
    EXPECT_EQ(titles.size(), static_cast<size_t>(sections / 2 * 3));
    EXPECT_EQ(claimedTitles.size(), titles.size());
    const auto already =
        std::count_if(incompleteSections.begin(), incompleteSections.end(),
                      [](const std::string& l) { return l.find("already exists") != l.npos; });
    EXPECT_EQ(already, sections / 2);
    EXPECT_EQ(invalidAirlineCodes.size(), static_cast<size_t>(2 * sections / 3));
    for (const LiveryData& l : a)
        EXPECT_EQ(l.folder, 1);
    for (const LiveryData& l : b)
        EXPECT_EQ(l.folder, 2);
}

} // namespace
} // namespace ovd::test
