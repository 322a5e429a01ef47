#pragma once

// Decoding of compiled scenery files (.bgl): the airport records, their names,
// elevations, helipads and parking places. Everything read from a file is
// outside input: every offset, count and size is checked against the file, and
// a record that points outside it raises std::out_of_range (other damage
// std::runtime_error).
//
// All numbers in the file are little-endian. The file is held as 32-bit words
// (a final partial word padded with zero bytes); positions are word indices.

#include "foundation/value_types.h"
#include "stands/airport_file.h"
#include "stands/stand.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovd {

// The report lines of the add-on airport scan, written to AirportsScanLog.txt
// when the scan ends. The decoder appends its lines here.
extern std::vector<std::string> scanLogLines;

// Record ids read.
inline constexpr uint16_t bglAirportId = 0x3C;
inline constexpr uint16_t bglAirportExtendedId = 0xAB;
inline constexpr uint16_t bglNameId = 0x19;
inline constexpr uint16_t bglHelipadId = 0x26;
inline constexpr uint16_t bglParkingId = 0x3D;
inline constexpr uint16_t bglParkingExtendedId = 0xAD;
inline constexpr uint32_t bglAirportSectionType = 3;
inline constexpr uint32_t bglHeaderSize = 56;
// Caps on the records walked per section and the subrecords walked per airport.
inline constexpr int bglMaxRecords = 9000;

// One airport while it is decoded: the airport file record it becomes, the helipad
// counter and every parking name used so far (helipad names are not in it).
struct BglAirportDecoding {
    AirportFileData data;
    int32_t helipads = 0;
    std::set<std::string> parkingNames;
};

// What becomes of each airport found. `link` is offered the record first (code and
// paths set; it may set the publisher); when it returns true nothing more is decoded.
// Otherwise name, altitude and stands are decoded and the record goes to `generate`
// with the number of helipads. An empty function counts as "not linked" and "nothing
// to do".
struct BglAirportHandler {
    std::function<bool(AirportFileData&)> link;
    std::function<void(AirportFileData&, int32_t helipads)> generate;
};

// The file as words; a final partial word padded with zero bytes.
std::vector<uint32_t> lf_readBglWords(std::span<const uint8_t> bytes);
// The same from a file; nothing when it cannot be opened or read.
std::optional<std::vector<uint32_t>> lf_readBglWords(const std::filesystem::path& path);

// The word view with checked access: a word beyond the file raises
// std::out_of_range.
class BglWords {
  public:
    explicit BglWords(std::span<const uint32_t> words) : words_(words) {}
    size_t size() const { return words_.size(); }
    uint32_t at(uint64_t index) const;
    uint16_t low16(uint64_t index) const { return static_cast<uint16_t>(at(index) & 0xFFFFu); }
    uint16_t high16(uint64_t index) const { return static_cast<uint16_t>(at(index) >> 16); }
    float floatAt(uint64_t index) const;
    // The byte at a byte offset (the padded word view); out of range beyond it.
    uint8_t byteAt(uint64_t offset) const;

  private:
    std::span<const uint32_t> words_;
};

// A record's size in bytes: its bytes 2..5, which cross the boundary of its
// first word.
uint32_t decodeSizeAtBoundary(const BglWords& words, uint64_t index);

// Packed coordinates (raw as unsigned 32-bit).
double bglLatitude(uint32_t raw);
double bglLongitude(uint32_t raw);
// Latitude in -90..90, longitude in -180..180, and not both within 0.0001 of 0.
bool bglPositionValid(const LatLon& position);

// The packed ident of an airport: nothing when it holds a blank or "?" or is
// longer than 10 characters.
std::optional<std::string> lf_decodeIdent(uint32_t value);
// Upper-cases the ident; a four-character ident is accepted when the airport
// database knows it (else the scan-log line "{} is not an airport supported by
// RealTraffic"); other lengths are refused silently.
bool lf_checkAirportIdent(std::string_view ident);

// The stand name of a parking item: the prefix of its name code and its number.
std::string bglParkingName(uint32_t nameCode, uint32_t number);
// The name as it is when new, else with the first free letter a..j appended;
// nothing (with a scan-log warning) when all ten are taken. Records the name
// taken.
std::optional<std::string> lf_uniqueStandName(const std::string& name, BglAirportDecoding& airport);

// The airport's name (first name subrecord; empty when a later one differs) and
// its altitude in feet (0 outside -20..10000).
struct BglAirportBasics {
    std::string name;
    int32_t altitude = 0;
};
BglAirportBasics lf_decodeAirportBasics(uint64_t index, const BglWords& words, bool extended,
                                        uint64_t sizeWords);
std::string lf_decodeAirportNAME(uint64_t index, const BglWords& words);
void lf_decodeHelipad(uint64_t index, const BglWords& words, BglAirportDecoding& airport);
// The parking items of the subrecord at `index`, `size` bytes long: no item is read
// past the subrecord or the file (a warning ends the items; the stands so far stay).
// Helipads and items with a radius, width or heading that is not a finite number give
// a scan-log line and no stand.
void lf_decodeTaxiwayParking(uint64_t index, uint32_t size, const BglWords& words, bool extended,
                             BglAirportDecoding& airport);

// Builds one airport from its record at `index` (size in words) and hands it
// on.
void lf_processBGLAirport(uint64_t index, const BglWords& words, bool extended, uint64_t sizeWords,
                          const AirportCode& code, const std::filesystem::path& path,
                          const BglAirportHandler& handler);

// Decodes every airport of a file held in memory; `path` names it in texts.
// Skips a file whose header does not check out; throws for a record outside the
// file.
void lf_processBGLwords(std::span<const uint32_t> words, const std::filesystem::path& path,
                        const BglAirportHandler& handler);

// Decodes every airport of one file. Nothing happens when it cannot be opened.
// An error inside is logged (with the path) and passed on.
void lf_processBGLfile(const std::filesystem::path& path, const BglAirportHandler& handler);

// Whether the file has an airport section, from its header and section types
// only. False for 56 bytes or less and for a section count that does not fit
// the file.
bool lf_hasAirportSection(std::span<const uint8_t> bytes);
bool lf_hasAirportSection(const std::filesystem::path& path);

} // namespace ovd
