#include "liveries/liveries_scan.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "foundation/window_requests.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/ivao_cfg.h"
#include "liveries/liveries_file.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"
#include "platform/win32/windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace ovd {

namespace fs = std::filesystem;

namespace {

// The timeout message in lf_takeOldest spells out the 10 seconds, so the two must be changed
// together.
constexpr auto resultWait = std::chrono::seconds(10);
// The stop flags are looked at this often in every wait of the driver.
constexpr auto stopCheckInterval = std::chrono::milliseconds(250);
// Folders whose path text has this many bytes or more are not entered. As links to directories are
// followed, this also bounds a walk through a link that leads back to its own parent, since each
// round makes the path longer.
constexpr size_t maxDescendBytes = 250;

// No worker slot came free within liveryScanSlotWait: the walk ends here.
class NoFreeSlot : public std::runtime_error {
  public:
    NoFreeSlot()
        : std::runtime_error(
              fmt::format("no free worker slot within {} seconds",
                          std::chrono::duration_cast<std::chrono::seconds>(liveryScanSlotWait).count())) {}
};

// A stop or close was asked for while the driver waited.
class ScanStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "stop requested"; }
};

// Whether the path names nothing that can be read: not found, or its status cannot be
// read at all (a link that loops, no right to look). Never throws.
bool lf_missingPath(const fs::path& path) {
    std::error_code ec;
    const fs::file_type kind = fs::status(path, ec).type();
    return kind == fs::file_type::none || kind == fs::file_type::not_found;
}

int32_t lf_hardwareThreads() {
    const unsigned count = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 when the number is unknown. The upper cap
    // keeps the value well inside int32_t.
    return count == 0 ? 2 : static_cast<int32_t>(std::min<unsigned>(count, 1024));
}

// Releases the worker's scan slot however the task ends.
struct ScanSlotRelease {
    ScanSlotRelease() = default;
    // A copy would give the same slot back twice and let the running count fall below the true
    // number of workers.
    ScanSlotRelease(const ScanSlotRelease&) = delete;
    ScanSlotRelease& operator=(const ScanSlotRelease&) = delete;
    ~ScanSlotRelease() { lf_releaseScanSlot(); }
};

// The second text must already be in upper case, because only the first is folded. Folding covers
// the letters a to z and ignores the locale: "Aircraft" equals "AIRCRAFT".
bool lf_equalsAsciiNoCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

bool lf_isConfigurationFile(const fs::path& path) {
    const std::string extension = gf_pathText(path.extension());
    const std::string stem = gf_pathText(path.stem());
    return lf_equalsAsciiNoCase(extension, ".CFG") &&
           (lf_equalsAsciiNoCase(stem, "AIRCRAFT") || lf_equalsAsciiNoCase(stem, "SIM"));
}

using ScanTask = std::list<LiveryData> (*)(int32_t, const fs::path&);
// One worker and the result it will give. A worker is joined as soon as its result
// is taken, and, when the result is given up (a stop, a worker that takes too long),
// when this goes: each worker has one file to do, so the wait is bounded by that, and
// no worker outlives the walk that started it.
struct PendingWork {
    std::future<std::list<LiveryData>> result;
    std::thread worker;

    PendingWork() = default;
    PendingWork(PendingWork&&) = default;
    PendingWork& operator=(PendingWork&&) = delete;
    ~PendingWork() {
        if (worker.joinable())
            worker.join();
    }
};
using PendingResults = std::deque<PendingWork>;

// Awaits the oldest pending result for at most resultWait and splices it onto
// liveryList; the result is dropped however the wait ends, and the worker joined.
// Throws ScanStopped when a stop is asked for meanwhile.
void lf_takeOldest(PendingResults& pending) {
    PendingWork oldest = std::move(pending.front());
    pending.pop_front();
    const auto deadline = std::chrono::steady_clock::now() + resultWait;
    while (oldest.result.wait_for(stopCheckInterval) != std::future_status::ready) {
        if (gf_stopOrCloseRequested())
            throw ScanStopped();
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("Future wait timed out after 10 seconds");
    }
    std::list<LiveryData> result = oldest.result.get();
    liveryList.splice(liveryList.end(), result);
}

