#pragma once
// The interface thread of the maker's own IP devices (technology 7): UDP on the device port
// (20910, where devices talk to each other and take commands) and the notification port (20911,
// where they report to the controller). It passes every packet of a known device to the clients on
// channel 2 and every client's channel-2 packet to its device, keeps the devices enumerated and
// subscribed, answers their time requests and stores what they report unasked.
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include "controlserver/InterfaceThread.h"
#include "platform/Sockets.h"

namespace nc {

// What the interface needs of the servers besides the base's operations.
// The values the devices report and the macros they start go to the data service in the order they
// were asked for, from a thread of their own over a connection of its own, so the interface thread
// passes the next packets on while they are being stored: each of these returns once the call is
// queued (true), and a call that fails is logged. The queue holds MaxQueuedStores calls; beyond that
// the caller waits for room rather than lose a value.
class TNidoraIPDataAccess : public TInterfaceDataAccess {
public:
    static constexpr size_t MaxQueuedStores = 10000;
    // At stop, what is still queued gets this long to be stored.
    static constexpr int64_t StopDrainMs = 5000;

    // Clock: what the drain at stop is timed by.
    explicit TNidoraIPDataAccess(IClock& Clock = MonotonicClock());
    ~TNidoraIPDataAccess() override;
    bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) override;
    bool SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) override;
    virtual bool SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value);
    virtual bool SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value);
    virtual void StartMacro(int32_t MacroID);
    virtual void StartScene(int32_t SceneID, int32_t ExceptTechnology);
    virtual void MeteringRegisterSumationDelivered_ActiveApparent(int32_t EndpointID, int32_t MeteringSampleID,
                                                                  const DB_DateTime& LocalDateTime,
                                                                  int32_t DurationSeconds, double ActiveSummation,
                                                                  double ApparentSummation, double AverageVoltage,
                                                                  double AverageCurrent, double PowerFactor);
    // The device's firmware version in the firmware bookkeeping.
    virtual void StoreAppVersion(const std::string& DeviceAddress, const std::string& Version);

    // Waits until every call queued before it has been made.
    void Flush();

protected:
    // The service the queued calls go to; the data service over a connection of the queue's own.
    virtual INCDataService& StoreService();

private:
    struct TQueuedStore {
        std::string What;  // for the log line of a failure
        std::function<void(INCDataService&)> Call;
    };
    void Enqueue(std::string What, std::function<void(INCDataService&)> Call);
    template <class V>
    bool QueueValue(int32_t EndpointID, EndpointValueType ValueType, V Value,
                    bool (INCDataService::*Set)(int32_t, EndpointValueType, V));
    void RunStores(std::stop_token Stop);

    IClock& clock_;
    std::unique_ptr<NCControlService_ClientProxy> control_;
    std::unique_ptr<NCDataService_ClientProxy> storeProxy_;
    std::mutex queueLock_;
    std::condition_variable_any queueChanged_;
    std::deque<TQueuedStore> queue_;
    uint64_t queued_ = 0, done_ = 0;  // calls taken into the queue and finished, under queueLock_
    std::jthread storer_;             // last: stops before what it uses goes
};

struct TNidoraIPOptions {
    uint16_t NotificationPort = 20911;
    uint16_t DevicePort = 20910;
    // Where the devices listen; the device port, except in tests that have no second address.
    uint16_t DeviceSendPort = 20910;
    // Tests bind to loopback; the server takes every address (network order).
    uint32_t BindAddress = 0;
    int64_t InterfaceCheckMs = 60000;  // the server reads it from the settings
    // The local IPv4 interfaces that are up; the machine's by default.
    std::function<TIP4Array()> ListInterfaces;
    // The hardware addresses of this machine: a packet from one of them is our own broadcast.
    std::function<std::vector<TMACAddress>()> OwnMACs;
};

class TNidoraIPInterface final : public TInterfaceThread {
public:
    static constexpr size_t MaxPacket = 454;
    static constexpr size_t RecentSceneSlots = 1000;

    explicit TNidoraIPInterface(std::unique_ptr<TNidoraIPDataAccess> Data = nullptr, IClock& Clock = MonotonicClock(),
                                TNidoraIPOptions Options = {});
    ~TNidoraIPInterface() override;
    std::string ClassName() const override { return "TNidoraIPInterface"; }

