#pragma once

// A benchmark's working folder: a fresh folder of its own under the temporary folder
// (named with the process id, so runs side by side keep apart), made the current folder
// with the subfolder the program expects; left and removed at the end.

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace ovd::bench {

class WorkFolder {
  public:
    WorkFolder(std::string_view name, const std::filesystem::path& subfolder)
        : path(std::filesystem::temp_directory_path() / fmt::format("ovd-{}-bench-{}", name, ::getpid())) {
        std::filesystem::create_directories(path / subfolder);
        std::filesystem::current_path(path);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(path, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path path;
};

} // namespace ovd::bench
