// Variables, log files, video feeds, firmware versions and the remote-support identity.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DataLayerFixture.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/FirmwareVersions.h"
#include "dbserver/data/LogFiles.h"
#include "dbserver/data/RemoteSupport.h"
#include "dbserver/data/Variables.h"
#include "dbserver/data/VideoFeeds.h"
#include "foundation/ServerProcs.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

using Bytes = std::vector<uint8_t>;

// These tests cover several small stores of the data layer, each through its public functions and
// the files or rows behind them. Variables and logs are files in two folders under the data
// directory, video feeds are derived from devices and their camera endpoints, and firmware
// versions combine an ini file with markers found in firmware images. The remote-support identity
// is searched for below a root that the test sets, and its result is remembered between calls, so
// the order of calls matters there.
class SmallStoresTest : public DataLayerTest {
protected:
    std::string variablesDir() const { return dataDir_ + "Variables/"; }
    std::string logsDir() const { return dataDir_ + "Logs/"; }
};

TEST_F(SmallStoresTest, VariablesAreFilesNamedAfterTheTrimmedName) {
    EXPECT_FALSE(data::VariableExists("Mood"));
    data::VariableSetAsString("  Mood ", "héllo wörld ✓");
    EXPECT_TRUE(data::VariableExists("Mood"));
    EXPECT_EQ(data::VariableGetAsString("Mood"), "héllo wörld ✓");
    EXPECT_EQ(filesIn(variablesDir()), std::vector<std::string>{"Mood.txt"});
    // An empty value is a stored value: the variable still exists and reads back as "", unlike a
    // deleted one, which throws.
    data::VariableSetAsString("Mood", "");
    EXPECT_EQ(data::VariableGetAsString(" Mood"), "");
    data::VariableDelete("Mood");
    data::VariableDelete("Mood");  // gone already: no error
    try {
        data::VariableGetAsString("Mood");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Variable not present");
    }
    // A name like "a..b" is a plain file name.
    data::VariableSetAsString("a..b", "1");
    EXPECT_EQ(data::VariableGetAsString("a..b"), "1");
}

