#include "liveries/aircraft_cfg.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "liveries/regcodes.h"
#include "liveries/scan_reports.h"
#include "refdata/categories.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <fmt/format.h>
#include <system_error>

namespace ovd {

// Titles already given to a livery, whichever file they came from, compared by exact spelling.
// Access needs claimedTitlesMutex.
std::set<std::string, std::less<>> claimedTitles;
std::mutex claimedTitlesMutex;

namespace {

namespace fs = std::filesystem;

// The characters \s stands for in the key expressions.
constexpr bool lf_isBlank(char c) {
    // The result does not depend on the locale, and a negative char, such as a byte of UTF-8 text,
    // is simply no blank; std::isspace promises neither.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Changes ASCII letters only: 'T' becomes 't', while digits and the bytes of UTF-8 text come back
// as they are.
constexpr char lf_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Gives text.size() when nothing but blanks is left, so a caller must compare the result with the
// size before it reads a character there.
size_t lf_skipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && lf_isBlank(text[at]))
        ++at;
    return at;
}

// `word` (lower case) at `at`, in any letter case.
bool lf_wordAt(std::string_view text, size_t at, std::string_view word) {
    // Needs at <= text.size(), which lf_skipBlanks keeps. A larger value would wrap the unsigned
    // difference and let the loop read past the end.
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lf_lower(text[at + i]) != word[i])
            return false;
    return true;
}

} // namespace

// Report texts name the file and its folder. A path without a UTF-16 form (a broken
// name) is named by its bytes rather than failing the whole file.
std::string lf_pathText(const fs::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return path_display_text(path);
    }
}

// Where a livery's part lies: next to the configuration file. The name is appended as
// text so that a value written as an absolute path still names something in the
// aircraft's folder. Windows drops trailing dots and blanks from a name, so an empty
// model value ("model.") means the folder "model"; the same here.
std::string lf_partPathText(const fs::path& fileFolder, std::string_view name) {
    // Serves the reports: unlike lf_partPath it keeps trailing dots, so an empty model value shows
    // up as "model.".
    std::string text = lf_pathText(fileFolder);
    if (!text.empty())
        text += static_cast<char>(fs::path::preferred_separator);
    text += name;
    return text;
}

fs::path lf_partPath(const fs::path& fileFolder, std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    fs::path result = fileFolder;
    if (!result.empty())
        result += fs::path::preferred_separator;
    // The name is UTF-8 text; appended as a narrow string it would be read in the ANSI
    // code page on Windows and name another folder. Bytes that are no UTF-8 text name
    // nothing there: the NUL marks a name that cannot exist (lf_pathKind).
    try {
        result += gf_pathFromUtf8(name);
    } catch (const std::exception&) {
        result += fs::path::value_type{};
    }
    return result;
}

// The kind of thing at the path; not_found also for a name that cannot exist (an
// embedded NUL, a name too long for the file system): no livery can be created from
// there either, and the section is reported instead of ending the whole file. Any
// other failure to ask is a file system error.
fs::file_type lf_pathKind(const fs::path& path) {
    if (path.native().find(fs::path::value_type{}) != fs::path::string_type::npos)
        return fs::file_type::not_found;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() != fs::file_type::none)
        return status.type();
    if (ec == std::errc::filename_too_long)
        return fs::file_type::not_found;
    throw fs::filesystem_error("status", path, ec);
}

// A line fills at most one of the three texts, and the first value of a key wins. A repeated key
// is passed over here, whereas a repeated title refuses the section.
void lf_takePartKeys(std::string_view line, std::string& model, std::string& sim, std::string& texture) {
    if (model.empty()) {
        if (KeyValue value = lf_modelValue(line); value.found) {
            model = std::move(value.value);
            return;
        }
    }
    if (sim.empty()) {
        if (KeyValue value = lf_simValue(line); value.found) {
            sim = std::move(value.value);
            return;
        }
    }
    if (texture.empty()) {
        if (KeyValue value = lf_textureValue(line); value.found)
            texture = std::move(value.value);
    }
}

