#pragma once
// The interface of the maker's own IP devices (technology 7): UDP on the device port (20910,
// where devices talk to each other and take commands) and the notification port (20911, where they
// report to the controller). It passes every packet of a known device to the clients on channel 2
// and every client's channel-2 packet to its device, keeps the devices enumerated and subscribed,
// answers their time requests and stores what they report unasked.
//
// Runs on its own loop under a TInterfaceRunner: the two sockets are readiness sources, client
// packets wake the loop, the periodic work is timers. What it stores goes through the store
// thread. A datagram of a device the directory does not know waits for the directory to load (the
// device may be new) while the sockets are read on; a device that is still unknown then is passed
// to the clients alone, a few datagrams a second, so that a client can find and store a new device.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>

#include "controlserver/core/InterfaceThread.h"
#include "platform/MainLoop.h"
#include "platform/Sockets.h"

namespace nc {

struct THACommand;

// What the interface needs of the servers besides the base's operations. Every call waits on HTTP
// (the bookkeeping file aside), so only the store thread makes them.
class TNidoraIPDataAccess : public TInterfaceDataAccess {
public:
    TNidoraIPDataAccess();
    ~TNidoraIPDataAccess() override;
    virtual bool SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value);
    virtual void MeteringRegisterSumationDelivered_ActiveApparent(int32_t EndpointID, int32_t MeteringSampleID,
                                                                  const DB_DateTime& LocalDateTime,
                                                                  int32_t DurationSeconds, double ActiveSummation,
                                                                  double ApparentSummation, double AverageVoltage,
                                                                  double AverageCurrent, double PowerFactor);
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
    // Datagrams taken from one socket in one turn of the loop.
    static constexpr int DatagramsPerTurn = 64;
    // Datagrams that wait for the directory at most; the oldest goes first.
    static constexpr size_t MaxHeldDatagrams = 64;
    // What devices not in the database may pass to the clients in each window: per address and in all.
    static constexpr int64_t StrangerWindowMs = 1000;
    static constexpr int StrangerPacketsPerAddress = 8;
    static constexpr int StrangerPacketsPerWindow = 64;

    explicit TNidoraIPInterface(std::unique_ptr<TNidoraIPDataAccess> Data = nullptr, IClock& Clock = MonotonicClock(),
                                TNidoraIPOptions Options = {});
    ~TNidoraIPInterface() override;
    std::string ClassName() const override { return "TNidoraIPInterface"; }

    // Datagrams dropped as malformed (empty, too long, a length field beyond the bytes received).
    uint64_t BadPackets() const { return badPackets_.load(std::memory_order_relaxed); }
    // The ports the sockets are bound to (0 while closed); tests bind to port 0.
    uint16_t BoundNotificationPort() const { return boundNotify_.load(); }
    uint16_t BoundDevicePort() const { return boundDevice_.load(); }
    // Whether the sockets are being read.
    bool Reading() const { return readingNow_.load(); }

protected:
    void Begin() override;
    void End() override;
    void ClientPacket(const TControlPacketWrapper& Packet) override;
    bool IsInterfaceActive() override { return true; }
    std::string PassErrorText(const std::string& Message) const override;

private:
    using TPacket = std::array<uint8_t, MaxPacket>;
    struct TDatagram {
        TPacket Bytes{};  // zero after Length
        size_t Length = 0;
        uint32_t From = 0;          // network order
        uint32_t LocalAddress = 0;  // ours that received it
        int Socket = -1;
        bool FromNotificationPort = false;
    };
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

    void Started();
    void EverySecond();
    void Receive(int Socket, bool FromNotificationPort, uint32_t Events);
    bool ReceiveFrom(int Socket, bool FromNotificationPort);
    void DataReceived(const TDatagram& Datagram, bool AfterRefresh);
    void HoldForDirectory(const TDatagram& Datagram);
    bool StrangerAllowed(const TMACAddress& MAC);
    void UpdateReading();
    void SendPacket(const THACommand& Packet, size_t Length);

    void BindSockets();
    bool RetakeSockets();
    bool UseSockets();
    void CloseSockets();
    void WatchSockets();
    void InitDeviceEntries();
    TDeviceEntry* FindDeviceEntry(const TMACAddress& MAC, bool Add);
    bool UpdateDeviceEntry(const TDatagram& Datagram, const TMACAddress& Source, uint8_t Sequence);
    void RemoveDeviceEntry(size_t Index);
    bool IsRecentScene(int32_t SceneID);
    bool IsOwnPacket(const TMACAddress& Source) const;
    bool IsAnswerToClient(const TMACAddress& Source, uint8_t Sequence);
    void StartEnumeration();
    void SendEnumeration();
    void RenewSubscriptions();

    void ProcessDevicePortData(const THACommand& Packet);
    void ProcessNotification(const THACommand& Packet, size_t Length);
    void ProcessStatus(const THACommand& Packet, int32_t EndpointID);
    void ProcessValuePairs(const THACommand& Packet, size_t Length, int32_t EndpointID);
    void ProcessMeteringReport(const THACommand& Packet, const DB_Device& Device, int32_t EndpointID);
    void StoreDeviceAlarm(const THACommand& Packet);
    void SendTimeReply(const THACommand& Request);
    void DumpPacket(const THACommand& Packet, size_t Length, bool Inbound, const std::string& Address);
    void CountBadPacket(const std::string& Why);
    uint8_t RandomSequence();

    template <class V>
    void StoreValue(int32_t EndpointID, EndpointValueType ValueType, V Value);
    void StoreAppVersion(const std::string& DeviceAddress, const std::string& Version);

    TNidoraIPOptions options_;
    bool started_ = false;
    TimerId enumerationTimer_ = 0, repeatTimer_ = 0;
    int enumerationRepeats_ = 0;  // sends of the current enumeration still to go
    uint8_t enumerationSequence_ = 0;
    std::vector<TMACAddress> ownMACs_;
    TUdpSocket FServer;         // notification port
    TUdpSocket FDevicesSocket;  // device port
    bool watched_ = false;    // the sockets are registered with the loop
    bool reading_ = false;    // and watched for input
    std::deque<TDatagram> held_;  // waits for the directory to load
    bool refreshing_ = false;
    uint64_t heldDropped_ = 0;
    // Devices not in the database heard in the current window, with their datagrams passed on.
    std::vector<std::pair<TMACAddress, int>> strangers_;
    int64_t strangersWindow_ = INT64_MIN / 2;
    int strangerPackets_ = 0;
    std::vector<TDeviceEntry> FDeviceEntries;
    std::vector<TRecentScene> FRecentScenes;
    std::vector<TPendingAnswer> pendingAnswers_;
    std::mt19937 random_;
    std::atomic<uint64_t> badPackets_{0};
    std::atomic<uint16_t> boundNotify_{0}, boundDevice_{0};
    std::atomic<bool> readingNow_{false};
};

// The machine's hardware addresses, the default list of the interface's own.
std::vector<TMACAddress> ListOwnMACAddresses();

}  // namespace nc
