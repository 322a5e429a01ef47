#include "foundation/parameters_xml.h"

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"
#include "support/settings_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;

using Entries = test::SettingsEntries;
using test::settingsFileText;

const std::string openingBanner = std::string(34, '*') + " parameters " + std::string(34, '*');
const std::string closingBanner(80, '*');

// The (name, value) pairs of the file's parameter elements, in file order; where
// `root` is missing, those of the top-level `parameters`.
Entries lf_entries(const fs::path& path = parametersXmlPath) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    Entries entries;
    for (pugi::xml_node p : gf_parametersNode(document).children("parameter"))
        entries.emplace_back(p.attribute("name").value(), p.attribute("value").value());
    return entries;
}

std::map<std::string, std::vector<std::string>> lf_valuesByName(const Entries& entries) {
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& [name, value] : entries)
        values[name].push_back(value);
    return values;
}

// Every registered key in the order the whole-file save walks the registries.
std::vector<std::string> lf_registeredKeys() {
    std::vector<std::string> keys;
    for (auto* p : boolParameters)
        keys.push_back(p->name);
    for (auto* p : checkBoxParameters)
        keys.push_back(p->name);
    for (auto* p : intParameters)
        keys.push_back(p->name);
    for (auto* p : comboParameters)
        keys.push_back(p->name);
    for (auto* p : stringParameters)
        keys.push_back(p->name);
    for (auto* p : editParameters)
        keys.push_back(p->name);
    return keys;
}

std::vector<std::string> lf_names(const Entries& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.first);
    return names;
}

class ParametersFile : public test::SettingsFileTest {
  protected:
    HWND createMainWindow() {
        EXPECT_NE(test::registerPlainClass(TEXT("NimbSettingsTest")), 0);
        main_ = test::createMainWindow(TEXT("NimbSettingsTest"));
        lookupWindow = main_;
        return main_;
    }
    HWND createControl(ControlBinding& binding, const WCHAR* className, DWORD style) {
        return controls_.create(main_, binding, className, style);
    }
};

// ---- A first start --------------------------------------------------------------------

TEST_F(ParametersFile, WithoutAFileEveryRegisteredParameterIsWrittenWithItsDefault) {
    test::LogMark mark;
    EXPECT_TRUE(gf_loadParameters());

    const Entries entries = lf_entries();
    EXPECT_EQ(lf_names(entries), lf_registeredKeys());
    ASSERT_EQ(entries.size(), 67u);
    EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"RANDOM", "true"}));
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>{"BLOCK_CALLSIGN", ""}));
    const auto values = lf_valuesByName(entries);
    EXPECT_EQ(values.at("AIRP_HEIGHT"), (std::vector<std::string>{"18000", "18000"}));
    EXPECT_EQ(values.at("PROGRAM_VERSION"), std::vector<std::string>{"12.5.1"});
    EXPECT_EQ(values.at("LAST_EPOCH_TIME:"), std::vector<std::string>{"0"});
    EXPECT_EQ(values.at("CUSTOM_PARKING_PERCENTAGE"), std::vector<std::string>{"-1"});
    EXPECT_EQ(values.at("ALWAYS_ON_TOP"), std::vector<std::string>{"false"});
    EXPECT_EQ(values.at("PORT_NUMBER"), std::vector<std::string>{"10747"});
    for (const char* unsaved :
         {"parking_percentage", "AMAX_FIT_FL", "ALL_INSTALL_PATH", "CALLSIGN_2_OBJECTID"})
        EXPECT_EQ(values.count(unsaved), 0u) << unsaved;

    // The exact form: declaration, two-blank indentation, name before value.
    const std::string text = test::readFile(parametersXmlPath);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <parameters>\n"
                         "    <parameter name=\"RANDOM\" value=\"true\" />\n",
                         0),
              0u)
        << text;

    EXPECT_TRUE(mark.hasLine(openingBanner));
    EXPECT_TRUE(mark.hasLine(parametersXmlPath.string() + " not found, creating new with default values:"));
    EXPECT_EQ(mark.count("AIRP_HEIGHT=18000"), 2u);
    EXPECT_TRUE(mark.hasLine("RANDOM=true"));
    EXPECT_TRUE(mark.hasLine("PORT_NUMBER=\"10747\""));
    // The closing banner is followed by an empty line.
    const auto lines = mark.lines();
    const auto closing = std::find(lines.begin(), lines.end(), closingBanner);
    ASSERT_NE(closing, lines.end());
    ASSERT_NE(closing + 1, lines.end());
    EXPECT_EQ(*(closing + 1), "");
    // Nothing is left of the temporary file, and no backup was needed.
    EXPECT_FALSE(fs::exists(gf_replacementPathOf(parametersXmlPath)));
    EXPECT_FALSE(fs::exists(gf_generationName(parametersXmlPath.string())));
}

