// The controls in the real desktop window (an X display; Xvfb in the test runs), worked
// with xdotool as a user would: what they change reaches parameters.xml.

#include "app/controls_fixture.h"
#include "platform/win32/desktop_window.h"
#include "platform/win32/gdi.h"

#include "support/desktop_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace ovd {
namespace {

using namespace std::chrono_literals;

void lf_pumpFor(std::chrono::milliseconds time) {
    test::pumpUntil([] { return false; }, time);
}

// One xdotool run on another thread while this one keeps the loop going (an open combo
// list holds the UI thread in its own loop until it closes).
bool lf_xdotool(const std::string& arguments) {
    std::atomic<bool> done{false};
    int result = -1;
    std::thread tool([&] {
        result = std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
        done = true;
    });
    const bool finished = test::pumpUntil([&] { return done.load(); }, 20s);
    tool.join();
    return finished && result == 0;
}

class ControlsDesktopTest : public test::ControlsTest {
  protected:
    void startHost() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(platform::startDesktopWindows());
        started_ = true;
        test::controlsTestPaints = true;
    }
    void SetUp() override {
        ControlsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        lf_enableControls();
        ShowWindow(main_, SW_SHOW);
        ASSERT_TRUE(test::pumpUntil([this] { return platform::shownWindow(main_).has_value(); }));
        lf_pumpFor(300ms); // the server maps the window before input goes to it
    }
    void TearDown() override {
        test::controlsTestPaints = false;
        if (started_)
            platform::stopDesktopWindows();
        ControlsTest::TearDown();
    }

    // A click at the middle of the control's rectangle, then any further xdotool steps.
    bool clickOn(const ControlBinding& binding, const std::string& then = "") {
        const auto shown = platform::shownWindow(main_);
        const auto control = platform::windowState(binding.hwnd.load());
        if (!shown || !control)
            return false;
        // A combo box's rectangle holds its drop-down list: aim at its closed field.
        const int height =
            control->kind == platform::ControlKind::comboBox ? 20 : control->rect.bottom - control->rect.top;
        const int x = shown->x + (control->rect.left + control->rect.right) / 2;
        const int y = shown->y + control->rect.top + height / 2;
        return lf_xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1" +
                          then);
    }

  private:
    bool started_ = false;
};

TEST_F(ControlsDesktopTest, AClickOnACheckBoxIsStoredInTheSettingsFile) {
    WEEK.value = false;
    WEEK.showInControl();
    ASSERT_TRUE(clickOn(WEEK));
    ASSERT_TRUE(test::pumpUntil([] { return stored("WEEK") == "true"; }))
        << stored("WEEK").value_or("(none)");
    EXPECT_TRUE(WEEK.value.load());
    EXPECT_EQ(IsDlgButtonChecked(main_, WEEK.controlId), BST_CHECKED);
}

TEST_F(ControlsDesktopTest, APickInAComboBoxIsStoredInTheSettingsFile) {
    MAX_PARK_SEL.value = 75;
    MAX_PARK_SEL.fillComboBox();
    ASSERT_TRUE(clickOn(MAX_PARK_SEL, " sleep 0.3 key Down Return"));
    ASSERT_TRUE(test::pumpUntil([] { return stored("MAX_PARK_SEL") == "100"; }))
        << stored("MAX_PARK_SEL").value_or("(none)");
}

TEST_F(ControlsDesktopTest, ACallsignTypedWithEnterIsBlocked) {
    ASSERT_TRUE(clickOn(BLOCK_CALLSIGN));
    ASSERT_TRUE(lf_xdotool("type --delay 20 'klm123'"));
    ASSERT_TRUE(lf_xdotool("key Return"));
    ASSERT_TRUE(test::pumpUntil([] { return stored("BLOCK_CALLSIGN") == "KLM123"; }))
        << stored("BLOCK_CALLSIGN").value_or("(none)");
    EXPECT_TRUE(blockRequested.load());
    EXPECT_TRUE(test::pumpUntil([this] { return enabled(unblockButton); }));
}

// The window with its working controls, as a user sees it: every check box shows its
// value in the place its painted label expects. The picture stays in the build folder.
TEST_F(ControlsDesktopTest, AScreenshotShowsEveryCheckBoxWithItsValue) {
    for (size_t i = 0; i < checkBoxParameters.size(); ++i) {
        CheckBoxParameter* box = checkBoxParameters[i];
        box->value = i % 2 == 0;
        box->showInControl();
    }
    InvalidateRect(main_, nullptr, TRUE);
    ASSERT_TRUE(test::pumpUntil([this] { return platform::invalidatedAreas(main_).empty(); }));
    const std::filesystem::path shot =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
        "main_window_controls.png";
    ASSERT_EQ(platform::saveWindowScreenshot(main_, shot.string()), "");
    const auto image = platform::readPng(shot.string());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 880);
    for (const CheckBoxParameter* box : checkBoxParameters) {
        SCOPED_TRACE(box->name);
        const RECT r = platform::windowState(box->hwnd.load())->rect;
        int black = 0;
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x)
                black += image->pixel(x, y) == colourBlack ? 1 : 0;
        EXPECT_EQ(black > 4, box->value.load()) << black << " black pixels inside the box";
    }
    // Between the controls the area stays light blue.
    EXPECT_EQ(image->pixel(450, 160), colourLightBlue);
}

} // namespace
} // namespace ovd
