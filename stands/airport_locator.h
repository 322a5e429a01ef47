#pragma once

// Which file serves an airport's stands, fetching archived files from the maker's web
// server, and the learned file that belongs to an airport file.
//
// Four sources, first hit wins: a link file or an airport file in airports/my_thirdparty,
// then the same in airports/my_ORBX, then the maker's stock archive when the airport
// database says it holds a file for the airport. Paths are relative to the program
// folder.

#include "foundation/value_types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovd {

// The file that serves the airport, or empty when there is none. A result that begins
// with "airports" is a local file; any other one is a path in the maker's archive (e.g.
// "archive/stock/EHAM.xml"). Always '/'-separated (a link file's "\" made "/"). A failing file system raises
// its error
// ("exists").
std::string findAirportFile(const AirportCode& code);

// Whether any source exists for the airport: one of the four local files (link files only
// for their existence) or a stock file according to the airport database.
bool airportFileAvailable(const AirportCode& code);

// The path a link file names: its first line without trailing white space, when that ends
// in ".xml" (any case). Nothing when the file does not exist or cannot be read, or when
// the path is absolute or has a ".." part, an empty part or a ':' (which would lead out of
// the airport folders and the archive when joined; a warning is logged).
std::optional<std::string> readLinkFile(const std::filesystem::path& linkPath);

// Fetches "/downloads/P3D/" + archivePath from the maker's web server in text mode to
// localPath ("\" in the archive path sent as "/"). Empty on success; otherwise the local
// file is removed (a failure to remove raises "remove") and "failed to download: '{url}'"
// is logged and returned.
std::string downloadAirportFile(const std::string& archivePath, const std::filesystem::path& localPath);

// The learned file of an airport file: an archive path below archive/stock/ or
// archive/simaddon/ maps to airports/learned/stock or .../simaddon, one below
// archive/thirdparty/<folder>/ to airports/learned/thirdparty/<folder> ("%20", "/" and
// "\" in the folder name made blanks, outer blanks trimmed); a local path below
// airports/my_thirdparty (or my_thirdparty2024) to airports/learned/thirdparty/
// <publisher>; any other path below airports/ to airports/learned/ + the rest. "/" and
// "\" are both separators. Empty for an empty text, an extension other than .xml (any
// case), a name that is empty after trimming or holds ':', a path with a ".." step,
// an empty part or a ':', and any other text.
std::filesystem::path learnedFilePath(std::string_view pathText, std::string_view publisher);

// Leading and trailing blanks (character 32 only) removed.
std::string trimBlanks(std::string_view text);

} // namespace ovd
