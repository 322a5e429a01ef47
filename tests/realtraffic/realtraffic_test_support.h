#pragma once

// The fixture the RealTraffic link tests share: Winsock started and the run flags as a
// fresh run has them, put back after every test.

#include "foundation/run_state.h"
#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

namespace ovd::test {

class RunFlagsWinsockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
    }
    void TearDown() override {
        stopRequested = false;
        closingRequested = false;
        exitReason = ExitReason::notYetSet;
        EXPECT_EQ(WSACleanup(), 0);
    }
};

} // namespace ovd::test