// Waits for a free worker slot, yielding at each test. Workers given up on keep their
// slots until their files are done, so the wait is bounded by liveryScanSlotWait
// (NoFreeSlot) and ends on a stop (ScanStopped).
void lf_awaitFreeSlot() {
    const auto start = std::chrono::steady_clock::now();
    auto nextStopCheck = start + stopCheckInterval;
    while (liveryScanRunning.load() >= liveryScanMaxThreads) {
        std::this_thread::yield();
        const auto now = std::chrono::steady_clock::now();
        // Reading the clock at each turn is cheap, but the stop flags and the time limit are
        // looked at only every 250 ms, so the limit may be noticed that much late.
        if (now < nextStopCheck)
            continue;
        nextStopCheck = now + stopCheckInterval;
        if (gf_stopOrCloseRequested())
            throw ScanStopped();
        if (now - start >= liveryScanSlotWait)
            throw NoFreeSlot();
    }
}

void lf_startWorker(ScanTask function, int32_t folderNumber, const fs::path& path, PendingResults& pending) {
    lf_awaitFreeSlot();
    std::packaged_task<std::list<LiveryData>(int32_t, fs::path)> task(
        [function](int32_t number, fs::path file) { return function(number, file); });
    // Room for the worker first: a thread that exists is always kept, to be joined.
    pending.emplace_back();
    PendingWork& work = pending.back();
    work.result = task.get_future();
    // Counted before the thread exists, so that the worker's count-down can never
    // come first; a thread that could not be made gives its slot back and leaves no
    // result behind that would never be ready.
    liveryScanRunning.fetch_add(1);
    try {
        work.worker = std::thread(std::move(task), folderNumber, path);
    } catch (...) {
        liveryScanRunning.fetch_sub(1);
        pending.pop_back();
        throw;
    }
}

} // namespace

int32_t liveryScanMaxThreads = lf_hardwareThreads();
std::chrono::milliseconds liveryScanSlotWait{10000};
std::atomic<int32_t> liveryScanRunning{0};

void lf_releaseScanSlot() {
    liveryScanRunning.fetch_sub(1);
}

std::string lf_narrowPath(const fs::path& path) {
    try {
        return lf_pathText(path);
    } catch (...) {
        return path_display_text(path);
    }
}

void collectLiveryFolders(std::vector<fs::path>& folders) {
    folders.clear();
    folders.reserve(lfolders.size());
    for (StringParameter* parameter : lfolders) {
        const std::string value = parameter->value.get();
        if (value.empty())
            continue;
        const fs::path path = gf_pathFromUtf8(value);
        if (lf_missingPath(path)) {
            gf_logWarning(fmt::format("{}: '{}' does not exist", parameter->name, value));
            throw UserErrorException(
                243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!",
                                 parameter->name));
        }
        folders.push_back(path);
    }
}

std::list<LiveryData> lf_searchLiveriesinFile(int32_t folderNumber, const fs::path& path) {
    // Stands outside the try block so that the slot is given back on each early return and also
    // when the handler throws again. It goes at the end of the function, a moment before the
    // future becomes ready.
    const ScanSlotRelease release;
    try {
        // The file may have vanished between the walk and the start of this thread; that counts as
        // a file without liveries and is not reported.
        if (lf_missingPath(path))
            return {};
        const fs::path folder = path.parent_path();
        const Charset charset = detectCharset(path);
        if (charset == Charset::none_found) {
            gf_log(fmt::format("! No text encoding detected for {}", lf_narrowPath(path)));
            return {};
        }
        std::vector<std::string> lines;
        lines.reserve(4096);
        if (!gf_readTextFileLines(charset, path, lines)) {
            gf_log(fmt::format("! Failed reading {}", lf_narrowPath(path)));
            return {};
        }
        if (!lf_checkFltsimNumbers(lines, path))
            return {};
        const std::string generalModel = lf_generalAtcModel(path, lines);
        if (generalModel.empty())
            return {};
        return lf_splitFltsimSections(folderNumber, lines, generalModel, path, folder);
    } catch (const std::exception& e) {
        gf_log(fmt::format("! Exception in lf_searchLiveriesinFile {}: {}", lf_narrowPath(path), e.what()));
        // Thrown again so that it reaches the future; otherwise the driver would take the failed
        // file for one without liveries.
        throw;
    }
}