TEST_F(ParametersFile, TheBannerBlockFramesANormalLoad) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}));
    test::LogMark mark;
    EXPECT_FALSE(gf_loadParameters());
    const auto lines = mark.lines();
    const auto open = std::find(lines.begin(), lines.end(), openingBanner);
    ASSERT_NE(open, lines.end());
    ASSERT_NE(open, lines.begin());
    EXPECT_EQ(*(open - 1), ""); // the leading line feed
    ASSERT_NE(open + 1, lines.end());
    EXPECT_EQ(*(open + 1), "from '" + parametersXmlPath.string() + "'");
    const auto range = std::find(open, lines.end(), "RANGE=20");
    const auto close = std::find(open, lines.end(), closingBanner);
    EXPECT_LT(range, close);
    EXPECT_NE(close, lines.end());
}

// ---- Loading ---------------------------------------------------------------------------

TEST_F(ParametersFile, LoadTakesStoredValuesAndAppendsWhatIsMissing) {
    test::writeFile(parametersXmlPath, settingsFileText({{"BLOCK_CALLSIGN", "KLM12"},
                                                         {"RANGE", "20"},
                                                         {"AEROWINX", "true"},
                                                         {"SIM_INSTALL_PATH", "C:\\P3D v5"},
                                                         {"UNKNOWN_KEY", "kept"}}));
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(RANGE.value.load(), 20);
    EXPECT_TRUE(AEROWINX.value.load());
    EXPECT_EQ(SIM_INSTALL_PATH.value.get(), "C:\\P3D v5");
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "KLM12");
    EXPECT_EQ(MAX_FIT.value.load(), 47); // missing: default

    const Entries entries = lf_entries();
    // The file's own elements stay first, in their order; the missing ones follow in
    // registry order, each once.
    const std::vector<std::string> first{"BLOCK_CALLSIGN", "RANGE", "AEROWINX", "SIM_INSTALL_PATH",
                                         "UNKNOWN_KEY"};
    ASSERT_GE(entries.size(), first.size());
    const std::vector<std::string> names = lf_names(entries);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), first);
    const auto values = lf_valuesByName(entries);
    for (const std::string& key : lf_registeredKeys())
        EXPECT_EQ(values.count(key), 1u) << key; // AIRP_HEIGHT too: it is found the second time
    EXPECT_EQ(values.at("MAX_FIT"), std::vector<std::string>{"47"});
    EXPECT_EQ(values.at("UNKNOWN_KEY"), std::vector<std::string>{"kept"});
}

TEST_F(ParametersFile, StoredNumbersAreClampedToTheLimits) {
    struct Case {
        IntParameter* parameter;
        const char* stored;
        int32_t loaded;
    };
    const std::vector<Case> cases{
        {&MAX_HOLDING_MINUTES, "500", 60},
        {&MAX_HOLDING_MINUTES, "-5", 1},
        {&HOLDING_THRESHOLD_METERS, "9999999999", 4000}, // beyond 32 bits
        {&LAST_EPOCH_TIME, "-1", 0},
        {&CUSTOM_PARKING_PERCENTAGE, "101", 100},
        {&RANGE, "7", 7}, // between two choices: stays
        {&RANGE, "1000", 100},
        {&AIRP_HEIGHT, "1", 2000},
        {&P3D_VERSION, "6", 6},
        {&MAX_FIT, "", 0}, // an empty value reads as 0
    };
    for (const Case& c : cases) {
        test::writeFile(parametersXmlPath, settingsFileText({{c.parameter->name, c.stored}}));
        test::LogMark mark;
        EXPECT_FALSE(gf_loadParameters());
        EXPECT_EQ(c.parameter->value.load(), c.loaded) << c.parameter->name << " " << c.stored;
        EXPECT_TRUE(mark.hasLine(c.parameter->name + "=" + std::to_string(c.loaded))) << c.parameter->name;
    }
}

