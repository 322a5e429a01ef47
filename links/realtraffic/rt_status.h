#pragma once

// What the RealTraffic links show in the status block of the main window: the
// RealTraffic light, the two reader lights, the QNH and the edition text. The reader
// threads, the main loop and the window's painting all touch them, so each is an
// atomic (or a SyncString); every change is followed by gf_repaintStatusBlock
// (foundation/window_requests.h).

#include "foundation/sync_string.h"

#include <atomic>
#include <cstdint>

namespace ovd {

// Values of the two reader lights.
inline constexpr uint32_t readerLightFlowing = 1;
inline constexpr uint32_t readerLightIdle = 2;
inline constexpr uint32_t readerLightStopped = 3;

extern std::atomic<uint32_t> trafficReaderLight;
extern std::atomic<uint32_t> qnhReaderLight;
// The RealTraffic light: RealTraffic is connected (or there is no link to wait for).
extern std::atomic<bool> rtLight;
// The RT light is black while this is set: from the start of a run (the restart reset
// sets it) until the link is made, and again from when the link is lost until it is
// made again. Cleared as the light goes on, set as it goes off for a lost link.
extern std::atomic<bool> rtStoppedMark;
// The light was last set to "flowing" by gf_updateReaderLights.
extern std::atomic<bool> trafficFlowing;
extern std::atomic<bool> qnhFlowing;
// The QNH shown, hPa; 0 until one arrived.
extern std::atomic<int32_t> qnhShown;
// "RT {} edition: {}" ("prof" or "stnd", the version); empty until a version reply
// has been read.
extern SyncString rtEditionText;

} // namespace ovd
