#pragma once

// What the whole-system scenarios look at after a run: the stand-in simulator's trace
// and object list, the calls the program made on the simulator connection, the
// program's records, parameters.xml and the input folder. Each check gives the
// violations it found as readable lines (empty: the invariant holds), so one failed
// scenario shows every broken rule at once.

#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/standin_control.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::test::sys {

// One line of the stand-in's trace:
// sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,detail
struct TraceLine {
    double simSeconds = 0;
    std::string zulu;
    std::string event;
    std::uint32_t objectId = 0;
    std::string atcId;
    std::string title;
    double lat = 0;
    double lon = 0;
    double altitudeFt = 0;
    double headingDeg = 0;
    std::string onGround;
    std::string detail;
    int lineNumber = 0;
};

// The fields of one CSV line; quoted fields may hold commas and doubled quotes (the
// stand-in's own trace reader, standin::splitTraceLine).
std::vector<std::string> splitCsvLine(std::string_view line);
// Every line after the header; a line that is not a trace line throws std::runtime_error
// naming its number (a broken trace is a fault of its own).
std::vector<TraceLine> parseTrace(std::string_view text);
std::vector<TraceLine> readTrace(const std::filesystem::path& path);
// The lines of one event.
std::vector<TraceLine> traceEvents(const std::vector<TraceLine>& trace, std::string_view event);

// What the simulator side of one run looks like.
struct SimulatorView {
    std::vector<TraceLine> trace;
    // The AI objects the simulator holds now (standin::objects()).
    std::vector<standin::ObjectInfo> objects;
    // The program's calls on the connection (standin::clientCalls(), journal switched on).
    std::vector<standin::ClientCall> calls;
    std::uint32_t userObjectId = 1;
};

// Simulator-side invariants of any moment of a run:
// - no object is made twice, nor removed twice, nor removed before it was made;
// - no removal is asked for an object after its removal succeeded;
// - no position is set on an id at or below the user's;
// - every position the simulator took (trace and object list) is finite and in range.
std::vector<std::string> checkSimulatorSide(const SimulatorView& view);

// After the program has closed: every object it made is gone again, by its own removal
// or the simulator's, and none was left for the simulator to remove on closing.
std::vector<std::string> checkClosedBalance(const SimulatorView& view);

// A record of the program that holds a simulator object.
struct RecordObject {
    std::string callsign;
    std::uint32_t objectId = 0;
};

// Every AI object the program made (created by the client, still there) has exactly one
// record, and every record's object exists.
std::vector<std::string> checkRecordsMatchObjects(const std::vector<RecordObject>& records,
                                                  const std::vector<standin::ObjectInfo>& objects);

// parameters.xml reads as a whole document and each named parameter holds the value
// given (its "value" attribute or its text, as the file writes it).
std::vector<std::string> checkParametersFile(const std::filesystem::path& path,
                                             const std::map<std::string, std::string>& expected);

// No deciphered (plain) data file is left in the input folder.
std::vector<std::string> checkInputFolder(const std::filesystem::path& inputFolder);

// The violations as one text for a failure message.
std::string joinLines(const std::vector<std::string>& lines);

// ---- traffic datagrams ------------------------------------------------------------

// A traffic datagram as RealTraffic sends it (29 fields), by default of one airborne
// aircraft in level flight.
struct AircraftReport {
    std::uint32_t hexid = 4000000;
    double lat = 52.3;
    double lon = 4.76;
    double altitudeFt = 12000;
    double trackDeg = 90;
    double groundSpeedKt = 250;
    std::string callsign = "KLM1234";
    std::string type = "B738";
    std::string registration = "PH-BXA";
    double timeStamp = 1700000000.0;
    // Feet per minute, negative descending.
    double verticalRateFpm = 0;
    // RealTraffic's own airborne flag; the program judges ground contact by altitude
    // and speed, so a ground report also gives an altitude at or below the airport's.
    bool airborne = true;
};
std::string trafficDatagram(const AircraftReport& report);
// Spoilt datagrams: one field's text replaced; `count` random bytes.
std::string withField(std::string_view datagram, std::size_t field, std::string_view text);
std::string randomBytes(std::size_t count, std::mt19937& random);

// Process resident memory in KiB (from /proc/self/status); 0 when unknown.
long residentKiB();

} // namespace ovd::test::sys