TEST_F(SmallStoresTest, VariableNamesThatAreNoPlainFileNameAreRefused) {
    // The file lies one level above the variables folder, exactly where "../secret" with ".txt"
    // added would lead.
    ASSERT_TRUE(WriteAnsiToFile(dataDir_ + "secret.txt", "secret"));
    // The explicit length of 3 keeps the NUL inside the last name; without it the name would be a
    // plain "a" and be accepted.
    for (const std::string& name : {std::string(""), std::string("   "), std::string("."), std::string(".."),
                                    std::string("../secret"), std::string("a/b"), std::string("a\\b"),
                                    std::string("/etc/passwd"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(data::VariableSetAsString(name, "x"), Exception);
        EXPECT_THROW(data::VariableGetAsString(name), Exception);
        EXPECT_THROW(data::VariableExists(name), Exception);
        EXPECT_THROW(data::VariableDelete(name), Exception);
    }
    std::string text;
    ASSERT_TRUE(ReadFileAnsi(dataDir_ + "secret.txt", text));
    EXPECT_EQ(text, "secret");
    // A link in the folder does not lead out of it either.
    ASSERT_EQ(symlink((dataDir_ + "secret.txt").c_str(), (variablesDir() + "link.txt").c_str()), 0);
    // The name "link" is a plain one, so the refusal has to come from what the file is, not from
    // how it is spelled.
    EXPECT_THROW(data::VariableGetAsString("link"), Exception);
}

TEST_F(SmallStoresTest, AFailedVariableWriteRaises) {
    ASSERT_TRUE(ForceDirectoryPath(variablesDir() + "Busy.txt"));  // the file's name is taken by a folder
    EXPECT_THROW(data::VariableSetAsString("Busy", "x"), Exception);
}

// A variable that is there but cannot be read is reported so, with the reason, never as missing:
// a script that trusts "Variable not present" would start it afresh.
TEST_F(SmallStoresTest, AVariableThatCannotBeReadIsNoMissingOne) {
    ASSERT_TRUE(ForceDirectoryPath(variablesDir() + "Busy.txt"));  // the file's name is taken by a folder
    // The reason at the end is the system's own error text.
    EXPECT_EQ(test::raised([] { data::VariableGetAsString("Busy"); }), "Cannot read variable \"Busy\": Is a directory");
    // Only root can give the file to another user, so other accounts stop here with just the
    // folder case checked.
    if (geteuid() != 0) return;
    data::VariableSetAsString("Mood", "calm");
    ASSERT_EQ(chown((variablesDir() + "Mood.txt").c_str(), 65534, 65534), 0);  // another user's, mode 0640
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Dropped capabilities cannot be regained, so a child gives them up and the test process keeps
    // its own for the cleanup.
    const pid_t child = fork();
    if (child == 0) {  // root without the power to read what others do not let it read
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Zeroed sets drop every capability; version 3 of the call expects two of these
        // structures. The child is still user 0, but now plain mode bits apply: it is neither the
        // owner nor in the group 65534, and 0640 gives others nothing.
        __user_cap_data_struct none[2]{};
        if (syscall(SYS_capset, &header, none) != 0) _exit(2);
        const std::string said = test::raised([] { data::VariableGetAsString("Mood"); });
        // _exit skips destructors and exit handlers, which would otherwise run in the child on
        // state copied from the parent. Status 2 means the capabilities could not be dropped, 3
        // that the message was not written in full.
        _exit(write(out[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3);
    }
    // While the parent held its own write end open, the read below would wait forever if the child
    // ended without writing.
    close(out[1]);
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The read can return -1, which as a size_t would be a huge length, so it is raised to 0
    // first.
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), "Cannot read variable \"Mood\": Permission denied");
}

TEST_F(SmallStoresTest, LogFilesAreReadByNameWithinLimits) {
    ASSERT_TRUE(ForceDirectoryPath(logsDir()));
    ASSERT_TRUE(WriteAnsiToFile(logsDir() + "20240101.log", "0123456789"));
    ASSERT_TRUE(WriteAnsiToFile(logsDir() + "notes.txt", "x"));
    // This creates the current log, so the listing has two logs to find next to notes.txt, which
    // it must leave out.
    WriteLogLine("today");
    std::vector<std::string> names = data::EnumerateLogFiles();
    std::sort(names.begin(), names.end());
    std::string today = GetLogFileName().substr(logsDir().size());
    EXPECT_EQ(names, (std::vector<std::string>{"20240101.log", today}));

    EXPECT_EQ(data::GetLogFileSize("20240101.log"), 10);
    // An empty name means the log being written now.
    EXPECT_EQ(data::GetLogFileSize(""), GetFileSize64(GetLogFileName()));
    // A missing log has size -1, and reading from it gives no bytes; neither is an error.
    EXPECT_EQ(data::GetLogFileSize("19990101.log"), -1);
    EXPECT_EQ(data::GetLogFromPosition("20240101.log", 3, 4), Bytes({'3', '4', '5', '6'}));
    // The file has 10 bytes, so from position 8 only 2 of the 100 requested are left.
    EXPECT_EQ(data::GetLogFromPosition("20240101.log", 8, 100), Bytes({'8', '9'}));
    // A position equal to the length is a valid read of nothing, which lets a reader that follows
    // a growing log ask again from its end.
    EXPECT_EQ(data::GetLogFromPosition("20240101.log", 10, 5), Bytes{});
    EXPECT_EQ(data::GetLogFromPosition("20240101.log", 0, 0), Bytes{});
    EXPECT_EQ(data::GetLogFromPosition("19990101.log", 0, 5), Bytes{});
    // Negative positions and counts throw, unlike those beyond the end.
    EXPECT_THROW(data::GetLogFromPosition("20240101.log", -1, 5), Exception);
    EXPECT_THROW(data::GetLogFromPosition("20240101.log", 0, -5), Exception);
    for (const char* bad : {"../Setup.ini", "..", "Logs/x.log", "/etc/passwd"}) {
        EXPECT_THROW(data::GetLogFileSize(bad), Exception) << bad;
        EXPECT_THROW(data::GetLogFromPosition(bad, 0, 5), Exception) << bad;
    }

    // One read is capped, however long the file.
    ASSERT_EQ(truncate((logsDir() + "20240101.log").c_str(), MaxLogReadLength + 100), 0);
    EXPECT_EQ(data::GetLogFromPosition("20240101.log", 0, INT32_MAX).size(), size_t(MaxLogReadLength));
}

TEST_F(SmallStoresTest, VideoFeedsComeFromCameraEndpoints) {
    struct Case {
        std::string address;
        std::string host;
        uint16_t port;
    };
    // Host and port are split at the colon and the spaces around the host dropped. A missing,
    // empty or non-numeric port falls back to 80, and so does 99999, which does not fit the 16-bit
    // field.
    std::vector<Case> cases = {{"cam.local", "cam.local", 80},
                               {" 10.0.0.5 :8080", "10.0.0.5", 8080},
                               {"cam:", "cam", 80},
                               {"cam:http", "cam", 80},
                               {"cam:99999", "cam", 80}};
    std::vector<int32_t> endpoints;
    for (const Case& c : cases) {
        DB_Device d;
        d.Description = c.address;
        d.DeviceModel = "AXIS-CAM";
        d.Technology = dtIP;
        d.Address = c.address;
        // The two names differ in case on purpose: both have to be found.
        d.Parameters = {{"username", "viewer"}, {"PASSWORD", "pw"}};
        int32_t device = data::StoreDevice(d);
        // Each device also gets an endpoint that is no camera, which must not produce a feed.
        addEndpoint(device, etAppliance, 0, "9");
        endpoints.push_back(addEndpoint(device, etCamera, 0, "2", "Door"));
    }
    std::vector<DB_VideoFeed> feeds = data::GetVideoFeeds();
    ASSERT_EQ(feeds.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].address);
        // The label "Door" and the closing 2 come from the camera endpoint, the model and the
        // login from its device.
        EXPECT_EQ(feeds[i], (DB_VideoFeed{endpoints[i], "AXIS-CAM", "Door", cases[i].host, cases[i].port, "viewer", "pw", 2}));
    }
    EXPECT_EQ(data::GetVideoFeed(endpoints[1]).Port, 8080);
    try {
        // With ids given out in sequence, the one after the first camera belongs to the second
        // device's appliance endpoint.
        data::GetVideoFeed(endpoints[0] + 1);  // not a camera
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Could not find a video feed with the specified ID.");
    }
}

