#pragma once

// Loading the park airport: its airport file is read into parkStands, the stands are
// numbered 1..N and linked to the stands they touch, and the airport's learned file is
// laid on top (what live traffic taught in earlier runs, stands made by hand, and the
// airport's own values of eight parameters). Leaving the airport writes the learned
// file back and gives the eight parameters their earlier values again.
//
// Learned files have the airport-file format (written as kind 0) and live in
// airports/learned/stock, airports/learned/simaddon and
// airports/learned/thirdparty/<publisher>, named like the airport file.
//
// All of it runs on the start-up thread (the main loop); the flags the main window
// reads are atomics.

#include "foundation/parameters.h"
#include "foundation/sync_string.h"
#include "refdata/airport_data.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ovd {

// The current park airport's record from the airport database; an empty code while
// there is none. Engine thread.
extern AirportData parkAirport;

// ---- What the main window shows and enables of the park airport ---------------------
// The window code creates the buttons' controls and paints the values.

extern CommandButton nowButton;         // "Now"
extern CommandButton flushStaticButton; // "Flush static"
// The parking controls are enabled; the "Now" button's state while INITIAL_LOAD_ONLY
// is off.
extern std::atomic<bool> controlsReady;

extern SyncString shownParkPublisher;
extern std::atomic<bool> shownHandmade;      // " (h)"
extern std::atomic<int64_t> shownStandCount; // "# stands: {:3}"
extern SyncString shownQualityText;
extern std::atomic<int32_t> shownRtTrafficWeek; // "wk={}"

// The automatic range after a learned file switched AUTO_RANGE on or off: the
// application shell installs its gf_applyAutoRange at start-up; without a hook the
// range stays as read.
using AutoRangeHook = void (*)();
extern std::atomic<AutoRangeHook> autoRangeHook;

// The park airport as its airport file describes it.
struct ParkAirportInfo {
    std::string name;
    std::string publisher;
    int32_t altitude = 0; // feet
};
extern ParkAirportInfo parkAirportInfo;

// The park airport's stands come from a handmade learned file (read by the writer of
// its learned file and by the main window).
extern std::atomic<bool> handmadeAirport;
// The airport file's RT_traffic_week; 0 when it has none.
extern int32_t rtTrafficWeek;

// The eight per-airport parameters as they were before the airport's files were read.
struct SavedAirportParameters {
    int32_t maxLiveSel = 0;
    int32_t maxFit = 0;
    int32_t range = 0;
    int32_t parkingPercentage = 0;
    bool autoRange = false;
    bool initialLoadOnly = false;
    bool parkSoft = false;
    bool week = false;
    // Holds values that restoreAirportParameters has not put back yet.
    bool valid = false;
};
extern SavedAirportParameters savedAirportParameters;

// Set when gf_readApf has read the stands; the park-airport handling writes the learned
// file and restores the parameters on leaving only while it is set.
extern std::atomic<bool> standsLoaded;

// The learned file of the park airport as gf_readApf looked for it; empty when its
// airport file has none (nothing is written then). gf_writeLearnedFile writes there, so what it writes is
// read back the next time.
extern std::filesystem::path parkLearnedPath;

// Reads the park airport's file (a path below "airports", read in place, or a path in
// the maker's archive, downloaded to airports/park_airport.xml first) and its learned
// file. Empty on success, else the error text ("gf_readApf: xml is empty",
// "gf_readApf: no park airport set", the download failure, "... could not load file:
// ...", "... refused to load", "gf_readApf: <error>", "no stands found").
// Throws UserErrorException 65 when the file has no altitude, and 93 and 94 for bad
// stand ids.
// With `downloaded` an archived file is not fetched: it was put at
// gf_parkAirportDownloadPath() already (the park-airport step fetches it on a worker).
std::string gf_readApf(const std::string& path, ParkAirportInfo& info, bool downloaded = false);
// Where an archived park-airport file is downloaded to.
const std::filesystem::path& gf_parkAirportDownloadPath();
// Whether the path names a file of the maker's archive (to be downloaded first).
inline bool gf_isArchivePath(const std::string& path) {
    return path.rfind("airports", 0) != 0;
}

// Lays a learned file on top of parkStands, the parameters and handmadeAirport. A file
// that cannot be parsed is kept as its backup generation (*0.xml) and ignored.
void lf_readLearned(const std::filesystem::path& path, ParkAirportInfo& info);

// Writes the park airport's learned file (before restoreAirportParameters: it holds the
// airport's current values of the eight parameters) and resets learnedUpdates. True
// when the file was saved. parkStands is left as it is.
bool gf_writeLearnedFile();

// Puts back every one of the eight parameters whose value differs from its saved value
// and saves it to parameters.xml.
void restoreAirportParameters();

} // namespace ovd
