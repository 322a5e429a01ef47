#include "foundation/log.h"

#include "foundation/run_state.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::readLogLines;

std::vector<std::string> lf_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Runs the test inside a folder of its own, so the log opened there (and its backup
// generations) are the test's alone. At the end the log goes back to the working
// folder of the test program, where the other tests read it.
class LogFolderTest : public ::testing::Test {
  protected:
    void TearDown() override {
        inside_.reset();
        test::reopenLog();
    }
    void enter() { inside_ = std::make_unique<test::ScopedWorkingFolder>(folder_.path()); }

    test::TempFolder folder_{"log"};
    std::unique_ptr<test::ScopedWorkingFolder> inside_;
};

TEST_F(LogFolderTest, FirstStartInEmptyFolderWritesOnlyTheHeader) {
    enter();
    gf_openLog();
    test::flushLog();
    EXPECT_TRUE(fs::exists("Log.txt"));
    for (const char* backup : {"Log0.txt", "Log00.txt", "Log000.txt"})
        EXPECT_FALSE(fs::exists(backup)) << backup;
    const auto lines = lf_lines("Log.txt");
    ASSERT_EQ(lines.size(), 1u);
    const std::regex header(
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Okt|Nov|Dec) )"
        R"(\d\d \d\d:\d\d:\d\d \d{4} \(utc\) Nimbara_P3D version 12\.5\.1 for Prepar3D v5/v6)");
    EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
}

TEST_F(LogFolderTest, EachStartMovesThePreviousRunsOneGenerationBack) {
    enter();
    // Five starts; each run writes its own line. The fifth start drops the first run.
    for (int run = 1; run <= 5; ++run) {
        gf_openLog();
        gf_log("run " + std::to_string(run));
    }
    test::flushLog();
    const std::map<std::string, std::string> expected = {
        {"Log.txt", "run 5"}, {"Log0.txt", "run 4"}, {"Log00.txt", "run 3"}, {"Log000.txt", "run 2"}};
    for (const auto& [file, runLine] : expected) {
        const auto lines = lf_lines(file);
        ASSERT_EQ(lines.size(), 2u) << file;
        EXPECT_NE(lines[0].find("(utc) Nimbara_P3D version"), std::string::npos) << file;
        EXPECT_EQ(lines[1], runLine) << file;
    }
    EXPECT_FALSE(fs::exists("Log0000.txt"));
}

TEST_F(LogFolderTest, OpeningFailsWithTheFileNameAndWritersThenDropTheirText) {
    enter();
    fs::create_directory("Log.txt"); // a folder cannot be opened as the log file
    try {
        gf_openLog();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to write file Log.txt");
    }
    // Not open: every writer drops its text without complaint.
    gf_log("dropped");
    gf_logWarning("dropped");
    gf_logIndented("dropped");
    gf_logFlush("dropped");
    EXPECT_TRUE(fs::is_directory("Log.txt"));
    EXPECT_FALSE(fs::exists("Log0.txt"));
}

// What each writer puts in the file for the text "abc" and for the empty text.
TEST(LogWriters, WriteExactlyTheirPrefixAndOneLineFeed) {
    struct Case {
        const char* name;
        void (*write)(std::string_view);
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"gf_log", gf_log, "abc", "abc"},
        {"gf_log empty", gf_log, "", ""},
        {"gf_logWarning", gf_logWarning, "abc", "==> abc"},
        {"gf_logIndented", gf_logIndented, "abc", "          abc"},
        {"gf_logIndented empty", gf_logIndented, "", "          "},
        {"gf_logFlush", gf_logFlush, "abc", "abc"},
        {"gf_logUnlessClosing", gf_logUnlessClosing, "abc", "abc"},
        {"UTF-8 as it is", gf_log, "Z\xC3\xBCrich \xE2\x82\xAC", "Z\xC3\xBCrich \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        test::LogMark mark;
        c.write(c.text);
        EXPECT_EQ(mark.lines(), std::vector<std::string>{c.line}) << c.name;
    }
    // No carriage returns anywhere: the file is written in binary mode.
    EXPECT_EQ(readFile(test::testFolder() / "Log.txt").find('\r'), std::string::npos);
}

