/*
 * Turns one aircraft.cfg below an IVAO_MTL folder into liveries. The type code comes from the
 * folder name in the path; the file's lines are then decoded, checked for their header numbers and
 * cut into [fltsim.N] sections. Each section yields at most one livery, after its keys, its parts
 * on disk, its airline and finally its title have passed. A refusal returns an empty record, which
 * the splitter drops, and usually leaves a report entry. The worker's scan slot is released on
 * every way out.
 */
#include "liveries/ivao_cfg.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/liveries_scan.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_reports.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <array>
#include <exception>
#include <fmt/format.h>

namespace ovd {

namespace {

namespace fs = std::filesystem;

constexpr bool lf_isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// \w of the expressions: ASCII letters, digits and the underscore.
constexpr bool lf_isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ASCII only and independent of the locale; the bytes of other UTF-8 characters stay as they are
// and so match only themselves.
constexpr char lf_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lf_equalsIcase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lf_lower(a[i]) != lf_lower(b[i]))
            return false;
    return true;
}

constexpr bool lf_isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The code of IVAO_<code> in ".../IVAO_MTL/IVAO_<code>/aircraft.cfg"; nothing for any
// other path.
std::optional<std::string> lf_codeOfPath(std::string_view text) {
    constexpr std::string_view fileName = "aircraft.cfg";
    // The extra character is the separator before the file name; without it the subtraction for
    // end could wrap around.
    if (text.size() < fileName.size() + 1 ||
        !lf_equalsIcase(text.substr(text.size() - fileName.size()), fileName))
        return std::nullopt;
    // For "C:/x/IVAO_MTL/IVAO_B738/aircraft.cfg", 36 characters long, end is 23, the separator
    // before the file name. The walk back stops at begin 14, which gives the folder "IVAO_B738"
    // and the code "B738".
    size_t end = text.size() - fileName.size() - 1;
    if (!lf_isSeparator(text[end]))
        return std::nullopt;
    size_t begin = end;
    while (begin > 0 && !lf_isSeparator(text[begin - 1]))
        --begin;
    const std::string_view typeFolder = text.substr(begin, end - begin);
    // Six is the prefix plus at least one character of code. The prefix matches in any case, but
    // the code keeps its own, which matters to lf_fixSuffix.
    if (typeFolder.size() < 6 || !lf_equalsIcase(typeFolder.substr(0, 5), "IVAO_"))
        return std::nullopt;
    const std::string_view code = typeFolder.substr(5);
    for (char c : code)
        if (!lf_isWordChar(c))
            return std::nullopt;
    // The folder above must be IVAO_MTL, with something before it.
    constexpr std::string_view mtl = "IVAO_MTL";
    // Leaves room for IVAO_MTL and a separator on both sides, so that begin - 1 stays in range
    // below. In the example above, end becomes 13 and begin 5, and the character at 4 must be a
    // separator.
    if (begin < mtl.size() + 2)
        return std::nullopt;
    end = begin - 1;
    begin = end - mtl.size();
    if (!lf_equalsIcase(text.substr(begin, mtl.size()), mtl) || !lf_isSeparator(text[begin - 1]))
        return std::nullopt;
    const std::string_view before = text.substr(0, begin - 1);
    if (before.empty() || before.find_first_of("\n\r") != std::string_view::npos)
        return std::nullopt;
    return std::string(code);
}

