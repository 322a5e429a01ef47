/*
 * Composes log texts from small padded pieces: idText joins callsign, registration and route, and
 * logText adds the type text. A width changed in one piece therefore shifts the columns of every
 * text built on it. The enumeration names come from static tables indexed by the enumerator's
 * value.
 */
#include "records/descriptions.h"

#include "refdata/categories.h"

#include <array>
#include <fmt/format.h>
#include <stdexcept>

namespace ovd {

namespace {

// Returns a view into the code's own bytes, not a copy, so it must be used while the code still
// exists.
std::string_view lf_codeText(const RouteCode& code) {
    return code.empty() ? std::string_view("   ")
                        : std::string_view(code.bytes().data(), code.bytes().size());
}

bool lf_isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bound comes from the array's own size, and the check is needed because operator[] makes
// none.
template <size_t N> const std::string& lf_name(const std::array<std::string, N>& names, uint32_t value) {
    if (value >= N)
        throw std::out_of_range(invalidKeyText);
    return names[value];
}

} // namespace

std::string typeText(const AircraftKey& key) {
    // Operator index 0 means no operator and leaves four blanks. Airline ABC, operator DEF and
    // model B738, from the database and cargo, give "ABC,DEF B738.(C)", 16 characters.
    const std::string operatorText =
        key.operatorIndex != 0 ? fmt::format(",{}", gf_airlineCode(key.operatorIndex)) : std::string();
    return fmt::format("{:3}{:4} {:4}{}{:3}", gf_airlineCode(key.airlineIndex), operatorText,
                       gf_modelCode(key.modelIndex), key.fromDatabase != 0 ? "." : " ",
                       key.cargo != 0 ? "(C)" : "");
}

std::string routeText(const AcIdentity& identity) {
    // Eight blanks match the width of two three-letter codes and the arrow. With only a
    // destination AMS the result is three blanks followed by "->AMS".
    if (identity.origin.empty() && identity.destination.empty())
        return std::string(8, ' ');
    return fmt::format("{:3}->{:3}", lf_codeText(identity.origin), lf_codeText(identity.destination));
}

std::string callsignText(const AcIdentity& identity) {
    return fmt::format("{:8}", identity.callsign);
}

std::string idText(const AcIdentity& identity) {
    return fmt::format("{} {:12} {}", callsignText(identity), identity.registration, routeText(identity));
}

std::string logText(const AcIdentity& identity) {
    return fmt::format("{} {}", idText(identity), typeText(identity.key));
}

std::string logTextCopy(const AcIdentity& identity) {
    return logText(identity);
}

std::string callsignRegType(const AcIdentity& identity) {
    // The registration is not padded here, unlike in idText, so the column where the type text
    // starts depends on its length.
    return fmt::format("{} {} {}", callsignText(identity), identity.registration, typeText(identity.key));
}

std::string typeAndRegistration(const AcIdentity& identity) {
    return fmt::format("{} {}", typeText(identity.key), identity.registration);
}

std::optional<std::string> airlineFromCallsign(std::string_view callsign) {
    // The length test comes first so that indexes 0 to 3 exist. "abc12d" passes, since nothing
    // after the first digit is examined; "abcd1" and "ab12" give no airline.
    if (callsign.size() <= 3 || !lf_isAsciiLetter(callsign[0]) || !lf_isAsciiLetter(callsign[1]) ||
        !lf_isAsciiLetter(callsign[2]) || !(callsign[3] >= '0' && callsign[3] <= '9'))
        return std::nullopt;
    std::string airline(callsign.substr(0, 3));
    for (char& c : airline)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return airline;
}

const std::string& phaseName(AcPhase phase) {
    // The order must follow the values of AcPhase, because the value is the index: taxi is 2 and
    // finds the third name. The array is static, so the returned reference stays valid after the
    // call.
    static const std::array<std::string, 8> names{"pushing_back", "pushed_back", "taxi",   "take_off",
                                                  "flying",       "parking",     "parked", "birth"};
    return lf_name(names, static_cast<uint32_t>(phase));
}

const std::string& simStateName(SimState state) {
    // Same rule for SimState: a new state needs its name at the matching position, and a value of
    // 5 throws.
    static const std::array<std::string, 5> names{"buffer", "adding2sim", "active", "liveryrespawn",
                                                  "removingfromsim"};
    return lf_name(names, static_cast<uint32_t>(state));
}

} // namespace ovd
