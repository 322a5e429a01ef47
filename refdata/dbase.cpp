#include "refdata/dbase.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/xml.h"
#include "refdata/dbase_queries.h"
#include "refdata/decipher.h"

#include <algorithm>
#include <fmt/format.h>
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
// by text (views into the document), which spares the table's lock and hash per record.
// Interning order is unchanged: a text is interned where it first occurs.
class InternCache {
  public:
    explicit InternCache(uint16_t (*intern)(std::string_view)) : intern_(intern) {}
    uint16_t operator()(std::string_view text) {
        const auto [place, added] = indices_.try_emplace(text, 0);
        if (added)
            place->second = intern_(text);
        return place->second;
    }

  private:
    uint16_t (*intern_)(std::string_view);
    std::unordered_map<std::string_view, uint16_t> indices_;
};

// Sorts the records by registration (bytes), the first of equal registrations first,
// and drops the later ones. The first eight bytes, as one big-endian number, decide
// nearly every comparison without touching the texts.
void lf_sortRecords() {
    struct SortKey {
        uint64_t head;
        uint32_t position;
    };
    std::vector<SortKey> keys;
    keys.reserve(dbaseRecords.size());
    for (size_t position = 0; position < dbaseRecords.size(); ++position) {
        const std::string& registration = dbaseRecords[position].registration;
        uint64_t head = 0;
        for (size_t i = 0; i < 8; ++i)
            head = (head << 8) | (i < registration.size() ? static_cast<unsigned char>(registration[i]) : 0u);
        keys.push_back({head, static_cast<uint32_t>(position)});
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int order =
            dbaseRecords[a.position].registration.compare(dbaseRecords[b.position].registration);
        if (order != 0)
            return order < 0;
        return a.position < b.position;
    });
    std::vector<DbaseRecord> sorted;
    sorted.reserve(keys.size());
    // The records are gathered in random order: fetch a few ahead.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + ahead < keys.size())
            __builtin_prefetch(&dbaseRecords[keys[i + ahead].position]);
        const SortKey& key = keys[i];
        DbaseRecord& record = dbaseRecords[key.position];
        if (!sorted.empty() && sorted.back().registration == record.registration)
            continue;
        sorted.push_back(std::move(record));
    }
    dbaseRecords = std::move(sorted);
}

void lf_readRecords(const pugi::xml_node& root) {
    dbaseRecords.reserve(65536);
    if (const auto section = root.child("dbase")) {
        InternCache airline(gf_airlineIndex);
        InternCache model(gf_modelIndex);
        size_t withoutRegistration = 0;
        for (const auto& entry : section.children("d")) {
            const std::string_view registration = entry.attribute("r").as_string();
            // A record without a registration would be found in every livery title.
            if (registration.empty()) {
                ++withoutRegistration;
                continue;
            }
            DbaseRecord record{std::string(registration), {}};
            record.key.airlineIndex = airline(entry.attribute("a").as_string());
            record.key.operatorIndex = airline(entry.attribute("o").as_string());
            record.key.modelIndex = model(entry.attribute("m").as_string());
            record.key.cargo = entry.attribute("c").as_bool() ? 1 : 0;
            record.key.fromDatabase = 1;
            dbaseRecords.push_back(std::move(record));
        }
        if (withoutRegistration > 0)
            gf_logWarning(
                fmt::format("{:5} dbase entries without registration skipped", withoutRegistration));
    }
    lf_sortRecords();
    dbaseRecords.shrink_to_fit();
}

} // namespace

void gf_fillHalfWingspan(std::string_view modelCode, double halfWingspan) {
    const uint16_t index = gf_modelIndex(modelCode);
    if (index >= halfWingspans.size()) {
        gf_logWarning(fmt::format("wsp fill what: {}", halfWingspanRangeText));
        return;
    }
    halfWingspans[index] = halfWingspan;
}

void gf_readDbaseDocument(const pugi::xml_document& document) {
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
    lf_readRecords(root);
    gf_buildRegistrationIndex();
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

    pugi::xml_document document;
    const auto parsed = document.load_file(dbaseXmlPath.c_str());
    if (!parsed) {
        gf_logWarning(
            fmt::format("'{}' not read because of {}", gf_pathToUtf8(dbaseXmlPath), parsed.description()));
        return false;
    }
    gf_readDbaseDocument(document);
    gf_log(fmt::format("{:5} dbase records read", dbaseRecords.size()));
    {
        std::lock_guard lock(logMutex);
        logStream.flush();
    }
    plainGuard.removeNow();
    return true;
}

} // namespace ovd
