/*
 * Turns the names, units and types of a data definition into Datum records, and moves values
 * between a variable's own unit and packed bytes. makeDatum does the lookups once in two constant
 * tables and leaves a single factor in the datum; packNumber multiplies by it and unpackNumber
 * divides by it, so neither looks at a name or unit again. Packed values follow each other without
 * gaps and may sit at unaligned addresses, which is why bytes are moved with memcpy. Nothing here
 * keeps mutable state.
 */
#include "platform/simconnect/simvars.h"

#include "platform/simconnect/text_case.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ovd::standin::detail {

namespace {

constexpr double pi = 3.14159265358979323846;

// makeDatum accepts a unit only if its Dim equals the variable's, so feet for a latitude is
// refused.
enum class Dim { Text, Angle, Length, Speed, Time, Plain };

// Base units: radian, foot, knot, second; Plain is a pure number.
struct Unit {
    std::string_view name;
    Dim dim;
    double toBase;
};

constexpr double footPerMetre = 1.0 / 0.3048;
// 0.3048 * 3600 / 1852 is about 0.5925 knots for one foot per second, 1852 being the metres in a
// nautical mile.
constexpr double knotPerFps = 0.3048 * 3600.0 / 1852.0;
constexpr double knotPerMps = 3600.0 / 1852.0;

// Names must be stored in lower case with single inner spaces, because the input is lowered and
// trimmed only at its ends. The Plain units share the factor 1, so "percent" and "number" yield
// the same value.
constexpr Unit units[] = {
    {"degree", Dim::Angle, pi / 180.0},
    {"degrees", Dim::Angle, pi / 180.0},
    {"radian", Dim::Angle, 1.0},
    {"radians", Dim::Angle, 1.0},
    {"foot", Dim::Length, 1.0},
    {"feet", Dim::Length, 1.0},
    {"meter", Dim::Length, footPerMetre},
    {"meters", Dim::Length, footPerMetre},
    {"knot", Dim::Speed, 1.0},
    {"knots", Dim::Speed, 1.0},
    {"feet per second", Dim::Speed, knotPerFps},
    {"meters per second", Dim::Speed, knotPerMps},
    {"second", Dim::Time, 1.0},
    {"seconds", Dim::Time, 1.0},
    {"bool", Dim::Plain, 1.0},
    {"number", Dim::Plain, 1.0},
    {"mask", Dim::Plain, 1.0},
    {"percent", Dim::Plain, 1.0},
    {"enum", Dim::Plain, 1.0},
};

struct VarInfo {
    std::string_view name; // lower case
    Var var;
    Dim dim;
    double ownToBase; // the variable's own unit in base units
};

// An Angle with factor 1 is held in radians even where its name says degrees, as for pitch, bank
// and heading; latitude and longitude are held in degrees. Whoever supplies or takes the canonical
// value must use that unit.
constexpr VarInfo vars[] = {
    {"title", Var::Title, Dim::Text, 1},
    {"atc model", Var::AtcModel, Dim::Text, 1},
    {"atc id", Var::AtcId, Dim::Text, 1},
    {"sim on ground", Var::SimOnGround, Dim::Plain, 1},
    {"plane latitude", Var::Latitude, Dim::Angle, pi / 180.0},
    {"plane longitude", Var::Longitude, Dim::Angle, pi / 180.0},
    {"plane pitch degrees", Var::Pitch, Dim::Angle, 1},
    {"plane bank degrees", Var::Bank, Dim::Angle, 1},
    {"plane heading degrees true", Var::Heading, Dim::Angle, 1},
    {"plane altitude", Var::Altitude, Dim::Length, 1},
    {"vertical speed", Var::VerticalSpeed, Dim::Speed, knotPerFps},
    {"airspeed true", Var::AirspeedTrue, Dim::Speed, 1},
    {"plane alt above ground", Var::AltAboveGround, Dim::Length, 1},
    {"ground velocity", Var::GroundVelocity, Dim::Speed, 1},
    {"ground altitude", Var::GroundAltitude, Dim::Length, 1},
    {"zulu time", Var::ZuluTime, Dim::Time, 1},
    {"zulu day of year", Var::ZuluDayOfYear, Dim::Plain, 1},
    {"zulu year", Var::ZuluYear, Dim::Plain, 1},
    {"light states", Var::LightStates, Dim::Plain, 1},
    {"light on states", Var::LightOnStates, Dim::Plain, 1},
    {"static cg to ground", Var::StaticCg, Dim::Length, 1},
    {"static pitch", Var::StaticPitch, Dim::Angle, 1},
    {"spoilers handle position", Var::Spoilers, Dim::Plain, 1},
    {"general eng throttle lever position", Var::Throttle, Dim::Plain, 1},
};

// Null is treated as an empty string. Only spaces are stripped, so a tab at either end stays and
// the table lookup then fails.
std::string lowerTrimmed(const char* s) {
    const std::string out = lower(s ? s : "");
    const auto b = out.find_first_not_of(' ');
    const auto e = out.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Relies on the string types having consecutive values, 5 to 11; the number types in isNumberType
// are 1 to 4, and INVALID (0) is in neither range.
bool isStringType(SIMCONNECT_DATATYPE t) {
    return t >= SIMCONNECT_DATATYPE_STRING8 && t <= SIMCONNECT_DATATYPE_STRINGV;
}

bool isNumberType(SIMCONNECT_DATATYPE t) {
    return t >= SIMCONNECT_DATATYPE_INT32 && t <= SIMCONNECT_DATATYPE_FLOAT64;
}

template <class T> void append(std::vector<std::byte>& out, T v) {
    const auto at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &v, sizeof(T));
}

// Casting a double that the integer type cannot hold is undefined, so NaN becomes 0 and the rest
// is clamped first: for 32 bits, 1e10 gives 2147483647 and -11.7 gives -11.
template <class I> I toInteger(double v) {
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t <= static_cast<double>(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    // The 64-bit maximum rounds up to 2^63 as a double, which no longer fits; the comparison must
    // therefore include equality.
    if (t >= static_cast<double>(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return static_cast<I>(t);
}

} // namespace

bool isText(Var v) {
    return v == Var::Title || v == Var::AtcModel || v == Var::AtcId;
}

// Includes every variable that isPosition accepts; one added there needs a case here too if it is
// to be settable.
bool isSettable(Var v) {
    switch (v) {
    case Var::Latitude:
    case Var::Longitude:
    case Var::Pitch:
    case Var::Bank:
    case Var::Heading:
    case Var::Altitude:
    case Var::VerticalSpeed:
    case Var::AirspeedTrue:
    case Var::Spoilers:
    case Var::Throttle:
        return true;
    default:
        return false;
    }
}

bool isPosition(Var v) {
    return v == Var::Latitude || v == Var::Longitude || v == Var::Altitude || v == Var::Pitch ||
           v == Var::Bank || v == Var::Heading;
}

// Writes error only when it returns nullopt. Its second value counts the arguments of
// SimConnect_AddToDataDefinition from 1: 3 is the datum name, 4 the unit, 5 the type.
std::optional<Datum> makeDatum(const char* nameIn, const char* unitIn, SIMCONNECT_DATATYPE type,
                               DatumError& error) {
    std::string name = lowerTrimmed(nameIn);
    int index = 0;
    if (const auto colon = name.find(':'); colon != std::string::npos) {
        const char* b = name.data() + colon + 1;
        const char* e = name.data() + name.size();
        const auto res = std::from_chars(b, e, index);
        // The digits must run to the end of the name: ":2" passes, while ":", ":2x", ": 2" and
        // ":5" are refused.
        if (res.ec != std::errc() || res.ptr != e || index < 1 || index > 4) {
            error = {SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3};
            return std::nullopt;
        }
        name.resize(colon);
    }
    const auto vi =
        std::find_if(std::begin(vars), std::end(vars), [&](const VarInfo& v) { return v.name == name; });
    // Throttle must have an index and no other variable may have one. Index 0 can stand for "none
    // given" because an explicit 0 was refused above.
    if (vi == std::end(vars) || (vi->var == Var::Throttle) != (index != 0)) {
        error = {SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 3};
        return std::nullopt;
    }
    Datum d;
    d.var = vi->var;
    d.index = index;
    d.type = type;
    if (vi->dim == Dim::Text) {
        if (!isStringType(type)) {
            error = {SIMCONNECT_EXCEPTION_ERROR, 5};
            return std::nullopt;
        }
        return d; // the unit of a text is not looked at
    }
    if (!isNumberType(type)) {
        error = {SIMCONNECT_EXCEPTION_ERROR, 5};
        return std::nullopt;
    }
    const std::string unit = lowerTrimmed(unitIn);
    if (unit.empty())
        return d; // the variable's own unit
    const auto ui =
        std::find_if(std::begin(units), std::end(units), [&](const Unit& u) { return u.name == unit; });
    if (ui == std::end(units) || ui->dim != vi->dim) {
        error = {SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 4};
        return std::nullopt;
    }
    // Own unit to base, then base to the requested unit. Pitch in degrees gives 1 / (pi / 180),
    // about 57.3; latitude in degrees gives 1, in radians about 0.01745.
    d.scale = vi->ownToBase / ui->toBase;
    return d;
}

std::size_t fixedSize(SIMCONNECT_DATATYPE type) {
    switch (type) {
    case SIMCONNECT_DATATYPE_INT32:
    case SIMCONNECT_DATATYPE_FLOAT32:
        return 4;
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64:
    case SIMCONNECT_DATATYPE_STRING8:
        return 8;
    case SIMCONNECT_DATATYPE_STRING32:
        return 32;
    case SIMCONNECT_DATATYPE_STRING64:
        return 64;
    case SIMCONNECT_DATATYPE_STRING128:
        return 128;
    case SIMCONNECT_DATATYPE_STRING256:
        return 256;
    case SIMCONNECT_DATATYPE_STRING260:
        return 260;
    // Covers STRINGV and also INVALID or an unknown value, so 0 means "no fixed size" to the
    // callers.
    default:
        return 0;
    }
}

// An empty definition has size 0, which differs from nullopt.
std::optional<std::size_t> definitionSize(const std::vector<Datum>& def) {
    std::size_t n = 0;
    for (const auto& d : def) {
        const auto s = fixedSize(d.type);
        if (s == 0)
            return std::nullopt;
        n += s;
    }
    return n;
}

// Expects a datum built by makeDatum for a numeric variable: any type not listed is written as an
// 8-byte double.
void packNumber(std::vector<std::byte>& out, const Datum& d, double canonical) {
    const double v = canonical * d.scale;
    switch (d.type) {
    case SIMCONNECT_DATATYPE_INT32:
        append(out, toInteger<std::int32_t>(v));
        break;
    case SIMCONNECT_DATATYPE_INT64:
        append(out, toInteger<std::int64_t>(v));
        break;
    case SIMCONNECT_DATATYPE_FLOAT32:
        append(out, static_cast<float>(v));
        break;
    default:
        append(out, v);
        break;
    }
}

void packText(std::vector<std::byte>& out, const Datum& d, std::string_view text) {
    std::size_t n = fixedSize(d.type);
    if (n == 0) { // STRINGV: the text and its NUL, padded to 8 bytes
        // Rounds length plus NUL up to a multiple of 8: 7 characters take (7 + 1 + 7) / 8 * 8 = 8
        // bytes, 8 characters take 16.
        n = (text.size() + 1 + 7) / 8 * 8;
    } else if (text.size() > n - 1) {
        // Keeps room for the NUL: a STRING8 holds at most 7 characters.
        text = text.substr(0, n - 1);
    }
    const auto at = out.size();
    // The new bytes start as zero, which supplies both the terminator and the padding after the
    // copied text.
    out.resize(at + n, std::byte{0});
    std::memcpy(out.data() + at, text.data(), text.size());
}

// The caller must make sure that fixedSize(d.type) bytes are readable at p; no length is checked
// here. A fraction cut off when packing an integer type does not come back.
double unpackNumber(const std::byte* p, const Datum& d) {
    double v = 0;
    switch (d.type) {
    case SIMCONNECT_DATATYPE_INT32: {
        std::int32_t i;
        std::memcpy(&i, p, 4);
        v = i;
        break;
    }
    case SIMCONNECT_DATATYPE_INT64: {
        std::int64_t i;
        std::memcpy(&i, p, 8);
        v = static_cast<double>(i);
        break;
    }
    case SIMCONNECT_DATATYPE_FLOAT32: {
        float f;
        std::memcpy(&f, p, 4);
        v = f;
        break;
    }
    default:
        std::memcpy(&v, p, 8);
        break;
    }
    // Cannot divide by zero for a datum from makeDatum, since all factors in both tables are
    // positive.
    return v / d.scale;
}

} // namespace ovd::standin::detail