bool searchLiveriesInFolder(int32_t folderNumber, const fs::path& folder) {
    PendingResults pending; // its workers are joined when the walk ends
    bool complete = true;
    std::error_code ec;
    fs::recursive_directory_iterator it(
        folder,
        fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        try {
            const std::string text = lf_narrowPath(entry.path());
            std::error_code kindError;
            if (entry.is_directory(kindError)) {
                if (text.find("airport") != std::string::npos || text.size() >= maxDescendBytes)
                    it.disable_recursion_pending();
                continue;
            }
            if (!entry.is_regular_file(kindError) || !lf_isConfigurationFile(entry.path()))
                continue;
            const bool ivao =
                text.find("ivao_x-csl") != std::string::npos || text.find("IVAO_MTL") != std::string::npos;
            lf_startWorker(ivao ? &lf_searchLiveriesinIVAOFile : &lf_searchLiveriesinFile, folderNumber,
                           entry.path(), pending);
            if (pending.size() > static_cast<size_t>(liveryScanMaxThreads)) {
                try {
                    lf_takeOldest(pending);
                } catch (const ScanStopped&) {
                    throw;
                } catch (const std::exception& e) {
                    gf_logWarning(fmt::format("liveries inner search aborted: {}", e.what()));
                }
            }
        } catch (const ScanStopped&) {
            // The results still pending are given up; their workers finish their files.
            return false;
        } catch (const NoFreeSlot& e) {
            gf_logWarning(fmt::format("liveries search in {} aborted, cause: {}", lf_narrowPath(entry.path()),
                                      e.what()));
            complete = false;
            break;
        } catch (const std::exception& e) {
            gf_logWarning(fmt::format("liveries search in {} aborted, cause: {}", lf_narrowPath(entry.path()),
                                      e.what()));
        }
    }
    while (!pending.empty()) {
        try {
            lf_takeOldest(pending);
        } catch (const ScanStopped&) {
            return false;
        } catch (const std::exception& e) {
            gf_logWarning(fmt::format("liveries search aborted, futs outer, {}", e.what()));
        }
    }
    return complete;
}

namespace {

// For each airline, operator and model only the liveries of the lowest folder number
// that has the combination stay.
void lf_keepPrioritizedFolders() {
    using Combination = std::tuple<uint16_t, uint16_t, uint16_t>;
    // Two passes are needed, because the lowest folder of a combination is known only after the
    // whole list has been seen. If a combination occurs in folders 1 and 3, all its liveries from
    // folder 1 stay and those from folder 3 go.
    std::map<Combination, uint16_t> firstFolder;
    for (const LiveryData& livery : liveryList) {
        const Combination combination{livery.key.airlineIndex, livery.key.operatorIndex,
                                      livery.key.modelIndex};
        const auto [at, added] = firstFolder.emplace(combination, livery.folder);
        if (!added)
            at->second = std::min(at->second, livery.folder);
    }
    // The lookup cannot fail, as the first pass entered the combination of every livery on the
    // list.
    liveryList.remove_if([&](const LiveryData& livery) {
        return livery.folder >
               firstFolder.at({livery.key.airlineIndex, livery.key.operatorIndex, livery.key.modelIndex});
    });
}

} // namespace

