/*
 * Byte offsets tie all of this together: the put functions write little-endian numbers at a given
 * position and lengthen the buffer when it is too short. The record functions lay out a front part
 * of fixed size, fill its fields by offset and, where the content varies, write the length again
 * once the last byte is in place. Finished pieces are plain byte vectors that nest: subrecords go
 * into airportRecord, airports into a Section, and sections into bglFile, which works out the file
 * offsets.
 */
#pragma once

// Builds the bytes of small .bgl scenery files for the decoder and scan tests: a header,
// its section table, one subsection per section and the airport records with their
// name, helipad and parking subrecords.

#include "stands/bgl_decoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ovd::test::bgl {

// ---- Building .bgl bytes ---------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Writing past the end is allowed; bytes skipped on the way become zero.
inline void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void putFloat(Bytes& b, size_t at, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    put32(b, at, bits);
}

inline void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Counts from the north pole southwards in steps of 180 / 2^29 degrees: 90 gives 0, the equator
// 268435456 and -90 gives 536870912.
inline uint32_t packLat(double lat) {
    return static_cast<uint32_t>(std::llround((90.0 - lat) * 536870912.0 / 180.0));
}
// Counts eastwards from -180, so longitude 0 gives 402653184.
inline uint32_t packLon(double lon) {
    return static_cast<uint32_t>(std::llround((lon + 180.0) * 805306368.0 / 360.0));
}

// Base 38, most significant digit first: 2..11 "0".."9", 12..37 "A".."Z".
inline uint32_t packIdent(const std::string& ident) {
    uint32_t value = 0;
    // Takes capital letters and digits only. "A1" gives 12 * 38 + 3 = 459, and the shift by five
    // bits makes it 14688.
    for (char c : ident)
        value = value * 38 + static_cast<uint32_t>(c >= 'A' ? c - 'A' + 12 : c - '0' + 2);
    return value << 5;
}

// A record: id, size (set to the final length), body bytes after the 6-byte header.
inline Bytes record(uint16_t id, size_t length) {
    Bytes b(length, 0);
    put16(b, 0, id);
    put32(b, 2, static_cast<uint32_t>(length));
    return b;
}

inline Bytes nameRecord(const std::string& text) {
    size_t length = 6 + text.size();
    // "Test" needs 6 + 4 = 10 bytes and gets 12.
    length = (length + 3) / 4 * 4; // padded with NULs to whole words
    Bytes b = record(bglNameId, length);
    std::memcpy(b.data() + 6, text.data(), text.size());
    return b;
}

inline Bytes helipadRecord(double lat, double lon, float width, float heading) {
    Bytes b = record(bglHelipadId, 36);
    put32(b, 12, packLon(lon));
    put32(b, 16, packLat(lat));
    putFloat(b, 28, width);
    putFloat(b, 32, heading);
    return b;
}

struct Parking {
    uint32_t nameCode = 10;
    uint32_t type = 8;
    uint32_t number = 1;
    double lat = 52.3;
    double lon = 4.76;
    float radius = 20.0f;
    float heading = 90.0f;
    uint32_t airlineCodes = 0;
};

inline Bytes parkingRecord(const std::vector<Parking>& items, bool extended) {
    Bytes b = record(extended ? bglParkingExtendedId : bglParkingId, 8);
    put16(b, 6, static_cast<uint16_t>(items.size()));
    for (const Parking& p : items) {
        const size_t at = b.size();
        // Items differ in length, so a reader has to step by the airline code count: two codes in
        // an extended item make 36 + 8 + 4 = 48 bytes.
        const size_t length = 36 + 4 * p.airlineCodes + (extended ? 4 : 0);
        b.resize(at + length, 0);
        // Nothing is masked: a type above 15 would run into the number, and a number above 4095
        // into the airline code count.
        put32(b, at, p.nameCode | (p.type << 8) | (p.number << 12) | (p.airlineCodes << 24));
        putFloat(b, at + 4, p.radius);
        putFloat(b, at + 8, p.heading);
        put32(b, at + 28, packLon(p.lon));
        put32(b, at + 32, packLat(p.lat));
        for (uint32_t i = 0; i < p.airlineCodes; ++i)
            put32(b, at + 36 + 4 * i, 0x4D4C4B); // "KLM", not read
    }
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

inline Bytes airportRecord(const std::string& ident, uint32_t altitudeMm,
                           const std::vector<Bytes>& subrecords, bool extended = false) {
    Bytes b = record(extended ? bglAirportExtendedId : bglAirportId, extended ? 60 : 56);
    put32(b, 20, altitudeMm);
    put32(b, 40, packIdent(ident));
    for (const Bytes& sub : subrecords)
        append(b, sub);
    // The subrecords count towards the airport's length: a 12-byte name behind the 56-byte front
    // part gives 68.
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

struct Section {
    uint32_t type = bglAirportSectionType;
    uint32_t flags = 0;
    std::vector<Bytes> records;
};

// Header (56 bytes), section table (20 bytes a section), then per section its one
// subsection entry (16 bytes) followed by its records.
inline Bytes bglFile(const std::vector<Section>& sections) {
    Bytes b(bglHeaderSize + 20 * sections.size(), 0);
    put32(b, 0, 0x19920201);
    put32(b, 4, bglHeaderSize);
    put32(b, 20, static_cast<uint32_t>(sections.size()));
    for (size_t s = 0; s < sections.size(); ++s) {
        const size_t header = bglHeaderSize + 20 * s;
        put32(b, header, sections[s].type);
        put32(b, header + 4, sections[s].flags);
        const size_t entry = b.size();
        put32(b, header + 12, static_cast<uint32_t>(entry));
        b.resize(entry + 16, 0);
        // Taken after the resize, so it points just behind the entry: with one section the entry
        // lies at 76 and its records start at 92.
        put32(b, entry + 8, static_cast<uint32_t>(b.size()));
        for (const Bytes& r : sections[s].records)
            append(b, r);
    }
    return b;
}

inline Bytes oneAirportFile(const Bytes& airport) {
    return bglFile({Section{bglAirportSectionType, 0, {airport}}});
}

} // namespace ovd::test::bgl
