#include "refdata/dbase_queries.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "refdata/dbase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <fmt/format.h>
#include <limits>

namespace ovd {

namespace {

// Registrations that findRegistrationInText looks for are at most this long.
constexpr size_t maxTitleRegistration = 5;

// The index behind findRegistrationInText: every registration of one to five bytes,
// packed with its length into one 64-bit key, mapped to its position in dbaseRecords.
// A title is then probed at every start position with its one- to five-byte pieces,
// and the smallest position found is the registration first in registration order,
// the same answer as walking the records, in a few hundred probes per title instead
// of a substring search per record. Open addressing, linear probing; key 0 is free
// (a packed key always holds its non-zero length).
struct RegistrationIndex {
    std::vector<uint64_t> keys;
    std::vector<uint32_t> positions;
    int shift = 64;
    uint32_t lengths = 0; // bit n set when some registration has n bytes
    size_t records = 0;   // size of dbaseRecords when the index was built
};
RegistrationIndex registrationIndex;

constexpr uint64_t lf_withLength(uint64_t bytes, size_t length) {
    return bytes | (uint64_t{length} << 40);
}

uint64_t lf_packRegistration(std::string_view text) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i)
        bytes |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    return lf_withLength(bytes, text.size());
}

size_t lf_slotOf(uint64_t key, int shift) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift);
}

// Model indices for which the missing-slot line was logged: one bit per 16-bit index,
// set from any thread without a lock.
std::array<std::atomic<uint64_t>, 65536 / 64> loggedHalfWingspans{};

std::vector<std::string> emptyAlternatives;

} // namespace

bool isKnownModelCode(std::string_view code) {
    return !code.empty() && knownModelCodes.contains(code);
}

bool isKnownAirlineCode(std::string_view code) {
    return !code.empty() && knownAirlineCodes.contains(code);
}

double gf_halfWingspan(uint16_t modelIndex) {
    if (modelIndex < halfWingspans.size())
        return halfWingspans[modelIndex];
    // Codes interned at run time get indices beyond the table. This runs for every
    // position sent, so the line goes out once per index and unflushed.
    const uint64_t bit = uint64_t{1} << (modelIndex % 64);
    if ((loggedHalfWingspans[modelIndex / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0)
        gf_log(fmt::format("hwsp: {} what: {}", modelIndex, halfWingspanRangeText));
    return fallbackHalfWingspanNm;
}

const std::vector<std::string>& prefixAlternatives(std::string_view prefix) {
    const auto found = prefixAlternativesMap.find(prefix);
    if (found == prefixAlternativesMap.end())
        return emptyAlternatives;
    auto& alternatives = found->second;
    if (RANDOM.value && alternatives.size() >= 2)
        std::shuffle(alternatives.begin(), alternatives.end(), randomEngine());
    return alternatives;
}

std::vector<std::string> registrationSpellings(std::string_view registration) {
    std::vector<std::string> spellings;
    spellings.reserve(3);
    if (registration.size() > 4 && registration.front() != 'N' &&
        registration.find('-') == std::string_view::npos) {
        spellings.push_back(fmt::format("{}-{}", registration.substr(0, 2), registration.substr(2)));
        spellings.push_back(fmt::format("{}-{}", registration.substr(0, 1), registration.substr(1)));
    }
    spellings.emplace_back(registration);
    return spellings;
}

std::optional<AircraftKey> dbaseLookup(std::string_view registration) {
    if (registration.empty())
        return std::nullopt;
    for (const auto& spelling : registrationSpellings(registration)) {
        const auto found = std::lower_bound(
            dbaseRecords.begin(), dbaseRecords.end(), spelling,
            [](const DbaseRecord& record, const std::string& text) { return record.registration < text; });
        if (found != dbaseRecords.end() && found->registration == spelling)
            return found->key;
    }
    return std::nullopt;
}

void gf_buildRegistrationIndex() {
    RegistrationIndex index;
    size_t count = 0;
    for (const auto& record : dbaseRecords)
        if (!record.registration.empty() && record.registration.size() <= maxTitleRegistration)
            ++count;
    // At most half full.
    const size_t capacity = std::bit_ceil(std::max<size_t>(16, count * 2));
    index.shift = 64 - std::countr_zero(capacity);
    index.keys.assign(capacity, 0);
    index.positions.assign(capacity, 0);
    index.records = dbaseRecords.size();
    const size_t mask = capacity - 1;
    for (size_t position = 0; position < dbaseRecords.size(); ++position) {
        const std::string& registration = dbaseRecords[position].registration;
        if (registration.empty() || registration.size() > maxTitleRegistration)
            continue;
        const uint64_t key = lf_packRegistration(registration);
        size_t slot = lf_slotOf(key, index.shift);
        while (index.keys[slot] != 0 && index.keys[slot] != key)
            slot = (slot + 1) & mask;
        // Registrations are unique; should one come twice, the first position stays.
        if (index.keys[slot] == 0) {
            index.keys[slot] = key;
            index.positions[slot] = static_cast<uint32_t>(position);
        }
        index.lengths |= uint32_t{1} << registration.size();
    }
    registrationIndex = std::move(index);
}

std::optional<std::string> findRegistrationInText(std::string_view text) {
    const RegistrationIndex& index = registrationIndex;
    if (index.keys.empty() || index.records != dbaseRecords.size())
        return lf_findRegistrationInTextByScan(text);
    const size_t mask = index.keys.size() - 1;
    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (size_t start = 0; start < text.size(); ++start) {
        uint64_t bytes = 0;
        const size_t longest = std::min(maxTitleRegistration, text.size() - start);
        for (size_t length = 1; length <= longest; ++length) {
            bytes |= uint64_t{static_cast<unsigned char>(text[start + length - 1])} << (8 * (length - 1));
            if ((index.lengths & (uint32_t{1} << length)) == 0)
                continue;
            const uint64_t key = lf_withLength(bytes, length);
            for (size_t slot = lf_slotOf(key, index.shift); index.keys[slot] != 0; slot = (slot + 1) & mask) {
                if (index.keys[slot] == key) {
                    best = std::min(best, index.positions[slot]);
                    break;
                }
            }
        }
    }
    if (best == std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return dbaseRecords[best].registration;
}

std::optional<std::string> lf_findRegistrationInTextByScan(std::string_view text) {
    for (const auto& record : dbaseRecords) {
        if (record.registration.empty() || record.registration.size() > maxTitleRegistration)
            continue;
        if (text.find(record.registration) != std::string_view::npos)
            return record.registration;
    }
    return std::nullopt;
}

bool lf_containsNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return true;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                   [&](char a, char b) { return lower(a) == lower(b); });
    return found != text.end();
}

std::optional<std::string> lf_publisherOfText(std::string_view text) {
    for (const auto& group : publisherGroups) {
        for (const auto& name : group) {
            if (text.find(name) != std::string_view::npos || lf_containsNoCase(text, name))
                return group.front();
        }
    }
    return std::nullopt;
}

void publisherFromFileName(std::string_view fileName, std::string& publisher,
                           std::vector<std::string>& reportLines) {
    if (lf_containsNoCase(fileName, "ORBX")) {
        reportLines.push_back(fmt::format("from filename => publisher {}", "simaddon"));
        publisher = "simaddon";
        return;
    }
    if (auto found = lf_publisherOfText(fileName))
        publisher = std::move(*found);
}

} // namespace ovd
