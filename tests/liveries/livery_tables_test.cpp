#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_tables.h"
#include "liveries_test_support.h"
#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::makeLivery;

uint16_t A(std::string_view code) {
    return gf_airlineIndex(code);
}
uint16_t M(std::string_view code) {
    return gf_modelIndex(code);
}

std::vector<std::string> texts(const TitleViews& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string> titlesOf(const std::vector<TitleEntry>& entries) {
    std::vector<std::string> out;
    for (const TitleEntry& e : entries)
        out.push_back(e.title);
    return out;
}

class LiveryTablesTest : public test::LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        fs::create_directories(appDataFolder);
        parameters_ = std::make_unique<test::ParameterSnapshot>();
        for (CheckBoxParameter* p : switches())
            p->value = true;
    }
    void TearDown() override {
        for (CheckBoxParameter* p : switches())
            p->hwnd = nullptr;
        parameters_.reset();
        std::error_code ec;
        fs::remove(parametersXmlPath, ec);
        LiveriesTest::TearDown();
    }
    static std::vector<CheckBoxParameter*> switches() {
        return {&LIGHT_AIRCRAFT, &HIGH_PERF_AIRCRAFT, &HELICOPTERS};
    }
    std::unique_ptr<test::ParameterSnapshot> parameters_;

    // The liveries go through LiveriesScanned.xml, as at a start-up without a scan.
    static void process(const std::vector<LiveryData>& liveries) {
        liveryList.assign(liveries.begin(), liveries.end());
        ASSERT_TRUE(writeLiveriesScanned());
        liveryList.clear();
        processScannedLiveries();
    }

    // The value parameters.xml holds for the parameter; empty when none.
    static std::string savedValue(const std::string& name) {
        pugi::xml_document document;
        if (!document.load_file(parametersXmlPath.c_str()))
            return {};
        for (const pugi::xpath_node n : document.select_nodes("//parameter"))
            if (n.node().attribute("name").value() == name)
                return n.node().attribute("value").value();
        return {};
    }
};

TEST_F(LiveryTablesTest, OneAirlineOneModelSplitsPassengerAndCargo) {
    largeModels.insert(M("B738"));
    test::LogMark mark;
    process({makeLivery("KLM", "", "B738", "KLM 1"), makeLivery("KLM", "", "B738", "KLM Cargo", true),
             makeLivery("KLM", "", "B738", "KLM 2")});

    ASSERT_EQ(airlineModelTitles.size(), 1u);
    ASSERT_EQ(airlineModelTitles.at(A("KLM")).size(), 1u);
    const auto& entries = airlineModelTitles.at(A("KLM")).at(M("B738"));
    EXPECT_EQ(titlesOf(entries), (std::vector<std::string>{"KLM 1", "KLM 2", "KLM Cargo"}));
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const TitleEntry& e) { return e.cargo; }), 1);

    EXPECT_EQ(texts(airlineTitles[0].at(A("KLM")).at(M("B738"))),
              (std::vector<std::string>{"KLM 1", "KLM 2"}));
    EXPECT_EQ(texts(airlineTitles[1].at(A("KLM")).at(M("B738"))), (std::vector<std::string>{"KLM Cargo"}));
    EXPECT_EQ(texts(modelTitles[0].at(M("B738"))).size(), 2u);
    EXPECT_EQ(texts(modelTitles[1].at(M("B738"))), (std::vector<std::string>{"KLM Cargo"}));

    EXPECT_TRUE(mark.hasLine("Category Large: 2 pax liveries and 1 cargo liverie"));
    EXPECT_TRUE(mark.hasLine("  B738"));
    EXPECT_TRUE(mark.hasLine("    1 airlines, 1 pax aircraft models and 1 cargo aircraft models"));
    EXPECT_TRUE(mark.hasLine("    0 registration codes"));
    EXPECT_TRUE(mark.hasLine("    0 similar model definitions"));
    EXPECT_TRUE(mark.hasLine("No generic liveries"));
    EXPECT_TRUE(hasLiveries(A("KLM"), M("B738")));
    EXPECT_FALSE(hasLiveries(A("KLM"), M("A320")));
    EXPECT_EQ(scannedLiveryCount.load(), 3);
    EXPECT_TRUE(liveryList.empty());
    EXPECT_TRUE(liveriesProcessed.load());

    // Every view points into the one stored copy of its title.
    std::set<const char*> stored;
    for (const TitleEntry& e : entries)
        stored.insert(e.title.data());
    for (const auto& table : modelTitles)
        for (const auto& [model, views] : table)
            for (const std::string_view v : views)
                EXPECT_TRUE(stored.contains(v.data())) << v;
}