TEST_F(SmallStoresTest, FirmwareVersionsFromTheUpdaterAndTheFirmwareFiles) {
    auto device = [](const std::string& model, const std::string& address, const std::string& description) {
        DB_Device d;
        d.DeviceModel = model;
        d.Address = address;
        d.Description = description;
        d.Technology = dtNidoraIP;
        return data::StoreDevice(d);
    };
    int32_t plain = device("NCX-100", "AA", "1");
    int32_t web = device("NCX-200", "BB", "2");
    device("NCX-300", "CC", "3");  // the updater does not know it
    // Joined to the server folder, this model name would climb out of it and reach the x.bin
    // written below.
    int32_t escaping = device("../Data/x", "DD", "4");
    TIniFile ini(dataDir_ + "AppMgr.ini");
    // Sections are found by the device's address. The version is what follows the comma, trimmed,
    // so "NCX, 1.2" is reported as "1.2".
    ini.WriteString("Machine.AA", "AppVersion", "NCX, 1.2");
    ini.WriteInteger("Machine.AA", "Progress", 40);
    ini.WriteString("Machine.BB", "AppVersion", "NCX,2.0");
    ini.WriteString("Machine.DD", "AppVersion", "x,0.1");
    // The value after the first marker ends at the NUL, giving "NCX,1.3" and so 1.3; the second
    // marker with its 9 is ignored.
    const char firmware[] = "\x01\x02$CV_APPVERSION= NCX,1.3\0junk$CV_APPVERSION=9";
    // The length comes from sizeof, less the closing NUL, because a conversion from the bare
    // pointer would stop at the NUL in the middle.
    ASSERT_TRUE(WriteAnsiToFile(serverDir_ + "NCX-100.bin", std::string(firmware, sizeof firmware - 1)));
    // The device's model is NCX-200, yet this file with the -WEB suffix supplies its version. The
    // line break ends the value here.
    ASSERT_TRUE(WriteAnsiToFile(serverDir_ + "NCX-200-WEB.bin", "head$CV_APPVERSION=NCX,2.1\r\n"));
    ASSERT_TRUE(ForceDirectoryPath(dataDir_));
    ASSERT_TRUE(WriteAnsiToFile(root_ + "Data/x.bin", "$CV_APPVERSION=x,6.6"));

    // NCX-300 has no section and gets no row. The last device keeps its row, but its available
    // version is empty and not the 6.6 from outside the server folder. Progress is 0 where the ini
    // has none.
    EXPECT_EQ(data::GetDeviceFirmwareVersions(), (std::vector<DB_FirmwareVersionEntry>{{plain, "1.2", "1.3", 40},
                                                                                 {web, "2.0", "2.1", 0},
                                                                                 {escaping, "0.1", "", 0}}));
    EXPECT_EQ(data::ReadFirmwareFileVersion(serverDir_ + "missing.bin"), "");

    data::ScheduleFirmwareUpdate("AA");
    data::ScheduleFirmwareUpdate("ZZ");
    TIniFile after(dataDir_ + "AppMgr.ini");
    EXPECT_EQ(after.ReadInteger("Machine.AA", "Force", 0), 1);
    // Scheduling an address without a section does nothing; it must not add one.
    EXPECT_FALSE(after.SectionExists("Machine.ZZ"));
}

