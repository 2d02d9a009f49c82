#include "dbserver/Common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"

namespace nc {
namespace {

// systemctl is replaced by a script that records its arguments, one per line.
class RestartControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = GetTempDir() + "systemctl-" + std::to_string(counter_++) + "/";
        ForceDirectoryPath(dir_);
        std::ofstream(dir_ + "systemctl") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << dir_ << "calls\nexit ${FAKE_EXIT:-0}\n";
        chmod((dir_ + "systemctl").c_str(), 0755);
        setenv("NC_SYSTEMCTL", (dir_ + "systemctl").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("NC_SYSTEMCTL");
        unsetenv("FAKE_EXIT");
    }
    std::string calls() const {
        std::ifstream f(dir_ + "calls");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string dir_;
    static inline int counter_ = 0;
};

TEST_F(RestartControlServerTest, QueuesARestartOfTheService) {
    EXPECT_NO_THROW(RestartControlServer());
    EXPECT_EQ(calls(), "restart\n--no-block\nNidoraCoreControlServer.service\n");
}

TEST_F(RestartControlServerTest, ReportsAFailedSystemctl) {
    setenv("FAKE_EXIT", "5", 1);
    EXPECT_THROW(RestartControlServer(), Exception);
}

}  // namespace
}  // namespace nc
