#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ovd {

// Interns code texts into 16-bit indices. The index of a text is its position in
// the table; texts are never removed or changed, so an index stays valid for the
// life of the process (only clear() starts over, for the dbase reader and tests).
//
// Codes arrive at run time from outside (traffic datagrams, aircraft.cfg files,
// the simulator) on several threads at once, so every operation takes the table's
// lock. The texts live in a deque, whose elements never move when it grows: a
// reference handed out by text() stays valid however much the table grows.
class CodeTable {
  public:
    // Indices are 16 bits wide: 65536 texts at most (0..65535).
    static constexpr size_t maxCodes = 65536;

    explicit CodeTable(const char* name) : name_(name) {}
    CodeTable(const CodeTable&) = delete;
    CodeTable& operator=(const CodeTable&) = delete;

    // The index of the text, adding it when it is not there. A full table adds
    // nothing more and gives 0 (none) for a new text.
    uint16_t intern(std::string_view text);
    std::optional<uint16_t> find(std::string_view text) const;
    // The text at the index; the empty text at or beyond the end of the table.
    const std::string& text(uint16_t index) const;
    size_t size() const;
    void clear();

  private:
    friend uint16_t gf_modelIndex(std::string_view text);
    // Adds the text under the exclusive lock; with a fix, the fix's code is taken
    // instead when it is in the table.
    uint16_t lf_insert(std::string_view text, const std::string* fix);

    const char* name_;
    mutable std::shared_mutex mutex_;
    std::deque<std::string> texts_;
    // Keys view the deque's texts (which never move).
    std::unordered_map<std::string_view, uint16_t> indices_;
    bool fullReported_ = false;
};

// Airline and operator codes (three-letter airline designators).
extern CodeTable airlineCodes;
// Model codes (aircraft type designators such as A320).
extern CodeTable modelCodes;

// Set by the dbase reader once its model list is interned: from then on a model
// code that is not in the table is first passed through the fixes.
extern std::atomic<bool> modelFixActive;
// Wrong model code -> its correct code, filled by the dbase reader at start-up
// (before any other thread runs) and only read afterwards.
extern std::map<std::string, std::string, std::less<>> modelFixes;

uint16_t gf_airlineIndex(std::string_view text);
uint16_t gf_modelIndex(std::string_view text);
std::optional<std::string> lf_modelFix(std::string_view text);

// Index to text; an index outside the table gives the empty text.
inline const std::string& gf_airlineCode(uint16_t index) {
    return airlineCodes.text(index);
}
inline const std::string& gf_modelCode(uint16_t index) {
    return modelCodes.text(index);
}

// Empties both tables and the fixes and clears modelFixActive. Only while no other
// thread uses the tables (the dbase reader before it interns, tests): references
// from text() die with it.
void gf_clearCodeTables();

// The identity of an aircraft kind, 64 bits.
struct AircraftKey {
    uint16_t airlineIndex = 0;  // airlineCodes; 0 = none
    uint16_t operatorIndex = 0; // airlineCodes, when the operator differs; 0 = none
    uint16_t modelIndex = 0;    // modelCodes; 0 = none
    uint8_t cargo = 0;          // 1 for a cargo configuration
    uint8_t fromDatabase = 0;   // 1 when taken from the registration database

    // The five fields in one word, the airline index in the highest bits.
    constexpr uint64_t packed() const {
        return (uint64_t{airlineIndex} << 48) | (uint64_t{operatorIndex} << 32) |
               (uint64_t{modelIndex} << 16) | (uint64_t{cargo} << 8) | uint64_t{fromDatabase};
    }

    friend constexpr bool operator==(const AircraftKey&, const AircraftKey&) = default;
};
static_assert(sizeof(AircraftKey) == 8);

struct AircraftKeyHash {
    // The standard hash of an integer is the integer itself; mix the bits so that keys
    // differing only in the high fields spread over the buckets too.
    size_t operator()(const AircraftKey& key) const noexcept {
        uint64_t x = key.packed();
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return static_cast<size_t>(x);
    }
};

} // namespace ovd

template <> struct std::hash<ovd::AircraftKey> : ovd::AircraftKeyHash {};
