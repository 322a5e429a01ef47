#pragma once

// parameters.xml: the stored values of every registered parameter, in the per-user
// application-data folder (parametersXmlPath).
//
//     <?xml version="1.0" encoding="UTF-8"?>
//     <root>
//       <parameters>
//         <parameter name="RANDOM" value="true" />
//         ...
//
// Older files lack `root` and hold `parameters` at the top level; they are read as
// they are and rewritten in the current form by the next single-parameter save.
//
// Every operation loads and saves the file itself; nothing is kept in memory between
// them. A setting must never be lost, so:
// - every read-modify-write of the file runs under parametersFileMutex (the window
//   thread and the main loop both save single parameters);
// - every write goes to a temporary file in the same folder that is then renamed over
//   the old file, so a crash or a full disk half-way leaves the old file as it was;
// - a file that exists but cannot be used is copied to its backup generation
//   (parameters0.xml) before anything replaces it, and is then replaced by the whole
//   set of current values, never by a file that holds a single parameter.
//
// Controls (check marks, combo and edit texts) are updated after the file lock is let
// go: the window code may call back into saveParameter.
//
// The parameter methods loadFrom, appendTo, logValue, saveParameter and setAndSave
// declared in foundation/parameters.h are defined with this code.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace ovd {

// Held around every load, modify and save of parameters.xml. Taken before logMutex;
// never held while a control is updated.
extern std::mutex parametersFileMutex;

// ---- Element functions (airport files use them too) ----------------------------------

// The `parameters` element: under `root` when there is one holding it, else at the top
// level of the document; an empty node when there is none.
pugi::xml_node gf_parametersNode(const pugi::xml_document& document);

// The value of the first `parameter` whose `name` equals the key (byte for byte).
// Empty when there is no `parameters` element or no such `parameter`. A matching
// element without `value` reads as false, 0 or the empty text.
std::optional<bool> gf_readBoolParameter(const pugi::xml_document& document, std::string_view key);
std::optional<int32_t> gf_readIntParameter(const pugi::xml_document& document, std::string_view key);
std::optional<std::string> gf_readStringParameter(const pugi::xml_document& document, std::string_view key);

// Append <parameter name="key" value="..."/> to a `parameters` node. False when the
// element or an attribute could not be added.
bool gf_appendBoolParameter(pugi::xml_node parameters, std::string_view key, bool value);
bool gf_appendIntParameter(pugi::xml_node parameters, std::string_view key, int32_t value);
bool gf_appendStringParameter(pugi::xml_node parameters, std::string_view key, std::string_view value);

// ---- Whole-file functions ------------------------------------------------------------

// Reads every registered parameter from the file, clamps integers to their limits,
// shows the values in their controls, adds what the file lacks and saves it back.
// True when the file was missing or unusable and has been written with defaults
// (an unusable one is kept as parameters0.xml first); false after a normal load, and
// when no file with defaults could be written (an unusable file that cannot be kept is
// left as it is; the log says which).
bool gf_loadParameters();

// Writes the whole file from the registries: each parameter's default (writeDefaults;
// PROGRAM_VERSION's default then becomes the program's version) or its current value.
// Values in memory do not change. Logs "saving: {} failed" when the file could not be
// written; the old file is then left as it was.
void gf_saveParameters(bool writeDefaults);

// Rewrites the file in the current form (with `root`) from the current values.
void gf_upgradeParametersFile();

// Writes the document to `path` through a temporary file in the same folder that is
// renamed over `path`. True when `path` now holds the document; on failure `path` is
// untouched and the temporary file is gone.
bool gf_saveXmlReplacing(pugi::xml_document& document, const std::filesystem::path& path);

// The temporary file gf_saveXmlReplacing writes before renaming it over `path`.
std::filesystem::path gf_replacementPathOf(const std::filesystem::path& path);

} // namespace ovd
