#include "refdata/code_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ovd {
namespace {

// The tables as the dbase reader leaves them before its own codes: index 0 is "".
class CodeTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gf_clearCodeTables();
        ASSERT_EQ(gf_airlineIndex(""), 0);
        ASSERT_EQ(gf_modelIndex(""), 0);
    }
    void TearDown() override { gf_clearCodeTables(); }
};

TEST_F(CodeTablesTest, InternsEachTextOnceAndCaseSensitively) {
    const uint16_t kl = gf_airlineIndex("KL");
    EXPECT_EQ(kl, 1);
    EXPECT_EQ(gf_airlineIndex("KLM"), 2);
    EXPECT_EQ(gf_airlineIndex("KL"), kl);
    const uint16_t lower = gf_airlineIndex("kl");
    EXPECT_NE(lower, kl);
    // No trimming either.
    EXPECT_NE(gf_airlineIndex("KL "), kl);
    EXPECT_EQ(gf_airlineIndex(""), 0);
    EXPECT_EQ(airlineCodes.size(), 5U);
    EXPECT_EQ(gf_airlineCode(kl), "KL");
    EXPECT_EQ(gf_airlineCode(lower), "kl");

    // The two tables are separate.
    EXPECT_EQ(gf_modelIndex("KL"), 1);
    EXPECT_EQ(modelCodes.size(), 2U);
}

TEST_F(CodeTablesTest, IndexAtOrBeyondTheEndGivesTheEmptyText) {
    gf_modelIndex("A320");
    ASSERT_EQ(modelCodes.size(), 2U);
    EXPECT_EQ(gf_modelCode(1), "A320");
    EXPECT_EQ(gf_modelCode(2), "");
    EXPECT_EQ(gf_modelCode(65535), "");
    EXPECT_EQ(gf_airlineCode(7), "");
}

TEST_F(CodeTablesTest, ModelFixesApplyOnlyWhileActiveAndToKnownCodes) {
    const uint16_t b738 = gf_modelIndex("B738");
    modelFixes.emplace("B73X", "B738");
    modelFixes.emplace("A3XX", "A388"); // A388 is not in the table

    // Before the dbase reader switches the fixes on, the wrong code is a code of its own.
    const uint16_t before = gf_modelIndex("B73X");
    EXPECT_NE(before, b738);
    EXPECT_EQ(gf_modelCode(before), "B73X");

    gf_clearCodeTables();
    gf_modelIndex("");
    ASSERT_EQ(gf_modelIndex("B738"), b738);
    modelFixes.emplace("B73X", "B738");
    modelFixes.emplace("A3XX", "A388");
    modelFixActive = true;
    const size_t size = modelCodes.size();
    EXPECT_EQ(gf_modelIndex("B73X"), b738);
    EXPECT_EQ(modelCodes.size(), size) << "the wrong code must not enter the table";
    EXPECT_FALSE(modelCodes.find("B73X").has_value());

    // A fix whose correct code is unknown does not apply.
    const uint16_t a3xx = gf_modelIndex("A3XX");
    EXPECT_EQ(gf_modelCode(a3xx), "A3XX");
    EXPECT_EQ(modelCodes.size(), size + 1);

    EXPECT_EQ(lf_modelFix("B73X"), std::optional<std::string>("B738"));
    EXPECT_EQ(lf_modelFix("B738"), std::nullopt);

    // The airline table knows nothing of model fixes.
    EXPECT_NE(gf_airlineIndex("B73X"), gf_airlineIndex("B738"));
}

TEST_F(CodeTablesTest, FullTableAddsNothingAndGivesNone) {
    for (size_t i = airlineCodes.size(); i < CodeTable::maxCodes; ++i)
        ASSERT_EQ(gf_airlineIndex(std::to_string(i)), i);
    ASSERT_EQ(airlineCodes.size(), CodeTable::maxCodes);
    EXPECT_EQ(gf_airlineCode(65535), "65535");

    // Without the cap the next index would wrap round onto the empty text's 0 and
    // the one after onto the codes already there.
    EXPECT_EQ(gf_airlineIndex("NEW"), 0);
    EXPECT_EQ(gf_airlineIndex("NEW2"), 0);
    EXPECT_EQ(airlineCodes.size(), CodeTable::maxCodes);
    EXPECT_FALSE(airlineCodes.find("NEW").has_value());
    EXPECT_EQ(gf_airlineIndex("1"), 1);
    EXPECT_EQ(gf_airlineIndex("65535"), 65535);
    EXPECT_EQ(gf_airlineCode(0), "");
}

