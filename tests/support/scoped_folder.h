#pragma once

// Temporary folders and small file helpers for tests.

#include "platform/win32/win_types.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ovd::test {

// Windows makes symbolic links only with a privilege, and Wine makes none: the tests
// that need one skip there.
inline constexpr bool symbolicLinksMade = !platform::isWindows;
inline constexpr const char* noSymbolicLinks =
    "Windows makes symbolic links only with a privilege (Wine none)";

// A fresh, empty folder below the working folder (a unique name starting with
// `prefix`); removed with everything in it when the object goes.
class TempFolder {
  public:
    explicit TempFolder(std::string_view prefix = "tmp");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  private:
    std::filesystem::path path_;
};

// Makes `folder` (created when missing) the working folder for the scope and goes back
// to the previous one at the end. Code that opens relative paths (Log.txt, docs,
// input/...) then works inside it.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

// A '/'-separated path text as the system writes the path (Windows: with backslashes).
std::string nativePath(std::string_view slashed);

// The text with each of the program's relative paths in it (input/..., output/...,
// airports/..., docs/..., tblo/..., new_version/...) written with the system's separator,
// as the program's messages show them.
std::string nativePaths(std::string_view text);

// Whether `path` lies inside `folder` (both absolute, compared part by part).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Writes `content` as the whole file in binary mode, creating its folders.
void writeFile(const std::filesystem::path& path, std::string_view content);
// The whole file in binary mode; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace ovd::test
