#include "foundation/window_requests.h"

#include "foundation/status_line.h"
#include "platform/win32/windows.h"
#include "support/main_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovd {
namespace {

std::vector<WindowRequest> recorded;
void lf_record(WindowRequest request) {
    recorded.push_back(request);
}

class WindowRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::resetWindowModel();
        ASSERT_NE(test::registerPlainClass(TEXT("NimbRequestTest")), 0);
        window_ = test::createMainWindow(TEXT("NimbRequestTest"));
        ASSERT_NE(window_, nullptr);
        recorded.clear();
    }
    void TearDown() override {
        windowRequestHook = nullptr;
        mainWindow = nullptr;
        platform::resetWindowModel();
    }
    HWND window_ = nullptr;
};

// Without the window's own handling each request invalidates its part of the main
// window, with erasing.
TEST_F(WindowRequests, EachRequestInvalidatesItsPart) {
    struct Case {
        void (*request)();
        RECT rect;
    };
    RECT client{};
    GetClientRect(window_, &client);
    for (const Case& c : {Case{gf_repaintStatusBlock, statusBlockRect},
                          Case{gf_repaintControls, controlsAreaRect}, Case{gf_repaintMainWindow, client}}) {
        window_ = test::createMainWindow(TEXT("NimbRequestTest")); // a fresh window: nothing invalid yet
        ASSERT_NE(window_, nullptr);
        mainWindow = window_;
        c.request();
        const std::vector<platform::InvalidArea> areas = platform::invalidatedAreas(window_);
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(areas.front().rect.top, c.rect.top);
        EXPECT_EQ(areas.front().rect.bottom, c.rect.bottom);
        EXPECT_EQ(areas.front().rect.right, c.rect.right);
        EXPECT_TRUE(areas.front().erase);
    }
}

TEST_F(WindowRequests, NothingWithoutAWindow) {
    mainWindow = nullptr;
    gf_repaintStatusBlock();
    gf_repaintMainWindow();
    EXPECT_EQ(platform::invalidateCount(window_), 0u);
}

// Once the window installs its handling, the requests go there and nothing else
// reaches the window.
TEST_F(WindowRequests, AnInstalledHookTakesEveryRequest) {
    mainWindow = window_;
    windowRequestHook = &lf_record;
    gf_repaintStatusBlock();
    gf_repaintControls();
    gf_repaintMainWindow();
    EXPECT_EQ(recorded,
              (std::vector<WindowRequest>{WindowRequest::repaintStatusBlock, WindowRequest::repaintControls,
                                          WindowRequest::repaintWindow}));
    EXPECT_EQ(platform::invalidateCount(window_), 0u);
}

} // namespace
} // namespace ovd
