#include "refdata/dbase.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/xml.h"
#include "refdata/dbase_queries.h"
#include "refdata/decipher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace ovd {

CodeSet knownModelCodes;
std::set<uint16_t> heavyModels;
std::set<uint16_t> largeModels;
std::set<uint16_t> buzjetModels;
std::set<uint16_t> highPerformanceModels;
std::set<uint16_t> rotorcraftModels;
std::vector<std::vector<std::string>> similarGroups;
std::vector<std::vector<std::string>> prefixGroups;
std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> prefixAlternativesMap;
CodeSet knownAirlineCodes;
std::vector<std::vector<std::string>> publisherGroups;
std::map<std::string, double, std::less<>> wingspanMap;
std::array<double, halfWingspanSlots> halfWingspans{};
double maxHalfWingspan = 0.0;
CodeSet simaddonAirports;
std::vector<ThirdPartyAirports> thirdPartyAirports;
std::vector<DbaseRecord> dbaseRecords;

namespace {

// A document read once means the tables start over: a second read (tests, a tool)
// must not mix two dbases.
void lf_clearTables() {
    knownModelCodes.clear();
    heavyModels.clear();
    largeModels.clear();
    buzjetModels.clear();
    highPerformanceModels.clear();
    rotorcraftModels.clear();
    similarGroups.clear();
    prefixGroups.clear();
    prefixAlternativesMap.clear();
    knownAirlineCodes.clear();
    publisherGroups.clear();
    wingspanMap.clear();
    halfWingspans.fill(0.0);
    maxHalfWingspan = 0.0;
    simaddonAirports.clear();
    thirdPartyAirports.clear();
    dbaseRecords.clear();
}

// readSectionList fills a plain set; its nodes move over into the tables' sets,
// which take views for look-ups.
void lf_readList(const pugi::xml_document& document, std::string_view section, CodeSet& codes,
                 std::string_view element, std::string_view attribute) {
    std::set<std::string> read;
    readSectionList(document, section, read, element, attribute);
    codes.merge(read);
}

std::set<uint16_t> lf_modelIndexSet(const CodeSet& codes) {
    std::set<uint16_t> indices;
    for (const auto& code : codes)
        indices.insert(gf_modelIndex(code));
    return indices;
}

// Each `similar` entry of the section is one group: its trimmed codes, sorted. An
// entry without any code is an empty group; it counts as a group but pairs nothing.
void lf_readGroups(const pugi::xml_node& section, std::vector<std::vector<std::string>>& groups) {
    groups.reserve(64);
    for (const auto& entry : section.children("similar")) {
        auto group = gf_splitCommaTrimmed(entry.attribute("types").as_string());
        std::sort(group.begin(), group.end());
        groups.push_back(std::move(group));
    }
    groups.shrink_to_fit();
}

void lf_buildPrefixAlternatives() {
    // Every member of a group followed by the others, as one text; sorting these
    // texts decides which group wins for a prefix that is in several.
    CodeSet texts;
    for (const auto& group : prefixGroups) {
        for (size_t m = 0; m < group.size(); ++m) {
            std::string text = group[m];
            for (size_t other = 0; other < group.size(); ++other) {
                if (other == m)
                    continue;
                text += ',';
                text += group[other];
            }
            if (text.find(',') != std::string::npos)
                texts.insert(std::move(text));
        }
    }
    for (const auto& text : texts) {
        auto items = gf_splitCommaTrimmed(text);
        if (items.size() < 2)
            continue;
        std::string key = std::move(items.front());
        items.erase(items.begin());
        prefixAlternativesMap.try_emplace(std::move(key), std::move(items));
    }
}

void lf_readPublishers(const pugi::xml_node& root) {
    publisherGroups.reserve(640);
    if (const auto section = root.child("publishers")) {
        CodeSet texts;
        for (const auto& entry : section.children("pub"))
            texts.insert(entry.attribute("names").as_string());
        for (const auto& text : texts) {
            // Empty pieces are left out: an empty name would occur in every file name
            // and so claim every airport for this publisher.
            auto names = gf_splitCommaTrimmed(text);
            if (!names.empty())
                publisherGroups.push_back(std::move(names));
        }
    }
    publisherGroups.shrink_to_fit();
    gf_log(fmt::format("{:5} publishers", publisherGroups.size()));
}

void lf_readWingspans(const pugi::xml_node& root) {
    const auto section = root.child("wingspans");
    if (!section)
        return;
    for (const auto& entry : section.children("wingspan")) {
        const std::string_view type = entry.attribute("type").as_string();
        if (type.empty() || !knownModelCodes.contains(type)) {
            gf_logWarning(fmt::format("wingspan model {} is not valid, skipped", type));
            continue;
        }
        const double half = entry.attribute("meters").as_double() * 0.5 * nmPerMeter;
        wingspanMap.try_emplace(std::string(type), half);
        maxHalfWingspan = std::max(maxHalfWingspan, half);
    }
}

void lf_readFixes(const pugi::xml_node& root) {
    const auto section = root.child("fixes");
    if (!section)
        return;
    for (const auto& entry : section.children("fx")) {
        const std::string_view wrong = entry.attribute("wro").as_string();
        const std::string_view correct = entry.attribute("cor").as_string();
        if (correct.empty() || !knownModelCodes.contains(correct)) {
            gf_logWarning(fmt::format("wrong fix {} -> {}, the latter is not valid", wrong, correct));
            continue;
        }
        if (!modelFixes.try_emplace(std::string(wrong), std::string(correct)).second)
            gf_logWarning(fmt::format("wrong part of fix: '{}', already exists, skipped", wrong));
    }
    gf_log(fmt::format("{:5} fixes", modelFixes.size()));
}

void lf_readThirdParties(const pugi::xml_node& root) {
    thirdPartyAirports.reserve(200);
    const auto section = root.child("thirdpartiesP3D");
    if (!section)
        return;
    for (const auto& entry : section.children("thirdpartieP3D"))
        thirdPartyAirports.push_back(
            {entry.attribute("pub").as_string(), gf_splitBy(entry.attribute("arpts").as_string(), ',')});
}

// The same few hundred codes come back in every record: their indices are kept here
// by text, which spares the table's lock and hash per record. A code of up to eight
// bytes is found by its bytes as one number in a small open table; a longer one goes
// through a map. Interning order is unchanged: a text is interned where it first occurs.
class InternCache {
  public:
    explicit InternCache(uint16_t (*intern)(std::string_view)) : intern_(intern), slots_(1024) {}
    uint16_t operator()(std::string_view text) {
        if (text.size() > 8) {
            const auto [place, added] = longer_.try_emplace(std::string(text), 0);
            if (added)
                place->second = intern_(text);
            return place->second;
        }
        // The length goes into the key, so that "A" and "A\0" differ.
        uint64_t key = text.size();
        for (size_t i = 0; i < text.size(); ++i)
            key |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        const uint64_t hashed = (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ULL ^ (text.size() << 7);
        size_t slot = static_cast<size_t>(hashed >> 40) & (slots_.size() - 1);
        while (slots_[slot].used) {
            if (slots_[slot].key == key && slots_[slot].length == text.size())
                return slots_[slot].index;
            slot = (slot + 1) & (slots_.size() - 1);
        }
        const uint16_t index = intern_(text);
        slots_[slot] = {key, index, static_cast<uint8_t>(text.size()), true};
        if (++used_ * 2 > slots_.size())
            lf_grow();
        return index;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        uint16_t index = 0;
        uint8_t length = 0;
        bool used = false;
    };
    void lf_grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& entry : old) {
            if (!entry.used)
                continue;
            const uint64_t hashed =
                (entry.key ^ (entry.key >> 29)) * 0x9E3779B97F4A7C15ULL ^ (uint64_t{entry.length} << 7);
            size_t slot = static_cast<size_t>(hashed >> 40) & (slots_.size() - 1);
            while (slots_[slot].used)
                slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = entry;
        }
    }
    uint16_t (*intern_)(std::string_view);
    std::vector<Slot> slots_;
    size_t used_ = 0;
    std::unordered_map<std::string, uint16_t> longer_;
};

