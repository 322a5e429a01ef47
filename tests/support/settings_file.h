#pragma once

// For tests of the settings file: its text, its backups and the process-wide parameter
// values around it.

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/run_state.h"
#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ovd::test {

using SettingsEntries = std::vector<std::pair<std::string, std::string>>;

// A settings file with one parameter element a (name, value) pair, in order; without
// `withRoot` the top-level element is `parameters`, as older versions wrote it.
inline std::string settingsFileText(const SettingsEntries& entries, bool withRoot = true) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += withRoot ? "<root><parameters>\n" : "<parameters>\n";
    for (const auto& [name, value] : entries)
        text += "<parameter name=\"" + name + "\" value=\"" + value + "\"/>\n";
    text += withRoot ? "</parameters></root>\n" : "</parameters>\n";
    return text;
}

// The backup generations of the settings file (the path constants are made before main
// runs, so they are asked for when needed).
inline std::filesystem::path settingsBackup(int generation) {
    return gf_generationName(parametersXmlPath.string(), generation);
}

// The settings file, its replacement being written and its backups, gone.
inline void removeSettingsFiles() {
    std::error_code ec;
    for (const std::filesystem::path& p : {parametersXmlPath, gf_replacementPathOf(parametersXmlPath),
                                           settingsBackup(1), settingsBackup(2), settingsBackup(3)})
        std::filesystem::remove_all(p, ec);
}

// The values of every parameter the file code touches, put back when the snapshot goes:
// the parameter objects are process-wide.
class ParameterSnapshot {
  public:
    ParameterSnapshot() {
        for (auto* p : checkBoxParameters)
            bools_.emplace_back(p, p->value.load());
        for (auto* p : boolParameters)
            bools_.emplace_back(p, p->value.load());
        for (auto* p : intParameters)
            ints_.emplace_back(p, p->value.load());
        for (auto* p : comboParameters)
            ints_.emplace_back(p, p->value.load());
        for (auto* p : stringParameters)
            texts_.emplace_back(p, p->value.get());
        for (auto* p : editParameters)
            texts_.emplace_back(p, p->value.get());
        ints_.emplace_back(&parking_percentage, parking_percentage.value.load());
        versionDefault_ = PROGRAM_VERSION.defaultValue.get();
    }
    ~ParameterSnapshot() {
        for (auto& [p, v] : bools_)
            p->value = v;
        for (auto& [p, v] : ints_)
            p->value = v;
        for (auto& [p, v] : texts_)
            p->value = v;
        PROGRAM_VERSION.defaultValue = versionDefault_;
    }
    ParameterSnapshot(const ParameterSnapshot&) = delete;
    ParameterSnapshot& operator=(const ParameterSnapshot&) = delete;

  private:
    std::vector<std::pair<BoolParameter*, bool>> bools_;
    std::vector<std::pair<IntParameter*, int32_t>> ints_;
    std::vector<std::pair<StringParameter*, std::string>> texts_;
    std::string versionDefault_;
};

// For tests that read and write the settings file: it starts missing and goes again
// at the end, and the parameter values and the window model are put back. The file
// lives below the test folder; the settings file of whoever runs the tests must never
// be touched.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testFolder().empty());
        ASSERT_TRUE(isInside(parametersXmlPath, testFolder())) << parametersXmlPath;
        std::filesystem::create_directories(parametersXmlPath.parent_path());
        removeSettingsFiles();
        stopRequested = false;
        closingRequested = false;
        platform::resetWindowModel();
        snapshot_ = std::make_unique<ParameterSnapshot>();
    }
    void TearDown() override {
        controls_.unbindAll();
        lookupWindow = nullptr;
        platform::resetWindowModel();
        snapshot_.reset();
        removeSettingsFiles();
    }

    HWND main_ = nullptr;
    BoundControls controls_;

  private:
    std::unique_ptr<ParameterSnapshot> snapshot_;
};

} // namespace ovd::test
