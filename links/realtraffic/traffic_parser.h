#pragma once

#include "foundation/value_types.h"
#include "links/realtraffic/traffic_report.h"
#include "refdata/airport_data.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// What the main thread tells the parser about the user and the park airport. It is
// published as one value under a lock and read once per datagram, so a datagram is
// judged against one consistent picture.
struct TrafficFilterState {
    // Centre of the range filter: the user aircraft's position.
    LatLon referencePos;
    // The park airport's elevation (feet) from its airport file; none when there is
    // no park airport or its file is not loaded yet.
    std::optional<double> parkElevation;
    // The park airport's record from the airport database; an empty code when there
    // is no park airport.
    AirportData parkAirport;
};

// Turns traffic datagrams (one aircraft each, comma-separated fields) into
// TrafficReports on reportQueue. The Traffic Reader's UDP reader derives from this
// class and hands every received datagram to processLine on its own thread; the
// other members are for the main thread.
class TrafficParser {
  public:
    // The parser reads fields up to this index.
    static constexpr size_t lastFieldIndex = 28;
    // Longest callsign kept: the simulator's ATC ID holds 32 bytes with its terminator.
    static constexpr size_t maxCallsignBytes = 31;

    TrafficParser();
    TrafficParser(const TrafficParser&) = delete;
    TrafficParser& operator=(const TrafficParser&) = delete;
    virtual ~TrafficParser() = default;

    // One datagram (the text viewed need not outlive the call). Queues at most one
    // report; never throws.
    void processLine(std::string_view datagram) noexcept;

    // --- main thread ---
    void setReferencePos(const LatLon& pos);
    // None when there is no park airport.
    void setParkElevation(std::optional<double> elevation);
    // An all-zero record (empty code) when there is no park airport.
    void setParkAirport(const AirportData& airport);
    TrafficFilterState filterState() const;
    LatLon referencePos() const { return filterState().referencePos; }
    std::optional<double> parkElevation() const { return filterState().parkElevation; }
    AirportData parkAirport() const { return filterState().parkAirport; }

    // Empties the collected callsigns, then sets collectCallsigns.
    void startCollectingCallsigns();
    // Clears collectCallsigns and hands over the callsigns gathered so far, leaving
    // the set empty. Nothing is added after it returns until the next start.
    std::set<std::string> takeCollectedCallsigns();
    void clearCollectedCallsigns();
    // For a reset of the reader state: lastRtTime := 0 and the callsigns emptied.
    void resetTrafficState();

    // While set, callsigns of aircraft in range are gathered.
    std::atomic<bool> collectCallsigns{false};
    // Time stamp (UTC seconds) of the last datagram whose time stamp converted to a
    // finite value; 0 until one did. Written here, read by the main thread.
    std::atomic<double> lastRtTime{0.0};

  protected:
    // Parses fieldViews and queues at most one report; catches every standard
    // exception itself and logs it.
    void processLineSub();
    // Field readers of processLineSub; false drops the datagram.
    bool lf_readRegistration(AcIdentity& identity) const;
    bool lf_readCallsign(AcIdentity& identity) const;
    bool lf_readAltitude(PositionReport& position, const TrafficFilterState& state) const;

    // Views into the current datagram, one per field; the storage is kept.
    std::vector<std::string_view> fieldViews;

  private:
    void lf_addCollectedCallsign(std::string_view callsign);
    void lf_processFields();

    std::string_view datagram_;

    mutable std::mutex filterMutex_;
    TrafficFilterState filter_;

    std::mutex callsignMutex_;
    std::set<std::string> collectedCallsigns_;
};

// The type filter: false for no type, for the balloon and glider categories and for
// the ground and other non-aircraft types.
bool lf_isAircraftType(std::string_view type, std::string_view category);
bool lf_isNonAircraftType(std::string_view type);
// The number syntax of the floating-point fields, as std::from_chars reads them: an
// optional leading minus, then a decimal or exponent number, infinity or NaN in any
// case; no plus sign, no leading blanks; the number ends at the first character that
// cannot continue it. False when no number starts the text (an empty field). The value
// is the one from_chars gives, bit for bit.
bool lf_toDouble(std::string_view text, double& value);

// "{:.6f},{:.6f}" of latitude and longitude.
std::string lf_latLonText(const LatLon& pos);

} // namespace ovd
