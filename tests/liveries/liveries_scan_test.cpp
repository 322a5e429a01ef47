// The liveries scan on real folder trees: which configuration files it parses, what it
// logs per folder, LiveriesScanned.xml and the report files it leaves, the folder
// priority, its user errors, and many files parsed by several workers at once.

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/strings.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/liveries_file.h"
#include "liveries/liveries_scan.h"
#include "liveries/scan_reports.h"
#include "liveries_test_support.h"
#include "refdata/dbase_queries.h"
#include "support/log_reader.h"
#include "support/wait_for.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd::test {
namespace {

namespace fs = std::filesystem;

std::string lf_section(int number, std::string_view title, std::string_view airline = "DLH") {
    return fmt::format("[fltsim.{}]\ntitle={}\nsim=a320\nmodel=a\ntexture=dlh\natc_parking_codes={}\n\n",
                       number, title, airline);
}

class LiveriesScanTest : public LiveriesTest {
  protected:
    void SetUp() override {
        LiveriesTest::SetUp();
        resetScanReports();
        knownAirlineCodes = {"DLH", "KLM"};
        knownModelCodes = {"A320"};
        for (const char* code : {"DLH", "KLM"})
            gf_airlineIndex(code);
        gf_modelIndex("A320");
        clearFolders();
        savedMaxThreads_ = liveryScanMaxThreads;
        liveryScanRunning = 0;
        LIG_PRIORITIZE.value = false;
        SCAN_LIVERIES.value = true;
    }
    void TearDown() override {
        clearFolders();
        liveryScanMaxThreads = savedMaxThreads_;
        resetScanReports();
        knownAirlineCodes.clear();
        knownModelCodes.clear();
        LIG_PRIORITIZE.value = LIG_PRIORITIZE.defaultValue;
        SCAN_LIVERIES.value = SCAN_LIVERIES.defaultValue;
        LiveriesTest::TearDown();
    }
    static void clearFolders() {
        for (StringParameter* parameter : lfolders)
            parameter->value = "";
    }

    // An aircraft folder below `root` with the parts its sections name, and its file.
    fs::path makeAircraft(const fs::path& root, const fs::path& relative, std::string_view sections,
                          std::string_view fileName = "aircraft.cfg") {
        const fs::path folder = folder_->path() / root / relative;
        for (const char* dir : {"model.a", "texture.dlh"})
            fs::create_directories(folder / dir);
        writeFile(folder / "a320.air", "air");
        writeFile(folder / fileName, fmt::format("[General]\natc_model=A320\n\n{}", sections));
        return folder_->path() / root;
    }

    static std::string scannedFile() { return readFile(liveriesScannedPath); }

