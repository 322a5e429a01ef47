#pragma once

// The liveries scan: walks the user's liveries folders (lfolder0..9), parses every
// aircraft configuration file on a worker thread of its own, at most
// liveryScanMaxThreads at once, and writes output/LiveriesScanned.xml and the scan
// reports. Runs on the start-up thread, before anything else reads the livery data.

#include "liveries/livery_data.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace ovd {

// The most worker threads running at once: the hardware threads, 2 when unknown.
extern int32_t liveryScanMaxThreads;

// The longest the driver waits for a free worker slot (10 s); workers given up on keep
// theirs until their files are done. When it passes, the scan walks no further and
// finishes with what it found.
extern std::chrono::milliseconds liveryScanSlotWait;

// Worker threads of the scan still running. Only the driver counts up (before it
// starts a worker, so the bound holds); each worker counts down when it ends.
extern std::atomic<int32_t> liveryScanRunning;

// Called by a scan worker at its end, however it ends.
void lf_releaseScanSlot();

// A path's UTF-8 text for the workers' log lines; never throws.
std::string lf_narrowPath(const std::filesystem::path& path);

// The whole scan. Throws UserErrorException 243 (a set lfolder path does not exist),
// 48 (no lfolder set) or 53 (no livery found).
void runLiveriesScan();

// The set lfolder paths, lfolder0 first. Throws UserErrorException 243.
void collectLiveryFolders(std::vector<std::filesystem::path>& folders);

// False when no livery was found; true otherwise, also when a stop cut the scan short.
bool scanAllLiveryFolders(const std::vector<std::filesystem::path>& folders);

// Walks one folder; every worker's result ends up on liveryList in start order. False
// when the walk was cut short: by a stop, or because no worker slot came free in time.
bool searchLiveriesInFolder(int32_t folderNumber, const std::filesystem::path& folder);

// The general worker task: the liveries of one aircraft.cfg or sim.cfg.
std::list<LiveryData> lf_searchLiveriesinFile(int32_t folderNumber, const std::filesystem::path& path);

} // namespace ovd