TEST_F(ParametersFile, BooleansAndTextsAreReadByTheLibrarysRules) {
    struct Case {
        const char* stored;
        bool loaded;
    };
    for (const Case& c : std::vector<Case>{{"true", true},
                                           {"1", true},
                                           {"T", true},
                                           {"yes", true},
                                           {"Y", true},
                                           {"false", false},
                                           {"0", false},
                                           {"on", false},
                                           {"", false}}) {
        AEROWINX.value = !c.loaded;
        test::writeFile(parametersXmlPath, settingsFileText({{"AEROWINX", c.stored}}));
        gf_loadParameters();
        EXPECT_EQ(AEROWINX.value.load(), c.loaded) << c.stored;
    }

    // A matching element without a value attribute: false, 0, empty text.
    test::writeFile(parametersXmlPath, "<root><parameters><parameter name=\"RANDOM\"/>"
                                       "<parameter name=\"MAX_FIT\"/><parameter name=\"PORT_NUMBER\"/>"
                                       "</parameters></root>");
    gf_loadParameters();
    EXPECT_FALSE(RANDOM.value.load());
    EXPECT_EQ(MAX_FIT.value.load(), 0);
    EXPECT_EQ(PORT_NUMBER.value.get(), "");
}

TEST_F(ParametersFile, KeysAreCaseSensitive) {
    test::writeFile(parametersXmlPath, settingsFileText({{"range", "20"}, {"Aerowinx", "true"}}));
    RANGE.value = 12;
    AEROWINX.value = true;
    gf_loadParameters();
    EXPECT_EQ(RANGE.value.load(), 40);
    EXPECT_FALSE(AEROWINX.value.load());
}

TEST_F(ParametersFile, AKeyGivenTwiceLoadsTheFirstAndSavesBoth) {
    test::writeFile(parametersXmlPath,
                    settingsFileText({{"RANGE", "20"}, {"AEROWINX", "false"}, {"RANGE", "30"}}));
    gf_loadParameters();
    EXPECT_EQ(RANGE.value.load(), 20);

    RANGE.value = 65;
    RANGE.saveParameter();
    EXPECT_EQ(lf_valuesByName(lf_entries()).at("RANGE"), (std::vector<std::string>{"65", "65"}));
}

TEST_F(ParametersFile, SavingOneParameterChangesOnlyItsElement) {
    gf_saveParameters(false);
    const Entries before = lf_entries();

    AIRP_HEIGHT.value = 36000; // in two registries: both elements
    AIRP_HEIGHT.saveParameter();
    NAV_LIGHTS_WHILE_PARKED.value = false;
    NAV_LIGHTS_WHILE_PARKED.saveParameter();
    PORT_NUMBER.setAndSave("10800");
    EXPECT_EQ(PORT_NUMBER.value.get(), "10800");

    Entries wanted = before;
    for (auto& [name, value] : wanted) {
        if (name == "AIRP_HEIGHT")
            value = "36000";
        if (name == "NAV_LIGHTS_WHILE_PARKED")
            value = "false";
        if (name == "PORT_NUMBER")
            value = "10800";
    }
    EXPECT_EQ(lf_entries(), wanted);
}

TEST_F(ParametersFile, SavingAKeyNotInTheFileAppendsItAtTheEnd) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}));
    test::LogMark mark;
    parking_percentage.value = 45; // in no registry, saved on its own
    parking_percentage.saveParameter();
    EXPECT_EQ(lf_entries(), (Entries{{"RANGE", "20"}, {"parking_percentage", "45"}}));
    EXPECT_TRUE(mark.hasLine("parking_percentage=45"));
}

TEST_F(ParametersFile, TextsWithMarkupCharactersSurviveSaveAndLoad) {
    const std::string tricky = "a<b & \"c\" 'd' >e &amp; \xc3\xa9";
    gf_saveParameters(false);
    DESTINATION.value = tricky;
    DESTINATION.saveParameter();
    BLOCK_CALLSIGN.value = tricky;
    gf_saveParameters(false); // whole-file form too

    DESTINATION.value = "";
    BLOCK_CALLSIGN.value = "";
    test::LogMark mark;
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(DESTINATION.value.get(), tricky);
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), tricky);
    EXPECT_TRUE(mark.hasLine("DESTINATION=\"" + tricky + "\""));
}