namespace {

// The atc_id value is a registration, a list of them, or garbage: each item of the
// list (cut at ',', not trimmed) must be non-empty, not a lone blank, at most 12
// characters and without '*'.
bool lf_validAtcIdItems(std::string_view value, std::vector<std::string_view>& items) {
    // The items are views into value, so they may be used only while the text behind it lives.
    items.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string_view item =
            value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // "AB-1,CD-2" gives two items. "AB-1," fails, because the text after the last comma is an
        // empty item, and so does an item of 13 characters. A blank in front of a longer item
        // stays part of it.
        if (item.empty() || item == " " || item.size() > 12 || item.find('*') != std::string_view::npos)
            return false;
        items.push_back(item);
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

// Working values of one section.
struct SectionValues {
    // In these fields an empty text means that no usable value has been seen yet, which is how the
    // reader tells a first key from a repeated one.
    std::string title;
    // The first entry of atc_parking_codes once it is a known code; lf_parseSection may put "PVT"
    // here later.
    std::string airline;
    std::string parkingTypes;
    // Set when atc_id names exactly one registration, or later from a registration found in the
    // title.
    std::string atcId;
    // What follows "model." in the folder name; empty stands for the folder "model".
    std::string model;
    std::string sim;
    std::string texture;
};

// The lines of a section; false when the section is refused. The reports name the
// file's folder and the header line.
bool lf_readSectionLines(const std::vector<std::string>& section, SectionValues& v, const std::string& header,
                         const std::string& folderText, const std::string& pathText) {
    // Holds views into the value of the current line. They are out of date by the next line, and
    // lf_validAtcIdItems clears them before it fills the list again.
    std::vector<std::string_view> items;
    // A key given twice refuses the section.
    const auto givenTwice = [&](std::string_view key) {
        lf_addIncompleteSection(fmt::format("{} {} has more than one {} key", folderText, header, key));
        return false;
    };
    // A line whose value is taken or rejected by one of the tests ends its pass with continue; a
    // line that fits none falls through to lf_takePartKeys at the bottom.
    for (const std::string& line : section) {
        if (v.title.empty()) {
            if (KeyValue title = lf_titleValue(line); title.found) {
                v.title = gf_trim(title.value);
                continue;
            }
        } else if (lf_titleValue(line).found) {
            return givenTwice("title");
        }

        if (v.airline.empty()) {
            if (KeyValue codes = lf_parkingCodesValue(line); codes.found) {
                std::vector<std::string> pieces = gf_splitComma(codes.value);
                if (!pieces.empty()) {
                    v.airline = std::move(pieces.front());
                    gf_normalizeCommaList(v.airline);
                    // A fourth letter X or C marks a cargo or charter arm of the airline.
                    if (v.airline.size() == 4 && (v.airline[3] == 'X' || v.airline[3] == 'C'))
                        v.airline.resize(3);
                    // A fourth letter X or C is gone by now, so "ABCX" is looked up as "ABC".
                    if (knownAirlineCodes.contains(v.airline))
                        continue;
                    // Refused without a report here, and since the airline is filled,
                    // lf_parseSection does not report it as missing either.
                    if (v.airline == "RFO")
                        return false;
                    reportInvalidAirlineCode(v.airline, pathText, header);
                    // Emptied so that a later atc_parking_codes line is read as a first one and
                    // not refused as a repetition.
                    v.airline.clear();
                    continue;
                }
            }
        } else if (lf_hasParkingCodesKey(line)) {
            return givenTwice("atc_parking_codes");
        }

        if (v.parkingTypes.empty()) {
            if (KeyValue types = lf_parkingTypesValue(line); types.found) {
                v.parkingTypes = std::move(types.value);
                gf_normalizeCommaList(v.parkingTypes);
                // Upper case lets the later search for "CARGO" find "cargo" as well.
                std::transform(v.parkingTypes.begin(), v.parkingTypes.end(), v.parkingTypes.begin(),
                               gf_toUpperChar);
                continue;
            }
        } else if (lf_hasParkingTypesKey(line)) {
            return givenTwice("atc_parking_types");
        }

        if (v.atcId.empty()) {
            if (KeyValue atcId = lf_atcIdValue(line); atcId.found) {
                std::string_view value = atcId.value;
                // What follows a semicolon is a comment; the blanks before it are no
                // part of the registration (a live "D-AICA" must find this livery).
                value = value.substr(0, value.find(';'));
                // "AB-12 ; spare" was cut to "AB-12 " by the semicolon and becomes "AB-12" here.
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.remove_suffix(1);
                // A value that is nothing but a comment, such as "; none", is empty by now and
                // gets reported. The section goes on without a registration.
                if (value.empty() || !lf_validAtcIdItems(value, items))
                    lf_addIncompleteSection(fmt::format("invalid atc_id={} in: {}", value, v.title));
                else if (items.size() == 1)
                    v.atcId = std::string(items.front());
                // Several registrations name no single airframe: none, and no report.
                continue;
            }
        } else if (lf_hasAtcIdKey(line)) {
            lf_addIncompleteSection(fmt::format("{}, {}, has more than one atc_id key", folderText, header));
            return false;
        }

        lf_takePartKeys(line, v.model, v.sim, v.texture);
    }
    // An accepted section may still lack values; lf_parseSection decides which of them it can do
    // without.
    return true;
}

// The key of a registration in the dbase, when it has an airline.
std::optional<AircraftKey> lf_usableDbaseKey(std::string_view atcId) {
    if (atcId.empty())
        return std::nullopt;
    std::optional<AircraftKey> key = dbaseLookup(atcId);
    // Airline index 0 means none. Such an entry counts as if the registration were unknown, so
    // that the caller falls back on the section's own values.
    if (key && key->airlineIndex != 0)
        return key;
    return std::nullopt;
}

// Gives a list of one livery, or an empty list when the section is refused. It shortens the
// section it is given.
std::list<LiveryData> lf_parseSection(int32_t folderNumber, std::vector<std::string>& section,
                                      std::string_view generalModel, const fs::path& path,
                                      const fs::path& fileFolder) {
    // Trailing empty and commented-out lines belong to no key.
    while (!section.empty() && (section.back().empty() || section.back().starts_with("//")))
        section.pop_back();
    if (section.empty())
        return {};

    // A section cut by lf_splitFltsimSections starts with its header, which is neither empty nor a
    // comment, so the trimming above cannot remove it.
    const std::string& header = section.front();
    const std::string folderText = lf_pathText(fileFolder);
    const std::string pathText = lf_pathText(path);

    SectionValues v;
    // The result is kept for a moment because the report on a missing airline is made for refused
    // sections too. A missing airline alone does not refuse a section: the dbase or "PVT" may
    // still fill the gap.
    const bool accepted = lf_readSectionLines(section, v, header, folderText, pathText);
    if (v.airline.empty())
        lf_addIncompleteSection(
            fmt::format("{} {} icao_airline is missing, or it has invalid info ", pathText, header));
    if (!accepted)
        return {};

    // The simulator can create the livery only when its parts are there.
    const fs::path modelPath = lf_partPath(fileFolder, "model." + v.model);
    // With texture=red and sim=jet the parts are the folder "texture.red" and the file "jet.air".
    const fs::path texturePath = lf_partPath(fileFolder, "texture." + v.texture);
    const fs::path airPath = lf_partPath(fileFolder, v.sim + ".air");
    if (lf_pathKind(modelPath) != fs::file_type::directory ||
        lf_pathKind(texturePath) != fs::file_type::directory ||
        lf_pathKind(airPath) != fs::file_type::regular) {
        lf_addIncompleteSection(fmt::format("{} or related path does not exist: {}",
                                            lf_partPathText(fileFolder, "model." + v.model), header));
        return {};
    }

    if (v.title.empty()) {
        lf_addIncompleteSection(fmt::format("{} {} misses title", folderText, header));
        return {};
    }
    // "Fictional" has nine letters, so a shorter title cannot contain it. The search minds the
    // case, and a hit drops the livery without a report.
    if (v.title.size() >= 9 && v.title.find("Fictional") != std::string::npos)
        return {};
    if (lf_isDontUseTitle(v.title))
        return {};

    // Generic liveries carry no registration.
    if (v.airline == genericAirlineCode)
        v.atcId.clear();

    // Looked up after a generic livery has lost its registration, so its key comes from the
    // section and not from the dbase.
    std::optional<AircraftKey> dbaseKey = lf_usableDbaseKey(v.atcId);
    if (v.airline.empty()) {
        // Without an airline code in the section, a heavy model needs a registration that the
        // dbase knows with an airline. Other categories fall back on "PVT".
        const bool heavy = modelCodeCategory(generalModel) == AircraftCategory::Heavy;
        if (!v.atcId.empty()) {
            // With a dbase entry the airline text stays empty: the entry brings its own airline,
            // and the text is not used again.
            if (!dbaseKey) {
                if (heavy) {
                    lf_addIncompleteSection(
                        fmt::format("'{}' '{}' has no airline and regcode not in dbase", folderText, header));
                    return {};
                }
                v.airline = "PVT";
            }
        } else {
            if (heavy) {
                lf_addIncompleteSection(
                    fmt::format("'{}' '{}' has no airline and no regcode info", folderText, header));
                return {};
            }
            v.airline = "PVT";
            // A registration found in the title gets its own chance of a dbase entry, which then
            // outweighs the "PVT" set just above.
            if (std::optional<std::string> found = findRegistrationInText(v.title)) {
                v.atcId = std::move(*found);
                dbaseKey = lf_usableDbaseKey(v.atcId);
            }
        }
    }

    AircraftKey key;
    // A dbase entry is taken whole, so its airline and model win even when the section gave a
    // valid airline code.
    if (dbaseKey) {
        key = *dbaseKey;
    } else {
        key.airlineIndex = gf_airlineIndex(v.airline);
        key.operatorIndex = 0;
        key.modelIndex = gf_modelIndex(generalModel);
        // A parking type that merely contains the word is enough: "MIL_CARGO" counts like "CARGO".
        key.cargo = v.parkingTypes.find("CARGO") != std::string::npos ? 1 : 0;
        key.fromDatabase = 0;
    }

    // Claimed after the other checks, so that a refused section does not use up a title which a
    // later section could still have.
    LiveryData livery = lf_claimTitle(folderNumber, key, v.title, v.atcId);
    if (isIncomplete(livery)) {
        lf_addIncompleteSection(fmt::format("{} {} title '{}' already exists", folderText, header, v.title));
        return {};
    }
    std::list<LiveryData> result;
    result.push_back(std::move(livery));
    return result;
}

} // namespace

// The key must be given in lower case; the line may use any case. "  Title = Blue Jet  " gives
// "Blue Jet", and a default KeyValue means that the key or its value is not there.
KeyValue lf_matchKeyValue(std::string_view line, std::string_view key) {
    size_t at = lf_skipBlanks(line, 0);
    if (!lf_wordAt(line, at, key))
        return {};
    // Only blanks may stand between the key and '='. As the key must also come first in the line,
    // "atc_model=X" is not taken for "model".
    at = lf_skipBlanks(line, at + key.size());
    if (at >= line.size() || line[at] != '=')
        return {};
    at = lf_skipBlanks(line, at + 1);
    size_t end = line.size();
    while (end > at && lf_isBlank(line[end - 1]))
        --end;
    const std::string_view value = line.substr(at, end - at);
    // The value is ".*" between blanks: empty is no value, and it cannot run over a
    // line break.
    if (value.empty() || value.find_first_of("\n\r") != std::string_view::npos)
        return {};
    return {true, std::string(value)};
}

KeyValue lf_titleValue(std::string_view line) {
    return lf_matchKeyValue(line, "title");
}
KeyValue lf_simValue(std::string_view line) {
    return lf_matchKeyValue(line, "sim");
}
KeyValue lf_modelValue(std::string_view line) {
    return lf_matchKeyValue(line, "model");
}
KeyValue lf_textureValue(std::string_view line) {
    return lf_matchKeyValue(line, "texture");
}
// The bare text is enough here, since a value that was found is not empty.
std::string lf_atcModelValue(std::string_view line) {
    return lf_matchKeyValue(line, "atc_model").value;
}
KeyValue lf_atcIdValue(std::string_view line) {
    return lf_matchKeyValue(line, "atc_id");
}
KeyValue lf_parkingTypesValue(std::string_view line) {
    return lf_matchKeyValue(line, "atc_parking_types");
}
KeyValue lf_parkingCodesValue(std::string_view line) {
    return lf_matchKeyValue(line, "atc_parking_codes");
}

// This test and the two below look for the key's text anywhere in the line. lf_readSectionLines
// asks them once it holds a value, so it treats a hit as a repeated key.
bool lf_hasAtcIdKey(std::string_view line) {
    return line.find("atc_id=") != std::string_view::npos;
}
bool lf_hasParkingTypesKey(std::string_view line) {
    return line.find("atc_parking_types") != std::string_view::npos;
}
bool lf_hasParkingCodesKey(std::string_view line) {
    return line.find("atc_parking_codes") != std::string_view::npos;
}

std::string lf_fltsimNumber(std::string_view line) {
    if (line.size() >= 2 && line.starts_with("//"))
        return {};
    // A clean header: blanks, "[fltsim." in any case, digits, "]", blanks.
    size_t at = lf_skipBlanks(line, 0);
    if (lf_wordAt(line, at, "[fltsim.")) {
        // "[fltsim." is eight characters long.
        const size_t digits = at + 8;
        size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        if (end > digits && end < line.size() && line[end] == ']' &&
            lf_skipBlanks(line, end + 1) == line.size())
            return std::string(line.substr(digits, end - digits));
    }
    // A header with a comment after it, without digits and the like still counts.
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos)
        return "10000";
    return {};
}

bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const fs::path& path) {
    bool anyHeader = false;
    bool tooLarge = false;
    for (const std::string& line : lines) {
        const std::string digits = lf_fltsimNumber(line);
        if (digits.empty())
            continue;
        int32_t number = 0;
        // The text holds digits only, so the conversion can fail only by overflow. 2147483648 no
        // longer fits and ends the check at once, while 10001 is remembered and reported after the
        // loop.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            gf_logWarning(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        anyHeader = true;
        if (number > 10000)
            tooLarge = true;
    }
    // A file without headers passes the check: it is listed as empty, and the later split finds no
    // section in it.
    if (!anyHeader) {
        lf_addEmptyCfgFile(lf_pathText(path));
        return true;
    }
    if (tooLarge) {
        lf_addInvalidCfgFile(lf_pathText(path) + " contains a [fltsim.x] section with a number < 0 or > " +
                             "10000");
        return false;
    }
    return true;
}

std::string lf_generalAtcModel(const fs::path& path, const std::vector<std::string>& lines) {
    std::string value;
    for (const std::string& line : lines) {
        // A line without the key and a key without a value both give an empty text, so the first
        // real value ends the search.
        value = lf_atcModelValue(line);
        if (!value.empty())
            break;
    }
    if (value.empty()) {
        lf_addInvalidCfgFile("Line atc_model= is missing in [General] section of " + lf_pathText(path));
        return {};
    }
    // An empty result, here or from the missing line above, makes lf_parseAircraftCfgLines give up
    // the file.
    return lf_knownOrFixedModel(value, lf_pathText(path));
}

