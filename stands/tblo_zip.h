#pragma once

// The tblo step at the end of each add-on airport scan: the generated airport files of
// airports that the airport table knows are collected in tblo/, packed into
// tblo/tblo.zip and the user is asked to mail that zip, so that those airports can be
// learned off line. Runs on the start-up thread.

#include "foundation/parameters.h"
#include "foundation/value_types.h"
#include "foundation/zip_archive.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ovd {

// Airport files collected and zipped by the last scan; the main window shows its send
// prompt while this is above 0. Set on the start-up thread, read by the window.
extern std::atomic<int64_t> tbloCount;

// Copies the generated files of known airports from airports/my_thirdparty into tblo/
// (removing the generated file when a link file stands beside it). Failures of single
// files are logged and skipped; a folder that cannot be walked throws
// std::filesystem::filesystem_error.
void lf_collectTblo();
// Zips the files in tblo/ into tblo/tblo.zip, reports in the log and the main window and
// sets tbloCount. Throws std::filesystem::filesystem_error when tblo/ cannot be walked.
void lf_zipTblo();

// Codes of the generated airport files (four-character stem, extension .xml in any
// case) in airports/my_thirdparty, in the order of the walk; empty when the folder is
// missing. Throws std::filesystem::filesystem_error for an entry whose status cannot be
// read and std::invalid_argument for a stem that is no airport code.
std::vector<AirportCode> lf_listThirdpartyAirports();

// Packs every regular file directly in tblo/ into a new archive at `target`; true when
// every readable file went in and a non-empty archive was written.
bool lf_zipFolder(const std::filesystem::path& target);

// The whole file; nothing when it cannot be opened or read.
std::optional<std::vector<char>> lf_readFileBytes(const std::filesystem::path& path);

// Closes (writes) the archive and logs the outcome; true when `added` files went in, the
// archive was written and the file at `target` is there and not empty.
bool lf_closeZip(ZipArchive& archive, const std::filesystem::path& target, uint64_t added);

// The "tblo.zip" push button (control id 32804, row 175): opens File Explorer at
// tblo/tblo.zip. Created disabled; enabled once a scan has zipped airport files. The
// window code creates its control.
extern CommandButton tbloZipButton;

// Where users mail tblo/tblo.zip; the main window's send prompt names the same address.
extern const char* const supportAddress;

} // namespace ovd