// What pugixml's as_bool reads as true: a value starting with 1, t, T, y or Y.
bool lf_xmlTrue(const char* value) {
    return value[0] != '\0' && std::strchr("1tTyY", value[0]) != nullptr;
}

// The first eight bytes of a registration as one big-endian number: orders as the
// bytes do, and decides every comparison of registrations of up to eight bytes.
uint64_t lf_registrationHead(const std::string& registration) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < registration.size() ? static_cast<unsigned char>(registration[i]) : 0u);
    return head;
}

// Sorts the records by registration (bytes), the first of equal registrations first,
// and drops the later ones. A file already in order (as the shipped one is) is only
// checked. Otherwise the heads are sorted by radix, which keeps the file order of equal
// heads; only runs of equal heads (registrations alike in their first eight bytes)
// are then ordered by their whole text.
void lf_sortRecords() {
    const auto byRegistration = [](const DbaseRecord& a, const DbaseRecord& b) {
        return a.registration < b.registration;
    };
    if (std::is_sorted(dbaseRecords.begin(), dbaseRecords.end(), byRegistration)) {
        const auto same = [](const DbaseRecord& a, const DbaseRecord& b) {
            return a.registration == b.registration;
        };
        dbaseRecords.erase(std::unique(dbaseRecords.begin(), dbaseRecords.end(), same), dbaseRecords.end());
        return;
    }
    struct SortKey {
        uint64_t head;
        uint32_t position;
    };
    const size_t count = dbaseRecords.size();
    std::vector<SortKey> keys(count);
    std::vector<SortKey> spare(count);
    for (size_t position = 0; position < count; ++position)
        keys[position] = {lf_registrationHead(dbaseRecords[position].registration),
                          static_cast<uint32_t>(position)};
    // Least significant byte first; a byte that is the same in every head is skipped.
    uint64_t differing = 0;
    for (const SortKey& key : keys)
        differing |= key.head ^ keys.front().head;
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xFFU) == 0)
            continue;
        std::array<size_t, 257> starts{};
        for (const SortKey& key : keys)
            ++starts[((key.head >> shift) & 0xFFU) + 1];
        for (size_t b = 1; b < starts.size(); ++b)
            starts[b] += starts[b - 1];
        for (const SortKey& key : keys)
            spare[starts[(key.head >> shift) & 0xFFU]++] = key;
        keys.swap(spare);
    }
    for (size_t first = 0; first < count;) {
        size_t last = first + 1;
        while (last < count && keys[last].head == keys[first].head)
            ++last;
        if (last - first > 1)
            std::stable_sort(
                keys.begin() + static_cast<std::ptrdiff_t>(first),
                keys.begin() + static_cast<std::ptrdiff_t>(last), [](const SortKey& a, const SortKey& b) {
                    return dbaseRecords[a.position].registration < dbaseRecords[b.position].registration;
                });
        first = last;
    }
    spare.clear();
    spare.shrink_to_fit();
    std::vector<DbaseRecord> sorted;
    sorted.reserve(count);
    // The records are gathered in random order: fetch a few ahead.
    constexpr size_t ahead = 32;
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            const DbaseRecord* next = &dbaseRecords[keys[i + ahead].position];
            __builtin_prefetch(next, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(next + 1) - 1, 1);
        }
        DbaseRecord& record = dbaseRecords[keys[i].position];
        // Different heads are different registrations; only equal ones need the texts.
        if (i > 0 && keys[i - 1].head == keys[i].head && sorted.back().registration == record.registration)
            continue;
        sorted.push_back(std::move(record));
    }
    dbaseRecords = std::move(sorted);
}

