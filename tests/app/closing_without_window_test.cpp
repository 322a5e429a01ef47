// The closing steps of a run that has no main window (a run started in-process): the
// quit and the restart they ask for reach no queue, not even the closing thread's own,
// where Windows puts a post to no window.

#include "app/closing.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "platform/win32/windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace ovd {
namespace {

struct NoWindowCase {
    const char* name;
    ExitReason reason;
    friend void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }
};

class ClosingWithoutWindow : public ::testing::TestWithParam<NoWindowCase> {
  protected:
    void SetUp() override {
        mainWindow = nullptr;
        closingSleep = [](std::chrono::milliseconds) {};
    }
    void TearDown() override {
        closingSleep = &gf_realClosingSleep;
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        isRestart = false;
    }
};

TEST_P(ClosingWithoutWindow, PostsNothingToTheClosingThread) {
    ASSERT_TRUE(gf_requestStop(GetParam().reason, 1));
    lf_closingDown();
    std::vector<UINT> messages;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        messages.push_back(msg.message);
    EXPECT_EQ(messages, std::vector<UINT>{});
}

INSTANTIATE_TEST_SUITE_P(Reasons, ClosingWithoutWindow,
                         ::testing::Values(NoWindowCase{"quit", ExitReason::userClosedSim},
                                           NoWindowCase{"restart", ExitReason::simConnectError}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovd
