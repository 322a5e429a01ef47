#pragma once

// RealTraffic's sea-level pressure: small JSON datagrams {"QNH": value} on UDP 49004,
// the value in hPa, or in hundredths of an inch of mercury when above 1100, as a
// number or as a string holding an integer.

#include "links/realtraffic/udp_reader.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ovd {

// The QNH the motion code flies with, hPa; 1013 at program start.
extern std::atomic<int32_t> engineQnh;

// The QNH Reader's handle: takes the value out of the datagram, brings it into hPa
// within 900..1100 and publishes it (reader's lastQnh, engineQnh, the status block).
// Never throws; what it cannot use is logged.
void lf_handleQnh(QnhReader& reader, std::string_view datagram) noexcept;

} // namespace ovd
