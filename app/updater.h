#pragma once

// The self-updater: at a fresh start the update server's versions.json tells which
// versions of the program and of its data are current. Newer data files are
// downloaded into input, a newer liveries or add-on scan version switches that scan
// on, and a newer program version is unpacked into new_version for the user to run
// (the program never runs it itself), after which the run stops with reason 8.

#include "foundation/value_types.h"

#include "platform/win32/win_types.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovd {

// The largest installer taken from the archive (512 MiB): a larger entry is refused
// before a byte of it is written, so a broken or hostile archive cannot fill the disk.
// Tests lower it.
extern std::atomic<uint64_t> maxInstallerBytes;

// Paths of the update, relative to the working folder (the program folder).
extern const std::filesystem::path versionsJsonPath;
extern const std::filesystem::path latestVersionZipPath;
extern const std::filesystem::path installerPath;

// The members of versions.json, in the order they are acted on.
inline constexpr std::array<const char*, 6> versionListMembers{"p3d_app",  "airports", "aig",
                                                               "liveries", "addons",   "dbase"};

// One member of the list: absent, present but not an object of three 32-bit integers
// "major", "minor", "patch" (invalid), or a version.
struct VersionMember {
    enum class State { absent, invalid, present };
    State state = State::absent;
    VersionData version;
};

// versions.json as read from the server. When the text is not JSON, `valid` is false
// with the parser's text in `error` and every member absent; JSON that is no object
// has every member absent.
struct VersionList {
    bool valid = false;
    std::string error;
    std::array<VersionMember, versionListMembers.size()> members{};

    // The member of that name (absent for a name not in versionListMembers).
    const VersionMember& member(std::string_view name) const;
};

VersionList gf_parseVersionList(std::string_view text);

// True when the start-up may go on, also when no update server is set (said once),
// when the version list could not be fetched or read (a warning is logged and nothing
// changes) and when a newer program version could not be prepared (the user is told on
// the status line, the installed version goes on); false when a new program version
// was prepared in new_version and a stop with exit reason 8 was requested. A data file
// replaces the installed one only when it reads (deciphers into its kind of document).
// Throws std::filesystem::filesystem_error when a file cannot be tested or removed.
bool checkVersions();

// Downloads and unpacks the installer of program version `serverVersion`. True only
// when the installer of this download now lies in new_version; on any failure false,
// with new_version as it was and no installer of an earlier attempt left in the program
// folder to offer.
bool downloadNewVersion(const VersionData& serverVersion);

// The line for new_version's README.txt: whether the installer needs administrator
// rights, which it does for a program folder below Program Files that the program may
// not write to when the program does not run elevated.
std::string installerRightsHint(const std::filesystem::path& programFolder);

// Whether `folder` lies in `base` or is `base`, comparing whole path elements ('\'
// and '/' both separate) without regard to ASCII case, as the Windows file system
// does. An empty base contains nothing.
bool gf_pathIsWithin(ovd::wide_string_view folder, ovd::wide_string_view base);

// "{} updated to {}", "{} version up-to-date", and the warning "{} version not found".
void lf_logUpdated(std::string_view name, const VersionData& version);
void lf_logUpToDate(std::string_view name);
void lf_logVersionNotFound(std::string_view name);

} // namespace ovd
