/*
 * Exercises the functions that read and write Setup.ini, mostly by coming at the same file from
 * two sides: a value is stored through a plain TIniFile and read back through its reader, or
 * written by its writer and inspected through a plain TIniFile. The fixture points NC_DATA_DIR at
 * a numbered directory and closes the shared Setup.ini state before and after a test, so the next
 * access opens the file of the current directory. Table-driven tests cover defaults, parsing rules
 * and stored forms. The later ones cover side effects: keys made or rewritten by a read, obsolete
 * entries erased, the users serial renewed, processes writing at once, and the separate Ext_ files
 * of extensions.
 */
#include "foundation/Setup.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "foundation/IniFile.h"
#include "foundation/JsonIO.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Systemd.h"

namespace nc {
namespace {

// Gives a test its own Setup.ini and its own table of update serials. Tests reach the file either
// through the functions under test or through raw(), and the two must name the same path, which is
// why path() is built from the same dir_ that goes into NC_DATA_DIR.
class SetupTest : public ::testing::Test {
protected:
    // The order matters: the directory has to exist and NC_DATA_DIR has to name it before anything
    // opens Setup.ini, and closing the file drops whatever an earlier test left open on another
    // directory.
    void SetUp() override {
        dir_ = GetTempDir() + "setup-" + std::to_string(counter_++) + "/";
        ForceDirectoryPath(dir_);
        setenv("NC_DATA_DIR", dir_.c_str(), 1);
        CloseSetupIni();
        // Some writers renew the users serial: in a table of the test's own.
        region_ = "NC.UpdateSerials.setup." + std::to_string(getpid());
        // The name has to be set before the table is created, since creation uses it. The process
        // id in it keeps test programs that run at the same time from sharing serials.
        SetUpdateSerialsRegionName(region_);
        CreateUpdateSerials();
    }
    // Undoes SetUp. The table is closed first and then its shared memory object is unlinked,
    // because such an object outlives the process that made it. The leading slash is the portable
    // form of a POSIX shared memory name.
    void TearDown() override {
        CloseSetupIni();
        CloseUpdateSerials();
        shm_unlink(("/" + region_).c_str());
        unsetenv("NC_DATA_DIR");
    }

