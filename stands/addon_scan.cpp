#include "stands/addon_scan.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/text_files.h"
#include "foundation/window_requests.h"
#include "foundation/xml.h"
#include "platform/win32/shell.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"
#include "stands/bgl_decoder.h"
#include "stands/tblo_zip.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <fmt/format.h>
#include <fstream>
#include <system_error>

namespace ovd {

std::filesystem::path stockSceneryPath;
std::atomic<int64_t> myOrbxCount{0};
std::atomic<int64_t> myThirdpartyCount{0};

namespace {

constexpr const char* simaddonPublisher = "simaddon";
constexpr size_t scanLogReserve = 2048;

std::wstring lowerWide(const fs::path& path) {
    std::wstring text = path.wstring();
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

void openInExplorer(const fs::path& folder) {
    const ovd::wide_string target = path_to_wide(fs::absolute(folder));
    ShellExecuteW(nullptr, TEXT("open"), target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void removeFilesIn(const fs::path& folder) {
    if (fs::is_directory(folder))
        gf_removeFilesFromDirectory(folder);
}

void recountThirdparty() {
    myThirdpartyCount =
        static_cast<int64_t>(fs::is_directory(myThirdpartyFolder) ? gf_countFiles(myThirdpartyFolder) : 0);
    gf_repaintStatusBlock();
}

void recount() {
    myOrbxCount = static_cast<int64_t>(fs::is_directory(myOrbxFolder) ? gf_countFiles(myOrbxFolder) : 0);
    gf_repaintStatusBlock();
    recountThirdparty();
}

bool isSimaddon(const AirportFileData& data) {
    return data.publisher == simaddonPublisher;
}

} // namespace

size_t IcaoCodeHash::operator()(const AirportCode& code) const noexcept {
    uint64_t hash = 14695981039346656037ull;
    for (char c : code.bytes()) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

std::unordered_set<AirportCode, IcaoCodeHash> icaoAirportCodes;

std::string lf_shownCode(const AirportCode& code) {
    return code.empty() ? std::string("    ") : code.str();
}

void lf_readIcaoAirports() {
    icaoAirportCodes.clear();
    std::ifstream in(icaoAirportsPath, std::ios::binary);
    if (!in)
        throw UserErrorException(522, fmt::format("File '{}' is missing?", gf_pathToUtf8(icaoAirportsPath)));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Pieces are taken as they are: a blank after a comma makes the code invalid.
        size_t start = 0;
        while (true) {
            const size_t comma = line.find(',', start);
            icaoAirportCodes.insert(AirportCode(std::string_view(line).substr(start, comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    gf_log(fmt::format("{} ICAO codes of airports read", icaoAirportCodes.size()));
}

std::vector<fs::path> lf_airportFolders() {
    std::vector<fs::path> folders;
    const std::string stock = gf_pathToUtf8(stockSceneryPath);
    for (StringParameter* parameter : afolders) {
        const std::string value = parameter->value.get();
        if (value.empty())
            continue;
        if (value.find(stock) != std::string::npos)
            throw UserErrorException(
                42, fmt::format("parameter {} points to stock airports instead of add-on airports!",
                                parameter->name));
        gf_logFlush(fmt::format("From parameter {}: {}", parameter->name, value));
        folders.emplace_back(fs::u8path(value));
    }
    return folders;
}

bool lf_inStockScenery(const fs::path& path) {
    if (stockSceneryPath.empty())
        return false;
    return lowerWide(path).find(lowerWide(stockSceneryPath)) != std::wstring::npos;
}

bool lf_isAirportSceneryFile(const fs::path& path) {
    std::string extension = gf_pathText(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (extension != ".bgl")
        return false;
    const std::string text = gf_pathToUtf8(path);
    for (const char* excluded : {"statics", "_heliports", "duijffmedia-eham-remove"})
        if (text.find(excluded) != std::string::npos)
            return false;
    return lf_hasAirportSection(path);
}

void lf_scanAirportFolder(const fs::path& folder) {
    const std::string heading = fmt::format("\n\n\n+++++++++++++++++ Scanning for {} airports in:{}\n",
                                            "addon ", gf_pathToUtf8(folder));
    gf_setInfoText(heading, true);
    scanLogLines.push_back(heading);

    // The window's counts follow each link and each generated file as the scan goes.
    const BglAirportHandler handler{[](AirportFileData& data) {
                                        const bool linked = lf_linkAddonAirport(data);
                                        if (linked)
                                            recount();
                                        return linked;
                                    },
                                    [](AirportFileData& data, int32_t helipads) {
                                        lf_generateAirportFile(data, helipads);
                                        recountThirdparty();
                                    }};
    std::error_code ec;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && walk != end) {
        try {
            const fs::directory_entry& entry = *walk;
            if (lf_inStockScenery(entry.path())) {
                walk.disable_recursion_pending();
            } else {
                std::error_code statusError;
                if (entry.is_regular_file(statusError) && lf_isAirportSceneryFile(entry.path())) {
                    if (stopRequested || closingRequested)
                        break;
                    lf_processBGLfile(entry.path(), handler);
                }
            }
        } catch (const std::exception& e) {
            scanLogLines.push_back(fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ",
                                               gf_pathToUtf8(folder), e.what()));
        }
        walk.increment(ec);
        if (ec && walk != end) {
            // A folder the walk cannot open is passed over: go on with the entry after it.
            ec.clear();
            walk.disable_recursion_pending();
            walk.increment(ec);
        }
    }
}

void lf_scanFolderList(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::file_status status = fs::status(folder, ec);
        if (!fs::exists(status)) {
            gf_setInfoText(gf_pathToUtf8(folder) + " does not exist, skipped!", true);
        } else if (fs::is_directory(status)) {
            if (!lf_inStockScenery(folder))
                lf_scanAirportFolder(folder);
        } else {
            gf_setInfoText(gf_pathToUtf8(folder) + " is not a folder name, skipped!", true);
        }
    }
}

bool lf_scanFolders(const std::vector<fs::path>& folders) {
    gf_logFlush(fmt::format("The scan will search {} folder{}", folders.size(), gf_plural(folders.size())));
    std::error_code ec;
    fs::remove(airportsScanLogPath, ec);
    if (ec)
        gf_log("problems with removing previous files (maybe still open?): " + ec.message());
    tbloCount = 0;

    scanLogLines.reserve(scanLogReserve);
    lf_scanFolderList(folders);

    fs::create_directories(airportsScanLogPath.parent_path(), ec);
    if (gf_writeLines(scanLogLines, airportsScanLogPath))
        gf_logFlush(gf_pathToUtf8(airportsScanLogPath) + " written");
    else
        gf_logFlush(fmt::format("{}Writing {} did not succeed", "===> ", gf_pathToUtf8(airportsScanLogPath)));
    gf_clearInfoText();
    scanLogLines.clear();

    lf_collectTblo();
    lf_zipTblo();

    recount();
    return myThirdpartyCount != 0;
}

void lf_runAirportScan(const std::vector<fs::path>& folders) {
    removeFilesIn(myOrbxFolder);
    removeFilesIn(myThirdpartyFolder);
    if (!lf_scanFolders(folders))
        gf_setInfoText("Warning: Scan has not found any add-on airports", true);
    SCAN_AIRPORTS.value = false;
    SCAN_AIRPORTS.saveParameter();
    SCAN_AIRPORTS.showInControl();
    gf_repaintMainWindow();
}

void gf_scanAddonAirports() {
    gf_setInfoText("Scanning for airports ...", false);
    gf_logFlush(fmt::format(
        "\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", "manual "));
    myOrbxCount = 0;
    gf_repaintStatusBlock();
    myThirdpartyCount = 0;
    gf_repaintStatusBlock();

    lf_readIcaoAirports();

    if (fs::exists(tbloFolder))
        gf_removeFilesFromDirectory(tbloFolder);
    else
        fs::create_directories(tbloFolder);

    const std::vector<fs::path> folders = lf_airportFolders();
    if (folders.empty()) {
        openInExplorer(docsFolder);
        openInExplorer(parametersXmlPath.parent_path());
        throw UserErrorException(
            49,
            fmt::format("Exit {} first!   Then set one or more afolder parameters to your add-on airports, "
                        "see Manual 6.2",
                        productName));
    }

    lf_runAirportScan(folders);

    if (tbloCount == 0) {
        std::error_code ec;
        fs::remove_all(tbloFolder, ec);
    }
    icaoAirportCodes.clear();
    gf_logFlush("-------------------------- airports scan ends    ----------------------------\n");
}

std::optional<std::string> lf_simaddonLinkTarget(const AirportCode& code) {
    if (simaddonAirports.contains(code.str()))
        return fmt::format("archive/{}/{}.xml", simaddonPublisher, code.str());
    scanLogLines.push_back(fmt::format("{} does not exist as simaddon", lf_shownCode(code)));
    return std::nullopt;
}

std::optional<std::string> lf_thirdpartyLinkTarget(const AirportFileData& data) {
    std::string encoded;
    for (char c : data.publisher) {
        if (c == ' ')
            encoded += "%20";
        else
            encoded += c;
    }
    const std::string code = data.code.str();
    for (const ThirdPartyAirports& entry : thirdPartyAirports) {
        if (entry.publisher != data.publisher)
            continue;
        if (std::find(entry.airports.begin(), entry.airports.end(), code) != entry.airports.end())
            return fmt::format("archive/thirdparty/{}/{}.xml", encoded, code);
    }
    scanLogLines.push_back(
        fmt::format("thirdparty {} {} does not exist", data.publisher, lf_shownCode(data.code)));
    return std::nullopt;
}

bool lf_linkAddonAirport(AirportFileData& data) {
    if (data.publisher.empty())
        publisherFromFileName(gf_pathToUtf8(data.sourcePath), data.publisher, scanLogLines);
    if (data.publisher.empty())
        return false;
    const bool simaddon = isSimaddon(data);
    const std::optional<std::string> target =
        simaddon ? lf_simaddonLinkTarget(data.code) : lf_thirdpartyLinkTarget(data);
    if (!target)
        return false;
    const fs::path folder = simaddon ? myOrbxFolder : myThirdpartyFolder;
    const fs::path path = folder / airportLinkPath(data.code).filename();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A link file that could not be written is no link: the airport is generated instead.
    if (!gf_writeLine(*target, path)) {
        scanLogLines.push_back(fmt::format("{}Writing {} did not succeed", "===> ", gf_pathToUtf8(path)));
        return false;
    }
    if (simaddon)
        scanLogLines.push_back(
            fmt::format("{} airport {} linked to {}\n", simaddonPublisher, lf_shownCode(data.code), *target));
    else
        scanLogLines.push_back(
            fmt::format("thirdparty airport {} linked to {}\n", lf_shownCode(data.code), *target));
    return true;
}

void lf_generateAirportFile(AirportFileData& data, int32_t helipads) {
    if (data.stands.empty()) {
        scanLogLines.push_back(fmt::format("{} has no stands", lf_shownCode(data.code)));
        return;
    }
    const fs::path folder = isSimaddon(data) ? myOrbxFolder : myThirdpartyFolder;
    const std::string fileName = airportFileName(data.code);
    const std::string helipadText =
        helipads > 0 ? fmt::format(" of which {} helipad{}", helipads, gf_plural(helipads)) : std::string();
    scanLogLines.push_back(fmt::format("Generated {}: {} position{}{}", fileName, data.stands.size(),
                                       gf_plural(data.stands.size()), helipadText));
    std::sort(data.stands.begin(), data.stands.end(),
              [](const Stand& a, const Stand& b) { return a.name < b.name; });
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path path = folder / fileName;
    if (!gf_writeAirportFile(data, path, generatedFileKind, simNumber))
        scanLogLines.push_back(fmt::format("{}Writing {} did not succeed", "===> ", gf_pathToUtf8(path)));
}

} // namespace ovd
