/*
 * Reads compiled scenery files and turns their airport records into airports with a name, an
 * altitude, helipads and parking stands. A file is first loaded as 32-bit words; the section table
 * then leads to the records, and each known airport is decoded by walks over its subrecords before
 * it goes to the caller's handler. The record decoding reads through BglWords, so a bad index
 * throws instead of touching foreign memory, while damage that can be contained is logged and
 * skipped. Problems with single airports and stands are collected in the shared scan report. A
 * separate quick check looks at the header and section table alone.
 */
#include "stands/bgl_decoder.h"

#include "foundation/log.h"
#include "foundation/value_types.h"
#include "refdata/airports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace ovd {

// Lines of successive files add up here: the decoder appends without a lock and does not clear the
// list, so decoding must stay on one thread at a time.
std::vector<std::string> scanLogLines;

namespace {

constexpr double twoPi = 6.283185307179586;
// Windows-1252 dash: the scan log and Log.txt are ANSI texts.
constexpr const char* ansiDash = "\x97";

constexpr uint64_t headerWords = bglHeaderSize / 4; // 14: the section table starts here
// The words used of a section entry are 0 (type), 1 (flags) and 3 (file offset of its first
// subsection entry).
constexpr uint64_t sectionWords = 5;
constexpr uint64_t subsectionRecordsWord = 2; // file offset of the records, in the first entry

std::string lf_latLonText(const LatLon& position) {
    return fmt::format("{:.6f},{:.6f}", position.lat, position.lon);
}

// The longitude index comes first because the records store longitude before latitude, the reverse
// of LatLon; swapping the two arguments would still compile.
LatLon lf_packedPosition(const BglWords& words, uint64_t lonIndex, uint64_t latIndex) {
    return LatLon{bglLatitude(words.at(latIndex)), bglLongitude(words.at(lonIndex))};
}

// The word index of a file offset read from the file; an offset beyond the file
// is damage (it is not walked quietly as an empty section).
uint64_t lf_offsetToIndex(uint32_t offset, const BglWords& words, std::string_view what) {
    // The division rounds down, so an offset that is no multiple of four is taken from the start
    // of its word: 58 gives word 14, just as 56 does.
    const uint64_t index = offset / 4;
    if (index >= words.size())
        throw std::out_of_range(fmt::format("BGL {} at offset {} lies beyond the end of the file ({} bytes)",
                                            what, offset, words.size() * 4));
    return index;
}

// Walks the subrecords of an airport record: from its first subrecord up to its
// end, at most bglMaxRecords of them. `visit` gets each subrecord's index, id
// and size in bytes and returns false to end the walk.
template <typename Visit>
void lf_walkSubrecords(uint64_t index, const BglWords& words, bool extended, uint64_t sizeWords,
                       int capNumber, std::string_view capText, Visit&& visit) {
    // The end comes from the record's own size and may lie past the file, which is why the loop
    // also checks each position against the word count.
    const uint64_t end = index + sizeWords;
    // The fixed part before the first subrecord is 14 words long, and one word longer in an
    // extended airport record.
    uint64_t position = index + (extended ? 15 : 14);
    int walked = 0;
    while (position < end) {
        if (++walked > bglMaxRecords) {
            // The number in this text tells which loop gave up: 1 is the walk for stands, 3 the
            // walk for name and altitude; the record loop of a section reports itself as 2.
            gf_logWarning(fmt::format("Error: Maximum loop iterations reached ({}) {} {}", capNumber,
                                      ansiDash, capText));
            return;
        }
        if (position >= words.size()) {
            gf_log(fmt::format("   Error: o3={} exceeded data buffer size ({}), aborting.", position,
                               words.size()));
            return;
        }
        // The size takes in part of the following word, so a subrecord that starts in the last
        // word of the file raises std::out_of_range here.
        const uint16_t id = words.low16(position);
        const uint32_t size = decodeSizeAtBoundary(words, position);
        // A size below one word would not move on: the walk would only repeat the
        // same subrecord until the cap.
        if (size < 4) {
            gf_logWarning(
                fmt::format("   Warning: decodeSizeAtBoundary returned {} at o3 = {}", size, position));
            return;
        }
        if (!visit(position, id, size))
            return;
        // A remainder below one word is dropped: a size of 30 bytes moves on by 7 words.
        position += size / 4;
    }
}

} // namespace

