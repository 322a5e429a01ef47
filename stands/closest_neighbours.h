#pragma once

// What the closest-airport search uses of the locating and downloading of airport files,
// which is not in the tree yet: which file serves an airport, and fetching an archived
// one. Small stand-ins with the names and meanings their owner will give them; when that
// code lands, its definitions replace the ones in closest_neighbours.cpp and this header
// goes.

#include "foundation/value_types.h"

#include <filesystem>
#include <string>

namespace ovd {

// The file that serves the airport: airports/my_thirdparty/CODE.xml, else
// airports/my_ORBX/CODE.xml when it exists, else "archive/stock/CODE.xml" when the
// airport database lists the airport with at least one stand, else empty. A result that
// begins with "airports" is a local file, any other one a path in the maker's archive.
// (Link files are not looked at here.) A failing file system raises its error.
std::string findAirportFile(const AirportCode& code);

// Fetches the archived file "/downloads/P3D/" + archivePath of the update server in text
// mode to localPath. Empty on success; otherwise the local file is removed and
// "failed to download: '{url}'" is logged and returned.
std::string downloadAirportFile(const std::string& archivePath, const std::filesystem::path& localPath);

} // namespace ovd
