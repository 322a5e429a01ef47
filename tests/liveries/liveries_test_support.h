#pragma once

// A clean slate for the liveries tests: empty code tables (index 0 the empty text),
// no scanned liveries, no tables, no size lists or similar groups, and a working
// folder of its own with an output folder, as the program's folder would have.

#include "foundation/files.h"
#include "foundation/parameters.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ovd::test {

inline void clearLiveryState() {
    liveryList.clear();
    gf_resetLiveryTables();
    liveryTablesResetRequested = false;
    scannedLiveryCount = 0;
    gf_clearCodeTables();
    gf_airlineIndex("");
    gf_modelIndex("");
    largeModels.clear();
    heavyModels.clear();
    buzjetModels.clear();
    rotorcraftModels.clear();
    highPerformanceModels.clear();
    similarGroups.clear();
}

class LiveriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clearLiveryState();
        RANDOM.value = false;
        folder_ = std::make_unique<TempFolder>("liveries");
        working_ = std::make_unique<ScopedWorkingFolder>(folder_->path());
        std::filesystem::create_directories(outputFolder);
    }
    void TearDown() override {
        working_.reset();
        folder_.reset();
        clearLiveryState();
        RANDOM.value = RANDOM.defaultValue;
    }

    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<ScopedWorkingFolder> working_;
};

// A livery from code texts ("" for none).
inline LiveryData makeLivery(std::string_view airline, std::string_view op, std::string_view model,
                             std::string title, bool cargo = false, std::string regcode = {},
                             uint16_t folder = 0) {
    LiveryData livery;
    livery.title = std::move(title);
    livery.regcode = std::move(regcode);
    livery.key.airlineIndex = gf_airlineIndex(airline);
    livery.key.operatorIndex = op.empty() ? 0 : gf_airlineIndex(op);
    livery.key.modelIndex = gf_modelIndex(model);
    livery.key.cargo = cargo ? 1 : 0;
    livery.folder = folder;
    return livery;
}

} // namespace ovd::test