TEST_F(CodeTablesTest, FullModelTableStillAppliesFixes) {
    gf_modelIndex("B738");
    modelFixes.emplace("B73X", "B738");
    modelFixActive = true;
    for (size_t i = modelCodes.size(); i < CodeTable::maxCodes; ++i)
        ASSERT_EQ(gf_modelIndex(fmt::format("M{}", i)), i);
    // A fix to a known code still answers; a new code gets none.
    EXPECT_EQ(gf_modelIndex("B73X"), 1);
    EXPECT_EQ(gf_modelIndex("ZZZZ"), 0);
    EXPECT_EQ(modelCodes.size(), CodeTable::maxCodes);
}

TEST_F(CodeTablesTest, ThreadsInterningAtOnceAgreeOnEveryIndex) {
    constexpr int threadCount = 8;
    constexpr int codeCount = 2000;
    std::vector<std::vector<uint16_t>> seen(threadCount, std::vector<uint16_t>(codeCount));
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // Every thread walks the same codes from a different start, so the same
            // new text is often added by two threads at the same moment.
            for (int k = 0; k < codeCount; ++k) {
                const int i = (k + t * (codeCount / threadCount)) % codeCount;
                const std::string code = fmt::format("C{}", i);
                seen[t][i] = (i % 2 == 0) ? gf_modelIndex(code) : gf_airlineIndex(code);
            }
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(modelCodes.size() + airlineCodes.size(), static_cast<size_t>(codeCount + 2));
    std::unordered_map<uint16_t, int> modelOwner;
    for (int i = 0; i < codeCount; ++i) {
        for (int t = 1; t < threadCount; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]) << "code C" << i;
        const std::string expected = fmt::format("C{}", i);
        if (i % 2 == 0) {
            EXPECT_EQ(gf_modelCode(seen[0][i]), expected);
            EXPECT_TRUE(modelOwner.emplace(seen[0][i], i).second) << "index given twice";
        } else {
            EXPECT_EQ(gf_airlineCode(seen[0][i]), expected);
        }
    }
}

TEST_F(CodeTablesTest, TextsHandedOutStayValidWhileTheTableGrows) {
    const uint16_t first = gf_modelIndex("A320");
    const std::string& held = gf_modelCode(first);
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};

    std::thread reader([&] {
        // Reads every index the writer has published so far, over and over.
        while (!done.load()) {
            const size_t size = modelCodes.size();
            for (size_t i = 2; i < size; i += 97) {
                const std::string& text = gf_modelCode(static_cast<uint16_t>(i));
                if (text != fmt::format("G{}", i))
                    mismatches.fetch_add(1);
            }
            if (held != "A320")
                mismatches.fetch_add(1);
        }
    });
    for (int i = 2; i < 20000; ++i)
        ASSERT_EQ(gf_modelIndex(fmt::format("G{}", i)), i);
    done = true;
    reader.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(held, "A320");
    EXPECT_EQ(&held, &gf_modelCode(first)) << "the stored text must not have moved";
}

TEST(AircraftKeyTest, PacksIntoOneWordAndKeysHashMaps) {
    const AircraftKey a{1, 2, 3, 1, 0};
    EXPECT_EQ(a.packed(), 0x0001'0002'0003'0100ULL);
    EXPECT_EQ(a, (AircraftKey{1, 2, 3, 1, 0}));

    // Each of the five fields takes part in equality.
    const std::vector<AircraftKey> others = {
        {9, 2, 3, 1, 0}, {1, 9, 3, 1, 0}, {1, 2, 9, 1, 0}, {1, 2, 3, 0, 0}, {1, 2, 3, 1, 1}};
    std::unordered_map<AircraftKey, int> map;
    map[a] = -1;
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_NE(a, others[i]);
        map[others[i]] = static_cast<int>(i);
    }
    EXPECT_EQ(map.size(), 6U);
    EXPECT_EQ(map.at(AircraftKey{1, 2, 3, 1, 0}), -1);
    EXPECT_EQ(map.at(AircraftKey{1, 2, 3, 1, 1}), 4);
    EXPECT_EQ(AircraftKey{}.packed(), 0U);
}

} // namespace
} // namespace ovd