std::string lf_knownOrFixedModel(const std::string& code, const std::string& pathText) {
    // A known code comes back unchanged even if modelFixes lists it too. A code found in neither
    // table is reported and gives an empty text.
    if (!code.empty() && knownModelCodes.contains(code))
        return code;
    if (const auto fix = modelFixes.find(code); fix != modelFixes.end()) {
        lf_addModelFix(fmt::format("Model fix: {} found in {} changed into {}", code, pathText, fix->second));
        return fix->second;
    }
    reportInvalidModelCode(code, pathText);
    return {};
}

std::list<LiveryData> lf_splitFltsimSections(int32_t folderNumber, const std::vector<std::string>& lines,
                                             std::string_view generalModel, const fs::path& path,
                                             const fs::path& fileFolder) {
    std::list<LiveryData> result;
    std::vector<std::string> section;
    section.reserve(48);
    bool inSection = false;
    // Hands the collected lines over and appends the resulting livery, if there is one, in file
    // order. A vector that was moved from has unspecified content, so it must be cleared before it
    // takes the next section.
    const auto parseRunning = [&] {
        result.splice(result.end(), lf_procesFltSimSection(folderNumber, std::move(section), generalModel,
                                                           path, fileFolder));
        section.clear();
        section.reserve(48);
    };
    for (const std::string& line : lines) {
        // A new header also closes the section before it, which is parsed only now that its last
        // line is known.
        if (!lf_fltsimNumber(line).empty()) {
            if (!section.empty())
                parseRunning();
            inSection = true;
            section.push_back(line);
        } else if (!line.empty() && line.find('[') < 6) {
            // Some other section begins.
            if (inSection && !section.empty())
                parseRunning();
            // Lines are passed over until the next fltsim header. The bracket test above also
            // catches a commented-out header such as "//[fltsim.2]", with its bracket at index 2,
            // whose keys would otherwise join the section before it. "title=[X]" has its bracket
            // at index 6 and stays a key line.
            inSection = false;
        } else if (inSection) {
            section.push_back(line);
        }
    }
    // The last section has no header after it that would close it.
    if (inSection && !section.empty())
        parseRunning();
    return result;
}

