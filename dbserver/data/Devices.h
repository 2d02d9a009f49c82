#pragma once
// The physical devices of the home: their rows and parameters, a cached list that reloads when the
// devices serial moves, battery reports with their hysteresis, and the online flag, both raising
// device alarms.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// The cached list, ordered by Description.
std::vector<DB_Device> GetDevices();
// Raises "Device ID "%d" does not exist".
DB_Device GetDevice(int32_t DeviceID);
std::vector<DB_Device> GetDevicesOfTechnology(int32_t Technology);
// Inserts (DeviceID 0) or updates the device and replaces its parameters; IsOnline is never written
// here. Returns the DeviceID.
int32_t StoreDevice(const DB_Device& Device);
// Deletes the device's endpoints with their whole cascade, then its parameters, alarms and row.
void DeleteDevice(int32_t DeviceID);

// The battery reports of the last two days, by DeviceID.
std::vector<DB_DeviceBattery> GetDeviceBatteryLevels();
// Stores a report; a change of status (normal, low below 16 %, critical below 6 %, with hysteresis)
// raises a battery alarm.
void SetDeviceBatteryLevel(int32_t DeviceID, int32_t BatteryLevel);
// Stores the flag; a change raises the device's online or offline alarm.
void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline);
std::vector<std::string> GetUnsupportedDevices();

void DeleteDevicesOfTechnology(int32_t Technology);
// The devices of the retired technologies 1, 2 and 6; run once at start.
void DeleteLegacyTechnologyDevices();

// "FOSC-CAM", "HIKV-DVR", "AXIS-CAM" and "AXIS-DVR", without regard to case.
bool IsVideoDeviceModel(const std::string& DeviceModel);

}  // namespace nc::data