TEST_F(ParametersFile, NothingIsLoggedWhileClosing) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}));
    closingRequested = true;
    test::LogMark mark;
    RANGE.value = 25;
    RANGE.saveParameter();
    closingRequested = false;
    EXPECT_EQ(mark.count("RANGE="), 0u);
    EXPECT_EQ(lf_valuesByName(lf_entries()).at("RANGE"), std::vector<std::string>{"25"});
}

// ---- The older form without root ----------------------------------------------------------

TEST_F(ParametersFile, AFileWithoutRootLoadsAndIsRewrittenByTheNextSave) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}, {"DESTINATION", "EHAM"}}, false));
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(RANGE.value.load(), 20);
    EXPECT_EQ(DESTINATION.value.get(), "EHAM");
    {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file(parametersXmlPath.c_str()));
        EXPECT_FALSE(document.child("root")); // the load keeps the form it found
    }

    test::LogMark mark;
    AEROWINX.value = true;
    AEROWINX.saveParameter();
    EXPECT_TRUE(
        mark.contains("Placing a root level around a new parameters.xml to make it 100% xml compliance"));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(parametersXmlPath.c_str()));
    ASSERT_TRUE(document.child("root").child("parameters"));
    EXPECT_FALSE(document.child("parameters"));
    const auto values = lf_valuesByName(lf_entries());
    EXPECT_EQ(values.at("RANGE"), std::vector<std::string>{"20"});
    EXPECT_EQ(values.at("DESTINATION"), std::vector<std::string>{"EHAM"});
    EXPECT_EQ(values.at("AEROWINX"), std::vector<std::string>{"true"});
    EXPECT_EQ(lf_names(lf_entries()), lf_registeredKeys());
}

// ---- Files that cannot be used --------------------------------------------------------------

TEST_F(ParametersFile, ABrokenFileIsKeptAsBackupBeforeDefaultsReplaceIt) {
    const std::vector<std::string> broken{
        "<root><parameters><parameter name=\"RANGE\" value=\"20\"/>", // cut off half-way
        "",                                                           // empty
        "\xff\xfe<\0r\0",                                             // garbage
        "<root><other/></root>",                                      // no parameters element
    };
    for (const std::string& content : broken) {
        test::writeFile(parametersXmlPath, content);
        test::LogMark mark;
        EXPECT_TRUE(gf_loadParameters()) << content;
        EXPECT_EQ(test::readFile(gf_generationName(parametersXmlPath.string())), content);
        EXPECT_EQ(lf_names(lf_entries()), lf_registeredKeys());
        EXPECT_TRUE(mark.contains("cannot be read"));
        fs::remove(gf_generationName(parametersXmlPath.string()));
    }
}

TEST_F(ParametersFile, SavingIntoABrokenFileKeepsItAndWritesEveryCurrentValue) {
    RANGE.value = 25;
    DESTINATION.value = "LFPG";
    const std::string broken = "<root><parameters><parameter name=\"RANGE\" va";
    test::writeFile(parametersXmlPath, broken);

    AIRBORNE_ONLY.value = true;
    AIRBORNE_ONLY.saveParameter();

    EXPECT_EQ(test::readFile(gf_generationName(parametersXmlPath.string())), broken);
    const auto values = lf_valuesByName(lf_entries());
    EXPECT_EQ(values.at("AIRBORNE_ONLY"), std::vector<std::string>{"true"});
    EXPECT_EQ(values.at("RANGE"), std::vector<std::string>{"25"}); // not lost
    EXPECT_EQ(values.at("DESTINATION"), std::vector<std::string>{"LFPG"});
    EXPECT_EQ(lf_names(lf_entries()), lf_registeredKeys());
}

TEST_F(ParametersFile, SavingWithoutAFileWritesEveryCurrentValue) {
    RANGE.value = 30;
    MAX_LIVE_SEL.value = 100;
    MAX_LIVE_SEL.saveParameter();
    const auto values = lf_valuesByName(lf_entries());
    EXPECT_EQ(values.at("MAX_LIVE_SEL"), std::vector<std::string>{"100"});
    EXPECT_EQ(values.at("RANGE"), std::vector<std::string>{"30"});
    EXPECT_FALSE(fs::exists(gf_generationName(parametersXmlPath.string())));
}

