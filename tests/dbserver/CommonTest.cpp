#include "dbserver/Common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"
#include "platform/Exception.h"

namespace nc {
namespace {

// systemctl is replaced by a script that records its arguments, one per line, and says what
// FAKE_SAYS holds; units go to a root of the test's own, the log to a data folder of its own.
class RestartControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = GetTempDir() + "systemctl-" + std::to_string(counter_++) + "/";
        ForceDirectoryPath(dir_ + "Data/Logs");
        std::ofstream(dir_ + "systemctl") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << dir_
                                          << "calls\nprintf \"$FAKE_SAYS\" >&2\nexit ${FAKE_EXIT:-0}\n";
        chmod((dir_ + "systemctl").c_str(), 0755);
        setenv("NC_SYSTEMCTL", (dir_ + "systemctl").c_str(), 1);
        setenv("NC_SYSTEMD_ROOT", (dir_ + "root").c_str(), 1);
        setenv("NC_DATA_DIR", (dir_ + "Data/").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"NC_SYSTEMCTL", "NC_SYSTEMD_ROOT", "NC_DATA_DIR", "FAKE_EXIT", "FAKE_SAYS"})
            unsetenv(name);
    }
    void Install() {
        ForceDirectoryPath(dir_ + "root/etc/systemd/system");
        std::ofstream(dir_ + "root/etc/systemd/system/NidoraCoreControlServer.service") << "[Service]\n";
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string calls() const { return read(dir_ + "calls"); }
    // The log's lines without their time stamps.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        std::istringstream text(read(GetLogFileName()));
        for (std::string line; std::getline(text, line);) lines.push_back(line.substr(24, line.size() - 25));
        return lines;
    }

    std::string dir_;
    static inline int counter_ = 0;
};

// A setting of the device control server is stored before this runs: what follows says whether its
// restart was queued, not needed, or refused, always in one line of the log.
TEST_F(RestartControlServerTest, QueuesARestartOnlyForAnInstalledService) {
    EXPECT_NO_THROW(RestartControlServer("Interface watchdog on"));
    EXPECT_EQ(calls(), "");
    Install();
    EXPECT_NO_THROW(RestartControlServer("HA compatibility on"));
    EXPECT_EQ(calls(), "--root=" + dir_ + "root\nrestart\n--no-block\nNidoraCoreControlServer.service\n");
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "DBServer: Interface watchdog on: stored; the device control server was not restarted, its "
                            "service NidoraCoreControlServer is not installed: restart NCServer for the change to count",
                            "DBServer: HA compatibility on: stored; the device control server is being restarted"}));
}

TEST_F(RestartControlServerTest, ARefusedRestartSaysWhyAndThatTheSettingWasStored) {
    Install();
    setenv("FAKE_EXIT", "4", 1);
    setenv("FAKE_SAYS", "Failed to restart NidoraCoreControlServer.service: Access denied\nSee system logs.\n", 1);
    const std::string text = "The device control server could not be restarted: Failed to restart "
                             "NidoraCoreControlServer.service: Access denied See system logs. Interface watchdog off: "
                             "stored; it counts from the device control server's next start";
    try {
        RestartControlServer("Interface watchdog off");
        FAIL() << "a refused restart was taken for one";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), text);
    }
    EXPECT_EQ(logged(), std::vector<std::string>{"DBServer: " + text});
}

}  // namespace
}  // namespace nc