    // Datagrams dropped as malformed (empty, too long, a length field beyond the bytes received).
    uint64_t BadPackets() const { return badPackets_.load(std::memory_order_relaxed); }
    // The ports the sockets are bound to (0 while closed); tests bind to port 0.
    uint16_t BoundNotificationPort() const { return boundNotify_.load(); }
    uint16_t BoundDevicePort() const { return boundDevice_.load(); }

protected:
    void Execute() override;
    bool IsInterfaceActive() override { return true; }

private:
    struct TDeviceEntry {
        TMACAddress MAC{};
        std::string IPAddress;
        uint32_t Address = 0;       // network order
        uint32_t LocalAddress = 0;  // our address that heard it, the source of what we send it
        uint8_t LastSerial = 0;
        std::vector<uint8_t> LastPacket;  // the last one taken, to tell a repetition from an answer
        bool Heard = false;  // LastSerial holds a number heard from the device
        int Socket = -1;
        int64_t SubscriptionTimeout = 0;
    };
    struct TRecentScene {
        int32_t SceneID = 0;
        int64_t Timeout = 0;
    };
    // A command a client sent, whose answer carries its sequence number.
    struct TPendingAnswer {
        TMACAddress MAC{};
        uint8_t Sequence = 0;
        int64_t Until = 0;
    };
    using TPacket = std::array<uint8_t, MaxPacket>;

    bool CheckDeviceData();
    bool ReceiveFrom(int Socket, bool FromNotificationPort);
    void DataReceived(const TPacket& Packet, size_t Length, uint32_t From, uint32_t LocalAddress, int Socket,
                      bool FromNotificationPort);
    bool CheckClientData();
    void SendPacket(const uint8_t* Packet, size_t Length);
    void WaitForData(int timeoutMs);

    void BindSockets();
    void CloseSockets();
    void InitDeviceEntries();
    void RunTimers();
    bool IPAddressesChanged(const TIP4Array& Current) const;
    TDeviceEntry* FindDeviceEntry(const TMACAddress& MAC, bool Add);
    bool UpdateDeviceEntry(const TPacket& Packet, size_t Length, uint32_t From, uint32_t LocalAddress, int Socket);
    void RemoveDeviceEntry(size_t Index);
    bool IsRecentScene(int32_t SceneID);
    bool IsOwnPacket(const TMACAddress& Source) const;
    bool IsAnswerToClient(const TMACAddress& Source, uint8_t Sequence);
    void SendEnumeration();

    void ProcessDevicePortData(const TPacket& Packet, size_t Length);
    void ProcessNotification(const TPacket& Packet, size_t Length);
    void ProcessStatus(const TPacket& Packet, int32_t EndpointID);
    void ProcessValuePairs(const TPacket& Packet, size_t Length, int32_t EndpointID);
    void ProcessMeteringReport(const TPacket& Packet, const DB_Device& Device, int32_t EndpointID);
    void StoreDeviceAlarm(const TPacket& Packet);
    void SendTimeReply(const TPacket& Request);
    void DumpPacket(const uint8_t* Packet, size_t Length, bool Inbound, const std::string& Address);
    void CountBadPacket(const std::string& Why);
    uint8_t RandomSequence();

    TNidoraIPDataAccess& IPData() { return *ipData_; }

    TNidoraIPDataAccess* ipData_;
    TNidoraIPOptions options_;
    int64_t FNextOneSecond = 0, FNextOneMinute = 0, FNextFiveMinutes = 0;
    int enumerationRepeats_ = 0;  // sends of the current enumeration still to go
    int64_t nextEnumerationRepeat_ = 0;
    uint8_t enumerationSequence_ = 0;
    TIP4Array FIPAddresses;
    std::vector<TMACAddress> ownMACs_;
    int FServer = -1;         // notification port
    int FDevicesSocket = -1;  // device port
    std::vector<TDeviceEntry> FDeviceEntries;
    std::vector<TRecentScene> FRecentScenes;
    std::vector<TPendingAnswer> pendingAnswers_;
    std::mt19937 random_;
    std::atomic<uint64_t> badPackets_{0};
    std::atomic<uint16_t> boundNotify_{0}, boundDevice_{0};
};

// The default local interface list and hardware addresses of the machine.
TIP4Array ListUpIP4Interfaces();
std::vector<TMACAddress> ListOwnMACAddresses();

}  // namespace nc