// Numbers the usable folders, scans them one after another and finishes the common result. The
// order of the closing steps matters, since each works on what the one before left in liveryList.
bool scanAllLiveryFolders(const std::vector<fs::path>& folders) {
    liveryList.clear();
    // A scan cut short by a stop leaves its lists behind; this one starts clean.
    resetScanReports();
    removePreviousScanReports();
    prepareDontUseTitles();

    int32_t folderNumber = 0;
    size_t total = 0;
    for (const fs::path& folder : folders) {
        if (folder.empty())
            continue;
        const std::string text = lf_narrowPath(folder);
        const fs::file_type kind = lf_pathKind(folder);
        if (kind == fs::file_type::not_found) {
            gf_log(text + " does not exist, skipped!");
            continue;
        }
        if (kind != fs::file_type::directory) {
            gf_log(text + " is not a folder name, skipped!");
            continue;
        }
        // A stop returns before the sorting and writing at the end, so a partial result does not
        // replace the saved liveries file.
        if (gf_stopOrCloseRequested())
            return true;
        // Skipped folders use up no number: if the second of three is missing, the third gets
        // number 2. The number stays at 10 for any folder beyond the tenth.
        if (folderNumber < 10)
            ++folderNumber;
        const size_t before = liveryList.size();
        const bool complete = searchLiveriesInFolder(folderNumber, folder);
        // The walk returns false both for a stop and for a lack of slots. Asking again here tells
        // them apart: a stop leaves at once, a lack of slots still finishes with what was found.
        if (gf_stopOrCloseRequested())
            return true;
        // Counted before priorities and duplicates are applied, so the total logged can be higher
        // than the number of liveries written.
        const size_t found = liveryList.size() - before;
        const std::string where = fmt::format("found in {}", text);
        if (found == 0) {
            gf_log(fmt::format("No liveries {}", where));
        } else {
            gf_log(fmt::format("{} liverie{} {}", found, gf_plural(static_cast<uint64_t>(found)), where));
            total += found;
        }
        // Hung workers hold every slot: the later folders would only wait in vain.
        if (!complete)
            break;
    }
    if (gf_stopOrCloseRequested())
        return true;
    if (liveryList.empty()) {
        scannedLiveryCount = 0;
        gf_repaintStatusBlock();
        return false;
    }
    if (folders.size() >= 2)
        gf_log(fmt::format("{} in total", total));
    if (LIG_PRIORITIZE.value.load())
        lf_keepPrioritizedFolders();
    // Must come before the removal of duplicates, which compares a livery only with the one kept
    // before it. The sort is stable, so of two neighbouring equals the one scanned first survives.
    gf_sortLiveryList();
    removeDuplicateLiveries();
    writeLiveriesScanned();
    // Cleared only now, because the writer takes its content and its count from this list.
    liveryList.clear();
    writeScanReports();
    resetScanReports();
    gf_clearInfoText();
    return true;
}

void runLiveriesScan() {
    gf_setInfoText(
        fmt::format("Scanning {}for liveries ...", LIG_PRIORITIZE.value.load() ? "prioritized " : ""), false);
    gf_log(fmt::format("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                       "manual"));
    scannedLiveryCount = 0;
    gf_repaintStatusBlock();

    std::vector<fs::path> folders;
    collectLiveryFolders(folders);
    // Empty only when no folder parameter is set; a set but missing path has already thrown error
    // 243.
    if (folders.empty()) {
        gf_openManual();
        gf_openParametersFolder();
        throw UserErrorException(
            48,
            fmt::format(
                "Exit {} first!   Then set one or more lfolder parameters to your liveries, see Manual 5.3",
                productName));
    }
    if (!scanAllLiveryFolders(folders))
        throw UserErrorException(53, "no liveries found");

    // Reached only when no exception was thrown, so the parameter keeps its value after errors
    // 243, 48 and 53.
    SCAN_LIVERIES.value = false;
    SCAN_LIVERIES.saveParameter();
    SCAN_LIVERIES.showInControl();
    gf_repaintControls();
    gf_repaintStatusBlock();
    gf_logFlush("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
}

} // namespace ovd