    std::string path() const { return dir_ + "Setup.ini"; }
    // The file as another program would write it, bypassing the readers' rules.
    TIniFile raw() const { return TIniFile(path()); }
    std::string text() const {
        std::ifstream f(path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Takes the test back to a missing file. Closing comes first so that the functions under test
    // don't go on using an open handle or state that belongs to the unlinked file.
    void reset() {
        CloseSetupIni();
        unlink(path().c_str());
    }

    std::string dir_, region_;
    // Shared by the tests of one process, so two tests run by it get different directories:
    // setup-0, setup-1 and so on.
    static inline int counter_ = 0;
};

std::string b(bool v) { return v ? "true" : "false"; }
// Formats with the fewest digits that give the same double back, so a whole number has no
// fraction: 6.0 becomes "6" and -34.56667 stays as it is.
std::string d(double v) { return fmt::format("{}", v); }
std::string i(int64_t v) { return std::to_string(v); }
std::string resolution(int32_t id) {
    // Both start at -1, so a reader that left one of them untouched would show up as "-1" and not
    // pass for the 0 that stands for a missing or bad number.
    int32_t w = -1, h = -1;
    ReadFeedResolution(id, w, h);
    return i(w) + "," + i(h);
}

// Every key with its default and its reader rule: a row stores a value (or nothing) in its key,
// with other keys the rule depends on, and reads it back through the key's reader.
TEST_F(SetupTest, EveryKeyHasItsDefaultAndReaderRule) {
    // One case of the table. The reader is held as a function returning text, so that Booleans,
    // integers, doubles and strings can all be compared with one expected string.
    struct Row {
        const char* section;
        const char* key;
        // Without a value the key isn't written at all, which tests the default. That differs from
        // a stored blank text, which some readers treat by a rule of their own.
        std::optional<std::string> stored;
        std::function<std::string()> read;
        std::string expected;
        // Section, key and value of further entries to store first, for readers whose result
        // depends on more than their own key.
        std::vector<std::array<const char*, 3>> others = {};
    };
    // Turns the default of InterfaceWatchdogEnabled and of Synchronous from false to true. An
    // explicit "0" still wins over it, as the watchdog rows show.
    const std::vector<std::array<const char*, 3>> appliance = {{"General", "IsAppliance", "1"}};
    // Rules that are easy to break: IsAppliance and the ZB Enabled key are true for any number but
    // 0, while other Booleans need a value above 0, so "-1" gives their default. A missing
    // security policy reads as 1, but the out-of-range 2 and -1 read as 0. Worker threads are held
    // to 1 to 64, so 500 gives 64. A blank MobileAPI host falls back to the Portal host.
    // NextBackup is stored as days times 10000, so 453651234 reads as 45365.1234.
    const std::vector<Row> rows = {
        {"General", "IsAppliance", {}, [] { return b(ReadIsAppliance()); }, "false"},
        {"General", "IsAppliance", "-1", [] { return b(ReadIsAppliance()); }, "true"},  // not 0
        {"General", "IsAppliance", "x", [] { return b(ReadIsAppliance()); }, "false"},
        {"Alarms", "ArchiveDuration", {}, [] { return i(ReadArchiveDuration()); }, "30"},
        {"Alarms", "ArchiveDuration", "45", [] { return i(ReadArchiveDuration()); }, "45"},
        {"Alarms", "NotificationSubject", {}, [] { return ReadNotificationSubject(); }, "Pin Wheel alarm"},
        {"Location", "Latitude", {}, [] { return d(ReadLatitude()); }, "-34.56667"},
        {"Location", "Latitude", " 12.5 ", [] { return d(ReadLatitude()); }, "12.5"},
        {"Location", "Longitude", {}, [] { return d(ReadLongitude()); }, "-58.41667"},
        {"Location", "Country", {}, [] { return ReadCountry(); }, ""},
        {"Location", "Region", "Buenos Aires", [] { return ReadRegion(); }, "Buenos Aires"},
        {"Location", "City", {}, [] { return ReadCity(); }, ""},
        {"Currency", "Symbol", {}, [] { return ReadCurrencySymbol(); }, "$"},
        {"Time", "UTCOffset", {}, [] { return i(ReadUTCOffset()); }, "9999"},
        {"Time", "UTCOffset", "-180", [] { return i(ReadUTCOffset()); }, "-180"},
        {"Energy", "CostkWh", {}, [] { return d(ReadCostkWh()); }, "1"},
        {"Energy", "CostkWh", "0.25", [] { return d(ReadCostkWh()); }, "0.25"},
        {"Energy", "CostkWh", "abc", [] { return d(ReadCostkWh()); }, "1"},  // lenient
        {"Energy", "DailyTarget", {}, [] { return d(ReadDailyTarget()); }, "6"},
        {"Energy", "DailyTarget", "1,5", [] { return d(ReadDailyTarget()); }, "6"},
        {"HTTP Server", "Port", {}, [] { return i(ReadHTTPServerPort()); }, "-1"},
        {"Control Server", "InterfaceWatchdogEnabled", {}, [] { return b(ReadInterfaceWatchdogEnabled()); }, "false"},
        {"Control Server", "InterfaceWatchdogEnabled", {}, [] { return b(ReadInterfaceWatchdogEnabled()); }, "true",
         appliance},
        {"Control Server", "InterfaceWatchdogEnabled", "0", [] { return b(ReadInterfaceWatchdogEnabled()); }, "false",
         appliance},
        // A Boolean is true above 0; what is neither 0 nor above reads as the default.
        {"Control Server", "InterfaceWatchdogEnabled", "-1", [] { return b(ReadInterfaceWatchdogEnabled()); },
         "false"},
        {"Control Server", "InterfaceWatchdogEnabled", "-1", [] { return b(ReadInterfaceWatchdogEnabled()); }, "true",
         appliance},
        {"Server", "LogRetentionDays", {}, [] { return i(ReadLogRetentionDays()); }, "7"},
        {"Weather", "CustomImages", {}, [] { return ReadWeatherCustomImages(); }, ""},
        {"DB Server", "Synchronous", {}, [] { return b(ReadDatabaseSynchronous()); }, "false"},
        {"DB Server", "Synchronous", {}, [] { return b(ReadDatabaseSynchronous()); }, "true", appliance},
        {"DB Server", "Synchronous", "1", [] { return b(ReadDatabaseSynchronous()); }, "true"},
        {"DB Server", "BackupIntegrity", {}, [] { return b(ReadBackupIntegrity()); }, "false"},
        {"DB Server", "DatabaseIntegrity", {}, [] { return b(ReadDatabaseIntegrity()); }, "false"},
        {"Authentication", "Enabled", {}, [] { return b(ReadAuthenticationEnabled()); }, "true"},
        {"Authentication", "Enabled", "0", [] { return b(ReadAuthenticationEnabled()); }, "false"},
        {"Authentication", "Enabled", "-1", [] { return b(ReadAuthenticationEnabled()); }, "true"},
        {"Authentication", "Enabled", "yes", [] { return b(ReadAuthenticationEnabled()); }, "true"},
        {"Authentication", "SkipLAN", "-1", [] { return b(ReadSkipLAN()); }, "true"},
        {"Authentication", "AdvancedUserManagement", "2", [] { return b(ReadAdvancedUserManagement()); }, "true"},
        {"Authentication", "AdvancedUserManagement", "-1", [] { return b(ReadAdvancedUserManagement()); }, "false"},
        {"Authentication", "SkipLAN", {}, [] { return b(ReadSkipLAN()); }, "true"},
        {"Authentication", "LocalNetworks", {}, [] { return ReadLocalNetworks(); }, "127.0.0"},
        {"Authentication", "AdvancedUserManagement", {}, [] { return b(ReadAdvancedUserManagement()); }, "false"},
        {"Authentication", "DefaultSecurityPolicy", {}, [] { return i(ReadDefaultSecurityPolicy()); }, "1"},
        {"Authentication", "DefaultSecurityPolicy", "0", [] { return i(ReadDefaultSecurityPolicy()); }, "0"},
        {"Authentication", "DefaultSecurityPolicy", "2", [] { return i(ReadDefaultSecurityPolicy()); }, "0"},
        {"Authentication", "DefaultSecurityPolicy", "-1", [] { return i(ReadDefaultSecurityPolicy()); }, "0"},
        {"Publisher", "Key", "ABC123", [] { return ReadPublisherKey(); }, "ABC123"},
        {"Designer", "SceneProgrammingScheduledEndpoints", {}, [] { return ReadSceneProgrammingScheduledEndpoints(); },
         ""},
        {"AutoPlan", "ID", {}, [] { return i(ReadAutoPlanID()); }, "0"},
        {"Nidora ZB Interface", "Enabled", {}, [] { return b(ReadNidoraZBEnabled()); }, "false"},
        {"Nidora ZB Interface", "Enabled", "-1", [] { return b(ReadNidoraZBEnabled()); }, "true"},  // not 0
        {"Nidora ZB Interface", "ComPort", {}, [] { return ReadComPort(); }, ""},
        {"Nidora ZB Interface", "ComPort", "3", [] { return ReadComPort(); }, "COM3"},
        {"Nidora ZB Interface", "ComPort", "COM4", [] { return ReadComPort(); }, "COM4"},
        {"Nidora ZB Interface", "ComPort", "0", [] { return ReadComPort(); }, "0"},
        {"Nidora ZB Interface", "ComPort", "/dev/ttyUSB0", [] { return ReadComPort(); }, "/dev/ttyUSB0"},
        {"Nidora ZB Interface", "Address", {}, [] { return ReadNidoraZBAddress(); }, ""},
        {"Nidora ZB Interface", "Network", {}, [] { return ReadNidoraZBNetwork(); }, ""},
        {"Nidora ZB Interface", "Network16", {}, [] { return ReadNidoraZBNetwork16(); }, ""},
        {"Nidora ZB Interface", "Channel", {}, [] { return i(ReadNidoraZBChannel()); }, "0"},
        {"Nidora ZB Interface", "JoinEnabled", {}, [] { return b(ReadJoinEnabled()); }, "false"},
        {"Nidora ZB Interface", "JoinEnabled", "1", [] { return b(ReadJoinEnabled()); }, "true"},
        {"Nidora ZB Interface", "JoinEnabled", "0", [] { return b(ReadJoinEnabled()); }, "true",
         {{"Nidora ZB Interface", "PermanentJoin", "2"}}},
        {"Nidora ZB Interface", "PermanentJoin", {}, [] { return i(ReadPermanentJoin()); }, "0"},
        {"Nidora ZB Interface", "HAPCompatibility", {}, [] { return b(ReadHAPCompatibility()); }, "false"},
        {"Cloud backup", "NextBackup", {}, [] { return d(ReadNextCloudBackup().Value); }, "0"},
        {"Cloud backup", "NextBackup", "453651234", [] { return d(ReadNextCloudBackup().Value); }, "45365.1234"},
        {"Cloud", "AccessToken", {}, [] { return ReadCloudAccessToken(); }, ""},
        {"Hosts", "Portal", {}, [] { return ReadPortalHost(); }, "portal.nidoracore.example"},
        {"Hosts", "Portal", " cloud.test:8443 ", [] { return ReadPortalHost(); }, "cloud.test:8443"},
        {"Hosts", "MobileAPI", {}, [] { return ReadMobileAPIHost(); }, "portal.nidoracore.example"},
        {"Hosts", "MobileAPI", " ", [] { return ReadMobileAPIHost(); }, "cloud.test", {{"Hosts", "Portal", "cloud.test"}}},
        {"Hosts", "MobileAPI", "api.test", [] { return ReadMobileAPIHost(); }, "api.test",
         {{"Hosts", "Portal", "cloud.test"}}},
        {"Hosts", "VideoTunnel", {}, [] { return ReadVideoTunnelHost(); }, "videotunnel.nidoracore.example"},
        {"Hosts", "VideoTunnel", " video.test ", [] { return ReadVideoTunnelHost(); }, "video.test"},
        {"Hosts", "NestLogin", {}, [] { return ReadNestLoginHost(); }, "nestlogin.nidoracore.example"},
        {"Hosts", "NestLogin", " login.test ", [] { return ReadNestLoginHost(); }, "login.test"},
        {"IP Interface", "WorkerThreads", {}, [] { return i(ReadIPInterfaceWorkerThreads()); }, "8"},
        {"IP Interface", "WorkerThreads", "0", [] { return i(ReadIPInterfaceWorkerThreads()); }, "1"},
        {"IP Interface", "WorkerThreads", "500", [] { return i(ReadIPInterfaceWorkerThreads()); }, "64"},
        {"Stratolab", "AccessToken", {}, [] { return ReadStratolabAccessToken(); }, ""},
        {"Stratolab", "ServerName", {}, [] { return ReadStratolabServerName(); }, ""},
        {"Stratolab", "LastAlarmID", {}, [] { return i(ReadStratolabLastAlarmID()); }, "0"},
        {"DataUpload", "LastAccessControlTrx", {}, [] { return i(ReadLastAccessControlTrx()); }, "0"},
        {"Video Server", "Temp", {}, [] { return ReadVideoServerTemp(); }, GetTempDir()},
        {"Control Server", "FirmwareFolder", {}, [] { return GetFirmwareDir(); }, GetDataDir() + "Firmware/"},
        {"Control Server", "FirmwareFolder", " Images ", [] { return GetFirmwareDir(); }, GetDataDir() + "Images/"},
        {"Control Server", "FirmwareFolder", "/srv/firmware", [] { return GetFirmwareDir(); }, "/srv/firmware/"},
        {"Services", "User", {}, [] { return ReadInstallSetup().serviceUser; }, ""},
        {"Services", "User", " hausdienst ", [] { return ReadInstallSetup().serviceUser; }, "hausdienst"},
        {"Control Server", "FirmwareFolder", " Images ", [] { return ReadInstallSetup().firmwareDir; },
         GetDataDir() + "Images/"},
        {"Video Server", "Feed5.Resolution", {}, [] { return resolution(5); }, "0,0"},
        {"Video Server", "Feed5.Resolution", "640,480", [] { return resolution(5); }, "640,480"},
        {"Video Server", "Feed5.Resolution", "640", [] { return resolution(5); }, "640,0"},
        {"Video Server", "Feed5.Resolution", "x,480", [] { return resolution(5); }, "0,480"},
        {"Video Server", "Feed12.Resolution", "1,2", [] { return resolution(5); }, "0,0"},
    };
    for (const auto& row : rows) {
        // Each row needs an empty start: values of the row before would otherwise count as stored,
        // and a reader may itself write to the file, as ReadComPort does when it turns "3" into
        // "COM3".
        reset();
        TIniFile file = raw();
        // The other keys go in before the reader runs, because it is called only once and has to
        // find the complete set.
        for (const auto& other : row.others) file.WriteString(other[0], other[1], other[2]);
        if (row.stored) file.WriteString(row.section, row.key, *row.stored);
        EXPECT_EQ(row.read(), row.expected)
            << "[" << row.section << "] " << row.key << " = " << row.stored.value_or("(missing)");
    }
}

// Writers store the value in its key in the form other programs read.
TEST_F(SetupTest, WritersStoreTheirKeys) {
    // One writer call and the exact text it must leave in the file. Booleans are stored as 1 or 0
    // and a resolution as "width,height". Doubles keep 15 significant digits, which gives
    // 0.666666666666667 for 2.0 / 3 and hides the binary rounding of 0.1 + 0.2, stored as "0.3"
    // and not as 0.30000000000000004.
    const struct {
        std::function<void()> write;
        const char* section;
        const char* key;
        const char* stored;
    } rows[] = {
        {[] { WriteArchiveDuration(60); }, "Alarms", "ArchiveDuration", "60"},
        {[] { WriteNotificationSubject("Alarm: 50% done"); }, "Alarms", "NotificationSubject", "Alarm: 50% done"},
        {[] { WriteLatitude(-34.56667); }, "Location", "Latitude", "-34.56667"},
        {[] { WriteLongitude(2.0 / 3); }, "Location", "Longitude", "0.666666666666667"},
        {[] { WriteCountry("AR"); }, "Location", "Country", "AR"},
        {[] { WriteCurrencySymbol("€"); }, "Currency", "Symbol", "€"},
        {[] { WriteUTCOffset(-180); }, "Time", "UTCOffset", "-180"},
        {[] { WriteCostkWh(0.1 + 0.2); }, "Energy", "CostkWh", "0.3"},
        {[] { WriteDailyTarget(12); }, "Energy", "DailyTarget", "12"},
        {[] { WriteHTTPServerPort(8001); }, "HTTP Server", "Port", "8001"},
        {[] { WriteInterfaceWatchdogEnabled(true); }, "Control Server", "InterfaceWatchdogEnabled", "1"},
        {[] { WriteLogRetentionDays(14); }, "Server", "LogRetentionDays", "14"},
        {[] { WriteDatabaseSynchronous(false); }, "DB Server", "Synchronous", "0"},
        {[] { SetBackupIntegrity(); }, "DB Server", "BackupIntegrity", "1"},
        {[] { WriteDatabaseIntegrity(false); }, "DB Server", "DatabaseIntegrity", "0"},
        {[] { WriteLocalNetworks("192.168.1,10.0.0"); }, "Authentication", "LocalNetworks", "192.168.1,10.0.0"},
        {[] { WriteDefaultSecurityPolicy(0); }, "Authentication", "DefaultSecurityPolicy", "0"},
        {[] { WriteSceneProgrammingScheduledEndpoints("1,2"); }, "Designer", "SceneProgrammingScheduledEndpoints",
         "1,2"},
        {[] { WriteAutoPlanID(3); }, "AutoPlan", "ID", "3"},
        {[] { WriteNidoraZBEnabled(true); }, "Nidora ZB Interface", "Enabled", "1"},
        {[] { WriteComPort("/dev/ttyUSB0"); }, "Nidora ZB Interface", "ComPort", "/dev/ttyUSB0"},
        {[] { WriteNidoraZBAddress("0013A20040A1B2C3"); }, "Nidora ZB Interface", "Address", "0013A20040A1B2C3"},
        {[] { WriteNidoraZBNetwork("00000000000000AB"); }, "Nidora ZB Interface", "Network", "00000000000000AB"},
        {[] { WriteNidoraZBNetwork16("1A2B"); }, "Nidora ZB Interface", "Network16", "1A2B"},
        {[] { WriteNidoraZBChannel(15); }, "Nidora ZB Interface", "Channel", "15"},
        {[] { WriteJoinEnabled(true); }, "Nidora ZB Interface", "JoinEnabled", "1"},
        {[] { WriteCloudAccessToken("t0k"); }, "Cloud", "AccessToken", "t0k"},
        {[] { WriteStratolabAccessToken("s"); }, "Stratolab", "AccessToken", "s"},
        {[] { WriteStratolabServerName("cloud.example"); }, "Stratolab", "ServerName", "cloud.example"},
        {[] { WriteStratolabLastAlarmID(77); }, "Stratolab", "LastAlarmID", "77"},
        {[] { WriteLastAccessControlTrx(250); }, "DataUpload", "LastAccessControlTrx", "250"},
        {[] { WriteFeedResolution(12, 1280, 720); }, "Video Server", "Feed12.Resolution", "1280,720"},
    };
    for (const auto& row : rows) {
        reset();
        row.write();
        // The default "(missing)" equals no expected value, so a writer that stored nothing, or
        // used another section or key, fails here.
        EXPECT_EQ(raw().ReadString(row.section, row.key, "(missing)"), row.stored) << row.section << " " << row.key;
    }
    // The writer is stricter than the reader: 2 in the file reads as 0, but writing 2 throws. The
    // value stored before must survive the refused call.
    WriteDefaultSecurityPolicy(0);
    EXPECT_THROW(WriteDefaultSecurityPolicy(2), EConvertError);
    EXPECT_EQ(raw().ReadString("Authentication", "DefaultSecurityPolicy", ""), "0");
}

// The entries are planted through raw(), then a single read through the functions under test does
// the erasing. Numbered endpoint sections go for 1, 17 and 1000 and stay for 0 and 1001, which
// marks the limits of the range. "Endpoint.017" and "Endpoint.x" stay too, as their suffix isn't a
// number in plain form.
TEST_F(SetupTest, FirstAccessErasesObsoleteEntries) {
    TIniFile file = raw();
    for (const char* section : {"UpdateSerials", "deviceStatus", "Metering", "PLCBUs Interface", "XBee Interface",
                                "ZWave Interface", "Twitter", "Endpoint.1", "Endpoint.17", "Endpoint.1000"})
        file.WriteString(section, "X", "1");
    for (const char* section : {"Endpoint.1001", "Endpoint.0", "Endpoint.017", "Endpoint.x", "General"})
        file.WriteString(section, "X", "1");
    // In this section only one key is obsolete. Its neighbour must keep its value, and so the
    // section must stay.
    file.WriteString("DataUpload", "LastMeteringSample", "5");
    file.WriteString("DataUpload", "LastAccessControlTrx", "9");
    // This is the first access, and so the step that triggers the erasing. It has to come before
    // the raw checks below, which would otherwise still see the planted sections.
    EXPECT_EQ(ReadLastAccessControlTrx(), 9);
    // Compares order as well as content: the surviving sections must stand in the order in which
    // they were first written, with DataUpload last.
    EXPECT_EQ(raw().ReadSections(), (std::vector<std::string>{"Endpoint.1001", "Endpoint.0", "Endpoint.017",
                                                               "Endpoint.x", "General", "DataUpload"}));
    EXPECT_FALSE(raw().ValueExists("DataUpload", "LastMeteringSample"));
}

// -install, which root runs, reads no more of the file the services' user writes than a bound: a larger
// one gives nothing, and says so.
TEST_F(SetupTest, InstallReadsABoundedPartOfTheFile) {
    // A valid folder at the very start of the file. If the reader used the part that fits within
    // the bound, firmwareDir would come out as "Images/", so the default checked below proves that
    // the whole file is disregarded.
    raw().WriteString("Control Server", "FirmwareFolder", "Images");
    {
        // The inner block closes the stream, and so flushes it, before the file is read.
        std::ofstream f(path(), std::ios::app | std::ios::binary);
        // The semicolons form one long comment line that fills the bound by itself, which puts the
        // Services section beyond it. The user "root" must therefore not turn up in the result.
        f << std::string(MaxReadByRoot, ';') << "\n[Services]\nUser=root\n";
    }
    const TInstallSetup setup = ReadInstallSetup();
    EXPECT_EQ(setup.unread, "Cannot read \"" + path() + "\": it holds more than 1 MiB");
    EXPECT_EQ(setup.serviceUser, "");
    EXPECT_EQ(setup.firmwareDir, GetDataDir() + "Firmware/");
}

// The write creates the file, which must be readable and writable by its owner alone. The mask
// 0777 drops the file type bits that st_mode also holds.
TEST_F(SetupTest, FileIsCreatedPrivate) {
    WriteCity("Rosario");
    struct stat st{};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A coordinate that is present but malformed or empty throws, where the Energy readers quietly
// return their default: "1,5" as DailyTarget reads as 6. Only a missing coordinate key gives the
// default location.
TEST_F(SetupTest, CoordinatesReadStrictly) {
    raw().WriteString("Location", "Latitude", "12,5");
    EXPECT_THROW(ReadLatitude(), EConvertError);
    raw().WriteString("Location", "Longitude", "");
    EXPECT_THROW(ReadLongitude(), EConvertError);
}

// A read with a side effect: " 7 " is trimmed, becomes "COM7" and is stored in that form, so other
// programs that read the key see the new name. The raw read proves that the file changed and not
// just the returned value.
TEST_F(SetupTest, ComPortNumberIsWrittenBackInItsNewForm) {
    raw().WriteString("Nidora ZB Interface", "ComPort", " 7 ");
    EXPECT_EQ(ReadComPort(), "COM7");
    EXPECT_EQ(raw().ReadString("Nidora ZB Interface", "ComPort", ""), "COM7");
}

// The country is first set to a real value so that the blank write has a key to delete. The empty
// city covers the other case, where there is no key and none may appear.
TEST_F(SetupTest, BlankLocationTextsDeleteTheirKeys) {
    WriteCountry("AR");
    WriteCountry("   ");
    EXPECT_FALSE(raw().ValueExists("Location", "Country"));
    WriteCity("");
    EXPECT_FALSE(raw().ValueExists("Location", "City"));
}

// A value ends at its line break, so the rest of this text would become lines of its own: a
// section header and a key that turns authentication off. The writer must throw before it touches
// the file, so the earlier server name is still there.
TEST_F(SetupTest, LineBreaksAreRefusedAndNothingIsLost) {
    WriteStratolabServerName("cloud.example");
    EXPECT_THROW(WriteStratolabServerName("evil\r\n[Authentication]\r\nEnabled=0"), EConvertError);
    EXPECT_EQ(ReadStratolabServerName(), "cloud.example");
    // The key is absent and defaults to true, so this would turn false only if the embedded
    // Enabled=0 had reached the file.
    EXPECT_TRUE(ReadAuthenticationEnabled());
}

TEST_F(SetupTest, DataUploadIdentityIsMadeOnceAndKept) {
    std::string license, activation;
    ReadDataUploadIdentity(license, activation);
    // The form of a random (version 4) GUID in capitals without braces: the third group starts
    // with 4 and the fourth with 8, 9, A or B.
    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(license, guid)) << license;
    EXPECT_TRUE(std::regex_match(activation, guid)) << activation;
    EXPECT_NE(license, activation);
    // Reads the file itself, as a key that was merely returned or held in memory would be
    // different in the next process.
    EXPECT_EQ(raw().ReadString("DataUpload", "LicenseKey", ""), license);

    std::string again, activationAgain;
    ReadDataUploadIdentity(again, activationAgain);
    // The second call must find both stored keys and return them unchanged. Comparing them as a
    // pair also catches the two being swapped.
    EXPECT_EQ(std::make_pair(again, activationAgain), std::make_pair(license, activation));

    // A blank key is made anew; the other stays.
    raw().WriteString("DataUpload", "ActivationKey", " ");
    // A key of one space counts as missing. The two keys are judged separately, so an installation
    // that lost one of them keeps the other.
    ReadDataUploadIdentity(again, activationAgain);
    EXPECT_EQ(again, license);
    EXPECT_TRUE(std::regex_match(activationAgain, guid)) << activationAgain;
    EXPECT_NE(activationAgain, activation);
}

// The first read finds no key, makes one of 20 capitals and digits and stores it, and later reads
// return that one. CreatePublisherKey replaces it even though one exists.
TEST_F(SetupTest, PublisherKeyIsMadeOnFirstReadAndKept) {
    std::string key = ReadPublisherKey();
    EXPECT_TRUE(std::regex_match(key, std::regex("[A-Z0-9]{20}"))) << key;
    EXPECT_EQ(raw().ReadString("Publisher", "Key", ""), key);
    EXPECT_EQ(ReadPublisherKey(), key);
    CreatePublisherKey();
    EXPECT_NE(ReadPublisherKey(), key);
    // Both kinds of character occur, about half and half.
    int letters = 0;
    // The cast matters because isupper is undefined for a negative char. Of 2000 characters about
    // 1000 should be letters with a standard deviation near 22, so the limits of 800 and 1200
    // leave chance failures practically impossible. An even pick among all 36 characters would
    // give about 1444 letters and fail.
    for (int n = 0; n < 2000; ++n) letters += std::isupper(static_cast<unsigned char>(RandomKeyChar())) ? 1 : 0;
    EXPECT_GT(letters, 800);
    EXPECT_LT(letters, 1200);
}

// Entries are compared as whole numbers, so removing 5 leaves 15 and 25 alone, and removing 1
// doesn't touch 15. The list is written back without spaces even when the number isn't in it: "1,
// 2 ,3" less 9 gives "1,2,3". Removing the sole entry leaves an empty list.
TEST_F(SetupTest, RemoveSceneProgrammingScheduledEndpoint) {
    const struct {
        const char* list;
        int32_t id;
        const char* result;
    } rows[] = {
        {"5, 15,25", 5, "15,25"}, {"15,5,25", 5, "15,25"}, {"15,25,5", 5, "15,25"}, {"5", 5, ""},
        {"15,25", 1, "15,25"},    {"", 5, ""},             {"1, 2 ,3", 9, "1,2,3"},
    };
    for (const auto& row : rows) {
        WriteSceneProgrammingScheduledEndpoints(row.list);
        RemoveSceneProgrammingScheduledEndpoint(row.id);
        EXPECT_EQ(ReadSceneProgrammingScheduledEndpoints(), row.result) << row.list << " - " << row.id;
    }
}

// The four network values are set first so that clearing them can be seen. The joined string is
// empty only if all three texts are.
TEST_F(SetupTest, EnableHAPCompatibilityClearsTheNetwork) {
    WriteNidoraZBAddress("0013A20040A1B2C3");
    WriteNidoraZBNetwork("00000000000000AB");
    WriteNidoraZBNetwork16("1A2B");
    WriteNidoraZBChannel(15);
    EnableHAPCompatibility();
    EXPECT_TRUE(ReadHAPCompatibility());
    EXPECT_EQ(ReadNidoraZBAddress() + ReadNidoraZBNetwork() + ReadNidoraZBNetwork16(), "");
    EXPECT_EQ(ReadNidoraZBChannel(), 0);
    // The key must still exist with an empty value. Had it been deleted, the default "(missing)"
    // would come back.
    EXPECT_EQ(raw().ReadString("Nidora ZB Interface", "Address", "(missing)"), "");
}

// The backup must fall on the day after now, from midnight to just before five, whatever the time
// of day in now. The loop repeats the check because the moment chosen within that span may differ
// from call to call.
TEST_F(SetupTest, NextCloudBackupIsTomorrowBeforeFive) {
    TDateTime now = EncodeDateTime({2024, 3, 10, 15, 30, 0, 0});
    const double tomorrow = EncodeDate(2024, 3, 11).Value;
    for (int n = 0; n < 50; ++n) {
        ScheduleNextCloudBackup(now);
        // The default -1 lies below the lower limit, so a key that was not written fails the next
        // check.
        int64_t stored = raw().ReadInt64("Cloud backup", "NextBackup", -1);
        EXPECT_GE(stored, int64_t(tomorrow * 10000));
        // 4999 / 24000 of a day is 4.999 hours. In the stored unit, days times 10000, that is
        // 2082.9 and rounds to 2083 above the value for midnight. The limit is rounded in the same
        // unit because the file holds whole numbers.
        EXPECT_LE(stored, int64_t(std::llround((tomorrow + 4999.0 / 24000) * 10000)));
        EXPECT_DOUBLE_EQ(ReadNextCloudBackup().Value, double(stored) / 10000);
    }
}

// The values written all differ from the defaults of their keys, so a serial that stays the same
// shows that the key doesn't renew it, not that nothing had changed.
TEST_F(SetupTest, OnlyTheUserSettingsRenewTheUsersSerial) {
    const struct {
        const char* name;
        std::function<void()> write;
        bool renews;
    } rows[] = {
        {"Enabled", [] { WriteAuthenticationEnabled(false); }, true},
        {"SkipLAN", [] { WriteSkipLAN(false); }, true},
        {"AdvancedUserManagement", [] { WriteAdvancedUserManagement(true); }, true},
        {"DefaultSecurityPolicy", [] { WriteDefaultSecurityPolicy(0); }, false},
        {"LocalNetworks", [] { WriteLocalNetworks("10.0.0"); }, false},
    };
    for (const auto& row : rows) {
        // Taken anew for each row, since earlier rows may have renewed the serial. Only a change
        // counts, not its size or direction.
        int32_t before = GetUsersUpdateSerial();
        row.write();
        EXPECT_EQ(GetUsersUpdateSerial() != before, row.renews) << row.name;
    }
}

// The four keys share one file, so a process that wrote back an old copy of it would wipe out what
// the others had stored meanwhile. Overlapping writes from separate processes show whether each
// update is made on the current content.
TEST_F(SetupTest, FourProcessesWritingDifferentKeysLoseNone) {
    constexpr int kProcesses = 4, kRounds = 25;
    const std::function<void(int)> writers[kProcesses] = {
        [](int n) { WriteStratolabLastAlarmID(n); },
        [](int n) { WriteLastAccessControlTrx(n); },
        [](int n) { WriteFeedResolution(n, n, n); },
        [](int n) { WriteCountry("C" + std::to_string(n)); },
    };
    pid_t pids[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        pids[p] = fork();
        // The child runs just its own writer and leaves through _exit, which skips the exit
        // handlers and the rest of the test run that it inherited from the parent.
        if (pids[p] == 0) {
            for (int n = 1; n <= kRounds; ++n) writers[p](n);
            _exit(0);
        }
    }
    // The results may be read only after every writer has ended, and a child that crashed or
    // returned another code makes them meaningless.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadStratolabLastAlarmID(), kRounds);
    EXPECT_EQ(ReadLastAccessControlTrx(), kRounds);
    // The strongest of the checks: this writer uses a new key in every round, so one lost update
    // leaves a gap that no later round fills. The other writers repeat one key, where just the
    // final value can be seen.
    for (int n = 1; n <= kRounds; ++n) EXPECT_EQ(resolution(n), i(n) + "," + i(n));
    EXPECT_EQ(ReadCountry(), "C" + std::to_string(kRounds));
}

// Python's configparser, strict about duplicate sections and keys, reads what we write.
TEST_F(SetupTest, PythonConfigparserReadsTheFile) {
    raw().WriteString("General", "IsAppliance", "1");
    WriteLatitude(-31.4);
    WriteCostkWh(0.125);
    WriteNotificationSubject("Alarm: 50% = \"bad\"");
    WriteFeedResolution(7, 640, 480);
    EnableHAPCompatibility();
    std::string key = ReadPublisherKey();
    WriteAuthenticationEnabled(false);
    // The parser must not alter what it reads: without interpolation=None the "%" in the subject
    // would be taken as a reference, and without optionxform = str the keys would come back in
    // lower case and the lookups below would miss them. With strict=True a repeated section or key
    // raises an error.
    std::string script =
        "import configparser, json, sys\n"
        "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "c.optionxform = str\n"
        "with open(sys.argv[1], encoding='utf-8') as f:\n"
        "    c.read_file(f)\n"
        "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n";
    auto r = RunCapture({"/usr/bin/python3", "-c", script, path()}, 30000);
    // A parser error ends the script with a nonzero code, so this line is where a duplicate would
    // show. It stops the test because the output is then a traceback and not JSON.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    TJsonNode sections;
    ASSERT_TRUE(JsonParse(r.output, sections)) << r.output;
    EXPECT_EQ(sections["General"]["IsAppliance"], "1");
    EXPECT_EQ(sections["Location"]["Latitude"], "-31.4");
    EXPECT_EQ(sections["Energy"]["CostkWh"], "0.125");
    EXPECT_EQ(sections["Alarms"]["NotificationSubject"], "Alarm: 50% = \"bad\"");
    EXPECT_EQ(sections["Video Server"]["Feed7.Resolution"], "640,480");
    EXPECT_EQ(sections["Nidora ZB Interface"]["HAPCompatibility"], "1");
    EXPECT_EQ(sections["Nidora ZB Interface"]["Network16"], "");
    EXPECT_EQ(sections["Publisher"]["Key"], key);
    EXPECT_EQ(sections["Authentication"]["Enabled"], "0");
}

// An extension's settings live in Ext_<name>.ini in the data directory. File, section and key are
// found whatever their case, so "sonos" reads what "Sonos" wrote. A missing section gives the
// caller's default.
TEST_F(SetupTest, ExtensionFilesStayInTheDataFolder) {
    WriteExtensionIniString("Sonos", "Player 1", "Address", "10.0.0.5");
    WriteExtensionIniInteger("Sonos", "Player 1", "Volume", 30);
    EXPECT_EQ(ReadExtensionIniString("sonos", "player 1", "address", ""), "10.0.0.5");
    EXPECT_EQ(ReadExtensionIniInteger("Sonos", "Player 1", "Volume", 0), 30);
    EXPECT_EQ(ReadExtensionIniInteger("Sonos", "Player 2", "Volume", -1), -1);
    EXPECT_TRUE(FileExists(dir_ + "Ext_Sonos.ini"));
    // The lookup by "sonos" must have found the existing file and not made a second one beside it.
    // The file keeps the case under which it was first written.
    EXPECT_FALSE(FileExists(dir_ + "Ext_sonos.ini"));
    EraseExtensionIniSection("Sonos", "Player 1");
    EXPECT_EQ(ReadExtensionIniString("Sonos", "Player 1", "Address", "gone"), "gone");
    EXPECT_EQ(OpenExtensionIni("Sonos")->FileName(), dir_ + "Ext_Sonos.ini");
    // The name becomes part of a path, so names with a slash, a backslash or a parent step must be
    // refused, and by reads as well as writes.
    for (const char* name : {"../x", "a/b", "..\\x", "/etc/passwd"}) {
        EXPECT_THROW(WriteExtensionIniString(name, "S", "K", "v"), EConvertError) << name;
        EXPECT_THROW(ReadExtensionIniString(name, "S", "K", ""), EConvertError) << name;
    }
}

}  // namespace
}  // namespace nc
