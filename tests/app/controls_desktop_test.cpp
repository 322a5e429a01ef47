// The controls in the real desktop window (an X display; Xvfb in the test runs), worked
// with xdotool as a user would: what they change reaches parameters.xml.

#include "app/controls_fixture.h"
#include "platform/win32/desktop_window.h"
#include "platform/win32/gdi.h"

#include "support/desktop_pump.h"
#include "support/x_grab.h"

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

// Editing in the block box as a user does: Delete at the end takes nothing, a letter
// typed after two steps left lands there, Home and End go to the ends.
TEST_F(ControlsDesktopTest, TheBlockBoxEditsAsATextBoxAndStoresNoControlCharacter) {
    ASSERT_TRUE(clickOn(BLOCK_CALLSIGN));
    ASSERT_TRUE(lf_xdotool("type --delay 20 'TRA5642'"));
    ASSERT_TRUE(lf_xdotool("key --delay 30 Delete Return"));
    ASSERT_TRUE(test::pumpUntil([] { return stored("BLOCK_CALLSIGN") == "TRA5642"; }))
        << stored("BLOCK_CALLSIGN").value_or("(none)");
    ASSERT_TRUE(lf_xdotool("key --delay 30 Left Left"));
    ASSERT_TRUE(lf_xdotool("type --delay 20 '0'"));
    ASSERT_TRUE(lf_xdotool("key --delay 30 Home Delete End BackSpace Return"));
    ASSERT_TRUE(test::pumpUntil([] { return stored("BLOCK_CALLSIGN") == "RA5604"; }))
        << stored("BLOCK_CALLSIGN").value_or("(none)");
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
    ASSERT_EQ(image->width, 874);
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

int lf_luminance(COLORREF c) {
    return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10;
}

// The mean luminance of the image within the rectangle.
int lf_meanLuminance(const platform::Image& image, const RECT& r) {
    long sum = 0, n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++n)
            sum += lf_luminance(image.pixel(x, y));
    return n == 0 ? 0 : static_cast<int>(sum / n);
}

// What the X server shows of the window, read from outside with xwd, agrees with the
// window model's screenshot: the painted picture everywhere between the controls, and
// each control shown over it as the screenshot draws it (a check mark where the box is
// checked, light boxes for the edit and combo boxes), also after the picture has been
// painted again without the controls changing.
TEST_F(ControlsDesktopTest, TheServersPixelsOfTheWindowAgreeWithTheScreenshotControlByControl) {
    for (size_t i = 0; i < checkBoxParameters.size(); ++i) {
        CheckBoxParameter* box = checkBoxParameters[i];
        box->value = i % 2 == 0;
        box->showInControl();
    }
    BLOCK_CALLSIGN.value = "KLM123";
    BLOCK_CALLSIGN.showInControl();
    InvalidateRect(main_, nullptr, TRUE);
    ASSERT_TRUE(test::pumpUntil([this] { return platform::invalidatedAreas(main_).empty(); }));
    // The picture alone painted again, as the status line and the counts are every second.
    for (int i = 0; i < 3; ++i) {
        const uint64_t paints = platform::windowPaintCount(main_);
        gf_setInfoText(i % 2 == 0 ? "Waiting for Prepar3Dv5 ..." : "RealTraffic detected at this PC", false);
        gf_repaintControls();
        ASSERT_TRUE(test::pumpUntil([&] {
            return platform::windowPaintCount(main_) > paints && platform::invalidatedAreas(main_).empty();
        }));
        lf_pumpFor(200ms);
    }
    lf_pumpFor(500ms);

    const auto shown = platform::shownWindow(main_);
    ASSERT_TRUE(shown);
    std::string why;
    const auto grab = test::grabXWindow(shown->xid, &why);
    ASSERT_TRUE(grab) << why;
    const std::filesystem::path build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    platform::writePng((build / "main_window_on_screen.png").string(), *grab);
    const auto picture = platform::windowImage(main_);
    const auto shot = platform::windowScreenshot(main_);
    ASSERT_TRUE(picture && shot);
    platform::writePng((build / "main_window_screenshot.png").string(), *shot);
    ASSERT_EQ(grab->width, picture->width);
    ASSERT_EQ(grab->height, picture->height);

    // Where each control stands (a combo box shows its closed field only).
    std::vector<std::pair<platform::WindowState, RECT>> controls;
    std::vector<uint8_t> covered(static_cast<size_t>(grab->width) * grab->height, 0);
    for (HWND child : platform::childWindows(main_)) {
        const auto s = platform::windowState(child);
        if (!s || !s->visible)
            continue;
        RECT r = s->rect;
        if (s->kind == platform::ControlKind::comboBox)
            r.bottom = r.top + 21;
        r.right = std::min<LONG>(r.right, grab->width);
        controls.emplace_back(*s, r);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                covered[static_cast<size_t>(y) * grab->width + x] = 1;
    }
    ASSERT_EQ(controls.size(), 39u);

    // Between the controls: the painted picture, pixel for pixel.
    int differing = 0;
    RECT where{grab->width, grab->height, 0, 0};
    for (int y = 0; y < grab->height; ++y)
        for (int x = 0; x < grab->width; ++x)
            if (covered[static_cast<size_t>(y) * grab->width + x] == 0 &&
                grab->pixel(x, y) != picture->pixel(x, y)) {
                ++differing;
                where = RECT{std::min<LONG>(where.left, x), std::min<LONG>(where.top, y),
                             std::max<LONG>(where.right, x + 1), std::max<LONG>(where.bottom, y + 1)};
            }
    EXPECT_EQ(differing, 0) << "pixels of the painted picture that the screen shows otherwise, within ("
                            << where.left << ", " << where.top << ") - (" << where.right << ", "
                            << where.bottom << ")";

    for (const auto& [state, r] : controls) {
        SCOPED_TRACE(std::to_string(state.id));
        const int area = (r.right - r.left) * (r.bottom - r.top);
        int shownOver = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                shownOver += grab->pixel(x, y) != picture->pixel(x, y) ? 1 : 0;
        EXPECT_GE(shownOver * 2, area) << "the control hides the picture under it, as in the screenshot";
        const RECT inside{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        switch (state.kind) {
        case platform::ControlKind::checkBox: {
            const auto dark = [&](const platform::Image& image) {
                int n = 0;
                for (int y = inside.top; y < inside.bottom; ++y)
                    for (int x = inside.left; x < inside.right; ++x)
                        n += lf_luminance(image.pixel(x, y)) < 80 ? 1 : 0;
                return n;
            };
            EXPECT_EQ(dark(*grab) > 4, dark(*shot) > 4) << "the check mark shows as in the screenshot";
            EXPECT_EQ(dark(*grab) > 4, state.check == BST_CHECKED);
            break;
        }
        case platform::ControlKind::edit:
        case platform::ControlKind::comboBox:
        case platform::ControlKind::button:
            EXPECT_NEAR(lf_meanLuminance(*grab, inside), lf_meanLuminance(*shot, inside), 60);
            break;
        default:
            break;
        }
    }
}

} // namespace
} // namespace ovd