    int32_t savedMaxThreads_ = 0;
};

TEST_F(LiveriesScanTest, WholeScanWritesTheFileTheReportsAndClearsTheSetting) {
    const fs::path a = makeAircraft("A", "A320", lf_section(0, "DLH one") + lf_section(1, "DLH two"));
    makeAircraft("A", "Sub/Airport/A320b", lf_section(0, "capital Airport is walked"), "Aircraft.CFG");
    makeAircraft("A", "Sub/my airport/A320", lf_section(0, "lower airport not entered"));
    makeAircraft("A", "bak", lf_section(0, "backup not parsed"), "aircraft.cfg.bak");
    makeAircraft("A", "old", lf_section(0, "old not parsed"), "aircraft_old.cfg");
    makeAircraft("A", "bad", lf_section(0, "unknown airline", "XQZ"));
    makeAircraft("A", "SimObjects/IVAO_MTL/IVAO_A320",
                 "[fltsim.0]\ntitle=A320 KLM ivao\nsim=a320\nmodel=a\n"
                 "texture=dlh\n\n");
    const fs::path b = makeAircraft("B", "sim", lf_section(0, "B sim"), "Sim.Cfg");
    writeFile(folder_->path() / "plain.txt", "x");

    lfolder0.value = gf_pathToUtf8(a);
    lfolder1.value = gf_pathToUtf8(folder_->path() / "plain.txt");
    lfolder3.value = gf_pathToUtf8(b);
    LogMark mark;
    runLiveriesScan();

    const std::string xml = scannedFile();
    for (const char* title : {"DLH one", "DLH two", "capital Airport is walked", "A320 KLM ivao", "B sim"})
        EXPECT_NE(xml.find(title), std::string::npos) << title;
    for (const char* title : {"lower airport not entered", "backup not parsed", "old not parsed"})
        EXPECT_EQ(xml.find(title), std::string::npos) << title;
    EXPECT_TRUE(fs::exists(invalidAirlineCodesPath));
    EXPECT_NE(readFile(invalidAirlineCodesPath).find("XQZ"), std::string::npos);

    EXPECT_TRUE(mark.contains("++++++++++++++++++++++++ liveries scan manual starts"));
    EXPECT_TRUE(mark.contains(fmt::format("5 liveries found in {}", gf_pathToUtf8(a))));
    EXPECT_TRUE(mark.contains(fmt::format("1 liverie found in {}", gf_pathToUtf8(b))));
    EXPECT_TRUE(mark.contains("plain.txt is not a folder name, skipped!"));
    EXPECT_TRUE(mark.contains("6 in total"));
    EXPECT_TRUE(mark.contains("++++++++++++++++++++++++ liveries scan ends"));
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(liveryList.empty());
    EXPECT_EQ(liveryScanRunning.load(), 0);
    EXPECT_TRUE(claimedTitles.empty());
}

TEST_F(LiveriesScanTest, FolderNumbersCountOnlyScannedFolders) {
    const fs::path a = makeAircraft("A", "x", lf_section(0, "first"));
    const fs::path b = makeAircraft("B", "x", lf_section(0, "second"));
    writeFile(folder_->path() / "file.cfg", "x");
    const std::vector<fs::path> folders = {folder_->path() / "file.cfg", folder_->path() / "gone", a, {}, b};
    LogMark mark;
    // The walk alone: its liveries carry the folder number it was given.
    searchLiveriesInFolder(1, a);
    searchLiveriesInFolder(2, b);
    ASSERT_EQ(liveryList.size(), 2u);
    EXPECT_EQ(liveryList.front().folder, 1);
    EXPECT_EQ(liveryList.back().folder, 2);
    liveryList.clear();
    resetScanReports();

    EXPECT_TRUE(scanAllLiveryFolders(folders));
    EXPECT_TRUE(mark.contains("gone does not exist, skipped!"));
    EXPECT_TRUE(mark.contains("2 in total"));
    EXPECT_NE(scannedFile().find("second"), std::string::npos);
}

struct PriorityCase {
    bool prioritize;
    bool secondKept;
};

TEST_F(LiveriesScanTest, PriorityKeepsOnlyTheFirstFolderOfACombination) {
    for (const PriorityCase c : {PriorityCase{true, false}, PriorityCase{false, true}}) {
        SCOPED_TRACE(c.prioritize);
        const fs::path a =
            makeAircraft("PA", "x", lf_section(0, "from first") + lf_section(1, "KLM first", "KLM"));
        const fs::path b =
            makeAircraft("PB", "x", lf_section(0, "from second") + lf_section(1, "from first"));
        LIG_PRIORITIZE.value = c.prioritize;
        lfolder0.value = gf_pathToUtf8(a);
        lfolder1.value = gf_pathToUtf8(b);
        runLiveriesScan();
        const std::string xml = scannedFile();
        EXPECT_NE(xml.find("from first"), std::string::npos);
        EXPECT_NE(xml.find("KLM first"), std::string::npos);
        EXPECT_EQ(xml.find("from second") != std::string::npos, c.secondKept);
        // The same title twice is refused by the title claim either way.
        EXPECT_EQ(xml.find("from first"), xml.rfind("from first"));
    }
}

TEST_F(LiveriesScanTest, UserErrors) {
    const fs::path empty = folder_->path() / "empty";
    fs::create_directories(empty / "sub");
    writeFile(empty / "sub" / "readme.txt", "x");
    writeFile(folder_->path() / "only.cfg", "x");
    // A link to itself: its status cannot be read at all (where links can be made).
    const fs::path loop = folder_->path() / "loop";
    if (test::symbolicLinksMade)
        fs::create_symlink(loop, loop);
    struct Case {
        std::string name;
        std::vector<std::pair<StringParameter*, std::string>> set;
        std::string text;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"none set",
         {},
         "48: Exit Nimbara_P3D first!   Then set one or more lfolder parameters to your liveries, see Manual "
         "5.3",
         ""},
        {"missing",
         {{&lfolder0, gf_pathToUtf8(empty)}, {&lfolder2, gf_pathToUtf8(folder_->path() / "nope")}},
         "243: the path pointed to by parameter 'lfolder2' does not exist, see Log.txt!",
         fmt::format("lfolder2: '{}' does not exist", gf_pathToUtf8(folder_->path() / "nope"))},
        {"status unreadable",
         {{&lfolder5, gf_pathToUtf8(loop)}},
         "243: the path pointed to by parameter 'lfolder5' does not exist, see Log.txt!",
         fmt::format("lfolder5: '{}' does not exist", gf_pathToUtf8(loop))},
        {"no livery", {{&lfolder4, gf_pathToUtf8(empty)}}, "53: no liveries found", "No liveries found in"},
        {"only a file",
         {{&lfolder1, gf_pathToUtf8(folder_->path() / "only.cfg")}},
         "53: no liveries found",
         "only.cfg is not a folder name, skipped!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "status unreadable" && !test::symbolicLinksMade)
            continue; // test::noSymbolicLinks
        clearFolders();
        for (const auto& [parameter, value] : c.set)
            parameter->value = value;
        LogMark mark;
        try {
            runLiveriesScan();
            ADD_FAILURE() << "no error";
        } catch (const UserErrorException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "other error: " << e.what();
        }
        EXPECT_TRUE(SCAN_LIVERIES.value.load());
        EXPECT_EQ(scannedLiveryCount.load(), 0);
        if (!c.warning.empty()) {
            EXPECT_TRUE(mark.contains(c.warning));
        }
    }
}

TEST_F(LiveriesScanTest, StopRequestEndsTheScanAsSuccessWithoutWritingFiles) {
    lfolder0.value = gf_pathToUtf8(makeAircraft("S", "x", lf_section(0, "stopped")));
    writeFile(liveriesScannedPath, "old");
    stopRequested = true;
    runLiveriesScan();
    stopRequested = false;
    EXPECT_FALSE(fs::exists(liveriesScannedPath));
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
}

TEST_F(LiveriesScanTest, ManyFilesOnSeveralWorkersAtOnce) {
    constexpr int files = 40;
    fs::path root;
    for (int i = 0; i < files; ++i)
        root = makeAircraft("many", fmt::format("ac{:02}", i),
                            lf_section(0, fmt::format("many {:02} a", i)) +
                                lf_section(1, fmt::format("many {:02} b", i)));
    for (const int32_t threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        liveryScanMaxThreads = threads;
        resetScanReports();
        searchLiveriesInFolder(1, root);
        EXPECT_EQ(liveryScanRunning.load(), 0);
        ASSERT_EQ(liveryList.size(), 2u * files);
        std::set<std::string> titles;
        for (auto it = liveryList.begin(); it != liveryList.end(); ++it) {
            titles.insert(it->title);
            // Each file's liveries stay together, in section order.
            if (it->title.back() == 'a') {
                const auto next = std::next(it);
                ASSERT_NE(next, liveryList.end());
                EXPECT_EQ(next->title, it->title.substr(0, it->title.size() - 1) + "b");
            }
        }
        EXPECT_EQ(titles.size(), 2u * files);
        liveryList.clear();
    }
}

TEST_F(LiveriesScanTest, WorkerGivesNothingForAPathWhoseStatusCannotBeRead) {
    if (!test::symbolicLinksMade)
        GTEST_SKIP() << test::noSymbolicLinks;
    const fs::path loop = folder_->path() / "aircraft.cfg";
    fs::create_symlink(loop, loop);
    liveryScanRunning = 1; // the slot the driver counted for this worker
    std::list<LiveryData> result;
    EXPECT_NO_THROW(result = lf_searchLiveriesinFile(1, loop));
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(liveryScanRunning.load(), 0);
}

// A stop while a worker still parses its file: the scan ends only once that worker has
// ended too (one file's time at most), so no worker outlives the scan that started it.
TEST_F(LiveriesScanTest, AStopDuringTheScanWaitsForItsWorkersToEnd) {
    // One file long enough to keep its worker busy well past the driver's next look at
    // the stop flags.
    std::string padding;
    for (int i = 0; i < 600000; ++i)
        padding += "; a long aircraft.cfg, line after line of remarks\n";
    const fs::path root = makeAircraft("slow", "x", padding + lf_section(0, "slow one"));
    liveryScanMaxThreads = 2;
    std::atomic<bool> done{false};
    std::atomic<int32_t> runningAtTheEnd{-1};
    std::thread scan([&] {
        searchLiveriesInFolder(1, root);
        runningAtTheEnd = liveryScanRunning.load();
        done = true;
    });
    ASSERT_TRUE(waitFor([] { return liveryScanRunning.load() == 1; }, std::chrono::seconds(10)));
    stopRequested = true;
    const bool ended = waitFor([&] { return done.load(); }, std::chrono::seconds(60));
    scan.join();
    stopRequested = false;
    ASSERT_TRUE(ended);
    EXPECT_EQ(runningAtTheEnd.load(), 0) << "a worker was still running when the scan had ended";
    EXPECT_EQ(liveryScanRunning.load(), 0);
    liveryList.clear();
}

// Runs the walk on a thread of its own and gives its result when it ended within the
// bound; otherwise frees the hung slots so that the walk can end, and fails.
class SlotWaitTest : public LiveriesScanTest {
  protected:
    void TearDown() override {
        stopRequested = false;
        closingRequested = false;
        liveryScanSlotWait = std::chrono::seconds(10);
        LiveriesScanTest::TearDown();
    }
    std::optional<bool> walkWithin(const fs::path& root, std::chrono::milliseconds bound,
                                   const std::function<void()>& meanwhile = {}) {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread walker([&] {
            result = searchLiveriesInFolder(1, root);
            done = true;
        });
        if (meanwhile)
            meanwhile();
        const bool ended = waitFor([&] { return done.load(); }, bound);
        if (!ended)
            liveryScanRunning = -100; // lets the busy wait go on
        walker.join();
        return ended ? std::optional<bool>(result) : std::nullopt;
    }
};

TEST_F(SlotWaitTest, StopEndsTheWaitForAFreeSlot) {
    const fs::path root = makeAircraft("S", "x", lf_section(0, "never parsed"));
    liveryScanMaxThreads = 1;
    liveryScanRunning = 1; // a worker given up on, still running
    for (std::atomic<bool>* flag : {&stopRequested, &closingRequested}) {
        const std::optional<bool> result = walkWithin(root, std::chrono::seconds(5), [flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *flag = true;
        });
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(*result);
        EXPECT_TRUE(liveryList.empty());
        *flag = false;
    }
}

TEST_F(SlotWaitTest, NoFreeSlotWithinTheBoundEndsTheScanWithAWarning) {
    const fs::path first = makeAircraft("F", "x", lf_section(0, "first folder"));
    const fs::path second = makeAircraft("G", "x", lf_section(0, "second folder"));
    liveryScanMaxThreads = 1;
    liveryScanRunning = 1;
    liveryScanSlotWait = std::chrono::milliseconds(300);
    LogMark mark;
    std::atomic<bool> done{false};
    bool found = true;
    std::thread scan([&] {
        found = scanAllLiveryFolders({first, second});
        done = true;
    });
    const bool ended = waitFor([&] { return done.load(); }, std::chrono::seconds(5));
    if (!ended)
        liveryScanRunning = -100;
    scan.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(found); // nothing was parsed
    EXPECT_TRUE(mark.contains("no free worker slot within"));
    EXPECT_TRUE(mark.contains(fmt::format("No liveries found in {}", gf_pathToUtf8(first))));
    // The second folder is not walked: the hung workers still hold every slot.
    EXPECT_FALSE(mark.contains(gf_pathToUtf8(second)));
}

// A worker the scan gave up on still parses while the next scan empties and refills
// the titles it looks up; run under ThreadSanitizer this shows any unguarded access.
TEST_F(LiveriesScanTest, LateWorkerAgainstTheNextScansReset) {
    const fs::path root = makeAircraft("L", "x", lf_section(0, "late a") + lf_section(1, "late b"));
    const fs::path file = root / "x" / "aircraft.cfg";
    std::atomic<bool> stop{false};
    std::atomic<int> parsed{0};
    std::thread worker([&] {
        while (!stop.load()) {
            liveryScanRunning.fetch_add(1);
            try {
                lf_searchLiveriesinFile(1, file);
            } catch (...) {
            }
            parsed.fetch_add(1);
        }
    });
    for (int i = 0; i < 200 || parsed.load() < 20; ++i) {
        resetScanReports();
        {
            const std::lock_guard lock(dontUseTitlesMutex);
            dontUseTitles = {"late a", "other", "another title"};
        }
        if (i > 100000)
            break;
    }
    stop = true;
    worker.join();
    EXPECT_GE(parsed.load(), 20);
    EXPECT_EQ(liveryScanRunning.load(), 0);
}

} // namespace
} // namespace ovd::test