TEST_F(ParametersFile, AValueSavedOnItsOwnSurvivesAWholeFileRewrite) {
    // parking_percentage is in no registry; a save that has to rewrite the whole file
    // (no file, a file without root) must still store it.
    for (bool withFile : {false, true}) {
        test::removeSettingsFiles();
        if (withFile)
            test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}, false));
        parking_percentage.value = 55;
        parking_percentage.saveParameter();
        const auto values = lf_valuesByName(lf_entries());
        EXPECT_EQ(values.at("parking_percentage"), std::vector<std::string>{"55"}) << withFile;
        EXPECT_EQ(values.count("RANGE"), 1u);
    }
}

TEST_F(ParametersFile, ABrokenFileThatCannotBeBackedUpIsLeftAlone) {
    const std::string broken = "<root><parameters>";
    test::writeFile(parametersXmlPath, broken);
    // The backup name is taken by a folder with content, so the copy fails.
    test::writeFile(fs::path(gf_generationName(parametersXmlPath.string())) / "blocker", "x");

    test::LogMark mark;
    // Nothing was written with defaults: no success.
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(test::readFile(parametersXmlPath), broken);
    EXPECT_TRUE(mark.contains("and could not be kept as"));
    EXPECT_TRUE(mark.contains("saving: " + parametersXmlPath.string() + " failed"));
    RANGE.value = 12;
    RANGE.saveParameter();
    EXPECT_EQ(test::readFile(parametersXmlPath), broken);
}

// Another program reads the file while a value is saved (an editor, a virus scanner):
// Windows does not let a file open elsewhere be replaced, so the save waits for the
// reader instead of losing the value.
TEST_F(ParametersFile, ASaveWaitsForAReaderThatHoldsTheFileForAMoment) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}));
    std::ifstream reader(parametersXmlPath);
    ASSERT_TRUE(reader.is_open());
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.close();
    });
    test::LogMark mark;
    RANGE.value = 33;
    RANGE.saveParameter();
    closer.join();
    EXPECT_FALSE(mark.contains("failed"));
    EXPECT_EQ(lf_valuesByName(lf_entries()).at("RANGE"), std::vector<std::string>{"33"});
}

TEST_F(ParametersFile, NoFileAndNoRoomToWriteOneIsNoSuccess) {
    // The temporary file cannot be written, so no file with defaults comes to be.
    const fs::path blocker = gf_replacementPathOf(parametersXmlPath) / "blocker";
    test::writeFile(blocker, "x");
    test::LogMark mark;
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_FALSE(fs::exists(parametersXmlPath));
    EXPECT_TRUE(mark.contains("saving: " + parametersXmlPath.string() + " failed"));
    fs::remove_all(gf_replacementPathOf(parametersXmlPath));
}

// ---- Interrupted saves -----------------------------------------------------------------------

TEST_F(ParametersFile, ATemporaryFileLeftByAnInterruptedSaveIsIgnored) {
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}));
    test::writeFile(gf_replacementPathOf(parametersXmlPath), "<root><parameters><parameter name=\"RANGE\"");
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_EQ(RANGE.value.load(), 20);
    EXPECT_FALSE(fs::exists(gf_replacementPathOf(parametersXmlPath)));
    EXPECT_EQ(lf_valuesByName(lf_entries()).at("RANGE"), std::vector<std::string>{"20"});
}

TEST_F(ParametersFile, AFailedWriteLeavesTheOldFileAsItWas) {
    struct Case {
        const char* what;
        bool withRoot;
        void (*save)();
    };
    const std::vector<Case> cases{
        {"one parameter", true,
         [] {
             RANGE.value = 80;
             RANGE.saveParameter();
         }},
        {"whole file", true, [] { gf_saveParameters(false); }},
        {"whole file with defaults", true, [] { gf_saveParameters(true); }},
        {"upgrade", false, [] { gf_upgradeParametersFile(); }},
        {"one parameter of a file without root", false,
         [] {
             DESTINATION.value = "EDDF";
             DESTINATION.saveParameter();
         }},
        {"load", true, [] { gf_loadParameters(); }},
    };
    for (const Case& c : cases) {
        const std::string old = settingsFileText({{"RANGE", "20"}, {"DESTINATION", "EHAM"}}, c.withRoot);
        test::writeFile(parametersXmlPath, old);
        // The temporary file cannot be written: the disk is full, say.
        const fs::path blocker = gf_replacementPathOf(parametersXmlPath) / "blocker";
        test::writeFile(blocker, "x");

        test::LogMark mark;
        c.save();
        EXPECT_EQ(test::readFile(parametersXmlPath), old) << c.what;
        EXPECT_TRUE(mark.contains("saving: " + parametersXmlPath.string() + " failed")) << c.what;
        EXPECT_TRUE(fs::exists(blocker)) << c.what; // not ours: left alone
        fs::remove_all(gf_replacementPathOf(parametersXmlPath));
    }
}

