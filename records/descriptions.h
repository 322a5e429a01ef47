#pragma once

#include "records/aircraft_records.h"
#include "refdata/code_tables.h"

#include <optional>
#include <string>
#include <string_view>

namespace ovd {

// Fixed-width texts that describe aircraft in log lines and reports, so that columns
// line up in Log.txt. Widths are minimum widths: shorter texts are padded with blanks
// on the right, longer ones are not cut. Codes come from the code tables; an index
// outside a table gives the empty text. Any thread.

// "{:3}{:4} {:4}{}{:3}": airline, ",operator" (when there is one), model, "." for a
// key from the database (else a blank), "(C)" for cargo.
std::string typeText(const AircraftKey& key);
// "{:3}->{:3}" of origin and destination (an unset code as three blanks), or eight
// blanks when neither is set.
std::string routeText(const AcIdentity& identity);
std::string callsignText(const AcIdentity& identity);
// callsignText, the registration in 12 places, routeText.
std::string idText(const AcIdentity& identity);
// idText and typeText.
std::string logText(const AcIdentity& identity);
std::string logTextCopy(const AcIdentity& identity);
// callsignText, registration, typeText.
std::string callsignRegType(const AcIdentity& identity);
// typeText, a blank, registration.
std::string typeAndRegistration(const AcIdentity& identity);

// The airline of a callsign such as klm1234 (three letters then a digit), upper case.
std::optional<std::string> airlineFromCallsign(std::string_view callsign);

// Names as they appear in the log; std::out_of_range with invalidKeyText for a value
// outside the enumeration.
const std::string& phaseName(AcPhase phase);
const std::string& simStateName(SimState state);

} // namespace ovd
