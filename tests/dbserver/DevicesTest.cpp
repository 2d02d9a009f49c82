#include "dbserver/data/Devices.h"

#include <gtest/gtest.h>

#include "DataLayerFixture.h"
#include "dbserver/data/Endpoints.h"
#include "model/Alarms.h"

namespace nc::test {
namespace {

class DevicesTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
    }
    static DB_Device device(const std::string& description, int32_t technology = dtNidoraIP,
                            const std::string& model = "NCX-2000") {
        DB_Device d;
        d.Description = description;
        d.Technology = technology;
        d.DeviceModel = model;
        d.Address = "0A1B2C3D4E5F";
        d.ScriptObjectID = "dev";
        d.Comments = "c";
        d.Managed = true;
        return d;
    }
};

TEST_F(DevicesTest, StoreAndReadBack) {
    DB_Device d = device("Kitchen");
    d.Parameters = {{"Speed", "2"}, {"Mode", "x"}};
    int32_t id = data::StoreDevice(d);
    d.DeviceID = id;
    EXPECT_EQ(data::GetDevice(id), d);  // IsOnline stays false until reported
    EXPECT_EQ(data::StoreDevice(device("Attic")), id + 1);
    EXPECT_EQ(data::GetDevices().front().Description, "Attic");

    d.Parameters.clear();
    d.Description = "Cellar";
    EXPECT_EQ(data::StoreDevice(d), id);
    EXPECT_EQ(data::GetDevice(id), d);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceParameters WHERE DeviceID = ?", {id}), 0);

    d.DeviceID = 99;
    try {
        data::StoreDevice(d);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Device ID \"99\" does not exist");
    }
    EXPECT_THROW(data::GetDevice(99), Exception);
    EXPECT_EQ(data::GetDevicesOfTechnology(dtNidoraIP).size(), 2u);
    EXPECT_TRUE(data::GetDevicesOfTechnology(dtShelly).empty());
    EXPECT_TRUE(data::GetUnsupportedDevices().empty());
}

TEST_F(DevicesTest, TheCacheFollowsTheDevicesSerial) {
    int32_t id = data::StoreDevice(device("Kitchen"));
    ASSERT_EQ(data::GetDevice(id).Description, "Kitchen");
    // Another writer changes the row.
    db().ExecSQL("UPDATE Devices SET Description = 'Hall'");
    EXPECT_EQ(data::GetDevice(id).Description, "Kitchen");
    RenewDevicesUpdateSerial();
    EXPECT_EQ(data::GetDevice(id).Description, "Hall");

    int32_t video = GetVideoDevicesUpdateSerial();
    data::StoreDevice(device("Lamp"));
    EXPECT_EQ(GetVideoDevicesUpdateSerial(), video);
    data::StoreDevice(device("Door camera", dtIP, "axis-cam"));
    EXPECT_NE(GetVideoDevicesUpdateSerial(), video);
}

TEST_F(DevicesTest, BatteryStatusWithHysteresis) {
    struct Case {
        const char* name;
        std::vector<int32_t> levels;
        std::vector<std::vector<int32_t>> alarms;  // after each report
        BatteryStatus last;
    };
    const std::vector<Case> cases = {
        {"down and up", {20, 12, 16, 17}, {{}, {114}, {}, {113}}, BatteryStatus::bsNormal},
        {"critical stays to 6", {3, 6, 7}, {{115}, {}, {114}}, BatteryStatus::bsLow},
        {"low to critical and back to normal", {10, 5, 16, 30}, {{114}, {115}, {114}, {113}}, BatteryStatus::bsNormal},
        {"no band", {300, -1, 50}, {{}, {}, {}}, BatteryStatus::bsNormal},
        {"critical to normal", {0, 17}, {{115}, {113}}, BatteryStatus::bsNormal},
        {"low ignores no band below", {8, -1}, {{114}, {}}, BatteryStatus::bsLow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t deviceID = data::StoreDevice(device(c.name));
        for (size_t i = 0; i < c.levels.size(); ++i) {
            data::SetDeviceBatteryLevel(deviceID, c.levels[i]);
            EXPECT_EQ(alarms_.alarms.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{alarms_.alarms[0].AlarmSubType},
                      c.alarms[i])
                << "after " << c.levels[i];
            for (const auto& a : alarms_.alarms) {
                EXPECT_EQ(a.DeviceID, deviceID);
                EXPECT_EQ(a.AlarmSource, AlarmSource::asDevice);
                EXPECT_EQ(a.EndpointID, 0);
                EXPECT_EQ(DBDateTimeToDateTime(a.UTCDateTime), now_);
            }
            alarms_.alarms.clear();
        }
        std::vector<DB_DeviceBattery> levels = data::GetDeviceBatteryLevels();
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.back(), (DB_DeviceBattery{deviceID, c.levels.back(), c.last}));
    }
}

