#include "liveries/regcodes.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "foundation/xml.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "records/descriptions.h"
#include "refdata/decipher.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace ovd {

RegcodeMap regcodeMap;
std::unordered_map<std::string_view, std::string> titleRegcodes;
std::set<std::string, std::less<>> specialRegcodes;
std::vector<std::string_view> reservedTitles;
std::vector<std::string> dontUseTitles;
std::mutex dontUseTitlesMutex;
std::vector<std::string> offlineRegcodeReport;

// Spelled out rather than built from infoFolder: globals of other files may not be
// initialised yet when this one is.
const fs::path offlineRegcodesPath = fs::path("output") / "info" / "OfflineRegcodes.txt";

namespace {

constexpr size_t reservedAigEntries = 7000;
constexpr size_t reservedUserEntries = 1000;
constexpr size_t reservedLinesPerFile = 1000;
constexpr const char* aigRegcodesXmlName = "AIG-regcodes.xml";

// Characters of a UTF-8 text (every byte that does not continue a sequence).
size_t lf_characterCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

bool lf_validRegcodeLength(std::string_view code) {
    const size_t length = lf_characterCount(code);
    return length >= minRegcodeLength && length <= maxRegcodeLength;
}

const char* lf_liveryWord(size_t count) {
    return count == 1 ? "livery" : "liveries";
}

// Every installed title, each text once: the view findInstalledTitle gives for it.
// Built once per merge, so that thousands of entries do not each walk all titles.
using TitleSet = std::unordered_set<std::string_view, RegcodeHash, std::equal_to<>>;

TitleSet lf_installedTitles() {
    TitleSet titles;
    for (const auto& [airline, models] : airlineModelTitles)
        for (const auto& [model, entries] : models)
            for (const TitleEntry& entry : entries)
                titles.insert(entry.title); // the first one met stays, as in findInstalledTitle
    return titles;
}

std::string_view lf_installedTitle(const TitleSet& titles, std::string_view title) {
    const auto it = titles.find(title);
    return it != titles.end() ? *it : std::string_view{};
}

// Creates the report's folder when missing and writes the lines; a failure is logged.
bool lf_writeReport(const std::vector<std::string>& lines, const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (gf_writeLines(lines, path))
        return true;
    gf_logWarning(fmt::format("Failed to write {}", gf_pathToUtf8(path)));
    return false;
}

// The .TXT files directly in the folder, by name. Throws fs::filesystem_error.
std::vector<fs::path> lf_regcodeTxtFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string extension = gf_pathText(entry.path().extension());
        std::transform(extension.begin(), extension.end(), extension.begin(), gf_toUpperChar);
        if (extension == ".TXT")
            files.push_back(entry.path());
    }
    // The order decides which list wins for a registration two lists name; the
    // folder's own order differs between file systems.
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the folder exists and holds at least one regular file; never throws.
bool lf_holdsFiles(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            return true;
    return false;
}

size_t lf_appendDontUseTitles(const std::vector<RegcodeEntry>& entries) {
    size_t count = 0;
    const std::lock_guard lock(dontUseTitlesMutex);
    for (const RegcodeEntry& entry : entries)
        if (entry.regcodes.empty()) {
            dontUseTitles.push_back(entry.title);
            ++count;
        }
    return count;
}

} // namespace

bool readAigRegcodeXml(std::vector<RegcodeEntry>& entries) {
    const std::string pathText = gf_pathToUtf8(aigRegcodesXmlPath);
    pugi::xml_document document;
    if (!document.load_file(aigRegcodesXmlPath.c_str())) {
        gf_logWarning(fmt::format("Failed to load {}", pathText));
        removeFileWarn(aigRegcodesXmlPath);
        return false;
    }
    if (!gf_readMeta(document, false))
        return false;
    const pugi::xml_node aig = document.child("root").child("aig");
    if (!aig) {
        gf_logWarning("No <aig> node found in XML.");
        return false;
    }

    bool result = true;
    std::string previousTitle;
    for (const pugi::xml_node livery : aig.children("l")) {
        std::string title = gf_attributeString(livery, "t");
        if (title.empty())
            continue;
        if (title == previousTitle) {
            gf_logWarning(fmt::format("Duplicate title '{}' (same as previous)", title));
            result = false;
            continue;
        }
        previousTitle = title;
        RegcodeEntry entry;
        entry.title = std::move(title);
        for (std::string& code : gf_splitCommaToList(gf_attributeString(livery, "r")))
            if (!code.empty()) // an empty piece is no registration: it would map "" to the title
                entry.regcodes.push_back(std::move(code));
        entry.special = livery.attribute("s").as_bool(false);
        entries.push_back(std::move(entry));
    }
    gf_log(fmt::format("{:5} {} read from {}", entries.size(), lf_liveryWord(entries.size()),
                       aigRegcodesXmlName));
    return result;
}

