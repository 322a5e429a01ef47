// The variant parser for aircraft packages kept as IVAO_MTL/IVAO_<type>/aircraft.cfg, on
// real files in a temporary folder: the type code from the path, the airline from the
// title, the liveries and report lines each section gives, and two files at once.

#include "foundation/strings.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/ivao_cfg.h"
#include "liveries/liveries_scan.h"
#include "liveries/scan_reports.h"
#include "liveries_test_support.h"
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

struct Expected {
    std::string title;
    std::string regcode;
    std::string airline;
    std::string model;
    int fromDatabase = 0;

    friend bool operator==(const Expected&, const Expected&) = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << "{'" << e.title << "' '" << e.regcode << "' " << e.airline << "/" << e.model << " db "
               << e.fromDatabase << "}";
}

std::vector<Expected> lf_expectedOf(const std::list<LiveryData>& liveries) {
    std::vector<Expected> result;
    for (const LiveryData& l : liveries)
        result.push_back({l.title, l.regcode, gf_airlineCode(l.key.airlineIndex),
                          gf_modelCode(l.key.modelIndex), l.key.fromDatabase});
    return result;
}

class IvaoCfgTest : public LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        resetScanReports();
        knownAirlineCodes = {"DLH", "KLM", "ZZZ"};
        knownModelCodes = {"A320", "B738", "B744", "T154", "GLID"};
        modelFixes = {{"B73X", "B738"}};
        AircraftKey dlh{gf_airlineIndex("DLH"), 0, gf_modelIndex("A320"), 0, 1};
        AircraftKey none{0, 0, gf_modelIndex("A320"), 0, 1};
        dbaseRecords = {{"D-AIUA", dlh}, {"N77ZZ", none}};
        gf_buildRegistrationIndex();

        aircraft_ = folder_->path() / "SimObjects" / "IVAO_MTL" / "IVAO_A320";
        for (const char* dir : {"model.a", "texture.dlh"})
            fs::create_directories(aircraft_ / dir);
        writeFile(aircraft_ / "a320.air", "air");
        cfgPath_ = aircraft_ / "aircraft.cfg";
        liveryScanRunning = 0;
    }
    void TearDown() override {
        resetScanReports();
        knownAirlineCodes.clear();
        knownModelCodes.clear();
        modelFixes.clear();
        dbaseRecords.clear();
        gf_buildRegistrationIndex();
        liveryScanRunning = 0;
        LiveriesTest::TearDown();
    }

    std::vector<Expected> parseText(std::string_view content) {
        writeFile(cfgPath_, content);
        liveryScanRunning = 1;
        const std::list<LiveryData> liveries = lf_searchLiveriesinIVAOFile(3, cfgPath_);
        EXPECT_EQ(liveryScanRunning.load(), 0);
        for (const LiveryData& l : liveries)
            EXPECT_EQ(l.folder, 3);
        return lf_expectedOf(liveries);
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

std::string lf_section(std::string_view header, std::string_view title, std::string_view extra = {}) {
    return fmt::format("{}\ntitle={}\nsim=a320\nmodel=a\ntexture=dlh\n{}", header, title, extra);
}

struct ModelCase {
    std::string path; // below the temporary folder, or as it stands when it holds a backslash
    std::string code;
    std::vector<std::string> reports; // {P} is the path's text
};

TEST_F(IvaoCfgTest, TypeCodeComesFromTheFolderName) {
    const std::string blanks(16, ' ');
    const std::vector<ModelCase> cases = {
        {"IVAO_MTL/IVAO_A320/aircraft.cfg", "A320", {}},
        {"IVAO_MTL/IVAO_B738w/aircraft.cfg", "B738", {}},
        {"IVAO_MTL/IVAO_B744F/aircraft.cfg", "B744", {}},
        {"IVAO_MTL/IVAO_T154B2/aircraft.cfg", "T154", {}},
        {"IVAO_MTL/IVAO_GLID_KA8/aircraft.cfg", "GLID", {}},
        {"ivao_mtl/ivao_A320/AIRCRAFT.CFG", "A320", {}},
        {"C:\\P3D\\SimObjects\\IVAO_MTL\\IVAO_B738\\aircraft.cfg", "B738", {}},
        {"IVAO_MTL/IVAO_B73X/aircraft.cfg", "B738", {"fix: Model fix: B73X found in {P} changed into B738"}},
        // Only one suffix fix: B744Fw loses the w and stays unknown.
        {"IVAO_MTL/IVAO_B744Fw/aircraft.cfg", "", {fmt::format("model: {:16} in {{P}}", "B744F")}},
        {"IVAO_MTL/IVAO_a320/aircraft.cfg", "", {fmt::format("model: {:16} in {{P}}", "a320")}},
        {"IVAO_MTL/IVAO_w/aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
        {"IVAO_MTL/IVAO_B738/sim.cfg", "", {"model: " + blanks + " in {P}"}},
        {"IVAO_MTL/IVAO_B7-38/aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
        {"IVAO_MTL/IVAO_/aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
        {"other/IVAO_A320/aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
        {"IVAO_MTL/x/IVAO_A320/aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
        {"IVAO_MTL\\IVAO_A320\\aircraft.cfg", "", {"model: " + blanks + " in {P}"}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.path);
        resetScanReports();
        const fs::path path =
            c.path.find('\\') != std::string::npos ? fs::path(c.path) : folder_->path() / c.path;
        EXPECT_EQ(lf_ivaoModelCode(path), c.code);
        std::vector<std::string> reports;
        for (const auto& r : c.reports)
            reports.push_back(lf_replaceAll(r, "{P}", gf_pathToUtf8(path)));
        EXPECT_EQ(lf_reports(), reports);
    }
}

// The hand-made matcher takes the airline just as the expression would.
TEST(IvaoTitleAirline, AgreesWithTheExpression) {
    struct Case {
        std::string title;
        std::string code;
        std::optional<std::string> airline;
    };
    const std::vector<Case> cases = {
        {"A320 DLH Lufthansa", "A320", "DLH"},
        {"A320DLH", "A320", "DLH"},
        {"a320 \t dlh-x", "A320", "dlh"},
        {"A320 D_1", "A320", "D_1"},
        {"A3200LH", "A320", "0LH"},
        {"A320 DL", "A320", std::nullopt},
        {"A320 D-LH", "A320", std::nullopt},
        {"Lufthansa A320 DLH", "A320", std::nullopt},
        {"A32 DLH", "A320", std::nullopt},
        {"A320 D\xC3\xBCH", "A320", std::nullopt},
        {"A320", "A320", std::nullopt},
        {"", "A320", std::nullopt},
        {"B738 KLM", "B738", "KLM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(lf_ivaoTitleAirline(c.title, c.code), c.airline);
        std::smatch match;
        const std::regex expression = lf_icaseRegex(c.code + "\\s*(\\w\\w\\w).*$");
        if (std::regex_match(c.title, match, expression))
            EXPECT_EQ(std::optional<std::string>(match[1].str()), c.airline);
        else
            EXPECT_EQ(c.airline, std::nullopt);
    }
    // Titles of any length are safe.
    const std::string huge = "A320 DLH" + std::string(4'000'000, 'x');
    EXPECT_EQ(lf_ivaoTitleAirline(huge, "A320"), "DLH");
    EXPECT_EQ(lf_ivaoTitleAirline(std::string(4'000'000, ' '), "A320"), std::nullopt);
}

struct SectionCase {
    const char* name;
    std::string content;
    std::vector<Expected> liveries;
    std::vector<std::string> reports;
};

TEST_F(IvaoCfgTest, SectionsGiveTheirLiveriesAndReports) {
    const std::vector<SectionCase> cases = {
        {"airline after the type code, with and without a blank, registration kept",
         lf_section("[fltsim.0]", "A320 DLH one", "atc_id=D-ABCD\natc_parking_types=gate, Cargo\n") +
             lf_section("[fltsim.1]", "A320KLM two"),
         {{"A320 DLH one", "D-ABCD", "DLH", "A320"}, {"A320KLM two", "", "KLM", "A320"}},
         {}},
        {"generic airline drops the registration",
         lf_section("[fltsim.0]", "A320 ZZZ", "atc_id=D-ABCD\n"),
         {{"A320 ZZZ", "", "ZZZ", "A320"}},
         {}},
        {"unknown airline",
         lf_section("[fltsim.0]", "A320 XYZ"),
         {},
         {"airline: XYZ          in {P} [fltsim.0]"}},
        {"no airline in the title, registration of the database",
         lf_section("[fltsim.0]", "Lufthansa", "atc_id=D-AIUA\n"),
         {{"Lufthansa", "D-AIUA", "DLH", "A320", 1}},
         {}},
        {"no airline in the title, registration unknown",
         lf_section("[fltsim.0]", "Lufthansa", "atc_id=D-XXXX\n"),
         {},
         {"section: {F} [fltsim.0] misses airlinecode in title: Lufthansa, and regcode unknown D-XXXX"}},
        {"no airline in the title, no registration",
         lf_section("[fltsim.0]", "Lufthansa"),
         {},
         {"section: {F} [fltsim.0] misses airlinecode in title: Lufthansa, and no regcode"}},
        {"database key without airline is dropped and leaves its title free",
         lf_section("[fltsim.0]", "Private", "atc_id=N77ZZ\n") +
             lf_section("[fltsim.1]", "Private", "atc_id=D-AIUA\n"),
         {{"Private", "D-AIUA", "DLH", "A320", 1}},
         {}},
        {"a bracket anywhere ends the section",
         "[fltsim.0]\ntitle=A320 DLH\nsim=a320\n   // [old]\nmodel=a\ntexture=dlh\n",
         {},
         {"section: {F}/model. [fltsim.0] does not exist"}},
        {"missing .air file is named itself",
         "[fltsim.0]\ntitle=A320 DLH\nsim=gone\nmodel=a\ntexture=dlh\n",
         {},
         {"section: {F}/gone.air [fltsim.0] does not exist"}},
        {"missing texture folder",
         "[fltsim.0]\ntitle=A320 DLH\nsim=a320\nmodel=a\ntexture=klm\n",
         {},
         {"section: {F}/texture.klm [fltsim.0] does not exist"}},
        {"two titles",
         lf_section("[fltsim.0]", "A320 DLH", "title=A320 KLM\n"),
         {},
         {"section: {F} [fltsim.0] has more than one title key"}},
        {"two parking types",
         lf_section("[fltsim.0]", "A320 DLH", "atc_parking_types=GATE\natc_parking_types=RAMP\n"),
         {},
         {"section: {F} [fltsim.0] has more than one atc_parking_types key"}},
        {"two registrations keys",
         lf_section("[fltsim.0]", "A320 DLH", "atc_id=D-ABCD\natc_id=D-EFGH\n"),
         {},
         {"section: {F}, [fltsim.0], has more than one atc_id key"}},
        {"bad registration is reported and left out",
         lf_section("[fltsim.0]", "A320 DLH", "atc_id=D-A*CD\n") +
             lf_section("[fltsim.1]", "A320 DLH 2", "atc_id=D-AAAAAAAAAAAAA;x\n"),
         {{"A320 DLH", "", "DLH", "A320"}, {"A320 DLH 2", "", "DLH", "A320"}},
         {"section: invalid atc_id=D-A*CD in A320 DLH",
          "section: invalid atc_id=D-AAAAAAAAAAAAA;x in A320 DLH 2"}},
        {"several registrations give none",
         lf_section("[fltsim.0]", "A320 DLH", "atc_id= D-ABCD , D-EFGH\n"),
         {{"A320 DLH", "", "DLH", "A320"}},
         {}},
        {"missing title",
         "[fltsim.0]\nsim=a320\nmodel=a\ntexture=dlh\n",
         {},
         {"section: {F} [fltsim.0] misses title"}},
        {"same title twice",
         lf_section("[fltsim.0]", "A320 DLH") + lf_section("[fltsim.1]", "A320 DLH"),
         {{"A320 DLH", "", "DLH", "A320"}},
         {"section: {F} [fltsim.1] title already exists: A320 DLH"}},
        {"trailing comments and blank lines, other sections ignored",
         "[General]\nfoo=bar\n" + lf_section("[fltsim.0]", "A320 DLH") +
             "\n// end\n\n[Contact Points]\ntitle=x\n",
         {{"A320 DLH", "", "DLH", "A320"}},
         {}},
        {"no header at all", "[General]\ntitle=A320 DLH\n", {}, {"empty: {P}"}},
        {"header number too large",
         lf_section("[fltsim.10001]", "A320 DLH"),
         {},
         {"invalid: {P} contains a [fltsim.x] section with a number < 0 or > 10000"}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetScanReports();
        EXPECT_EQ(parseText(c.content), c.liveries);
        EXPECT_EQ(lf_reports(), expand(c.reports));
    }
}

TEST_F(IvaoCfgTest, DontUseTitlesAreLeftOutSilently) {
    dontUseTitles = {"A320 DLH"};
    EXPECT_TRUE(parseText(lf_section("[fltsim.0]", "A320 DLH")).empty());
    EXPECT_TRUE(lf_reports().empty());
}

TEST_F(IvaoCfgTest, TitlesStayClaimedAcrossFiles) {
    const std::string content = lf_section("[fltsim.0]", "A320 DLH");
    EXPECT_EQ(parseText(content).size(), 1u);
    EXPECT_TRUE(parseText(content).empty());
    EXPECT_EQ(lf_reports(), expand({"section: {F} [fltsim.0] title already exists: A320 DLH"}));
}

TEST_F(IvaoCfgTest, EveryEndReleasesTheScanSlot) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    // Not below IVAO_MTL: no file is opened.
    liveryScanRunning = 1;
    EXPECT_TRUE(lf_searchLiveriesinIVAOFile(1, folder_->path() / "aircraft.cfg").empty());
    EXPECT_EQ(liveryScanRunning.load(), 0);

    // The file is missing.
    liveryScanRunning = 1;
    {
        LogMark mark;
        EXPECT_TRUE(lf_searchLiveriesinIVAOFile(1, cfgPath_).empty());
        EXPECT_TRUE(mark.contains("! No text encoding detected for " + gf_pathToUtf8(cfgPath_)));
    }
    EXPECT_EQ(liveryScanRunning.load(), 0);

    // A file system error ends the file by an exception, logged and raised again.
    fs::create_symlink("model.loop", aircraft_ / "model.loop");
    writeFile(cfgPath_, "[fltsim.0]\ntitle=A320 DLH\nsim=a320\nmodel=loop\ntexture=dlh\n");
    liveryScanRunning = 1;
    {
        LogMark mark;
        EXPECT_THROW(lf_searchLiveriesinIVAOFile(1, cfgPath_), fs::filesystem_error);
        EXPECT_TRUE(
            mark.contains("! Exception in lf_searchLiveriesinIVAOFile " + gf_pathToUtf8(cfgPath_) + ": "));
    }
    EXPECT_EQ(liveryScanRunning.load(), 0);
}

TEST_F(IvaoCfgTest, HugeAndBrokenInputIsHandled) {
    std::string content = lf_section("[fltsim.0]", "A320 DLH" + std::string(1'000'000, 'x'));
    content += "[fltsim.1]\n" + std::string(1'000'000, '[') + "\n";
    content += "[fltsim.2]\ntitle=" + std::string(1'000'000, ' ') + "\n";
    content +=
        "[fltsim.3]\ntitle=A320 KLM" + std::string("\0\x01\xff", 3) + "\nsim=a320\nmodel=a\ntexture=dlh\n";
    const std::vector<Expected> liveries = parseText(content);
    ASSERT_EQ(liveries.size(), 2u);
    EXPECT_EQ(liveries.front().airline, "DLH");
    EXPECT_EQ(liveries.back().airline, "KLM");
}

TEST_F(IvaoCfgTest, TwoFilesParsedAtOnce) {
    constexpr int sections = 60;
    const auto makeFile = [&](const std::string& type, std::string_view own) {
        const fs::path folder = folder_->path() / "SimObjects" / "IVAO_MTL" / ("IVAO_" + type);
        for (const char* dir : {"model.a", "texture.dlh"})
            fs::create_directories(folder / dir);
        writeFile(folder / "a320.air", "air");
        std::string content;
        for (int i = 0; i < sections; ++i) {
            const std::string airline = i % 3 == 0 ? "XYZ" : "DLH";
            // Even titles are the same text in both files.
            const std::string title = i % 2 == 0 ? fmt::format("B738 {} shared {}", airline, i)
                                                 : fmt::format("B738 {} {} {}", airline, own, i);
            content += lf_section(fmt::format("[fltsim.{}]", i), title);
        }
        writeFile(folder / "aircraft.cfg", content);
        return folder / "aircraft.cfg";
    };
    const fs::path first = makeFile("B738", "one");
    const fs::path second = makeFile("B738w", "two");
    // Both files have the type code B738, so their shared titles clash.
    liveryScanRunning = 2;
    std::list<LiveryData> a;
    std::list<LiveryData> b;
    std::thread ta([&] { a = lf_searchLiveriesinIVAOFile(1, first); });
    std::thread tb([&] { b = lf_searchLiveriesinIVAOFile(2, second); });
    ta.join();
    tb.join();
    EXPECT_EQ(liveryScanRunning.load(), 0);

    std::vector<std::string> titles;
    for (const auto* list : {&a, &b})
        for (const LiveryData& l : *list) {
            titles.push_back(l.title);
            EXPECT_EQ(gf_modelCode(l.key.modelIndex), "B738");
        }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end());
    // Of 40 DLH sections per file, the 20 shared ones are taken once.
    EXPECT_EQ(titles.size(), 60u);
    EXPECT_EQ(claimedTitles.size(), 60u);
    const auto already =
        std::count_if(incompleteSections.begin(), incompleteSections.end(),
                      [](const std::string& l) { return l.find(" title already exists: ") != l.npos; });
    EXPECT_EQ(already, 20);
    EXPECT_EQ(invalidAirlineCodes.size(), 40u);
    for (const LiveryData& l : a)
        EXPECT_EQ(l.folder, 1);
    for (const LiveryData& l : b)
        EXPECT_EQ(l.folder, 2);
}

} // namespace
} // namespace ovd::test