// ---- Several threads ---------------------------------------------------------------------------

TEST_F(ParametersFile, ThreadsSavingDifferentParametersAtOnceKeepBoth) {
    // The window thread stores the liveries folders and the main loop the scenery
    // folders, each folder once, both at the same time: every one must reach the file.
    gf_saveParameters(false);
    for (int round = 1; round <= 3; ++round) {
        std::atomic<int> ready{0};
        const auto startTogether = [&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        const auto saveAll = [&](const std::array<StringParameter*, 10>& folders, const char* prefix) {
            startTogether();
            for (size_t i = 0; i < folders.size(); ++i)
                folders[i]->setAndSave(fmt::format("{}{}-{}", prefix, round, i));
        };
        std::thread window([&] { saveAll(lfolders, "L"); });
        std::thread mainLoop([&] { saveAll(afolders, "A"); });
        window.join();
        mainLoop.join();

        const auto values = lf_valuesByName(lf_entries());
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(values.at(lfolders[i]->name),
                      std::vector<std::string>{fmt::format("L{}-{}", round, i)});
            EXPECT_EQ(values.at(afolders[i]->name),
                      std::vector<std::string>{fmt::format("A{}-{}", round, i)});
        }
    }
    EXPECT_EQ(lf_names(lf_entries()), lf_registeredKeys());
    EXPECT_FALSE(fs::exists(gf_replacementPathOf(parametersXmlPath)));
}

TEST_F(ParametersFile, WholeFileSavesAndSingleSavesMayRunAtOnce) {
    gf_saveParameters(false);
    std::atomic<bool> go{false};
    const auto wait = [&] {
        while (!go.load())
            std::this_thread::yield();
    };
    std::thread single([&] {
        wait();
        for (int i = 1; i <= 30; ++i) {
            SCAN_AIRPORTS.value = i % 2 == 0;
            SCAN_AIRPORTS.saveParameter();
        }
    });
    std::thread whole([&] {
        wait();
        for (int i = 0; i < 10; ++i)
            gf_saveParameters(false);
    });
    std::thread load([&] {
        wait();
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(gf_loadParameters());
    });
    go = true;
    single.join();
    whole.join();
    load.join();
    // Every file written on the way was whole; the last one has every parameter.
    EXPECT_EQ(lf_names(lf_entries()), lf_registeredKeys());
}

// ---- Controls ----------------------------------------------------------------------------------

TEST_F(ParametersFile, LoadAndSaveShowTheValuesInTheControls) {
    createMainWindow();
    const HWND aerowinx = createControl(AEROWINX, TEXT("Button"), BS_AUTOCHECKBOX);
    const HWND week = createControl(WEEK, TEXT("Button"), BS_AUTOCHECKBOX);
    const HWND range = createControl(RANGE, TEXT("ComboBox"), CBS_DROPDOWNLIST);
    const HWND block = createControl(BLOCK_CALLSIGN, TEXT("Edit"), 0);
    SendMessageW(week, BM_SETCHECK, BST_CHECKED, 0);

    test::writeFile(
        parametersXmlPath,
        settingsFileText(
            {{"AEROWINX", "true"}, {"WEEK", "false"}, {"RANGE", "65"}, {"BLOCK_CALLSIGN", "DLH4"}}));
    gf_loadParameters();
    EXPECT_EQ(platform::windowState(aerowinx)->check, BST_CHECKED);
    EXPECT_EQ(platform::windowState(week)->check, BST_UNCHECKED);
    // Windows' drop-down list refuses a text (CB_ERR); the model keeps it.
    if (!platform::isWindows) {
        EXPECT_EQ(platform::windowState(range)->text, TEXT("65"));
    }
    EXPECT_EQ(platform::windowState(block)->text, TEXT("DLH4"));

    // The whole-file save with defaults shows the values, not the defaults.
    AEROWINX.value = false;
    WEEK.value = true;
    gf_saveParameters(true);
    EXPECT_EQ(platform::windowState(aerowinx)->check, BST_UNCHECKED);
    EXPECT_EQ(platform::windowState(week)->check, BST_CHECKED);
    EXPECT_EQ(lf_valuesByName(lf_entries()).at("WEEK"), std::vector<std::string>{"false"});
}