// The attribute texts of one <d> element: r, a, o, m, c; null for one it lacks. One walk
// over the attributes; the first of a name counts, as a look-up by name would give it.
struct RecordTexts {
    std::array<const char*, 5> values{};
};

RecordTexts lf_recordTexts(const pugi::xml_node& entry) {
    RecordTexts texts;
    for (auto attribute = entry.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (name[0] == '\0' || name[1] != '\0')
            continue;
        int which = -1;
        switch (name[0]) {
        case 'r':
            which = 0;
            break;
        case 'a':
            which = 1;
            break;
        case 'o':
            which = 2;
            break;
        case 'm':
            which = 3;
            break;
        case 'c':
            which = 4;
            break;
        default:
            break;
        }
        if (which >= 0 && texts.values[static_cast<size_t>(which)] == nullptr)
            texts.values[static_cast<size_t>(which)] = attribute.value();
    }
    return texts;
}

bool lf_isRecord(const pugi::xml_node& node) {
    return std::strcmp(node.name(), "d") == 0;
}

// Turns record texts into dbaseRecords, in file order; finish() sorts them.
class RecordBuilder {
  public:
    explicit RecordBuilder(size_t expected) : airline_(gf_airlineIndex), model_(gf_modelIndex) {
        dbaseRecords.reserve(expected);
    }
    void add(const RecordTexts& texts) {
        const std::string_view registration = texts.values[0] != nullptr ? texts.values[0] : "";
        // A record without a registration would be found in every livery title.
        if (registration.empty()) {
            ++withoutRegistration_;
            return;
        }
        const auto text = [&](size_t i) { return texts.values[i] != nullptr ? texts.values[i] : ""; };
        DbaseRecord record{std::string(registration), {}};
        record.key.airlineIndex = airline_(text(1));
        record.key.operatorIndex = airline_(text(2));
        record.key.modelIndex = model_(text(3));
        record.key.cargo = texts.values[4] != nullptr && lf_xmlTrue(texts.values[4]) ? 1 : 0;
        record.key.fromDatabase = 1;
        dbaseRecords.push_back(std::move(record));
    }
    void finish() {
        if (withoutRegistration_ > 0)
            gf_logWarning(
                fmt::format("{:5} dbase entries without registration skipped", withoutRegistration_));
        lf_sortRecords();
        dbaseRecords.shrink_to_fit();
    }

