/*
 * Checks that groups of settings go to Setup.ini and come back as whole records, with their
 * defaults, and that a value the file cannot hold is refused.
 */
#include "model/SetupRecords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"

namespace nc {
namespace {

class SetupRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The counter is static, as the fixture is built anew for each test: "setup-records-0/",
        // then "setup-records-1/", so no test finds the settings of the one before.
        dir_ = GetTempDir() + "setup-records-" + std::to_string(counter++) + "/";
        ForceDirectoryPath(dir_);
        setenv("NC_DATA_DIR", dir_.c_str(), 1);
        // Closed after the variable is set, so that no Setup.ini opened earlier is carried over
        // into this test.
        CloseSetupIni();
    }
    void TearDown() override {
        CloseSetupIni();
        unsetenv("NC_DATA_DIR");
    }
    std::string dir_;
};

TEST_F(SetupRecordsTest, ProxySettingsTravelTogether) {
    EXPECT_EQ(ReadProxySettings(), (Setup_ProxySettings{false, "", 80, "", ""}));
    Setup_ProxySettings proxy{true, "proxy.lan", 3128, "user", "p=w;d"};
    WriteProxySettings(proxy);
    EXPECT_EQ(ReadProxySettings(), proxy);
    // A second view of the same file shows the stored text itself: true as "1", the port in
    // decimal.
    TIniFile raw(dir_ + "Setup.ini");
    EXPECT_EQ(raw.ReadString("Proxy", "Enabled", ""), "1");
    EXPECT_EQ(raw.ReadString("Proxy", "Port", ""), "3128");
    // A line break would break the file: refused, and nothing written.
    EXPECT_THROW(WriteProxySettings(Setup_ProxySettings{false, "a\nb", 1, "", ""}), Exception);
    EXPECT_EQ(ReadProxySettings(), proxy);
    // Any number above 0 is on.
    raw.WriteString("Proxy", "Enabled", "2");
    EXPECT_TRUE(ReadProxySettings().Enabled);
}

TEST_F(SetupRecordsTest, AuthenticationSettingsWithTheirDefaults) {
    Setup_AuthenticationSettings s = ReadAuthenticationSettings();
    EXPECT_EQ(s, (Setup_AuthenticationSettings{true, true, "127.0.0", false, DefaultSecurityPolicy::dspAllow}));
    // 0 stands for dspDeny, which differs from the default dspAllow, so the write shows.
    WriteDefaultSecurityPolicy(0);
    WriteLocalNetworks("192.168.1");
    s = ReadAuthenticationSettings();
    EXPECT_EQ(s.DefaultSecurityPolicy, DefaultSecurityPolicy::dspDeny);
    EXPECT_EQ(s.LANNetworks, "192.168.1");
}

}  // namespace
}  // namespace nc
