#pragma once

// A working folder of a fuzz target's own below the temp folder, made the current folder
// at the first use and removed again when the target exits (libFuzzer ends with exit(),
// which runs this destructor).

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace ovd::fuzz {

class WorkFolder {
  public:
    explicit WorkFolder(std::string_view name) {
        path_ = std::filesystem::temp_directory_path() /
                ("ovd-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(path_, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace ovd::fuzz
