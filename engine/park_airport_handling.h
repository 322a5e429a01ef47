#pragma once

// The park airport through its life: chosen where the user aircraft stands, or as the
// first listed airport that comes in sight in the air; its airport and learned files
// read; its static aircraft calculated; the user's reserved stand kept; left when it
// goes out of sight, a nearer listed airport comes in sight, or the run ends. Engine
// thread (the main loop); what the main window paints is atomic or locked.

#include "foundation/sync_string.h"
#include "foundation/value_types.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ovd {

// A new park airport was set; the next step reads its files.
extern bool parkAirportChanged;
// Name of the user's reserved stand at the park airport; empty when none. Engine thread.
extern std::string reservedStandName;
// The first park-airport entry's reserved stand exists at the loaded airport.
extern std::atomic<bool> reservedStandKnown;
// reservedStandName as the window paints it (set with it; any thread may read it).
extern SyncString reservedStandText;
// The park airport's file was read without error.
extern std::atomic<bool> airportFileOk;
// The park airport's name and code as the status area shows them; the code is empty
// when there is no park airport.
extern SyncString parkAirportNameText;
extern SyncString parkAirportCodeText;

// A new park airport restarts the count to the next static-parking update: the main
// loop owns the count and installs this hook; without it nothing is set.
using ParkingMinutesHook = void (*)();
extern std::atomic<ParkingMinutesHook> parkingMinutesHook;

// The park-airport step: every 16 samples, and once with `first` after connecting.
void gf_handleParkAirport(bool first);
void lf_chooseParkAirport(const LatLon& user, bool show);
void lf_checkParkAirportInSight(const LatLon& user);
bool lf_setParkAirport(const AirportCode& code);
void lf_startParkingCalculation(bool show);
// Reads the park airport's airport and learned files; the error text, empty on success.
std::string lf_readParkedFile();
// Removes every static aircraft and the live aircraft on the ground, then leaves.
void gf_resetParkAirport();
void lf_leaveParkAirport();
// Stops the worker that downloads for the park-airport step (its transfer ends at once)
// and waits for it; what it fetched is dropped. Leaving the airport, the close and the
// restart reset call it.
void gf_stopParkAirportWorker();
// The worker has a job: a download under way, or one whose outcome no step took yet.
bool gf_parkAirportWorkerBusy();
// "Re-read": reads the park airports again and moves the reservation when the first
// entry names another stand. False when the park-airport file could not be read.
bool gf_checkReservedStands(bool reread, std::string& text);

} // namespace ovd
