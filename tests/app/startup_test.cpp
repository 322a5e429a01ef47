#include "app/startup.h"

#include "foundation/parameters.h"
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ovd;

class SimulatorVersion : public ::testing::Test {
  protected:
    void SetUp() override {
        savedPath_ = SIM_INSTALL_PATH.value.get();
        savedVersion_ = P3D_VERSION.value.load();
    }
    void TearDown() override {
        SIM_INSTALL_PATH.value = savedPath_;
        P3D_VERSION.value = savedVersion_;
    }
    std::string savedPath_;
    int32_t savedVersion_ = 0;
};

TEST_F(SimulatorVersion, FromTheInstallPathElseTheHiddenParameter) {
    struct Case {
        const char* path;
        int32_t configured;
        const char* version;
    };
    for (const Case& c : {
             Case{"C:\\Program Files\\Lockheed Martin\\Prepar3D v5", 6, "5"},
             Case{"D:\\P3D V5", 6, "5"},
             Case{"C:\\Program Files\\Lockheed Martin\\Prepar3D v6", 5, "6"},
             Case{"D:\\P3D V6", 5, "6"},
             Case{"D:\\Sim", 6, "6"}, // no version in the path: P3D_VERSION
             Case{"", 5, "5"},
         }) {
        SIM_INSTALL_PATH.value = c.path;
        P3D_VERSION.value = c.configured;
        EXPECT_EQ(gf_p3dVersionFromPath(), c.version) << c.path << " " << c.configured;
    }
}

TEST_F(SimulatorVersion, NoneFoundIsAUserError) {
    SIM_INSTALL_PATH.value = "D:\\Sim";
    P3D_VERSION.value = 4;
    try {
        gf_p3dVersionFromPath();
        ADD_FAILURE() << "no error";
    } catch (const UserErrorException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("77: ", 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("P3D_VERSION"), std::string::npos);
    }
}

} // namespace