  private:
    InternCache airline_;
    InternCache model_;
    size_t withoutRegistration_ = 0;
};

// Everything of the document but the records, in the order that fixes the code indices.
void lf_readSections(const pugi::xml_document& document);

// The records of the section (the dbase element), then the registration index.
void lf_readRecordsAndIndex(const pugi::xml_node& section) {
    size_t entries = 0;
    for (auto entry = section.first_child(); entry; entry = entry.next_sibling())
        ++entries;
    RecordBuilder builder(entries);
    for (auto entry = section.first_child(); entry; entry = entry.next_sibling())
        if (lf_isRecord(entry))
            builder.add(lf_recordTexts(entry));
    builder.finish();
    gf_buildRegistrationIndex();
}

// ---- Reading the plain file in pieces ---------------------------------------------------
// The records are nearly all of the file, and as one document they take five to six
// times its size in nodes. So the file is parsed as its frame (every section, with the
// dbase section emptied) and the records' text in pieces of about a megabyte, each
// parsed in place and dropped again; what the records need stays in the file's buffer.
// Whenever a piece could read differently from the whole document (the text does not
// have the shape of the shipped file, a piece fails to parse or holds anything but
// elements, comments and white space), nothing has been changed yet and the caller
// reads the whole document as before.

// True when pugixml reads the text as UTF-8 without conversion: no byte-order mark of
// another encoding, and a declaration that names no encoding or UTF-8.
bool lf_plainUtf8(std::string_view text) {
    if (text.size() >= 2 &&
        ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE')))
        return false;
    if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'))
        return false;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (!text.starts_with("<?xml"))
        return true;
    const size_t end = text.find("?>");
    if (end == std::string_view::npos)
        return false;
    const std::string_view declaration = text.substr(0, end);
    const size_t encoding = declaration.find("encoding");
    if (encoding == std::string_view::npos)
        return true;
    std::string value;
    for (size_t i = encoding + 8; i < declaration.size(); ++i) {
        const char c = declaration[i];
        if (c == '"' || c == '\'' || c == '=' || c == ' ') {
            if (!value.empty())
                break;
            continue;
        }
        value += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return value == "utf-8" || value == "utf8";
}

// Parses the records' text [begin, end) of `text` piece by piece, in place, collecting
// the attribute texts of every record (views into `text`). False when a piece fails or
// holds a node the whole document might read otherwise.
bool lf_collectPieces(std::string& text, size_t begin, size_t end, size_t pieceBytes,
                      std::vector<RecordTexts>& records) {
    records.reserve((end - begin) / 40);
    for (size_t piece = begin; piece < end;) {
        size_t cut = std::min(end, piece + pieceBytes);
        if (cut < end) {
            const size_t line = text.find('\n', cut);
            cut = line == std::string::npos || line >= end ? end : line + 1;
        }
        // pugixml forgives a tag cut off at the very end of a text ("</"), which the
        // whole document would not: a piece with markup must end with its '>'.
        const std::string_view view(text.data() + piece, cut - piece);
        const size_t last = view.find_last_not_of(" \t\r\n");
        if (last != std::string_view::npos && view[last] != '>' && view.find('<') != std::string_view::npos)
            return false;
        // Declarations, processing instructions and DOCTYPEs are only ever read as one
        // document; a piece leaves them to it.
        if (view.find("<?") != std::string_view::npos)
            return false;
        for (size_t bang = view.find("<!"); bang != std::string_view::npos; bang = view.find("<!", bang + 2))
            if (view.compare(bang, 4, "<!--") != 0)
                return false;
        pugi::xml_document document;
        if (!document.load_buffer_inplace(text.data() + piece, cut - piece,
                                          pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8))
            return false;
        for (auto node = document.first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_element) {
                if (lf_isRecord(node))
                    records.push_back(lf_recordTexts(node));
            } else if (node.type() != pugi::node_pcdata && node.type() != pugi::node_comment) {
                return false;
            }
        }
        piece = cut;
    }
    return true;
}

} // namespace