// Takes the section by value because the parsing trims it; lf_splitFltsimSections moves its lines
// in.
std::list<LiveryData> lf_procesFltSimSection(int32_t folderNumber, std::vector<std::string> section,
                                             std::string_view generalModel, const fs::path& path,
                                             const fs::path& fileFolder) {
    try {
        return lf_parseSection(folderNumber, section, generalModel, path, fileFolder);
    } catch (const std::exception& e) {
        gf_log(fmt::format("Exception in lf_procesFltSimSection: {}, file: {}", e.what(), lf_pathText(path)));
        // Thrown on once the log names the file, so an error here is not mistaken for a refused
        // section.
        throw;
    }
}

LiveryData lf_claimTitle(int32_t folderNumber, const AircraftKey& key, const std::string& title,
                         const std::string& registration) {
    {
        const std::lock_guard lock(claimedTitlesMutex);
        // The insertion tests and claims in one step: of two threads with the same title, one goes
        // on and the other gets an empty livery.
        if (!claimedTitles.insert(title).second)
            return {};
    }
    LiveryData livery;
    livery.title = title;
    livery.regcode = registration;
    livery.key = key;
    // Kept in 16 bits, so the folder number must lie between 0 and 65535.
    livery.folder = static_cast<uint16_t>(folderNumber);
    return livery;
}

bool lf_isDontUseTitle(std::string_view title) {
    const std::lock_guard lock(dontUseTitlesMutex);
    // The whole title must match, letter case included.
    return std::find(dontUseTitles.begin(), dontUseTitles.end(), title) != dontUseTitles.end();
}

std::list<LiveryData> lf_parseAircraftCfgLines(int32_t folderNumber, const std::vector<std::string>& lines,
                                               const fs::path& path, const fs::path& fileFolder) {
    // Each stage guards the next one: with unusable headers or without a model code, no section is
    // parsed at all.
    if (!lf_checkFltsimNumbers(lines, path))
        return {};
    const std::string generalModel = lf_generalAtcModel(path, lines);
    if (generalModel.empty())
        return {};
    return lf_splitFltsimSections(folderNumber, lines, generalModel, path, fileFolder);
}

// Has to run before the same files are read again, or their titles would still count as taken and
// the liveries be refused as duplicates.
void gf_clearClaimedTitles() {
    const std::lock_guard lock(claimedTitlesMutex);
    claimedTitles.clear();
}

} // namespace ovd