TEST(LogWriters, WarningAndFlushReachTheFileAtOnce) {
    test::ensureLogOpen();
    const fs::path log = test::testFolder() / "Log.txt";
    const auto sizeBefore = fs::file_size(log);
    gf_log("buffered line");
    gf_logWarning("on disk");
    // Read the file directly, without flushing through the helper.
    const std::string text = readFile(log);
    EXPECT_GT(text.size(), sizeBefore);
    EXPECT_NE(text.find("buffered line\n==> on disk\n"), std::string::npos);

    gf_log("second buffered");
    gf_logFlush("flushed");
    EXPECT_NE(readFile(log).find("second buffered\nflushed\n"), std::string::npos);
}

// The stop flags belong to the closing code; the guard puts them back.
struct StopFlagsGuard {
    ~StopFlagsGuard() {
        stopRequested.store(false);
        closingRequested.store(false);
    }
};

TEST(LogWriters, UnlessClosingWritesNothingOnceAStopOrClosingIsRequested) {
    StopFlagsGuard guard;
    struct Case {
        bool stop;
        bool closing;
        bool written;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false},
                         Case{true, true, false}}) {
        stopRequested.store(c.stop);
        closingRequested.store(c.closing);
        test::LogMark mark;
        gf_logUnlessClosing("maybe");
        gf_log("always");
        const std::vector<std::string> expected =
            c.written ? std::vector<std::string>{"maybe", "always"} : std::vector<std::string>{"always"};
        EXPECT_EQ(mark.lines(), expected) << "stop " << c.stop << " closing " << c.closing;
    }
}

TEST(LogBanner, BuildsTheFramesInUse) {
    const std::string stars34(34, '*');
    const std::string stars31(31, '*');
    struct Case {
        int width;
        int extra;
        bool leading;
        bool trailing;
        std::string text;
        std::string expected;
    };
    const std::string title = "live traffic livery matching summary";
    const Case cases[] = {
        // The parameter block's opening and closing lines.
        {70, 0, true, false, "parameters", "\n" + stars34 + " parameters " + stars34},
        {70, 10, false, true, "", std::string(80, '*') + "\n"},
        // The matching summary: 100 characters framing the title, closed by 100 asterisks.
        {100 - static_cast<int>(title.size()), 0, false, false, title, stars31 + " " + title + " " + stars31},
        {100, 0, false, false, "", std::string(100, '*')},
        // An odd width is made even.
        {69, 0, false, false, "", std::string(70, '*')},
        {69, 0, false, false, "ab", std::string(34, '*') + " ab " + std::string(34, '*')},
        {60, 9, false, false, "", std::string(70, '*')},
        {4, 0, true, true, "", "\n****\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_bannerLine(c.width, c.extra, c.leading, c.trailing, c.text), c.expected)
            << c.width << "+" << c.extra << " '" << c.text << "'";
    EXPECT_EQ(gf_bannerLine(70, 0, true, false, "parameters").size(), 81u);
}

TEST(LogBanner, IsHandedToAWriterAsOneLineAfterAnEmptyLine) {
    test::LogMark mark;
    gf_log(gf_bannerLine(70, 0, true, false, "parameters"));
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].size(), 80u);
}

// Lines of many threads, through all writers at once, each stay whole.
TEST(LogConcurrency, LinesOfSeveralThreadsNeverInterleave) {
    test::LogMark mark;
    constexpr int threads = 8;
    constexpr int linesPerThread = 300;
    const std::string filler(120, 'x');
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < linesPerThread; ++i) {
                const std::string text = "t" + std::to_string(t) + " i" + std::to_string(i) + " " + filler;
                switch (i % 4) {
                case 0:
                    gf_log(text);
                    break;
                case 1:
                    gf_logWarning(text);
                    break;
                case 2:
                    gf_logIndented(text);
                    break;
                default:
                    gf_logUnlessClosing(text);
                    break;
                }
            }
        });
    }
    go.store(true);
    for (auto& w : workers)
        w.join();

    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < linesPerThread; ++i) {
            const std::string text = "t" + std::to_string(t) + " i" + std::to_string(i) + " " + filler;
            const char* prefix = i % 4 == 1 ? "==> " : i % 4 == 2 ? "          " : "";
            expected.insert(prefix + text);
        }
    }
    const auto lines = mark.lines();
    EXPECT_EQ(lines.size(), expected.size());
    const std::set<std::string> written(lines.begin(), lines.end());
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace ovd
