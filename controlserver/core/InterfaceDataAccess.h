#pragma once
// The way of a device interface to the database server: what the store thread calls on the
// interface's behalf, and the update serials the interface reads itself. The interface base, its
// directory, online tracker, data calls and store thread all hold one; none of them needs the others
// to know it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/generated/Enums.h"
#include "model/generated/Records.h"

namespace nc {

class INCDataService;
class NCDataService_ClientProxy;
class NCDataService_Calls;
class NCControlService_ClientProxy;
class TFirmwareStore;

// What an interface needs of the database server besides its own protocol's operations: the
// update serials and the data-service operations of the directory, online tracking and alarms.
// Every operation but the serials waits on HTTP, so only the store thread calls them; the serials
// are read from shared memory by the interface itself. The default reads the shared serial table
// and calls the data service over a connection of its own; tests replace it.
class TInterfaceDataAccess {
public:
    // Firmware: the images and bookkeeping of the device firmware (null: the data and firmware folders).
    TInterfaceDataAccess();
    explicit TInterfaceDataAccess(std::unique_ptr<TFirmwareStore> Firmware);
    virtual ~TInterfaceDataAccess();
    TInterfaceDataAccess(const TInterfaceDataAccess&) = delete;
    TInterfaceDataAccess& operator=(const TInterfaceDataAccess&) = delete;

    virtual int32_t DevicesSerial();
    virtual int32_t EndpointsSerial();
    virtual std::vector<DB_Device> GetDevices();
    virtual std::vector<DB_Endpoint> GetEndpoints();
    virtual DB_Device GetDevice(int32_t DeviceID);
    virtual void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline);
    virtual void StoreAlarm(const DB_Alarm& Alarm);
    virtual int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType);
    virtual bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value);
    virtual bool SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value);
    virtual std::vector<DB_Scene> GetScenes();
    // What more than one technology's interface stores or starts.
    virtual bool SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value);
    virtual void MeteringRegisterSumationDelivered_ActiveReactive(
        int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
        int32_t DurationSeconds, double ActiveSummation, double ReactiveSummation, double AverageVoltage,
        double AverageCurrent, double AverageActivePower, double AverageReactivePower, double PowerFactor);
    virtual void StartMacro(int32_t MacroID);
    // Returns once the scene has run on every technology but the one left out.
    virtual void StartScene(int32_t SceneID, int32_t ExceptTechnology);
    // The device's firmware version in the firmware bookkeeping; a recorded one is replaced.
    virtual void StoreAppVersion(const std::string& DeviceAddress, const std::string& Version);
    // Any thread: the store takes turns itself.
    TFirmwareStore& Firmware() { return *firmware_; }

    // Runs Writes, the stores of one device status, so that they reach the database as one commit:
    // the calls among them that share a commit on the database server (the SetEndpointValue… and
    // metering ones, online states) are kept and, once Writes returns, sent together on one
    // connection, each right behind the one before; any other call sends what was kept first, so
    // the order holds. Inside, a kept call returns at once, before it is made (a SetEndpointValue…
    // returns true): only writes whose results nobody reads belong here. Afterwards the first
    // failure among the kept calls is raised; the others were made all the same.
    virtual void StoreTogether(const std::function<void()>& Writes);

protected:
    // The store thread's data-service client, created on first use; inside StoreTogether it sends
    // what was kept first.
    INCDataService& DataService();
    // Inside StoreTogether: where a call that shares a commit is kept; else null.
    NCDataService_Calls* Together() { return together_.get(); }

private:
    void sendTogether();

    std::unique_ptr<NCDataService_ClientProxy> proxy_;
    std::unique_ptr<NCDataService_Calls> together_;
    std::exception_ptr togetherFailure_;
    std::unique_ptr<NCControlService_ClientProxy> control_;
    std::unique_ptr<TFirmwareStore> firmware_;
};

}  // namespace nc
