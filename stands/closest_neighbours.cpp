// Stand-ins for the locating and downloading of airport files (see closest_neighbours.h).

#include "stands/closest_neighbours.h"

#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "refdata/airports.h"

#include <fmt/format.h>

namespace ovd {

std::string findAirportFile(const AirportCode& code) {
    const std::string fileName = code.str() + ".xml";
    for (const fs::path& folder : {myThirdpartyFolder, myOrbxFolder}) {
        const fs::path path = folder / fileName;
        if (fs::exists(path))
            return path.generic_string();
    }
    const AirportData* airport = gf_findAirport(code);
    if (airport != nullptr && airport->stands >= 1)
        return "archive/stock/" + fileName;
    return {};
}

std::string downloadAirportFile(const std::string& archivePath, const fs::path& localPath) {
    const std::string url = gf_downloadBaseUrl() + "P3D/" + archivePath;
    Downloader downloader;
    if (downloader.download(url, localPath, false))
        return {};
    fs::remove(localPath); // raises when an existing file cannot be removed
    std::string error = fmt::format("failed to download: '{}'", url);
    gf_log(error);
    return error;
}

} // namespace ovd
