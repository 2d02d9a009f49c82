#pragma once
// The base of the device control server's interface threads: the two packet queues between the
// client connections and the device side, per-thread caches of the home's devices and endpoints,
// online tracking of the thread's devices, alarms, prefixed logging and the watchdog.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SerialCache.h"
#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/u802154.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace nc {

class INCDataService;
class NCDataService_ClientProxy;
class NCControlService_ClientProxy;
struct TZigBeePacket;
struct TGenericResponse;
struct THACommand;
struct TShellyPacket;

enum TOnlineStatus { osOnline, osNotified1, osNotified2, osOffline };
enum TThreadWatchdogState { twsDisabled, twsOk, twsFailure };

struct TDeviceStatusEntry {
    int32_t DeviceID = 0;
    TOnlineStatus OnlineStatus = osOnline;
    int64_t OnlineTimeout = 0;  // tick at which the device is declared offline
};

// What an interface thread needs of the database server besides its own protocol's operations:
// the update serials and the data-service operations of the caches, online tracking and alarms.
// The default reads the shared serial table and calls the data service; tests replace it.
class TInterfaceDataAccess {
public:
    TInterfaceDataAccess();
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

    // The thread's own data-service client, created on first use.
    INCDataService& DataService();

private:
    std::unique_ptr<NCDataService_ClientProxy> proxy_;
};

// Bytes as two-digit upper-case hexadecimal joined by the separator.
std::string BytesToHexText(const uint8_t* Data, size_t Count, const std::string& Separator);

int64_t DateTimeToUnixSeconds(TDateTime DateTime);
TDateTime UnixSecondsToDateTime(uint32_t Seconds);

class TInterfaceThread {
public:
    // Queued packets beyond these are dropped, the oldest first.
    static constexpr size_t MaxInboundPackets = 4096;
    static constexpr size_t MaxOutboundPackets = 4096;
    static constexpr int64_t WatchdogPeriodMs = 30000;
    static constexpr int64_t OfflineAfterMs = 1500000;

    TInterfaceThread(std::string LogPrefix, std::unique_ptr<TInterfaceDataAccess> Data = nullptr,
                     IClock& Clock = MonotonicClock());
    // The owner calls Stop() first: Execute of a subclass must not outlive the subclass.
    virtual ~TInterfaceThread();
    TInterfaceThread(const TInterfaceThread&) = delete;
    TInterfaceThread& operator=(const TInterfaceThread&) = delete;

    // Runs Execute on a thread of its own.
    void Start();
    // Asks Execute to end and waits for it.
    void Stop();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // The name of the concrete class, for watchdog messages.
    virtual std::string ClassName() const = 0;

    // Client-connection side.
    void WriteIncomingMessage(const TControlPacketWrapper& AMessage);
    bool ReadClientNotification(TControlPacketWrapper& AMessage);
    // Takes up to max notifications at once, oldest first; how many were taken.
    size_t ReadClientNotifications(std::vector<TControlPacketWrapper>& out, size_t max);
    // Called (under the queue lock, so it must not block) when a notification is queued into an
    // empty list: the client-connection thread then knows there is work without polling.
    void SetNotificationSignal(std::function<void()> signal);

    // Main-thread side.
    TThreadWatchdogState WatchdogState() const;
    [[noreturn]] void RestartFromFailure();

    const std::string& LogPrefix() const { return FLogPrefix; }

protected:
    virtual void Execute() = 0;
    virtual void RecoverDevice(const DB_Device& Device, int Attempt);
    virtual bool IsInterfaceActive() = 0;

    void Log(const std::string& Text) const;
    INCDataService& GetDBServer();
    NCControlService_ClientProxy& GetControlServer();
    TInterfaceDataAccess& Data() { return *FData; }
    int64_t Tick() const { return clock_.NowMs(); }

    void KickWatchdog();
    void DisableWatchdog();