TEST_F(LiveryTablesTest, GroupsByAirlineAndModelInListOrder) {
    process({makeLivery("BAW", "", "A320", "BA a"), makeLivery("BAW", "", "A320", "BA b"),
             makeLivery("BAW", "", "B744", "BA c"), makeLivery("DLH", "", "B744", "LH a"),
             makeLivery("DLH", "", "B744", "LH b", true), makeLivery("EZY", "", "A320", "EZ a"),
             makeLivery("EZY", "", "A320", "EZ b")});
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& [airline, models] : airlineModelTitles)
        for (const auto& [model, entries] : models)
            got[gf_airlineCode(airline) + "/" + gf_modelCode(model)] = titlesOf(entries);
    EXPECT_EQ(got, (std::map<std::string, std::vector<std::string>>{{"BAW/A320", {"BA a", "BA b"}},
                                                                    {"BAW/B744", {"BA c"}},
                                                                    {"DLH/B744", {"LH a", "LH b"}},
                                                                    {"EZY/A320", {"EZ a", "EZ b"}}}));
    EXPECT_EQ(texts(modelTitles[0].at(M("A320"))).size(), 4u);
    EXPECT_EQ(texts(modelTitles[0].at(M("B744"))).size(), 2u);
    EXPECT_EQ(texts(modelTitles[1].at(M("B744"))), (std::vector<std::string>{"LH b"}));
    EXPECT_FALSE(modelTitles[1].contains(M("A320")));
    EXPECT_FALSE(airlineTitles[1].contains(A("BAW")));
}

TEST_F(LiveryTablesTest, OperatorLiveriesAreFiledUnderTheCombinedCode) {
    test::LogMark mark;
    process({makeLivery("KLM", "", "B738", "KLM own"), makeLivery("KLM", "MPH", "B744", "KLM by Martinair"),
             makeLivery("KLM", "MPH", "B744", "KLM by Martinair 2", true),
             makeLivery("KLM", "KLC", "E190", "KLM Cityhopper")});
    const uint16_t combined = A("KLMMPH");
    EXPECT_EQ(titlesOf(airlineModelTitles.at(combined).at(M("B744"))),
              (std::vector<std::string>{"KLM by Martinair", "KLM by Martinair 2"}));
    EXPECT_EQ(titlesOf(airlineModelTitles.at(A("KLMKLC")).at(M("E190"))),
              (std::vector<std::string>{"KLM Cityhopper"}));
    EXPECT_FALSE(hasLiveries(A("KLM"), M("B744")));
    EXPECT_TRUE(hasLiveries(A("KLM"), M("B738")));
    // Sorted, KLC comes before MPH. The operator of an ended group gets an entry without
    // models; the last group's operator does not.
    ASSERT_TRUE(airlineModelTitles.contains(A("KLC")));
    EXPECT_TRUE(airlineModelTitles.at(A("KLC")).empty());
    EXPECT_FALSE(airlineModelTitles.contains(A("MPH")));
    EXPECT_FALSE(hasLiveries(A("KLC"), M("E190")));
    EXPECT_FALSE(airlineTitles[0].contains(A("KLC")));
    EXPECT_EQ(texts(airlineTitles[1].at(combined).at(M("B744"))),
              (std::vector<std::string>{"KLM by Martinair 2"}));
    EXPECT_FALSE(mark.contains("huh"));
}

