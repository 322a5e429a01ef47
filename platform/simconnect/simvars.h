#pragma once

// The simulation variables the stand-in can answer, their units and how one datum of a
// data definition is packed.

#include "platform/simconnect/simconnect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::standin::detail {

enum class Var {
    Title,
    AtcModel,
    AtcId,
    SimOnGround,
    Latitude,
    Longitude,
    Pitch,
    Bank,
    Heading,
    Altitude,
    VerticalSpeed,
    AirspeedTrue,
    AltAboveGround,
    GroundVelocity,
    GroundAltitude,
    ZuluTime,
    ZuluDayOfYear,
    ZuluYear,
    LightStates,
    LightOnStates,
    StaticCg,
    StaticPitch,
    Spoilers,
    Throttle, // GENERAL ENG THROTTLE LEVER POSITION:index, index 1..4
};

bool isText(Var v);
// Variables a SetDataOnSimObject may change.
bool isSettable(Var v);
// Variables that make up an object's position (a set of one counts as a position set).
bool isPosition(Var v);

struct Datum {
    Var var = Var::Title;
    int index = 0;
    SIMCONNECT_DATATYPE type = SIMCONNECT_DATATYPE_FLOAT64;
    double scale = 1.0; // the variable's own unit -> the unit asked for
};

struct DatumError {
    SIMCONNECT_EXCEPTION code;
    DWORD index; // argument number of AddToDataDefinition
};

// Builds a datum from the names given to AddToDataDefinition; an unknown variable or
// unit, or a type that does not fit the variable, is an error.
std::optional<Datum> makeDatum(const char* name, const char* unit, SIMCONNECT_DATATYPE type,
                               DatumError& error);

// Bytes of one value of the type; 0 for STRINGV (its size depends on the text).
std::size_t fixedSize(SIMCONNECT_DATATYPE type);
// Bytes of a packed definition; nullopt when it holds a STRINGV.
std::optional<std::size_t> definitionSize(const std::vector<Datum>& def);

void packNumber(std::vector<std::byte>& out, const Datum& d, double canonicalValue);
void packText(std::vector<std::byte>& out, const Datum& d, std::string_view text);
// Reads one numeric datum at p (fixedSize(d.type) bytes) back into the variable's own unit.
double unpackNumber(const std::byte* p, const Datum& d);

} // namespace ovd::standin::detail
