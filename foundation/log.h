#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace ovd {

// One plain log, Log.txt in the working folder. Lines carry no time stamp or level:
// a line is exactly the caller's text. Code that writes one line in several pieces
// takes logMutex itself, so lines of different threads never interleave.
extern std::ofstream logStream;
extern std::mutex logMutex;

inline constexpr const char* logFileName = "Log.txt";
inline constexpr const char* productName = "Nimbara_P3D";
inline constexpr const char* simulatorName = "Prepar3D v5/v6";

void gf_log(std::string_view text);
// Prefixed "==> " and flushed, so a warning is on disk even if the process dies next.
void gf_logWarning(std::string_view text);
// Ten blanks before the text.
void gf_logIndented(std::string_view text);
void gf_logFlush(std::string_view text);
// Writes what the log stream holds to Log.txt, without adding a line.
void gf_flushLog();
// Writes nothing once a stop or closing has been requested.
void gf_logUnlessClosing(std::string_view text);

// Rotates Log.txt into its three backup generations, opens it truncated and writes the
// header line. Throws std::runtime_error("Failed to write file Log.txt") when it cannot open
// (the writers then drop their texts). A log already open in this process is closed first.
void gf_openLog();

std::string gf_bannerLine(int width, int extra, bool leadingNewline, bool trailingNewline,
                          std::string_view text);

} // namespace ovd
