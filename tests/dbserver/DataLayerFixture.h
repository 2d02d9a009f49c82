/*
 * Builds a private set of folders, databases and shared memory before a test and removes what is
 * process-wide afterwards. SetUp points the environment variables at new folders, creates the
 * update serials and databases, and then builds the data layer, which takes its time from now_. A
 * test that calls useFakes gets a new layer whose macro, plan, access control and alarm routines
 * only record. The first three write into one shared TCallLog, so the order of calls across them
 * can be checked; alarms are kept as records. The insert helpers write rows straight to the
 * database and renew the matching update serial themselves.
 */
#pragma once
// A data layer of the test's own: a fresh data folder with both databases, images and server folders,
// an update-serial table under a private name, a settable clock, and recording fakes for the routines
// of macros, plans, alarms and access control, which useFakes gives the layer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbserver/data/AccessControl.h"
#include "dbserver/data/AlarmStore.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/Metering.h"
#include "dbserver/data/Plans.h"
#include "foundation/IniFile.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/SQLiteTable.h"

namespace nc::test {

// The text of today's daily log so far.
inline std::string todaysLog() {
    // If there is no log file yet the stream does not open, nothing is copied, and the result is
    // an empty text instead of an error.
    std::ifstream f(GetLogFileName(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Overlapping matches count, because the search resumes one character after the last hit: "aaa"
// holds "aa" twice. An empty search text matches at every position and once at the end, so it
// gives the length plus one.
inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every call as one line of text, in call order.
struct TCallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // Hands over the lines and leaves the list empty, so the next take returns only calls made
    // since this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class TRecordingMacros final : public IMacroRoutines {
public:
    explicit TRecordingMacros(TCallLog& log) : log_(log) {}
    std::set<int32_t> running;  // StartMacro of these raises, as for a macro that runs

    int32_t StartMacro(int32_t MacroID) override {
        // Raises before anything is logged, so a refused start leaves no StartMacro line behind.
        if (running.count(MacroID)) throw Exception("The macro is already running");
        log_.add(fmt::format("StartMacro {}", MacroID));
        // The handle is derived from the id, so a test can tell the two apart and predict it:
        // macro 7 gets handle 1007.
        return 1000 + MacroID;
    }
    // The flag is written as true or false, as in "Switch 5 true".
    void ProcessEndpointSwitchTriggers(int32_t e, bool on) override { log_.add(fmt::format("Switch {} {}", e, on)); }
    void ProcessLightLevelTriggers(int32_t e, int32_t level) override { log_.add(fmt::format("LightLevel {} {}", e, level)); }
    void ProcessDigitalInputOnTriggers(int32_t e, int32_t port) override { log_.add(fmt::format("DIOn {} {}", e, port)); }
    void ProcessDigitalInputOffTriggers(int32_t e, int32_t port) override { log_.add(fmt::format("DIOff {} {}", e, port)); }
    void ProcessPartitionStateTriggers(int32_t e, int32_t state) override {
        log_.add(fmt::format("Partition {} {}", e, state));
    }
    void ProcessIASZoneTriggers(int32_t e, bool active) override { log_.add(fmt::format("IASZone {} {}", e, active)); }
    void ProcessTimedMacroTriggers() override { log_.add("TimedTriggers"); }
    void ProcessMacroEventTriggers(int32_t m, MacroTriggerType type) override {
        log_.add(fmt::format("MacroEvent {} {}", m, EnumName(type)));
    }
    void ProcessMacroTriggersForScene(int32_t s) override { log_.add(fmt::format("SceneTriggers {}", s)); }
    void ProcessDoorLockTriggers(int32_t e, bool locked, int32_t user) override {
        log_.add(fmt::format("DoorLock {} {} {}", e, locked ? "locked" : "unlocked", user));
    }

private:
    // A reference, so the log must outlive the fake.
    TCallLog& log_;
};

class TRecordingPlans final : public IPlanRoutines {
public:
    explicit TRecordingPlans(TCallLog& log) : log_(log) {}
    void HitPlanUpdateForEndpoint(int32_t e) override { log_.add(fmt::format("HitPlan {}", e)); }
    void DeletePlanObject(int32_t id) override { log_.add(fmt::format("DeletePlanObject {}", id)); }
    void RefreshLightSensorImages(int32_t e, int32_t level) override {
        log_.add(fmt::format("LightSensorImages {} {}", e, level));
    }
    void RefreshTemperatureLabels(int32_t e) override { log_.add(fmt::format("TemperatureLabels {}", e)); }
    void RefreshThermostatLabels(int32_t e) override { log_.add(fmt::format("ThermostatLabels {}", e)); }
    void RefreshHumidityLabels(int32_t e) override { log_.add(fmt::format("HumidityLabels {}", e)); }
    void RefreshPartitionLabels(int32_t e, int32_t status) override {
        log_.add(fmt::format("PartitionLabels {} {}", e, status));
    }

private:
    TCallLog& log_;
};

class TRecordingAlarms final : public IAlarmRoutines {
public:
    std::vector<DB_Alarm> alarms;
    int32_t StoreAlarm(const DB_Alarm& Alarm) override {
        alarms.push_back(Alarm);
        // The id is the number of alarms held, so the first is 1; numbering starts again at 1 once
        // takeSubTypes has emptied the list.
        return int32_t(alarms.size());
    }
    // Returns the subtypes in the order the alarms were stored and forgets the alarms, so each
    // check sees only what came after the one before.
    std::vector<int32_t> takeSubTypes() {
        std::vector<int32_t> subTypes;
        for (const auto& a : alarms) subTypes.push_back(a.AlarmSubType);
        alarms.clear();
        return subTypes;
    }
};

class TRecordingAccessControl final : public IAccessControlRoutines {
public:
    explicit TRecordingAccessControl(TCallLog& log) : log_(log) {}
    void QueueAccessControlUpdates(int32_t e) override { log_.add(fmt::format("QueueAccessControlUpdates {}", e)); }

private:
    TCallLog& log_;
};

class DataLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared by all tests of the process, so that no two of them get the same folder name.
        static int counter = 0;
        root_ = GetTempDir() + "data-" + std::to_string(counter++) + "/";
        dataDir_ = root_ + "Data/";
        imagesDir_ = root_ + "Images/";
        serverDir_ = root_ + "Server/";
        for (const auto& dir : {dataDir_, imagesDir_, serverDir_}) ASSERT_TRUE(ForceDirectoryPath(dir));
        // The folders must be in the environment before the steps below, and before the layer is
        // built, for code that looks them up there.
        setenv("NC_DATA_DIR", dataDir_.c_str(), 1);
        setenv("NC_IMAGES_DIR", imagesDir_.c_str(), 1);
        setenv("NC_SERVER_DIR", serverDir_.c_str(), 1);
        CloseSetupIni();
        // The process id keeps test programs that run at the same time out of each other's shared
        // memory.
        region_ = "NC.UpdateSerials.data." + std::to_string(getpid());
        // The name has to be set before the region is created under it.
        SetUpdateSerialsRegionName(region_);
        CreateUpdateSerials();
        CreateDatabases(dataDir_);
        // A fixed start, 10 March 2024 at noon, so that expected times do not depend on the day
        // the test runs. Only advanceSeconds or a direct assignment moves it.
        now_ = EncodeDateTime({2024, 3, 10, 12, 0, 0, 0});
        // Read here only, so a test that wants no layer must clear ownsLayer_ before this SetUp
        // runs.
        if (ownsLayer_) layer_ = std::make_unique<data::TDataLayer>(seams());
    }

    void TearDown() override {
        CloseDatabase();
        CloseMeteringDatabase();
        // Destroyed here and not with the fixture: layer_ is declared before the fakes, so they
        // would be destroyed first and the layer would be left with pointers to them.
        layer_.reset();
        CloseSetupIni();
        CloseUpdateSerials();
        // Shared memory outlives the process unless its name is removed. The POSIX name takes a
        // leading slash, which region_ does not hold.
        shm_unlink(("/" + region_).c_str());
        for (const char* v : {"NC_DATA_DIR", "NC_IMAGES_DIR", "NC_SERVER_DIR"}) unsetenv(v);
    }

    // The test's clock, and the built-in routines.
    data::TDataLayerSeams seams() {
        data::TDataLayerSeams s;
        // Reads now_ at each call through this, so a clock moved later is seen by a layer that
        // already exists.
        s.NowUTC = [this] { return now_; };
        return s;
    }
    // A new data layer in place of the test's.
    void remakeLayer(data::TDataLayerSeams s) {
        // The old layer is gone before the new one is built; the assignment alone would let both
        // exist for a moment.
        layer_.reset();
        layer_ = std::make_unique<data::TDataLayer>(std::move(s));
    }
    // The test's clock and the recording fakes in place of the built-in routines.
    data::TDataLayerSeams fakeSeams() {
        data::TDataLayerSeams s = seams();
        // Plain pointers to members of the fixture, which keeps ownership.
        s.Macros = &macros_;
        s.Plans = &plans_;
        s.Alarms = &alarms_;
        s.AccessControl = &accessControl_;
        return s;
    }
    void useFakes() { remakeLayer(fakeSeams()); }
    data::TDataLayer& layer() { return *layer_; }

    static TSQLiteDatabase& db() { return GetDatabase(); }
    static int64_t count(const std::string& sql, const TSQLiteParams& params = {}) {
        return db().GetTableInteger(sql, params);
    }

    // A TDateTime value counts days, so seconds are divided by 86400: advancing 43200 seconds adds
    // 0.5.
    void advanceSeconds(double seconds) { now_ = TDateTime(now_.Value + seconds / 86400); }

    // A device and an endpoint of it, stored directly.
    int32_t addDevice(int32_t technology = dtNidoraZB, const std::string& model = "NCX-1000",
                      const std::string& address = "0013A20040A1B2C3") {
        db().ExecSQL("INSERT INTO Devices (ObjectID, DeviceModel, Description, DeviceType, Address, Managed, IsOnline) "
                     "VALUES ('', ?, 'device', ?, ?, 0, 0)",
                     {model, technology, address});
        // The insert went past the data layer, so the serial is renewed by hand to announce the
        // change.
        RenewDevicesUpdateSerial();
        return int32_t(db().GetLastInsertRowID());
    }
    int32_t addEndpoint(int32_t deviceID, int32_t type, uint32_t capabilities = 0, const std::string& address = "1",
                        const std::string& name = "endpoint") {
        // The endpoint is stored as functional with png images; only name, address, type, device
        // and capabilities vary.
        db().ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, ObjectID, OnImageType, "
                     "OffImageType, DeviceID, Capabilities) VALUES (?, ?, ?, 1, '', 'png', 'png', ?, ?)",
                     {name, address, type, deviceID, capabilities});
        RenewEndpointsUpdateSerial();
        return int32_t(db().GetLastInsertRowID());
    }

    // Lists subfolders as well as files, without "." and "..". A folder that cannot be opened
    // gives an empty list.
    static std::vector<std::string> filesIn(const std::string& dir) {
        std::vector<std::string> names;
        std::string mask = AddPathDelimiter(dir);
        if (DIR* d = opendir(mask.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order, so the names are sorted to compare equal on every run.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_, dataDir_, imagesDir_, serverDir_, region_;
    // False: the test makes its own (the program's owner under test does).
    bool ownsLayer_ = true;
    std::unique_ptr<data::TDataLayer> layer_;
    TDateTime now_;
    // Declared before the fakes because they take a reference to it when they are constructed.
    TCallLog log_;
    TRecordingMacros macros_{log_};
    TRecordingPlans plans_{log_};
    TRecordingAlarms alarms_;
    TRecordingAccessControl accessControl_{log_};
};

}  // namespace nc::test