// Variants of a type in folders of their own that the dbase knows by the base code.
std::string lf_fixSuffix(std::string code) {
    // Only a lower-case w counts, and the result skips the table: "B738w" gives "B738", while
    // "B744Fw" gives "B744F" and not "B744".
    if (!code.empty() && code.back() == 'w') {
        code.pop_back();
        return code;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> fixes = {{
        {"B744F", "B744"},
        {"T154M", "T154"},
        {"T154B2", "T154"},
        {"GLID_SH", "GLID"},
        {"GLID_A13", "GLID"},
        {"GLID_A25", "GLID"},
        {"GLID_KA6", "GLID"},
        {"GLID_KA8", "GLID"},
        {"GLID_L13", "GLID"},
    }};
    for (const auto& [from, to] : fixes)
        if (code == from)
            return std::string(to);
    return code;
}

// The atc_id value: trimmed items between commas, each non-empty, at most 12
// characters and without '*'. One item is the registration, several name none.
// False (and nothing) when an item is bad.
bool lf_ivaoAtcId(std::string_view value, std::string& atcId) {
    const std::vector<std::string> items = gf_splitBy(value, ',');
    if (items.empty())
        return false;
    for (const std::string& item : items)
        if (item.empty() || item == " " || item.size() > 12 || item.find('*') != std::string::npos)
            return false;
    // With several items atcId stays empty although the value is good, so the livery then depends
    // on the airline in its title.
    if (items.size() == 1)
        atcId = items.front();
    return true;
}

// What one section has given so far. An empty string means that no usable value was found yet, and
// the duplicate checks rely on that.
struct IvaoValues {
    std::string title;
    std::string parkingTypes;
    std::string atcId;
    std::string model;
    std::string sim;
    std::string texture;
};

// The keys of the section; false when it is refused (and reported).
bool lf_readIvaoLines(const std::vector<std::string>& section, IvaoValues& v, const std::string& header,
                      const std::string& folderText) {
    for (const std::string& line : section) {
        // A matched title is never empty, so a filled one proves an earlier title line. A second
        // one refuses the section even when both values are equal.
        if (v.title.empty()) {
            if (KeyValue title = lf_titleValue(line); title.found) {
                v.title = std::move(title.value);
                continue;
            }
        } else if (lf_titleValue(line).found) {
            lf_addIncompleteSection(fmt::format("{} {} has more than one title key", folderText, header));
            return false;
        }

        if (v.parkingTypes.empty()) {
            if (KeyValue types = lf_parkingTypesValue(line); types.found) {
                v.parkingTypes = std::move(types.value);
                gf_normalizeCommaList(v.parkingTypes);
                for (char& c : v.parkingTypes)
                    c = gf_toUpperChar(c);
                continue;
            }
        } else if (lf_hasParkingTypesKey(line)) {
            // The first value needs a full key match, but the duplicate test is a plain substring
            // search, so a later line that merely contains the searched text refuses the section
            // too.
            lf_addIncompleteSection(
                fmt::format("{} {} has more than one atc_parking_types key", folderText, header));
            return false;
        }

        if (v.atcId.empty()) {
            if (KeyValue atcId = lf_atcIdValue(line); atcId.found) {
                // A bad value is reported without refusing the section, because the title may
                // still name the airline. The report shows an empty title when atc_id stands above
                // the title line. As atcId stays empty after a bad value or several items, a later
                // atc_id line is read as if it were the first.
                if (!lf_ivaoAtcId(atcId.value, v.atcId))
                    lf_addIncompleteSection(fmt::format("invalid atc_id={} in {}", atcId.value, v.title));
                continue;
            }
        } else if (lf_hasAtcIdKey(line)) {
            lf_addIncompleteSection(fmt::format("{}, {}, has more than one atc_id key", folderText, header));
            return false;
        }

        lf_takePartKeys(line, v.model, v.sim, v.texture);
    }
    return true;
}

// The checks run from the section's own text to the disk, then to the reference data, and the
// title is claimed last, so a section refused earlier leaves its title free for others. Callers
// recognise a refusal by an airline or model index of zero.
LiveryData lf_parseIvaoSection(int32_t folderNumber, std::vector<std::string>& section,
                               std::string_view modelCode, const fs::path& path, const fs::path& fileFolder) {
    // Drops the empty and commented lines at the end; a line holding only blanks is not empty and
    // stays.
    while (!section.empty() && (section.back().empty() || section.back().starts_with("//")))
        section.pop_back();
    if (section.empty())
        return {};

    // A reference into the section, so the vector must not change from here on.
    const std::string& header = section.front();
    const std::string folderText = lf_pathText(fileFolder);

    IvaoValues v;
    if (!lf_readIvaoLines(section, v, header, folderText))
        return {};

    // The simulator can create the livery only when its parts are there; each missing
    // one is named by its own path.
    const std::array<std::pair<std::string, fs::file_type>, 3> parts = {{
        {"model." + v.model, fs::file_type::directory},
        {v.sim + ".air", fs::file_type::regular},
        {"texture." + v.texture, fs::file_type::directory},
    }};
    // A missing key still gives a name to look for: without a model key it is "model.", which
    // lf_partPath turns into the folder "model" while the report keeps the dot. The first missing
    // part ends the section. lf_pathKind can throw, and that ends the whole file.
    for (const auto& [name, kind] : parts) {
        if (lf_pathKind(lf_partPath(fileFolder, name)) != kind) {
            lf_addIncompleteSection(
                fmt::format("{} {} does not exist", lf_partPathText(fileFolder, name), header));
            return {};
        }
    }

    if (v.title.empty()) {
        lf_addIncompleteSection(fmt::format("{} {} misses title", folderText, header));
        return {};
    }
    // Left out without a report entry.
    if (lf_isDontUseTitle(v.title))
        return {};

    AircraftKey key;
    // The title decides before the registration does. An airline code found there but unknown
    // refuses the section, with no fallback to the registration.
    if (std::optional<std::string> airline = lf_ivaoTitleAirline(v.title, modelCode)) {
        if (!isKnownAirlineCode(*airline)) {
            reportInvalidAirlineCode(*airline, lf_pathText(path), header);
            return {};
        }
        // A generic livery is claimed without a registration, even when the section has a valid
        // one.
        if (*airline == genericAirlineCode)
            v.atcId.clear();
        key.airlineIndex = gf_airlineIndex(*airline);
        key.operatorIndex = 0;
        key.modelIndex = gf_modelIndex(modelCode);
        key.cargo = 0;
        key.fromDatabase = 0;
    } else if (!v.atcId.empty()) {
        std::optional<AircraftKey> found = dbaseLookup(v.atcId);
        if (!found) {
            lf_addIncompleteSection(
                fmt::format("{} {} misses airlinecode in title: {}, and regcode unknown {}", folderText,
                            header, v.title, v.atcId));
            return {};
        }
        // The whole key comes from the lookup, including the model, so the folder's type code is
        // not used for this livery.
        key = *found;
    } else {
        lf_addIncompleteSection(fmt::format("{} {} misses airlinecode in title: {}, and no regcode",
                                            folderText, header, v.title));
        return {};
    }

    // A livery without airline or model is never kept, so it must not hold its title
    // against a later, usable section.
    if (key.airlineIndex == 0 || key.modelIndex == 0)
        return {};

    // Nothing here gives a claim back, so each check that can refuse the section has to come
    // before this call.
    LiveryData livery = lf_claimTitle(folderNumber, key, v.title, v.atcId);
    if (isIncomplete(livery))
        lf_addIncompleteSection(fmt::format("{} {} title already exists: {}", folderText, header, v.title));
    return livery;
}

// Releases the worker's scan slot however the task ends.
struct ScanSlotRelease {
    ScanSlotRelease() = default;
    // A copy would release the same slot a second time when destroyed.
    ScanSlotRelease(const ScanSlotRelease&) = delete;
    ScanSlotRelease& operator=(const ScanSlotRelease&) = delete;
    ~ScanSlotRelease() { lf_releaseScanSlot(); }
};

// The type code is settled first, so a file in an unusable folder is never read.
std::list<LiveryData> lf_readIvaoFile(int32_t folderNumber, const fs::path& path) {
    const std::string modelCode = lf_ivaoModelCode(path);
    if (modelCode.empty())
        return {};
    const fs::path fileFolder = path.parent_path();
    const Charset charset = detectCharset(path);
    if (charset == Charset::none_found) {
        gf_logWarning(fmt::format("! No text encoding detected for {}", lf_pathText(path)));
        return {};
    }
    std::vector<std::string> lines;
    lines.reserve(4096);
    if (!gf_readTextFileLines(charset, path, lines)) {
        gf_log(fmt::format("! Failed reading {}", lf_pathText(path)));
        return {};
    }
    // One header number out of range discards the whole file. A file without headers passes and
    // yields an empty list from the splitter.
    if (!lf_checkFltsimNumbers(lines, path))
        return {};
    return lf_splitIvaoSections(folderNumber, lines, modelCode, path, fileFolder);
}

} // namespace

