#include "foundation/status_line.h"

#include "platform/win32/windows.h"
#include "support/log_reader.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

int32_t lf_stamp() {
    std::lock_guard lock(statusMutex);
    return infoTextStamp;
}

// A main window to post to; the status line starts empty with the count at 0.
class StatusLine : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbStatusTest")), 0);
        window_ = test::createMainWindow(TEXT("NimbStatusTest"));
        ASSERT_NE(window_, nullptr);
        mainWindow = window_;
        gf_resetStatusLine();
    }
    void TearDown() override {
        gf_resetStatusLine();
        mainWindow = nullptr;
        platform::resetWindowModel();
    }

    // The WM_APP_STATUS messages waiting in the queue, taken out.
    size_t takeStatusPosts() {
        size_t count = 0;
        for (const MSG& m : platform::postedMessages()) {
            if (m.message == WM_APP_STATUS) {
                EXPECT_EQ(m.hwnd, window_);
                ++count;
            }
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        return count;
    }

    HWND window_ = nullptr;
};

TEST_F(StatusLine, TheMessageIsThePrivateStatusMessage) {
    EXPECT_EQ(WM_APP_STATUS, 0x8060u);
}

TEST_F(StatusLine, InfoTextIsShownLoggedOnRequestAndPosted) {
    test::LogMark mark;
    gf_setInfoText("Scanning liveries ...", true);
    EXPECT_EQ(gf_statusTexts().info, "Scanning liveries ...");
    EXPECT_EQ(takeStatusPosts(), 1u);
    gf_setInfoText("quiet", false);
    EXPECT_EQ(gf_statusTexts().info, "quiet");
    EXPECT_EQ(takeStatusPosts(), 1u);
    EXPECT_TRUE(mark.hasLine("Scanning liveries ...")); // the text alone, no prefix
    EXPECT_EQ(mark.count("quiet"), 0u);
}

TEST_F(StatusLine, AnEmptyInfoTextClearsWithoutLogging) {
    gf_setInfoText("something", false);
    takeStatusPosts();
    test::LogMark mark;
    gf_setInfoText("", true);
    EXPECT_EQ(gf_statusTexts().info, "");
    EXPECT_EQ(lf_stamp(), 0);
    EXPECT_EQ(takeStatusPosts(), 1u);
    EXPECT_TRUE(mark.lines().empty());

    gf_setInfoText("again", false);
    gf_clearInfoText();
    EXPECT_EQ(gf_statusTexts().info, "");
    EXPECT_EQ(lf_stamp(), 0);
    EXPECT_EQ(takeStatusPosts(), 2u);
}

TEST_F(StatusLine, TheErrorTextWinsUntilItIsEmptied) {
    gf_setInfoText("info", false);
    test::LogMark mark;
    gf_setErrorText("Simulator not found");
    EXPECT_TRUE(mark.hasLine("Error Simulator not found"));
    EXPECT_EQ(gf_statusTexts().error, "Simulator not found");
    EXPECT_EQ(gf_statusTexts().info, "");
    EXPECT_EQ(lf_stamp(), 0);
    takeStatusPosts();

    gf_setInfoText("refused", true);
    gf_clearInfoText();
    EXPECT_EQ(gf_statusTexts().info, "");
    EXPECT_EQ(gf_statusTexts().error, "Simulator not found");
    EXPECT_EQ(takeStatusPosts(), 0u); // ignored calls post nothing
    EXPECT_EQ(mark.count("refused"), 0u);

    gf_clearErrorText();
    gf_clearInfoText();
    EXPECT_EQ(takeStatusPosts(), 1u);
    gf_setInfoText("accepted", false);
    EXPECT_EQ(gf_statusTexts().info, "accepted");
    EXPECT_EQ(gf_statusTexts().error, "");
}

TEST_F(StatusLine, TheStampIsTheSampleCountAndAtLeastOne) {
    gf_setInfoText("before the first sample", false);
    EXPECT_EQ(lf_stamp(), 1);
    for (int i = 0; i < 7; ++i)
        gf_countStatusSecond();
    gf_setInfoText("later", false);
    EXPECT_EQ(lf_stamp(), 7);
}