RegcodeLine lf_parseRegcodeLine(std::string_view line) {
    RegcodeLine result;
    if (lf_characterCount(line) < minRegcodeLineLength)
        return result;
    std::vector<std::string> fields = gf_splitBy(line, ';');
    if (fields.empty() || fields.size() > 3)
        return result;

    RegcodeEntry entry;
    entry.title = std::move(fields[0]);
    if (fields.size() == 1) {
        result.entry = std::move(entry);
        return result;
    }

    const std::list<std::string> codes = gf_splitCommaToList(fields[1]);
    for (const std::string& code : codes) {
        if (lf_validRegcodeLength(code))
            entry.regcodes.push_back(code);
        else
            result.wrongLengthCodes.push_back(code);
    }
    if (codes.size() == 1) {
        // One registration names one airframe: its livery is special whatever the line
        // says; a single code that is unusable leaves nothing of the line.
        if (entry.regcodes.empty())
            return result;
        entry.special = true;
    } else if (!entry.regcodes.empty()) {
        entry.special = fields.size() == 3 && fields[2] == specialMarker;
    }
    // Two or more codes, all unusable: the title stays as a don't-use title.
    result.entry = std::move(entry);
    return result;
}

bool readRegcodeTxtFiles(const fs::path& folder, std::vector<RegcodeEntry>& entries) {
    std::vector<fs::path> files;
    try {
        files = lf_regcodeTxtFiles(folder);
    } catch (const fs::filesystem_error& e) {
        gf_logWarning(
            fmt::format("Error reading regcode files in {}, what: {}", gf_pathToUtf8(folder), e.what()));
        return false;
    }

    bool result = true;
    std::vector<std::string> lines;
    for (const fs::path& file : files) {
        const std::string pathText = gf_pathToUtf8(file);
        lines.clear();
        lines.reserve(reservedLinesPerFile);
        if (gf_readTextFileLines(detectCharset(file), file, lines)) {
            for (const std::string& line : lines) {
                RegcodeLine parsed = lf_parseRegcodeLine(line);
                for (const std::string& code : parsed.wrongLengthCodes) {
                    gf_logWarning(fmt::format("wrong regcode length '{}' in {}", code, pathText));
                    result = false;
                }
                if (parsed.entry)
                    entries.push_back(std::move(*parsed.entry));
            }
        }
        gf_log(fmt::format("{:5} {} read from {}", entries.size(), lf_liveryWord(entries.size()), pathText));
    }
    return result;
}

void readAigDontUseTitles() {
    std::vector<RegcodeEntry> entries;
    entries.reserve(reservedAigEntries);
    readAigRegcodeXml(entries);
    const size_t count = lf_appendDontUseTitles(entries);
    gf_log(fmt::format("{:5} don't use title{} read", count, gf_plural(static_cast<uint64_t>(count))));
}

void readMyDontUseTitles() {
    std::vector<RegcodeEntry> entries;
    entries.reserve(reservedUserEntries);
    readRegcodeTxtFiles(myRegcodesFolder, entries);
    const size_t count = lf_appendDontUseTitles(entries);
    gf_log(fmt::format("{:5} don't use title{} read from files in {}", count,
                       gf_plural(static_cast<uint64_t>(count)), gf_pathToUtf8(myRegcodesFolder)));
}

std::string_view findInstalledTitle(std::string_view title) {
    for (const auto& [airline, models] : airlineModelTitles)
        for (const auto& [model, entries] : models)
            for (const TitleEntry& entry : entries)
                if (entry.title == title)
                    return entry.title;
    return {};
}