// For the model code "B738", the title "b738 ABC white" moves at from 4 to 5 and gives "ABC";
// "B738ABC" gives the same, as the blanks are optional. Any three word characters will do, so
// "B738 White" gives "Whi", and the caller must check the result against the known airline codes.
std::optional<std::string> lf_ivaoTitleAirline(std::string_view title, std::string_view modelCode) {
    if (title.size() < modelCode.size() || !lf_equalsIcase(title.substr(0, modelCode.size()), modelCode))
        return std::nullopt;
    size_t at = modelCode.size();
    while (at < title.size() && lf_isBlank(title[at]))
        ++at;
    if (title.size() - at < 3)
        return std::nullopt;
    for (size_t i = at; i < at + 3; ++i)
        if (!lf_isWordChar(title[i]))
            return std::nullopt;
    // ".*$": the rest may hold anything but a line break.
    if (title.find_first_of("\n\r", at + 3) != std::string_view::npos)
        return std::nullopt;
    return std::string(title.substr(at, 3));
}

// The text is taken as an expression, so literal special characters must be escaped by the caller;
// a malformed one throws std::regex_error.
std::regex lf_icaseRegex(const std::string& text) {
    return std::regex(text, std::regex::ECMAScript | std::regex::icase);
}

// An empty result tells the caller to skip the file. A path of another shape is reported with two
// blanks in place of a code. The suffix is fixed before the dbase is asked, so "T154M" is looked
// up as "T154".
std::string lf_ivaoModelCode(const fs::path& path) {
    const std::string pathText = lf_pathText(path);
    std::optional<std::string> found = lf_codeOfPath(pathText);
    if (!found) {
        reportInvalidModelCode("  ", pathText);
        return {};
    }
    const std::string code = lf_fixSuffix(std::move(*found));
    return lf_knownOrFixedModel(code, pathText);
}