TEST_F(DevicesTest, AnEntryOlderThanTwoDaysStartsAfresh) {
    for (int i = 0; i < 7; ++i) data::StoreDevice(device("d"));
    data::SetDeviceBatteryLevel(7, 10);
    EXPECT_EQ(alarms_.takeSubTypes(), std::vector<int32_t>{114});
    advanceSeconds(2 * 86400 + 1);
    EXPECT_TRUE(data::GetDeviceBatteryLevels().empty());
    data::SetDeviceBatteryLevel(7, 12);  // low again, but as a first report
    EXPECT_EQ(alarms_.takeSubTypes(), std::vector<int32_t>{114});
    advanceSeconds(2 * 86400 + 1);
    data::SetDeviceBatteryLevel(7, 50);
    EXPECT_TRUE(alarms_.alarms.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceBattery"), 1);
    EXPECT_EQ(data::GetDeviceBatteryLevels(), (std::vector<DB_DeviceBattery>{{7, 50, BatteryStatus::bsNormal}}));
}

TEST_F(DevicesTest, TheBatteryLevelOfADeviceThatDoesNotExistIsRefused) {
    data::StoreDevice(device("Kitchen"));
    try {
        data::SetDeviceBatteryLevel(99, 10);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Device ID \"99\" does not exist");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceBattery"), 0);
    EXPECT_TRUE(alarms_.alarms.empty());
}

TEST_F(DevicesTest, OnlineAndOfflineRaiseAlarmsOnChangeOnly) {
    int32_t id = data::StoreDevice(device("Kitchen"));
    struct Step {
        bool online;
        std::vector<int32_t> alarms;
    };
    for (const Step& s : {Step{false, {}}, Step{true, {112}}, Step{true, {}}, Step{false, {111}}}) {
        int32_t serial = GetDevicesUpdateSerial();
        data::SetDeviceOnlineStatus(id, s.online);
        EXPECT_EQ(data::GetDevice(id).IsOnline, s.online);
        for (const auto& a : alarms_.alarms) EXPECT_EQ(a.Severity, AlarmSubTypeSeverity(a.AlarmSubType));
        EXPECT_EQ(alarms_.takeSubTypes(), s.alarms);
        EXPECT_EQ(GetDevicesUpdateSerial() != serial, !s.alarms.empty());
    }
    EXPECT_THROW(data::SetDeviceOnlineStatus(99, true), Exception);
}

TEST_F(DevicesTest, TheBuiltInAlarmIsStored) {
    data::TDataLayerSeams builtInAlarms = fakeSeams();
    builtInAlarms.Alarms = nullptr;
    remakeLayer(builtInAlarms);
    int32_t id = data::StoreDevice(device("Kitchen"));
    int32_t serial = GetAlarmsUpdateSerial();
    data::SetDeviceOnlineStatus(id, true);
    EXPECT_NE(GetAlarmsUpdateSerial(), serial);
    TSQLiteTable t = db().GetTable("SELECT * FROM Alarms");
    ASSERT_EQ(t.RowCount(), 1u);
    EXPECT_EQ(t.FieldAsInteger("SubType"), 112);
    EXPECT_EQ(t.FieldAsInteger("Type"), AlarmSourceToDB(AlarmSource::asDevice));
    EXPECT_EQ(t.FieldAsInteger("DeviceID"), id);
    EXPECT_TRUE(t.FieldIsNull("EndpointID"));
    EXPECT_EQ(t.FieldAsString("DateTime"), "2024-03-10 12:00:00");
}

TEST_F(DevicesTest, DeletingADeviceTakesItsEndpointsParametersAndAlarms) {
    DB_Device d = device("Kitchen");
    d.Parameters = {{"a", "1"}};
    int32_t id = data::StoreDevice(d);
    int32_t other = data::StoreDevice(device("Hall"));
    int32_t e1 = addEndpoint(id, etAppliance, 0, "2");
    int32_t e2 = addEndpoint(id, etDimmer, 0, "1");
    int32_t kept = addEndpoint(other, etAppliance);
    data::SetDeviceOnlineStatus(id, true);
    db().ExecSQL("INSERT INTO Alarms (DeviceID, SubType) VALUES (?, 112)", {id});
    log_.take();
    data::DeleteDevice(id);
    EXPECT_THROW(data::GetDevice(id), Exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints WHERE EndpointID IN (?, ?)", {e1, e2}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints WHERE EndpointID = ?", {kept}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceParameters WHERE DeviceID = ?", {id}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Alarms"), 0);
    // Endpoints first, by address.
    EXPECT_EQ(log_.calls.front(), "HitPlan " + std::to_string(e2));
}

TEST_F(DevicesTest, LegacyTechnologiesAreDeleted) {
    for (int32_t technology : {1, 2, 3, 6, 7}) data::StoreDevice(device("d" + std::to_string(technology), technology));
    data::DeleteLegacyTechnologyDevices();
    std::vector<int32_t> left;
    for (const auto& d : data::GetDevices()) left.push_back(d.Technology);
    EXPECT_EQ(left, (std::vector<int32_t>{3, 7}));
}

TEST_F(DevicesTest, CameraModels) {
    for (const char* model : {"FOSC-CAM", "hikv-dvr", "Axis-Cam", "AXIS-DVR"}) EXPECT_TRUE(data::IsVideoDeviceModel(model));
    for (const char* model : {"", "AXIS", "FOSC-CAM ", "NCX-2000"}) EXPECT_FALSE(data::IsVideoDeviceModel(model));
}

}  // namespace
}  // namespace nc::test