TEST_F(LiveryTablesTest, ACombinedCodeTakenByAnAirlineIsLoggedAsHuh) {
    test::LogMark mark;
    process({makeLivery("ABC", "", "B738", "plain"), makeLivery("AB", "C", "A320", "combined")});
    EXPECT_TRUE(mark.hasLine("huh"));
    EXPECT_EQ(titlesOf(airlineModelTitles.at(A("ABC")).at(M("B738"))), (std::vector<std::string>{"plain"}));
}

struct SwitchCase {
    CheckBoxParameter* parameter;
    const char* line;
};

TEST_F(LiveryTablesTest, ACategoryWithoutLiveriesSwitchesItsCheckBoxOff) {
    platform::resetWindowModel();
    ASSERT_NE(test::registerPlainClass(TEXT("LiveryTest")), 0);
    const HWND main = test::createMainWindow(TEXT("LiveryTest"));
    test::BoundControls controls;
    for (CheckBoxParameter* p : switches()) {
        controls.create(main, *p, TEXT("Button"), BS_AUTOCHECKBOX);
        // On, and the box shows it, as the window made it.
        p->value = true;
        CheckDlgButton(main, p->controlId, BST_CHECKED);
    }

    largeModels.insert(M("B738"));
    test::LogMark mark;
    process({makeLivery("KLM", "", "B738", "KLM 1")});

    const std::vector<SwitchCase> cases{
        {&LIGHT_AIRCRAFT,
         "LIGHT_AIRCRAFT temporarily switched off because you do not have light aircraft installed"},
        {&HIGH_PERF_AIRCRAFT,
         "HIGH_PERF_AIRCRAFT temporarily switched off because you do not have High Perf aircraft installed"},
        {&HELICOPTERS, "HELICOPTERS temporarily switched off because you do not have Helicopters installed"},
    };
    for (const SwitchCase& c : cases) {
        EXPECT_TRUE(mark.hasLine(c.line)) << c.parameter->name;
        EXPECT_FALSE(c.parameter->value.load()) << c.parameter->name;
        EXPECT_EQ(savedValue(c.parameter->name), "false") << c.parameter->name;
        EXPECT_FALSE(IsWindowEnabled(c.parameter->hwnd.load())) << c.parameter->name;
        EXPECT_EQ(IsDlgButtonChecked(main, c.parameter->controlId), BST_UNCHECKED)
            << c.parameter->name << ": the box shows the value switched off";
    }
    for (const char* name : {"Light", "Buzjets", "Heavy", "HighPerf", "Rotorcraft"})
        EXPECT_TRUE(mark.hasLine(fmt::format("Category {}: No livery found", name))) << name;

    // A second processing in the same process is skipped entirely.
    test::LogMark again;
    liveryList = {makeLivery("X", "", "Y", "z")};
    processScannedLiveries();
    EXPECT_EQ(again.lines(), (std::vector<std::string>{
                                 "Processing scanned liveries skipped; already done in previous start-up"}));
    EXPECT_TRUE(liveryList.empty());
    EXPECT_EQ(airlineModelTitles.size(), 1u);

    // After a reset a light livery enables the box again, leaving the value off.
    gf_resetLiveryTables();
    EXPECT_FALSE(liveriesProcessed.load());
    EXPECT_TRUE(airlineModelTitles.empty());
    test::LogMark third;
    process({makeLivery("PVT", "", "C172", "Cessna")});
    EXPECT_TRUE(third.hasLine("Category Light: 1 pax liverie"));
    EXPECT_FALSE(third.contains("LIGHT_AIRCRAFT temporarily"));
    EXPECT_TRUE(IsWindowEnabled(LIGHT_AIRCRAFT.hwnd.load()));
    EXPECT_FALSE(LIGHT_AIRCRAFT.value.load());
    EXPECT_FALSE(IsWindowEnabled(HELICOPTERS.hwnd.load()));
    EXPECT_EQ(defaultLightModels, (ModelIndices{M("C172")}));

    controls.unbindAll();
    platform::resetWindowModel();
}