std::list<LiveryData> lf_splitIvaoSections(int32_t folderNumber, const std::vector<std::string>& lines,
                                           std::string_view modelCode, const fs::path& path,
                                           const fs::path& fileFolder) {
    std::list<LiveryData> result;
    std::vector<std::string> section;
    section.reserve(48);
    bool inSection = false;
    // The move leaves the vector in an unspecified state, so it is cleared and given its capacity
    // again before the next section uses it.
    const auto parseRunning = [&] {
        LiveryData livery =
            lf_procesIvaoSection(folderNumber, std::move(section), modelCode, path, fileFolder);
        if (livery.key.airlineIndex != 0 && livery.key.modelIndex != 0)
            result.push_back(std::move(livery));
        section.clear();
        section.reserve(48);
    };
    for (const std::string& line : lines) {
        // Headers are tested first because they contain a bracket too. A commented-out header has
        // no number and falls to the next branch, which closes the running section and keeps the
        // lines below it from being read into that section.
        if (!lf_fltsimNumber(line).empty()) {
            if (!section.empty())
                parseRunning();
            inSection = true;
            // The header goes in as the first line, where lf_parseIvaoSection expects it for its
            // reports.
            section.push_back(line);
        } else if (line.find('[') != std::string::npos) {
            // A bracket anywhere in the line ends the section, not just one at its start.
            if (inSection && !section.empty())
                parseRunning();
            inSection = false;
        } else if (inSection) {
            section.push_back(line);
        }
    }
    // No further header follows the last section to trigger its parse.
    if (inSection && !section.empty())
        parseRunning();
    return result;
}

// Takes the section by value, so that trimming its end touches only this copy.
LiveryData lf_procesIvaoSection(int32_t folderNumber, std::vector<std::string> section,
                                std::string_view modelCode, const fs::path& path,
                                const fs::path& fileFolder) {
    return lf_parseIvaoSection(folderNumber, section, modelCode, path, fileFolder);
}

// Expects the scan slot to be held already, since nothing here takes one. The guard stands outside
// the try block, so the slot is released after the logging, and exceptions still reach whoever
// runs the task.
std::list<LiveryData> lf_searchLiveriesinIVAOFile(int32_t folderNumber, const fs::path& path) {
    const ScanSlotRelease release;
    try {
        return lf_readIvaoFile(folderNumber, path);
    } catch (const std::exception& e) {
        gf_log(fmt::format("! Exception in lf_searchLiveriesinIVAOFile {}: {}", lf_pathText(path), e.what()));
        throw;
    } catch (...) {
        gf_log(fmt::format("! Unknown exception in lf_searchLiveriesinIVAOFile {}", lf_pathText(path)));
        throw;
    }
}

} // namespace ovd