    void RaiseAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity, const std::string& Details);
    void RaiseDeviceAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity, const std::string& Details,
                          int32_t DeviceID, int32_t EndpointID);
    // The common handling of an exception inside a pass: log, then the internal alarm.
    void ReportPassError(const std::string& Text);

    void RefreshDeviceCache();
    void RefreshEndpointCache();
    DB_Device GetCachedDevice(int32_t DeviceID);
    std::vector<DB_Endpoint> GetCachedDeviceEndpoints(int32_t DeviceID);
    std::vector<DB_Device> GetCachedDevicesOfTechnology(int32_t Technology);
    std::vector<DB_Endpoint> GetCachedEndpoints();
    bool FindCachedEndpoint(int32_t EndpointID, DB_Endpoint& Endpoint);

    bool FindZigBeeDevice(const T802154Address& Address, DB_Device& Device);
    bool FindNidoraZBDevice(const T802154Address& Address, DB_Device& Device);
    bool FindNidoraIPDevice(const TMACAddress& MAC, DB_Device& Device);
    bool FindShellyDevice(const TMACAddress& MAC, DB_Device& Device);
    bool FindZigBeeEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint);
    bool FindNidoraZBEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint);
    bool FindNidoraIPEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint);
    bool FindShellyEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint);
    bool FindAlarmPartitionEndpoint(const T802154Address& Address, int Partition, DB_Endpoint& Endpoint);
    bool FindIASZoneEndpoint(const T802154Address& Address, int Zone, DB_Endpoint& Endpoint);
    int32_t FindSceneByNidoraAddress(uint8_t Address);

    void SetEndpointOn(int32_t EndpointID, bool On);
    void SetEndpointOnAndLevel(int32_t EndpointID, uint8_t OnFlag, int Level);

    void ResetDeviceStatuses(int32_t Technology);
    TDeviceStatusEntry& GetDeviceStatusEntry(int32_t DeviceID);
    void DeviceSeen(int32_t DeviceID);
    void ZigBeeDeviceSeen(const T802154Address& Address);
    void NidoraZBDeviceSeen(const T802154Address& Address);
    void CheckDeviceTimeouts();
    const std::vector<TDeviceStatusEntry>& DeviceStatuses() const { return FDeviceStatuses; }

    bool ReadIncomingMessage(TControlPacketWrapper& Packet);
    void WriteClientNotification(const TControlPacketWrapper& Packet);
    void NotifyZigBeePacket(const TZigBeePacket& P);
    void NotifyGenericResponse(const TGenericResponse& R);
    void NotifyNidoraIPPacket(const THACommand& Packet, int32_t Len);
    void NotifyShellyPacket(const TShellyPacket& P);

    // Waits until a packet comes in, the thread is asked to end, or timeoutMs pass (-1: no limit).
    void WaitForWork(int64_t timeoutMs);
    // Milliseconds until the online tracking has work, -1 when it never will (no devices tracked).
    int64_t MsUntilDeviceTimeoutCheck() const;

private:
    template <class T, class Key = TNoKey>
    typename TSerialCache<T, Key>::TSource cacheSource(const char* what, int32_t (TInterfaceDataAccess::*serial)(),
                                                       std::vector<T> (TInterfaceDataAccess::*load)(),
                                                       Key (*keyOf)(const T&) = nullptr);
    bool findDeviceByAddress(int32_t Technology, const T802154Address& Address, DB_Device& Device);
    bool findDeviceByMAC(int32_t Technology, const TMACAddress& MAC, DB_Device& Device);
    template <class Find, class Key>
    bool findEndpointOf(Find find, const Key& key, int Number, DB_Endpoint& Endpoint);
    bool findEndpointWithValue(const T802154Address& Address, int32_t EndpointType, EndpointValueType ValueType,
                               int64_t Value, DB_Endpoint& Endpoint);
    void countDropped(std::atomic<uint64_t>& counter, const char* which);

    const std::string FLogPrefix;
    IClock& clock_;
    int64_t FWatchdogTimer = 0;  // 0: disabled
    std::deque<TControlPacketWrapper> FInboundCommands;
    std::deque<TControlPacketWrapper> FOutboundCommands;
    // The interface thread's own: indexed by technology and upper-case address, for the look-ups
    // of every packet.
    TSerialCache<DB_Device, std::string> FDevices;
    mutable std::mutex FCritSect;
    std::condition_variable inboundArrived_;
    TSerialCache<DB_Endpoint> FEndpoints;
    int64_t FNextDeviceTimeoutCheck = 0;
    std::unique_ptr<TInterfaceDataAccess> FData;
    std::unique_ptr<NCControlService_ClientProxy> FControlServer;
    std::vector<TDeviceStatusEntry> FDeviceStatuses;
    std::function<void()> notificationSignal_;

    std::atomic<uint64_t> droppedInbound_{0}, droppedOutbound_{0};
    std::atomic<int64_t> nextDropReport_{0};
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

}  // namespace nc
