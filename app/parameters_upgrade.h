#pragma once

// What happens around the plain load of parameters.xml at the start of every run:
// a first start switches both scans on; a file written by another version of the
// program records this version, and one from an old version also loses the data
// files and the downloaded installer of that version, or is thrown away and written
// anew with the default values when it is older still.
//
// Runs on the start-up thread before anything else reads a parameter.

#include "foundation/value_types.h"

namespace ovd {

// Files of versions before this one leave the enciphered data files behind
// (input/airports.enc, input/AIG-regcodes.enc, input/dbase.enc): they are removed.
extern const VersionData dataFilesVersionMark; // 12.0.0
// A parameters.xml of a version before this one cannot be converted: it is replaced by
// the default values (the old file is kept as a backup generation first).
extern const VersionData defaultsVersionMark; // 11.0.2

// Loads parameters.xml (gf_loadParameters). A file that was missing or unusable and
// has been written with defaults switches SCAN_LIVERIES and SCAN_AIRPORTS on (stored,
// check boxes checked). Otherwise checks the stored version (lf_checkParametersVersion)
// and, for a file too old to convert, keeps it as parameters0.xml (the earlier backup
// generations move on to parameters00.xml and parameters000.xml) and writes the file
// anew with every parameter's default; the values in memory stay as they are, the
// defaults are what the next load reads. When the old file cannot be kept it is left
// as it is (with a warning) and the check runs again at the next start.
// Throws std::filesystem::filesystem_error ("exists", "remove" or "remove_all" with the
// path) when a file or folder that must go cannot be tested or removed.
void lf_loadParametersFile();

// Compares PROGRAM_VERSION (as loaded) with programVersion. True when the file comes
// from a version before 11.0.2 and must be replaced by defaults.
// - No version in the file (empty, or PROGRAM_VERSION's default): this version is
//   stored; false.
// - An older version: "This is a version update from {} -> {}" is logged; before 12.0.0
//   the three enciphered data files are removed (in the order above, each when it
//   exists), and before 11.0.2 true is returned (the replacement file records the
//   version); from 12.0.0 on the folder new_version is removed with its content when
//   it exists.
// - Any other version than this one (a text that is no version counts as 0.0.0): this
//   version is stored.
// The version is stored only after the removals succeeded, so a start that fails
// half-way repeats them at the next start instead of skipping them for good.
// Throws std::filesystem::filesystem_error like lf_loadParametersFile.
bool lf_checkParametersVersion();

} // namespace ovd
