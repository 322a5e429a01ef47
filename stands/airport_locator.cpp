#include "stands/airport_locator.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "refdata/airports.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <system_error>
#include <vector>

namespace ovd {

namespace {

// substr cuts at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool lf_startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool lf_endsWithXml(std::string_view text) {
    // Without this guard size() - 4 would wrap to a huge position and substr would throw.
    if (text.size() < 4)
        return false;
    std::string tail(text.substr(text.size() - 4));
    // The unsigned char parameter matters: tolower is undefined for negative values, which UTF-8
    // bytes can be where char is signed.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".xml";
}

// The file's status; a missing file is no error, any other failure raises.
fs::file_status lf_status(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // The error code may be set for a missing file too, so the type decides. A folder that cannot
    // be accessed therefore raises instead of passing for "no file".
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("exists", path, error);
    return status;
}

bool lf_exists(const fs::path& path) {
    return fs::exists(lf_status(path));
}

// A path a link file may name: relative, with either separator, and no part of it
// can leave the folder it is joined to: no ".." step, no empty part (a root or a
// server name), and no ':' anywhere (a drive, "C:" or "D: x", replaces the whole base
// path when joined on Windows). The same on every platform.
bool lf_staysBelow(std::string_view text) {
    if (text.empty() || text.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    // "<=" gives a trailing separator one more round: for "a/" start becomes 2, equal to the size,
    // and the empty last part is refused. For "a/b" start ends at 4, past the size of 3, and the
    // loop stops.
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of("/\\", start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// "/" and "\" made blanks, outer blanks trimmed; "." and ".." are no folder names, nor
// is a name with ':' (a drive when joined on Windows).
std::string lf_folderName(std::string_view text) {
    std::string name(text);
    std::replace(name.begin(), name.end(), '/', ' ');
    std::replace(name.begin(), name.end(), '\\', ' ');
    name = trimBlanks(name);
    // Tested after trimming, so that " .. " is caught as well. Callers take the empty result as
    // "no learned file".
    if (name == "." || name == ".." || name.find(':') != std::string::npos)
        return {};
    return name;
}

bool lf_hasStockFile(const AirportCode& code) {
    const AirportData* airport = gf_findAirport(code);
    return airport != nullptr && airport->stands >= 1;
}

// The path of a '/'-separated UTF-8 text, with the system's separators: a narrow text
// would be read in the ANSI code page on Windows.
fs::path lf_textPath(const std::string& text) {
    return gf_pathFromUtf8(text).make_preferred();
}

} // namespace

std::optional<std::string> readLinkFile(const fs::path& linkPath) {
    // A folder that happens to bear the link's name is no link either.
    if (!fs::is_regular_file(lf_status(linkPath)))
        return std::nullopt;
    std::vector<std::string> lines;
    lines.reserve(4);
    if (!gf_readTextFileLines(detectCharset(linkPath), linkPath, lines) || lines.empty())
        return std::nullopt;
    std::string line = lines.front();
    // Must come before the extension test, or a carriage return or blank after ".xml" would make
    // the link invalid. Leading blanks are kept.
    line.erase(line.find_last_not_of(" \t\n\v\f\r") + 1); // npos + 1 == 0 empties it
    if (!lf_endsWithXml(line))
        return std::nullopt;
    if (!lf_staysBelow(line)) {
        gf_logWarning(fmt::format("link file '{}' refused: '{}' leads out of the airport folders",
                                  gf_pathToUtf8(linkPath), line));
        return std::nullopt;
    }
    return line;
}

std::string findAirportFile(const AirportCode& code) {
    const std::string link = code.str() + ".txt";
    const std::string file = code.str() + ".xml";
    for (const fs::path& folder : {myThirdpartyFolder, myOrbxFolder}) {
        if (std::optional<std::string> target = readLinkFile(folder / link)) {
            std::replace(target->begin(), target->end(), '\\', '/');
            return *target;
        }
        const fs::path path = folder / file;
        if (lf_exists(path))
            return gf_pathText(fs::path(path.generic_u16string()));
    }
    if (lf_hasStockFile(code))
        return "archive/stock/" + file;
    return {};
}

// Does not open link files, so it can return true for a link that findAirportFile would refuse and
// then find nothing else.
bool airportFileAvailable(const AirportCode& code) {
    const std::string link = code.str() + ".txt";
    const std::string file = code.str() + ".xml";
    for (const fs::path& folder : {myThirdpartyFolder, myOrbxFolder}) {
        if (lf_exists(folder / file) || lf_exists(folder / link))
            return true;
    }
    return lf_hasStockFile(code);
}

std::string downloadAirportFile(const std::string& archivePath, const fs::path& localPath) {
    // Link files may use either separator; in a URL only "/" is one.
    std::string path = archivePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string url = gf_downloadBaseUrl() + "P3D/" + path;
    Downloader downloader;
    if (downloader.download(url, localPath, false))
        return {};
    std::error_code removeError;
    // Removes what a failed transfer may have left, so that it is not later taken for a complete
    // file; an older file at this path goes too. remove returns false without an error when
    // nothing was there, so only a real failure raises.
    if (!fs::remove(localPath, removeError) && removeError)
        throw fs::filesystem_error("remove", localPath, removeError);
    std::string error = fmt::format("failed to download: '{}'", url);
    gf_log(error);
    return error;
}

std::string trimBlanks(std::string_view text) {
    // " A B " gives first 1 and last 3, hence "A B"; inner blanks stay. A text of blanks only has
    // no first position and must return before the arithmetic.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

fs::path learnedFilePath(std::string_view pathText, std::string_view publisher) {
    if (pathText.empty())
        return {};
    std::string text(pathText);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (!lf_endsWithXml(text) || !lf_staysBelow(text))
        return {};
    const std::string fileName = text.substr(text.rfind('/') + 1);

    if (lf_startsWith(text, "archive/stock/"))
        return learnedStockFolder / lf_textPath(fileName);
    if (lf_startsWith(text, "archive/simaddon/"))
        return learnedSimaddonFolder / lf_textPath(fileName);
    constexpr std::string_view thirdparty = "archive/thirdparty/";
    if (const size_t at = text.find(thirdparty); at != std::string::npos) {
        const size_t start = at + thirdparty.size();
        const size_t end = text.find('/', start);
        if (end == std::string::npos)
            return {};
        // "%20" of the link stands for a blank.
        std::string folder;
        for (size_t i = start; i < end;) {
            if (text.compare(i, 3, "%20") == 0 && i + 3 <= end) {
                folder += ' ';
                i += 3;
            } else {
                folder += text[i++];
            }
        }
        const std::string name = lf_folderName(folder);
        if (name.empty())
            return {};
        return learnedThirdpartyFolder / lf_textPath(name) / lf_textPath(fileName);
    }
    constexpr std::string_view airports = "airports/";
    if (lf_startsWith(text, airports)) {
        const std::string rest = text.substr(airports.size());
        if (lf_startsWith(rest, "my_thirdparty2024/") || lf_startsWith(rest, "my_thirdparty/")) {
            const std::string name = lf_folderName(publisher);
            if (name.empty())
                return {};
            return learnedThirdpartyFolder / lf_textPath(name) / lf_textPath(fileName);
        }
        return learnedFolder / lf_textPath(rest);
    }
    return {};
}

} // namespace ovd