TEST_F(LiveryTablesTest, AnOffSwitchIsNotSavedAgain) {
    HELICOPTERS.value = false;
    test::LogMark mark;
    process({makeLivery("PVT", "", "C172", "Cessna")});
    EXPECT_FALSE(mark.contains("HELICOPTERS temporarily"));
    EXPECT_TRUE(mark.contains("HIGH_PERF_AIRCRAFT temporarily"));
    EXPECT_FALSE(mark.contains("LIGHT_AIRCRAFT temporarily"));
    EXPECT_TRUE(LIGHT_AIRCRAFT.value.load());
}

TEST_F(LiveryTablesTest, ARequestedResetIsAppliedByTheNextProcessing) {
    process({makeLivery("KLM", "", "B738", "old")});
    ASSERT_TRUE(hasLiveries(A("KLM"), M("B738")));

    gf_requestLiveryTablesReset();
    EXPECT_TRUE(hasLiveries(A("KLM"), M("B738"))); // nothing is emptied under a reader
    process({makeLivery("SAS", "", "A320", "new")});
    EXPECT_FALSE(hasLiveries(A("KLM"), M("B738")));
    EXPECT_TRUE(hasLiveries(A("SAS"), M("A320")));
    EXPECT_EQ(airlineModelTitles.size(), 1u);
    EXPECT_FALSE(liveryTablesResetRequested.load());
}

TEST_F(LiveryTablesTest, AFileWithoutLiveriesLeavesTheTablesUnbuilt) {
    test::writeFile(liveriesScannedPath, "<root><liveries /></root>");
    EXPECT_THROW(processScannedLiveries(), UserErrorException);
    EXPECT_FALSE(liveriesProcessed.load());
    EXPECT_TRUE(airlineModelTitles.empty());
}

TEST_F(LiveryTablesTest, ModelListsHoldTwentyCodesALine) {
    ModelIndices models;
    std::string first = "  ";
    for (int i = 1; i <= 21; ++i) {
        const std::string code = fmt::format("M{:02}", i);
        models.push_back(M(code));
        if (i <= 20)
            first += code + (i < 20 ? "," : "");
    }
    test::LogMark mark;
    ModelIndices filled;
    lf_writeModelList(models, &filled);
    EXPECT_EQ(mark.lines(), (std::vector<std::string>{first, "  M21"}));
    EXPECT_EQ(filled, models);

    test::LogMark exact;
    lf_writeModelList(ModelIndices(models.begin(), models.begin() + 20), nullptr);
    EXPECT_EQ(exact.lines(), (std::vector<std::string>{first}));
}

TEST_F(LiveryTablesTest, CategoryListsAreAscendingAndUnique) {
    buzjetModels = {M("LJ45"), M("C56X")};
    rotorcraftModels = {M("EC35")};
    std::vector<LiveryData> liveries{
        makeLivery("NJE", "", "C56X", "NetJets 1"), makeLivery("NJE", "", "C56X", "NetJets 2", true),
        makeLivery("NJE", "", "LJ45", "NetJets 3"), makeLivery("PVT", "", "LJ45", "Lear"),
        makeLivery("ADAC", "", "EC35", "ADAC")};
    test::LogMark mark;
    process(liveries);
    ModelIndices buz{M("LJ45"), M("C56X")};
    std::sort(buz.begin(), buz.end());
    EXPECT_EQ(defaultBuzjetModels, buz);
    EXPECT_EQ(defaultRotorcraftModels, (ModelIndices{M("EC35")}));
    EXPECT_TRUE(defaultLightModels.empty());
    EXPECT_TRUE(mark.hasLine("Category Buzjets: 3 pax liveries and 1 cargo liverie"));
    EXPECT_TRUE(mark.hasLine("  LJ45,C56X"));
    EXPECT_TRUE(mark.hasLine("Category Rotorcraft: 1 pax liverie"));
    EXPECT_EQ(randomBuzjetModel(), buz.front()); // RANDOM off: the first
    EXPECT_EQ(randomRotorcraftModel(), M("EC35"));
    EXPECT_EQ(randomLightModel(), 0);
}

