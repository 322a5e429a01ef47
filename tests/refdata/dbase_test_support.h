#pragma once

// Helpers for the tests that read the dbase or the airport database: the data files
// are enciphered at test time with a fresh key, in a folder of their own that is the
// working folder while the reader runs.

#include "foundation/files.h"
#include "refdata/data_key.h"
#include "refdata/dbase.h"
#include "refdata/encipher.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ovd::test {

inline std::filesystem::path dataFixturePath(std::string_view name) {
    return std::filesystem::path(OVD_SOURCE_DIR) / "tests" / "data" / name;
}

inline std::string dataFixture(std::string_view name) {
    const std::string text = readFile(dataFixturePath(name));
    EXPECT_FALSE(text.empty()) << "missing fixture " << name;
    return text;
}

// A program folder with input/data.key; the working folder while the object lives.
class DataFolder {
  public:
    DataFolder() : inside_(folder_.path()) {
        std::filesystem::create_directories("input");
        key_.generate();
        key_.writeNewFile(dataKeyPath);
    }

    // Enciphers the text into the given data file (input/dbase.enc, ...).
    void writeEnciphered(const std::filesystem::path& encPath, std::string_view plainText) const {
        const std::filesystem::path plain = folder_ / "plain.tmp";
        writeFile(plain, plainText);
        gf_encipherFile(plain, encPath, key_);
        std::filesystem::remove(plain);
    }

    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    TempFolder folder_{"data"};
    ScopedWorkingFolder inside_;
    DataKey key_;
};

// Reads the dbase from the text as the program reads input/dbase.enc.
inline bool readDbaseFrom(std::string_view xml) {
    DataFolder folder;
    folder.writeEnciphered(dbaseEncPath, xml);
    return readDbase();
}

inline void loadSmallDbase() {
    ASSERT_TRUE(readDbaseFrom(dataFixture("dbase_small.xml")));
}

} // namespace ovd::test