TEST_F(SmallStoresTest, TheRemoteSupportIdentityFromTheToolsConfiguration) {
    std::string tools = root_ + "tools/";
    data::SetRemoteSupportRoot(tools);
    ASSERT_TRUE(ForceDirectoryPath(tools + "etc/anydesk"));
    ASSERT_TRUE(ForceDirectoryPath(tools + "opt/teamviewer/config"));
    // The first line differs from the wanted key by one letter, so a loose match would return 5.
    ASSERT_TRUE(WriteAnsiToFile(tools + "opt/teamviewer/config/global.conf",
                                "[int32] ClientIC = 5\n[int32] ClientID = 987654321\n"));
    // The software edition has none.
    EXPECT_EQ(data::GetRemoteSupportID(), "");
    GetSetupIni().WriteInteger("General", "IsAppliance", 1);
    // The empty answer given before the appliance setting was not remembered: no reset is needed
    // in between.
    EXPECT_EQ(data::GetRemoteSupportID(), "987654321");

    // The identity found is kept, so without this reset the new file would go unnoticed.
    data::ResetRemoteSupportID();
    ASSERT_TRUE(WriteAnsiToFile(tools + "etc/anydesk/system.conf", "ad.security.x=1\nad.anynet.id=123456789\n"));
    // The other tool's file is still there, so this one takes precedence, and its id carries the
    // prefix "A-".
    EXPECT_EQ(data::GetRemoteSupportID(), "A-123456789");

    // Nothing found: the search is not repeated.
    data::ResetRemoteSupportID();
    data::SetRemoteSupportRoot(root_ + "none/");
    EXPECT_EQ(data::GetRemoteSupportID(), "");
    data::SetRemoteSupportRoot(tools);
    // The files are within reach again, but the failed search is remembered, and changing the root
    // does not clear it; only a reset would start a new one.
    EXPECT_EQ(data::GetRemoteSupportID(), "");
}

}  // namespace
}  // namespace nc::test