uint32_t BglWords::at(uint64_t index) const {
    if (index >= words_.size())
        throw std::out_of_range(
            fmt::format("BGL data at offset {} lies beyond the end of the file ({} bytes)", index * 4,
                        words_.size() * 4));
    return words_[index];
}

// The bits are copied unchanged, so the result can be NaN or infinite; callers have to test it
// before they use it.
float BglWords::floatAt(uint64_t index) const {
    const uint32_t bits = at(index);
    float value = 0.0f;
    static_assert(sizeof(value) == sizeof(bits));
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Counts bytes from the low end of each word, as lf_readBglWords packed them: offset 6 is word 1
// shifted right by 16 bits.
uint8_t BglWords::byteAt(uint64_t offset) const {
    return static_cast<uint8_t>((at(offset / 4) >> (8 * (offset % 4))) & 0xFFu);
}

std::vector<uint32_t> lf_readBglWords(std::span<const uint8_t> bytes) {
    // The length is rounded up to whole words, so 5 bytes give 2 words; the zero fill supplies the
    // missing bytes of the last one.
    std::vector<uint32_t> words((bytes.size() + 3) / 4, 0u);
    // Shifting each byte into place gives the same words on any host byte order: the bytes 01 02
    // 03 04 05 become 0x04030201 and 0x00000005.
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
    return words;
}

std::optional<std::vector<uint32_t>> lf_readBglWords(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and yields an empty list, not a failure; a file that delivers
    // fewer bytes than its reported size counts as unreadable.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return lf_readBglWords(bytes);
}

// The upper half of the first word gives the low 16 bits and the lower half of the next word the
// high ones: 0x0040003C followed by 0x00000001 is id 0x3C with size 0x00010040. Both words must
// exist, or the read throws.
uint32_t decodeSizeAtBoundary(const BglWords& words, uint64_t index) {
    return static_cast<uint32_t>(words.high16(index)) | (static_cast<uint32_t>(words.low16(index + 1)) << 16);
}

// Counts down from the north pole: raw 0 is 90, 268435456 is the equator and 536870912 is -90.
// Larger values fall below -90 and are left for bglPositionValid to refuse.
double bglLatitude(uint32_t raw) {
    return 90.0 - static_cast<double>(raw) * 180.0 / 536870912.0;
}

// Counts east from -180: raw 402653184 is 0 and 805306368 is 180; larger values exceed 180 and
// fail bglPositionValid.
double bglLongitude(uint32_t raw) {
    return static_cast<double>(raw) * 360.0 / 805306368.0 - 180.0;
}

bool bglPositionValid(const LatLon& position) {
    return position.lat >= -90.0 && position.lat <= 90.0 && position.lon >= -180.0 && position.lon <= 180.0 &&
           (std::fabs(position.lat) > 0.0001 || std::fabs(position.lon) > 0.0001);
}

// Drops the low five bits and reads the rest as a base-38 number whose last digit is the last
// character; 2 to 11 stand for 0 to 9 and 12 to 37 for A to Z. Example: 28806368 >> 5 is 900199,
// whose digits from the end are 17, 15, 15, 16, so F, D, D, E, which reversed is EDDF.
std::optional<std::string> lf_decodeIdent(uint32_t value) {
    uint32_t number = value >> 5;
    std::string reversed;
    // The body runs at least once, so a number of zero meets digit 0 and gives nothing instead of
    // an empty ident.
    do {
        const uint32_t digit = number % 38;
        number /= 38;
        if (digit == 0 || digit == 1) // a blank or "?"
            return std::nullopt;
        reversed.push_back(digit <= 11 ? static_cast<char>('0' + digit - 2)
                                       : static_cast<char>('A' + digit - 12));
        if (reversed.size() > 10)
            return std::nullopt;
    } while (number != 0);
    return std::string(reversed.rbegin(), reversed.rend());
}

// The upper-casing stays in a local copy. The caller builds its AirportCode from the ident as
// decoded, which fits because lf_decodeIdent yields only digits and capitals.
bool lf_checkAirportIdent(std::string_view ident) {
    std::string upper(ident);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (upper.size() != 4)
        return false;
    bool known = false;
    try {
        known = isKnownAirport(AirportCode(upper));
    } catch (const std::invalid_argument&) {
        known = false; // not a code at all: the database cannot know it
    }
    if (!known)
        scanLogLines.push_back(fmt::format("{} is not an airport supported by RealTraffic", upper));
    return known;
}

// Codes 0 to 11 pick a prefix from the table and 12 to 37 become the letters A to Z, as 12 + 53 is
// 65, the code of A. Code 10 with number 5 gives "g5", code 14 gives "C5"; a code above 37 leaves
// the bare number.
std::string bglParkingName(uint32_t nameCode, uint32_t number) {
    static constexpr const char* prefixes[] = {"",   "r",   "p",  "np",  "ep", "sep",
                                               "sp", "swp", "wp", "nwp", "g",  ""};
    std::string prefix;
    if (nameCode < std::size(prefixes))
        prefix = prefixes[nameCode];
    else if (nameCode >= 12 && nameCode <= 37)
        prefix = std::string(1, static_cast<char>(nameCode + 53));
    return prefix + std::to_string(number);
}

// Each insert tests and records a name in one step. The first "g5" stays as it is, the second
// becomes "g5a" and the eleventh "g5j"; a twelfth gets nothing and its stand is left out. Names
// from bglParkingName end in a digit, so a lettered name cannot clash with a plain one.
std::optional<std::string> lf_uniqueStandName(const std::string& name, BglAirportDecoding& airport) {
    if (airport.parkingNames.insert(name).second)
        return name;
    for (char letter = 'a'; letter <= 'j'; ++letter) {
        std::string candidate = name + letter;
        if (airport.parkingNames.insert(candidate).second)
            return candidate;
    }
    scanLogLines.push_back(
        fmt::format("{}Warning: more than 10 duplicate IDs {} in {}", "===> ", name, airport.data.bglPath));
    return std::nullopt;
}

std::string lf_decodeAirportNAME(uint64_t index, const BglWords& words) {
    // Only the low 16 bits of the size count here, unlike in the subrecord walk, which moves on by
    // the full size.
    const uint32_t size = decodeSizeAtBoundary(words, index) & 0xFFFFu;
    // The text follows 2 bytes of id and 4 of size. The test for more than 6 keeps the unsigned
    // subtraction from wrapping, and at most 45 bytes are taken.
    const uint64_t length = size > 6 ? std::min<uint64_t>(size - 6, 45) : 0;
    const uint64_t start = index * 4 + 6;
    const uint64_t total = words.size() * 4;
    const uint64_t available = start < total ? total - start : 0;
    uint64_t usable = length;
    // Shortening the text to what the file still holds keeps byteAt from throwing, so a cut-off
    // name does not cost the whole airport.
    if (length > available) {
        gf_log(fmt::format("! name blocks truncated at o3={}, available={}", index, available));
        usable = available;
    }
    std::string text;
    for (uint64_t i = 0; i < usable; ++i) {
        // A zero byte ends the text early; the other bytes are taken over as they are, without
        // converting their character encoding.
        const uint8_t byte = words.byteAt(start + i);
        if (byte == 0)
            break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

BglAirportBasics lf_decodeAirportBasics(uint64_t index, const BglWords& words, bool extended,
                                        uint64_t sizeWords) {
    BglAirportBasics basics;
    // The stored value is in thousandths of a metre: 111000 is 111 m, or 364.17 feet, and gives
    // 364. A value of 3200000 would be 10499 feet, which is out of range and gives 0.
    const double feet = std::round(static_cast<double>(words.at(index + 5)) * 3.2808399 / 1000.0);
    basics.altitude = (feet >= -20.0 && feet <= 10000.0) ? static_cast<int32_t>(feet) : 0;

    // A flag of its own is needed because the first name may itself be empty. Once two names
    // differ the result stays empty: a later name either equals the empty text or clears it again.
    bool named = false;
    lf_walkSubrecords(index, words, extended, sizeWords, 3,
                      "possible corrupt Airport Basic data or malformed input.",
                      [&](uint64_t position, uint16_t id, uint32_t) {
                          if (id == bglNameId) {
                              std::string name = lf_decodeAirportNAME(position, words);
                              if (!named) {
                                  basics.name = std::move(name);
                                  named = true;
                              } else if (name != basics.name) {
                                  basics.name.clear();
                              }
                          }
                          // The walk goes on after a name, since only the rest of the record can
                          // show whether a second, different one follows.
                          return true;
                      });
    return basics;
}

void lf_decodeHelipad(uint64_t index, const BglWords& words, BglAirportDecoding& airport) {
    const LatLon position = lf_packedPosition(words, index + 3, index + 4);
    if (!bglPositionValid(position)) {
        scanLogLines.push_back("lat/lon helipad incorrect (skipped): " + lf_latLonText(position));
        return;
    }
    const double width = words.floatAt(index + 7);
    const double heading = words.floatAt(index + 8);
    // Such a value would reach the airport file, the placements and the simulator.
    if (!std::isfinite(width) || !std::isfinite(heading)) {
        scanLogLines.push_back("width/heading helipad invalid (skipped): " + lf_latLonText(position));
        return;
    }
    // Only helipads are compared, so a parking stand at the same spot does not matter. The
    // tolerance of 1e-8 degrees is about a millimetre on the ground.
    for (const Stand& stand : airport.data.stands) {
        if (stand.heli && std::fabs(stand.position.lat - position.lat) <= 1e-8 &&
            std::fabs(stand.position.lon - position.lon) <= 1e-8) {
            scanLogLines.push_back("double helipad " + airport.data.name + " (skipped) " +
                                   lf_latLonText(position));
            return;
        }
    }
    // Counted only after all checks have passed, so the names run helipad1, helipad2 without gaps
    // and the counter equals the helipads stored.
    ++airport.helipads;
    // The file gives full width and degrees; the stand takes half the width as its radius and the
    // heading in radians.
    airport.data.stands.emplace_back(fmt::format("helipad{}", airport.helipads), std::vector<StandOption>{},
                                     position, heading * radiansPerDegree, width * 0.5, int16_t{0}, false,
                                     false, true);
}

void lf_decodeTaxiwayParking(uint64_t index, uint32_t size, const BglWords& words, bool extended,
                             BglAirportDecoding& airport) {
    // The count is the upper half of the second word, whose lower half still belongs to the record
    // size; the items start at the word after it.
    const uint32_t count = words.high16(index + 1);
    // The items end with their subrecord (what follows is the next record) and with
    // the file; the stands read before a damaged count are kept.
    const uint64_t recordEnd = index + size / 4;
    uint64_t item = index + 2;
    for (uint32_t n = 0; n < count; ++n) {
        // The last word read of an item is its latitude at item + 8, hence nine words. The airline
        // codes behind it are stepped over, not read.
        constexpr uint64_t itemWordsRead = 9;
        // Checked before any read: an exception from BglWords would end the decoding of the whole
        // file and lose the stands gathered so far.
        if (item + itemWordsRead > words.size()) {
            gf_logWarning(fmt::format("   Warning: parking item {} of {} at o3 = {} lies beyond the end of "
                                      "the file ({} bytes), the rest is skipped",
                                      n + 1, count, item, words.size() * 4));
            return;
        }
        if (item + itemWordsRead > recordEnd) {
            gf_logWarning(fmt::format(
                "   Warning: parking item {} of {} at o3 = {} runs past its record, the rest is skipped",
                n + 1, count, item));
            return;
        }
        // The first word packs the name code in bits 0 to 5, the type in 8 to 11, the number in 12
        // to 23 and the count of airline codes in the top byte. Example: 0x0200540A is code 10,
        // type 4, number 5 and two airline codes, so stand g5.
        const uint32_t head = words.at(item);
        const uint32_t nameCode = head & 0x3Fu;
        const uint32_t type = (head >> 8) & 0xFu;
        const uint32_t number = (head >> 12) & 0xFFFu;
        const uint32_t airlineCodes = head >> 24;
        // Worked out before the item is judged, so a skipped item still leads to the right next
        // one. With two airline codes the step is 11 words, or 12 in the extended form. A step
        // that is too long is caught by the checks at the top of the loop.
        const uint64_t next = item + 9 + airlineCodes + (extended ? 1 : 0);

        const std::string name = bglParkingName(nameCode, number);
        // Items of type 0 and 13 give no stand. Like those refused below, they do not use up a
        // name, because lf_uniqueStandName is asked last.
        if (type != 0 && type != 13) {
            const LatLon position = lf_packedPosition(words, item + 7, item + 8);
            const double radius = words.floatAt(item + 1);
            const float headingDegrees = words.floatAt(item + 2);
            if (!bglPositionValid(position)) {
                scanLogLines.push_back(fmt::format("LatLon {} invalid (skipped)", lf_latLonText(position)));
            } else if (!std::isfinite(radius) || !std::isfinite(headingDegrees)) {
                // Such a value would reach the airport file, the placements and the simulator.
                scanLogLines.push_back(fmt::format("radius/heading of {} at {} invalid (skipped)", name,
                                                   lf_latLonText(position)));
            } else if (auto unique = lf_uniqueStandName(name, airport)) {
                // A heading of exactly 0 is stored as a full turn, so a parking stand facing north
                // carries 2 pi and not 0; helipads keep their 0.
                const double heading = headingDegrees == 0.0f ? twoPi : headingDegrees * radiansPerDegree;
                airport.data.stands.emplace_back(std::move(*unique), std::vector<StandOption>{}, position,
                                                 heading, radius, static_cast<int16_t>(type), false, false,
                                                 false);
            }
        }
        item = next;
    }
}

void lf_processBGLAirport(uint64_t index, const BglWords& words, bool extended, uint64_t sizeWords,
                          const AirportCode& code, const std::filesystem::path& path,
                          const BglAirportHandler& handler) {
    BglAirportDecoding airport;
    airport.data.code = code;
    airport.data.sourcePath = path;
    // u8string gives UTF-8 whatever the platform's own path encoding is; its characters are
    // char8_t, so they have to be copied over one by one.
    const std::u8string utf8 = path.u8string();
    airport.data.bglPath.assign(utf8.begin(), utf8.end());

    // The test for an empty function comes first, as calling an empty std::function throws. A
    // linked airport ends here, before anything of its record is read.
    if (handler.link && handler.link(airport.data))
        return;

    // Needs a walk of its own before the stands, because the report line for a double helipad
    // already uses the airport's name.
    BglAirportBasics basics = lf_decodeAirportBasics(index, words, extended, sizeWords);
    airport.data.name = std::move(basics.name);
    airport.data.altitude = basics.altitude;

    // The id must match the kind of airport record: extended parking items are one word longer, so
    // reading one form as the other would shift every item after the first.
    const uint16_t parkingId = extended ? bglParkingExtendedId : bglParkingId;
    lf_walkSubrecords(index, words, extended, sizeWords, 1, "possible corrupt SIA or malformed input",
                      [&](uint64_t position, uint16_t id, uint32_t size) {
                          if (id == bglHelipadId) {
                              lf_decodeHelipad(position, words, airport);
                          } else if (id == parkingId) {
                              lf_decodeTaxiwayParking(position, size, words, extended, airport);
                              // The first matching parking subrecord ends the walk, so helipads
                              // are taken up only when they come before it.
                              return false;
                          }
                          return true;
                      });
    // Also called for an airport without any stands; the handler has to cope with an empty list.
    if (handler.generate)
        handler.generate(airport.data, airport.helipads);
}

void lf_processBGLwords(std::span<const uint32_t> data, const std::filesystem::path& path,
                        const BglAirportHandler& handler) {
    const BglWords words(data);
    // The length is tested first, so a tiny file is passed over quietly instead of throwing from
    // at(1).
    if (words.size() < 2 || words.at(1) != bglHeaderSize)
        return;
    if (words.size() < 15)
        return;
    // Held in 64 bits so that the multiplication by 5 below cannot wrap for a huge count and slip
    // past the length check.
    const uint64_t sections = words.at(5);
    if (sections == 0 || words.size() < headerWords + sectionWords * sections)
        return;
    const uint64_t tableEnd = headerWords + sectionWords * sections; // first word after the table

    // Every record start walked so far: a section that runs into records an
    // earlier one walked would only decode the same airports again.
    std::vector<bool> walked(words.size(), false);

    for (uint64_t s = 0; s < sections; ++s) {
        const uint64_t header = headerWords + sectionWords * s;
        // Besides the type, bit 0x10000 of the second word decides: an airport section with that
        // bit set is passed over.
        if (words.at(header) != bglAirportSectionType || (words.at(header + 1) & 0x10000u) != 0)
            continue;
        // Only the first subsection entry is followed; the records behind it are then walked one
        // after another by their sizes.
        const uint64_t entry = lf_offsetToIndex(words.at(header + 3), words, "subsection entry");
        // An offset into the header or table would make their words pass for an entry. This throws
        // and so ends the file, whereas a section of another type is merely skipped.
        if (entry < tableEnd)
            throw std::runtime_error(
                fmt::format("BGL section {}: its subsection entry at offset {} overlaps the "
                            "file header or section table",
                            s + 1, words.at(header + 3)));
        const uint32_t recordsOffset = words.at(entry + subsectionRecordsWord);
        uint64_t position = lf_offsetToIndex(recordsOffset, words, "records");
        if (position < tableEnd)
            throw std::runtime_error(fmt::format("BGL section {}: its records at offset {} overlap the "
                                                 "file header or section table",
                                                 s + 1, recordsOffset));

        int count = 0;
        // The walk has no section end to go by: it runs to the end of the file unless a repeated
        // record, the cap or a size below one word stops it. Each of these stops ends only this
        // section.
        while (position < words.size()) {
            if (walked[position]) {
                gf_logWarning(fmt::format("   Warning: section {} runs into records already read at o2 = {}",
                                          s + 1, position));
                break;
            }
            walked[position] = true;
            // Counts records of every id, not just airports; the count starts anew for each
            // section.
            if (++count > bglMaxRecords) {
                gf_logWarning(fmt::format("Error: Maximum loop iterations reached (2) "
                                          "{} possible corrupt BGL or "
                                          "malformed input.",
                                          ansiDash));
                break;
            }
            const uint16_t id = words.low16(position);
            const uint32_t size = decodeSizeAtBoundary(words, position);
            if (id == bglAirportId || id == bglAirportExtendedId) {
                if (size == 0) {
                    gf_logWarning(fmt::format("   Warning: decodeSizeAtBoundary returned {} at o2 = {}", size,
                                              position));
                    break;
                }
                // The ident is word 10 of the record. A record too close to the end of the file to
                // hold one is stepped over without an exception.
                if (position + 10 < words.size()) {
                    if (const auto ident = lf_decodeIdent(words.at(position + 10))) {
                        if (lf_checkAirportIdent(*ident))
                            lf_processBGLAirport(position, words, id == bglAirportExtendedId, size / 4,
                                                 AirportCode(*ident), path, handler);
                    }
                }
            }
            // A size of 0 to 3 bytes would leave the position where it is, so the section ends
            // here, for records of other ids without a log line.
            if (size / 4 == 0)
                break;
            position += size / 4;
        }
    }
}

void lf_processBGLfile(const std::filesystem::path& path, const BglAirportHandler& handler) {
    const std::u8string utf8 = path.u8string();
    const std::string pathText(utf8.begin(), utf8.end());
    try {
        const auto words = lf_readBglWords(path);
        if (!words)
            return;
        lf_processBGLwords(*words, path, handler);
    } catch (const std::exception& error) {
        gf_logWarning(fmt::format("Exception in lf_processBGLfile (std::ex): {} {} {}", pathText, ansiDash,
                                  error.what()));
        // Rethrows the same exception object, so the caller can still tell std::out_of_range from
        // std::runtime_error. Airports handed to the handler before the error are not taken back.
        throw;
    } catch (...) {
        gf_logWarning(fmt::format("Exception in lf_processBGLfile: {}", pathText));
        throw;
    }
}

bool lf_hasAirportSection(std::span<const uint8_t> bytes) {
    if (bytes.size() <= bglHeaderSize)
        return false;
    // Does not check its offset; the length tests around it must ensure that four bytes are there.
    auto word = [&](uint64_t offset) {
        return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
               (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
               (static_cast<uint32_t>(bytes[offset + 3]) << 24);
    };
    const uint64_t sections = word(20);
    // Byte 20 holds the section count and each table entry takes 20 bytes, so three sections need
    // 56 + 60 = 116 bytes.
    if (bglHeaderSize + 20 * sections > bytes.size())
        return false;
    // Looks at the type alone, not at the flag bit or the header size that lf_processBGLwords
    // tests, so a true result does not promise that an airport will be decoded.
    for (uint64_t s = 0; s < sections; ++s)
        if (word(bglHeaderSize + 20 * s) == bglAirportSectionType)
            return true;
    return false;
}

// Reads just the header and the section table, so a large file is judged without loading it, and
// leaves the verdict to the overload for bytes.
bool lf_hasAirportSection(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size <= bglHeaderSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> header(bglHeaderSize);
    if (!in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size())))
        return false;
    const uint64_t sections = static_cast<uint64_t>(header[20]) | (static_cast<uint64_t>(header[21]) << 8) |
                              (static_cast<uint64_t>(header[22]) << 16) |
                              (static_cast<uint64_t>(header[23]) << 24);
    // Must come before the resize: a damaged count could otherwise ask for up to about 80 GB of
    // memory.
    if (bglHeaderSize + 20 * sections > size)
        return false;
    // With no sections the buffer stays at 56 bytes, which the other overload answers with false.
    header.resize(static_cast<size_t>(bglHeaderSize + 20 * sections));
    if (sections > 0 && !in.read(reinterpret_cast<char*>(header.data() + bglHeaderSize),
                                 static_cast<std::streamsize>(20 * sections)))
        return false;
    return lf_hasAirportSection(header);
}

} // namespace ovd