void inlineRegcodes() {
    const TitleSet installed = lf_installedTitles();
    std::vector<std::string> clashes;
    for (const LiveryData& livery : liveryList) {
        if (livery.regcode.empty())
            continue;
        const std::string_view title = lf_installedTitle(installed, livery.title);
        if (title.empty()) {
            clashes.push_back(fmt::format("==> [{}] {} '{}' not available, system error, should not happen?",
                                          typeText(livery.key), livery.regcode, livery.title));
            continue;
        }
        if (const auto it = regcodeMap.find(livery.regcode); it == regcodeMap.end())
            regcodeMap.emplace(livery.regcode, title);
        else if (it->second != title)
            clashes.push_back(
                fmt::format("{} '{}' => already in use by '{}'", livery.regcode, title, it->second));

        if (const auto it = titleRegcodes.find(title); it == titleRegcodes.end())
            titleRegcodes.emplace(title, livery.regcode);
        else if (it->second != livery.regcode)
            clashes.push_back(
                fmt::format("{} '{}' => already in use by '{}'", title, livery.regcode, it->second));
    }
    if (clashes.empty())
        return;
    lf_writeReport(clashes, inlineRegcodesPath);
    gf_log(fmt::format("{:5} in-line regcode clashes, see '{}'", clashes.size(),
                       gf_pathToUtf8(inlineRegcodesPath)));
}

void mergeRegcodes(const std::vector<RegcodeEntry>& entries) {
    const TitleSet installed = lf_installedTitles();
    uint64_t added = 0;
    uint64_t replaced = 0;
    uint64_t special = 0;
    for (const RegcodeEntry& entry : entries) {
        const std::string_view title = lf_installedTitle(installed, entry.title);
        if (title.empty())
            continue;
        for (const std::string& regcode : entry.regcodes) {
            if (const auto it = regcodeMap.find(regcode); it == regcodeMap.end()) {
                regcodeMap.emplace(regcode, title);
                ++added;
            } else if (it->second != title) {
                offlineRegcodeReport.push_back(fmt::format(
                    "   regcode {} for '{}', instead of the same for '{}'", regcode, title, it->second));
                it->second = title;
                ++replaced;
            }
        }
        if (entry.special) {
            if (entry.regcodes.size() == 1)
                specialRegcodes.insert(entry.regcodes.front());
            reservedTitles.push_back(title);
            ++special;
        }
    }
    std::string summary = fmt::format("{} new regcode{} added", added, gf_plural(added));
    if (replaced > 0)
        summary += fmt::format(", {} regcode{} replaced", replaced, gf_plural(replaced));
    if (special > 0)
        summary += fmt::format(", {} regcode{} defined as special", special, gf_plural(special));
    offlineRegcodeReport.push_back(std::move(summary));
}

void processOfflineRegcodes() {
    try {
        offlineRegcodeReport.clear();
        {
            // Removes the deciphered copy whichever way this block is left.
            PlainFileGuard plainGuard(aigRegcodesXmlPath);
            if (!gf_streamDecrypt(aigRegcodesEncPath, aigRegcodesXmlPath))
                return;
            const std::string xmlText = gf_pathToUtf8(aigRegcodesXmlPath);
            offlineRegcodeReport.push_back(fmt::format("Processing file {}", xmlText));
            std::vector<RegcodeEntry> entries;
            entries.reserve(reservedAigEntries);
            if (!readAigRegcodeXml(entries))
                offlineRegcodeReport.push_back(fmt::format(
                    "There were errors processing the AIG-regcode file '{}', see Log.txt", xmlText));
            plainGuard.removeNow();
            mergeRegcodes(entries);
        }

        if (lf_holdsFiles(myRegcodesFolder)) {
            const std::string folderText = gf_pathToUtf8(myRegcodesFolder);
            offlineRegcodeReport.push_back(fmt::format("Processing files in {}", folderText));
            std::vector<RegcodeEntry> entries;
            entries.reserve(reservedUserEntries);
            if (!readRegcodeTxtFiles(myRegcodesFolder, entries))
                gf_setInfoText(
                    fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt",
                                folderText),
                    true);
            mergeRegcodes(entries);
        }

        removeFileWarn(offlineRegcodesPath);
        if (offlineRegcodeReport.empty())
            return;
        if (lf_writeReport(offlineRegcodeReport, offlineRegcodesPath))
            gf_log(fmt::format("Offline regcode files processed, results can be found in '{}'",
                               gf_pathToUtf8(offlineRegcodesPath)));
        if (!reservedTitles.empty())
            gf_log(fmt::format("{:5} special liveries", reservedTitles.size()));
        if (!specialRegcodes.empty())
            gf_log(fmt::format("{:5} unique liveries", specialRegcodes.size()));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("exception: {}", e.what()));
    }
}

void gf_clearRegcodeTables() {
    regcodeMap.clear();
    titleRegcodes.clear();
    specialRegcodes.clear();
    reservedTitles.clear();
    offlineRegcodeReport.clear();
}

} // namespace ovd