TEST_F(LiveryTablesTest, GenericLiveriesAreSummarised) {
    test::LogMark mark;
    process({makeLivery("ZZZ", "", "B738", "Generic 738"), makeLivery("ZZZ", "", "A320", "Generic 320"),
             makeLivery("ZZZ", "", "A320", "Generic 320 b")});
    EXPECT_TRUE(mark.hasLine("2 models have a generic livery"));
    EXPECT_TRUE(mark.hasLine(M("B738") < M("A320") ? "  B738,A320" : "  A320,B738"));

    gf_resetLiveryTables();
    test::LogMark one;
    process({makeLivery("ZZZ", "", "B738", "Generic 738")});
    EXPECT_TRUE(one.hasLine("1 model have a generic livery"));
}

TEST_F(LiveryTablesTest, SimilarModelsListOnlyInstalledMembers) {
    similarGroups = {{"A318", "A319", "A320"}, {"B736"}, {"A319", "A321"}};
    test::LogMark mark;
    process({makeLivery("EZY", "", "A320", "easyJet"), makeLivery("BAW", "", "A321", "BA 321"),
             makeLivery("BAW", "", "A318", "BA 318")});
    // Texts in order: A318,A320 | A319,A318,A320 (first, wins) | A319,A321 | A320,A318 | A321 has none.
    EXPECT_EQ(similarModels.at(M("A318")), (ModelIndices{M("A320")}));
    EXPECT_EQ(similarModels.at(M("A319")), (ModelIndices{M("A318"), M("A320")}));
    EXPECT_EQ(similarModels.at(M("A320")), (ModelIndices{M("A318")}));
    EXPECT_FALSE(similarModels.contains(M("A321")));
    EXPECT_FALSE(similarModels.contains(M("B736")));
    EXPECT_TRUE(mark.hasLine("    3 similar model definitions"));

    // easyJet has A320 only: A318 and A319 map to it. BA has A318 and A321: A319 maps to
    // A318, A320 to A318.
    const auto& ezy = airlineSimilarModels.at(A("EZY"));
    EXPECT_EQ(ezy.size(), 2u);
    EXPECT_EQ(ezy.at(M("A318")), (ModelIndices{M("A320")}));
    EXPECT_EQ(ezy.at(M("A319")), (ModelIndices{M("A320")}));
    const auto& baw = airlineSimilarModels.at(A("BAW"));
    EXPECT_EQ(baw.size(), 2u);
    EXPECT_EQ(baw.at(M("A319")), (ModelIndices{M("A318")}));
    EXPECT_EQ(baw.at(M("A320")), (ModelIndices{M("A318")}));
}

TEST_F(LiveryTablesTest, AGroupWhereOnlyTheThirdHasLiveries) {
    similarGroups = {{"E170", "E175", "E190"}};
    process({makeLivery("KLM", "KLC", "E190", "Cityhopper"), makeLivery("KLM", "", "E190", "KLM E190")});
    EXPECT_EQ(similarModels.at(M("E170")), (ModelIndices{M("E190")}));
    EXPECT_EQ(similarModels.at(M("E175")), (ModelIndices{M("E190")}));
    EXPECT_FALSE(similarModels.contains(M("E190")));
    EXPECT_EQ(airlineSimilarModels.at(A("KLMKLC")).at(M("E175")), (ModelIndices{M("E190")}));
    EXPECT_EQ(airlineSimilarModels.at(A("KLM")).at(M("E170")), (ModelIndices{M("E190")}));
}

} // namespace
} // namespace ovd