// The main loop counts one sample per simulated second and clears the info text once
// the count is 25 above its stamp. A text set at count C (C >= 1) goes on the 25th
// sample after it; one set before the first sample gets stamp 1 and goes on the 26th.
TEST_F(StatusLine, InfoTextDisappearsWhenTheCountIs25AboveTheStamp) {
    struct Case {
        int samplesBefore;
        int goesOnSample;
    };
    for (const Case c : {Case{0, 26}, Case{1, 25}, Case{10, 25}}) {
        gf_resetStatusLine();
        for (int i = 0; i < c.samplesBefore; ++i)
            gf_countStatusSecond();
        gf_setInfoText("Parking 12 aircraft", false);
        takeStatusPosts();
        for (int sample = 1; sample < c.goesOnSample; ++sample) {
            gf_countStatusSecond();
            ASSERT_EQ(gf_statusTexts().info, "Parking 12 aircraft") << c.samplesBefore << " " << sample;
        }
        EXPECT_EQ(takeStatusPosts(), 0u);
        gf_countStatusSecond();
        EXPECT_EQ(gf_statusTexts().info, "") << c.samplesBefore;
        EXPECT_EQ(lf_stamp(), 0);
        EXPECT_EQ(takeStatusPosts(), 1u);
        gf_countStatusSecond(); // nothing more to clear
        EXPECT_EQ(takeStatusPosts(), 0u);
    }
}

TEST_F(StatusLine, ANewTextStartsItsOwnTimeOut) {
    gf_countStatusSecond();
    gf_setInfoText("first", false);
    for (int i = 0; i < 20; ++i)
        gf_countStatusSecond();
    gf_setInfoText("second", false); // stamp 21
    for (int i = 0; i < 24; ++i)
        gf_countStatusSecond();
    EXPECT_EQ(gf_statusTexts().info, "second");
    gf_countStatusSecond();
    EXPECT_EQ(gf_statusTexts().info, "");
}

TEST_F(StatusLine, NothingIsPostedBeforeTheWindowExists) {
    mainWindow = nullptr;
    gf_setInfoText("early", false);
    gf_setErrorText("early error");
    EXPECT_TRUE(platform::postedMessages().empty());
    EXPECT_EQ(gf_statusTexts().error, "early error");
}

TEST_F(StatusLine, TheResetEmptiesBothTextsAndTheCount) {
    gf_countStatusSecond();
    gf_setErrorText("broken");
    gf_resetStatusLine();
    EXPECT_EQ(gf_statusTexts().error, "");
    EXPECT_EQ(statusSecondCount.load(), 0);
    gf_setInfoText("fresh", false);
    EXPECT_EQ(lf_stamp(), 1);
}

// Every thread of the program may set the texts while the main loop counts and the
// window paints. Each line of the log stays whole, and the texts end consistent: an
// error text set last wins.
TEST_F(StatusLine, TextsMaySetFromSeveralThreadsAtOnce) {
    constexpr int rounds = 200;
    std::atomic<bool> go{false};
    const auto wait = [&] {
        while (!go.load())
            std::this_thread::yield();
    };
    test::LogMark mark;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            wait();
            for (int i = 0; i < rounds; ++i)
                gf_setInfoText("info " + std::to_string(t) + " " + std::to_string(i), i % 10 == 0);
        });
    }
    threads.emplace_back([&] {
        wait();
        for (int i = 0; i < rounds; ++i)
            gf_countStatusSecond();
    });
    threads.emplace_back([&] {
        wait();
        for (int i = 0; i < rounds; ++i) {
            const StatusTexts texts = gf_statusTexts(); // the painter
            EXPECT_TRUE(texts.error.empty() || texts.info.empty());
        }
    });
    threads.emplace_back([&] {
        wait();
        for (int i = 0; i < rounds / 10; ++i) {
            gf_setErrorText("err " + std::to_string(i));
            gf_clearErrorText();
            gf_clearInfoText();
        }
    });
    go = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(statusSecondCount.load(), rounds);
    gf_setErrorText("final");
    gf_setInfoText("too late", false);
    EXPECT_EQ(gf_statusTexts().error, "final");
    EXPECT_EQ(gf_statusTexts().info, "");
    for (const std::string& line : mark.lines())
        EXPECT_TRUE(line.rfind("info ", 0) == 0 || line.rfind("Error err ", 0) == 0 || line == "Error final")
            << line;
    EXPECT_EQ(mark.count("Error err "), static_cast<size_t>(rounds / 10));
}

} // namespace
} // namespace ovd