TEST_F(ParametersFile, ACheckBoxNotYetCreatedIsIgnored) {
    test::writeFile(parametersXmlPath, settingsFileText({{"AEROWINX", "true"}}));
    AEROWINX.hwnd = nullptr;
    EXPECT_FALSE(gf_loadParameters());
    EXPECT_TRUE(AEROWINX.value.load());
}

// Whatever a control's procedure does when it is shown a value (a subclassed edit box
// may store what it shows), the file lock is free by then.
std::atomic<int> lockedWhileShown{0};
std::atomic<int> shownCount{0};
WNDPROC editProc = nullptr;

LRESULT lf_checkingEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        ++shownCount;
        std::thread probe([] {
            if (parametersFileMutex.try_lock())
                parametersFileMutex.unlock();
            else
                ++lockedWhileShown;
        });
        probe.join();
    }
    return CallWindowProcW(editProc, window, message, wParam, lParam);
}

TEST_F(ParametersFile, ControlsAreShownWithoutHoldingTheFileLock) {
    createMainWindow();
    const HWND block = createControl(BLOCK_CALLSIGN, TEXT("Edit"), 0);
    editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(block, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_checkingEditProc)));
    ASSERT_NE(editProc, nullptr);
    lockedWhileShown = 0;
    shownCount = 0;

    gf_loadParameters(); // no file: written with defaults
    gf_loadParameters(); // normal load
    gf_saveParameters(false);
    test::writeFile(parametersXmlPath, settingsFileText({{"RANGE", "20"}}, false));
    RANGE.saveParameter(); // upgrade of a file without root
    EXPECT_EQ(shownCount.load(), 4);
    EXPECT_EQ(lockedWhileShown.load(), 0);
}

// ---- Element functions -------------------------------------------------------------------------

TEST(ParameterElements, ReadersFindTheFirstElementUnderRootOrAtTheTop) {
    struct Case {
        const char* xml;
        std::optional<int32_t> number;
    };
    const std::vector<Case> cases{
        {"<root><parameters><parameter name=\"K\" value=\"5\"/><parameter name=\"K\" value=\"6\"/>"
         "</parameters></root>",
         5},
        {"<parameters><parameter name=\"K\" value=\"7\"/></parameters>", 7},
        {"<root><parameters><parameter name=\"k\" value=\"7\"/></parameters></root>", std::nullopt},
        {"<root><meta/></root>", std::nullopt},
        {"<root><parameters><parameter name=\"K\" value=\"0x10\"/></parameters></root>", 16},
    };
    for (const Case& c : cases) {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(c.xml)) << c.xml;
        EXPECT_EQ(gf_readIntParameter(document, "K"), c.number) << c.xml;
        EXPECT_EQ(gf_readBoolParameter(document, "K").has_value(), c.number.has_value()) << c.xml;
        EXPECT_EQ(gf_readStringParameter(document, "K").has_value(), c.number.has_value()) << c.xml;
    }
}

TEST(ParameterElements, AppendersWriteNameThenValue) {
    pugi::xml_document document;
    pugi::xml_node parameters = document.append_child("root").append_child("parameters");
    EXPECT_TRUE(gf_appendBoolParameter(parameters, "B", true));
    EXPECT_TRUE(gf_appendIntParameter(parameters, "I", -42));
    EXPECT_TRUE(gf_appendStringParameter(parameters, "S", "x&y"));
    EXPECT_EQ(gf_readBoolParameter(document, "B"), true);
    EXPECT_EQ(gf_readIntParameter(document, "I"), -42);
    EXPECT_EQ(gf_readStringParameter(document, "S"), "x&y");
    const pugi::xml_node first = parameters.first_child();
    EXPECT_STREQ(first.first_attribute().name(), "name");
    EXPECT_STREQ(first.first_attribute().next_attribute().name(), "value");
    EXPECT_STREQ(first.attribute("value").value(), "true");
    // An empty node takes nothing.
    EXPECT_FALSE(gf_appendIntParameter(pugi::xml_node(), "I", 1));
}

} // namespace
} // namespace ovd
