#pragma once

// Chooses the installed livery the simulator creates an aircraft with. A fixed ladder
// of steps runs from the most exact source (the registration's own livery) to the
// most general (any livery of a similar or default model of the category) and stops
// at the first title the simulator has not refused before; MATCHING_DEPTH (1..4)
// limits how far down it may go.
//
//   step 0  the registration's own livery, the registration being special  (depth 1)
//   step 1  the registration's own livery                                   (depth 1)
//   step 2  the airline (and operator) and model                            (depth 2)
//   step 3  a similar model of the same category the airline has            (depth 3)
//   step 4  a generic ("ZZZ") livery of the model; private aircraft try it
//           before step 2                                      (depth 2 private, else 4)
//   step 5  the model in any airline's livery, the registration's country first
//           (Light, Buzjets and Rotorcraft only)                            (depth 4)
//   step 6  a similar or the category's default model in any airline's livery
//           (Light, Buzjets and Rotorcraft only)                            (depth 4)
//
// Engine thread only. The tables it reads are built before the engine runs and not
// changed while it does, so no lock is taken; it shuffles a few stored lists in place.

#include "liveries/livery_tables.h"
#include "records/aircraft_records.h"
#include "refdata/code_tables.h"
#include "stands/stand.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

inline constexpr size_t matchStepCount = 7;
// Titles accepted for live aircraft, per step; never reset.
extern std::array<uint32_t, matchStepCount> matchStepCounters;

// A live aircraft: leaves the chosen title in liveryTitle (empty when none), counts
// and logs the step that gave it and sets reverseAtTouchdown from the title.
void matchLivery(AcRecord& aircraft);
// A static parked aircraft at the stand: the same ladder with its own log lines, no
// counting and no reverseAtTouchdown; true when a title was chosen.
bool matchLiveryLogged(AcRecord& aircraft, const Stand& stand);

// The short airline name liveries use in their titles ("BAW" -> "British"); "not
// found" for a code not in the table.
std::string_view lf_airlineShortName(std::string_view code);
// The registration up to and including its first '-' when it has one after its first
// character, else its first character; empty for an empty registration.
std::string_view lf_registrationPrefix(std::string_view registration);

// The steps of the ladder, each writing the aircraft's liveryTitle.
void lf_pickTitle(AcRecord& aircraft, const TitleViews& titles);
bool lf_regcodeTitle(AcRecord& aircraft);
bool lf_titleForKey(AcRecord& aircraft, const AircraftKey& key);
bool lf_searchKey(AcRecord& aircraft, const AircraftKey& key, bool cargo);
bool lf_titleForAirlineModel(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex);
bool lf_titleWithAirlineName(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex,
                             std::string_view airlineCode);
TitleViews lf_titlesWithPrefix(const TitleViews& titles, std::string_view prefix);
bool lf_privateByCountry(AcRecord& aircraft, bool cargo, uint16_t airlineIndex, uint16_t modelIndex);
bool lf_modelByCountry(AcRecord& aircraft, uint16_t modelIndex);
bool lf_similarModelTitle(AcRecord& aircraft, const AircraftKey& key);
// The step (4, 5 or 6) that gave a title; none when nothing did or when the aircraft
// already had a title.
std::optional<uint32_t> lf_genericTitle(AcRecord& aircraft, bool forceCargo);
// Refuses (and clears) a title the simulator could not create; otherwise counts and
// logs the step and sets reverseAtTouchdown.
bool lf_acceptTitle(AcRecord& aircraft, uint32_t step);

} // namespace ovd