std::optional<bool> lf_readDbaseInPieces(std::string& text, size_t pieceBytes) {
    constexpr std::string_view open = "<dbase>";
    constexpr std::string_view close = "</dbase>";
    // pugixml ends a text at a NUL byte: in a piece that would drop the piece's rest
    // rather than fail as the whole document does.
    if (!lf_plainUtf8(text) || text.find('\0') != std::string::npos)
        return std::nullopt;
    const size_t openAt = text.find(open);
    const size_t closeAt = text.rfind(close);
    if (openAt == std::string::npos || closeAt == std::string::npos || closeAt < openAt + open.size())
        return std::nullopt;
    const size_t contentBegin = openAt + open.size();
    const size_t contentEnd = closeAt;

    std::string frameText = text.substr(0, contentBegin);
    frameText.append(text, contentEnd, std::string::npos);
    pugi::xml_document frame;
    if (!frame.load_buffer_inplace(frameText.data(), frameText.size()))
        return std::nullopt;
    // The emptied element must be the dbase section the reading takes, not one
    // elsewhere (in a comment, or deeper).
    const pugi::xml_node section = frame.child("root").child("dbase");
    if (!section || section.first_child() || section.offset_debug() != static_cast<ptrdiff_t>(openAt + 1))
        return std::nullopt;

    std::vector<RecordTexts> records;
    if (!lf_collectPieces(text, contentBegin, contentEnd, std::max<size_t>(pieceBytes, 1), records))
        return std::nullopt;

    lf_readSections(frame);
    RecordBuilder builder(records.size());
    for (const RecordTexts& record : records)
        builder.add(record);
    records.clear();
    records.shrink_to_fit();
    builder.finish();
    gf_buildRegistrationIndex();
    return true;
}

namespace {} // namespace

void gf_fillHalfWingspan(std::string_view modelCode, double halfWingspan) {
    const uint16_t index = gf_modelIndex(modelCode);
    if (index >= halfWingspans.size()) {
        gf_logWarning(fmt::format("wsp fill what: {}", halfWingspanRangeText));
        return;
    }
    halfWingspans[index] = halfWingspan;
}

namespace {

void lf_readSections(const pugi::xml_document& document) {
    lf_clearTables();
    gf_clearCodeTables();
    const auto root = document.child("root");

    lf_readList(document, "aircrafts", knownModelCodes, "aircraft", "types");
    gf_log(fmt::format("\n{:5} ICAO model codes", knownModelCodes.size()));
    CodeSet cargoTypes;
    lf_readList(document, "cargo_types", cargoTypes, "cargo_type", "types");

    gf_modelIndex("");
    for (const auto& code : knownModelCodes)
        gf_modelIndex(code);
    modelFixActive = true;
    for (const auto& code : cargoTypes)
        gf_modelIndex(code);

    CodeSet heavy, large, buzjet, highPerformance, rotorcraft;
    lf_readList(document, "heavy", heavy, "hvy", "types");
    lf_readList(document, "large", large, "lar", "types");
    lf_readList(document, "buzjet", buzjet, "bzj", "types");
    lf_readList(document, "high_performance", highPerformance, "hpf", "types");
    lf_readList(document, "rotorcraft", rotorcraft, "rot", "types");
    heavyModels = lf_modelIndexSet(heavy);
    largeModels = lf_modelIndexSet(large);
    buzjetModels = lf_modelIndexSet(buzjet);
    highPerformanceModels = lf_modelIndexSet(highPerformance);
    rotorcraftModels = lf_modelIndexSet(rotorcraft);

    if (const auto section = root.child("similar_types"))
        lf_readGroups(section, similarGroups);
    if (const auto section = root.child("prefixes"))
        lf_readGroups(section, prefixGroups);
    gf_logFlush(fmt::format("{:5} prefixes", prefixGroups.size()));
    lf_buildPrefixAlternatives();

    lf_readList(document, "ICAO_airlines", knownAirlineCodes, "ICAO", "codes");
    gf_log(fmt::format("{:5} ICAO airline codes", knownAirlineCodes.size()));
    CodeSet cargoOperators;
    lf_readList(document, "cargo_operators", cargoOperators, "ICAO", "codes");
    gf_log(fmt::format("{:5} cargo operators", cargoOperators.size()));
    gf_airlineIndex("");
    for (const auto& code : knownAirlineCodes)
        gf_airlineIndex(code);
    for (const auto& code : cargoOperators)
        gf_airlineIndex(code);

    lf_readPublishers(root);
    lf_readWingspans(root);
    for (const auto& [code, half] : wingspanMap)
        gf_fillHalfWingspan(code, half);
    lf_readFixes(root);

    lf_readList(document, "simaddonsP3D", simaddonAirports, "simaddonP3D", "arpts");
    lf_readThirdParties(root);
}

} // namespace

void gf_readDbaseDocument(const pugi::xml_document& document) {
    lf_readSections(document);
    lf_readRecordsAndIndex(document.child("root").child("dbase"));
}

bool readDbase() {
    const std::string encName = gf_pathToUtf8(dbaseEncPath);
    if (!fs::exists(dbaseEncPath))
        throw std::runtime_error(fmt::format("{} not available", encName));
    // Declared before the plain file exists: it goes again on every way out, also
    // when a required section is missing and the reading ends in an exception.
    PlainFileGuard plainGuard(dbaseXmlPath);
    if (!gf_streamDecrypt(dbaseEncPath, dbaseXmlPath))
        throw std::runtime_error(fmt::format("{} stream decrypt failed", encName));

    std::optional<bool> read;
    {
        std::string text;
        if (std::ifstream in(dbaseXmlPath, std::ios::binary); in) {
            text.resize(static_cast<size_t>(fs::file_size(dbaseXmlPath)));
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            if (static_cast<size_t>(in.gcount()) == text.size())
                read = lf_readDbaseInPieces(text);
        }
    }
    if (!read) {
        pugi::xml_document document;
        const auto parsed = document.load_file(dbaseXmlPath.c_str());
        if (!parsed) {
            gf_logWarning(fmt::format("'{}' not read because of {}", gf_pathToUtf8(dbaseXmlPath),
                                      parsed.description()));
            return false;
        }
        gf_readDbaseDocument(document);
    }
    gf_log(fmt::format("{:5} dbase records read", dbaseRecords.size()));
    {
        std::lock_guard lock(logMutex);
        logStream.flush();
    }
    plainGuard.removeNow();
    return true;
}

} // namespace ovd
