#pragma once
// The interface of Shelly devices (technology 21): they announce themselves and every change of
// their state by CoIoT (CoAP datagrams multicast to 224.0.1.187:5683) and are driven over HTTP on
// their own addresses. The interface learns each device's address, MAC and model (kept in
// ShellyCache.ini in the data folder), fetches a device's status when its CoIoT serial moves,
// every five minutes and when the online tracking asks, stores what the status says, carries out
// the requests clients send on channel 3 and answers them there, and lists the devices it heard
// of for the discovery of new ones.
//
// Any host on the LAN can announce a device's id and repeat its MAC, which the device's own page
// shows. A device moves to a new address only when that address answers with its MAC and the one
// it was heard at no longer does (the checks of old addresses run side by side). When both answer,
// the claim is logged and the device stays, unless the claimant is the address the device had
// before it was taken while silent there: a device that comes back gets its place back. A call
// to a device goes to the address it has when the call starts, a call still talking to an address
// the device has left is ended, and a command is carried out only after the host proved, on the
// same call's way, that it answers with the device's MAC.
//
// Runs on its own loop under a TInterfaceRunner: the CoIoT socket is a readiness source, client
// packets wake the loop, the periodic work is timers. Every HTTP call runs on the worker pool
// (TShellyWorkers), statuses are parsed there too; what they store goes through the store thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controlserver/core/InterfaceThread.h"
#include "controlserver/shelly/ShellyWorkers.h"
#include "foundation/LogLimit.h"
#include "model/protocol/ShellyControlTypes.h"
#include "platform/MainLoop.h"
#include "platform/Sockets.h"

namespace nc {

class TIniFile;

// What the interface needs of the servers besides the base's operations; only the store thread
// calls them.
class TShellyDataAccess : public TInterfaceDataAccess {
public:
    TShellyDataAccess();
    ~TShellyDataAccess() override;
    virtual void MeteringRegisterSumationDelivered_ActiveApparent(
        int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
        int32_t DurationSeconds, double ActiveSummation, double ApparentSummation, double AverageVoltage,
        double AverageCurrent, double AverageActivePower, double AverageApparentPower, double PowerFactor);
};

struct TShellyOptions {
    uint16_t CoIoTPort = 5683;  // tests take 0
    uint32_t BindAddress = 0;   // network order; tests bind to loopback
    int64_t InterfaceCheckMs = 60000;
    // The local IPv4 interfaces that are up; the machine's by default.
    std::function<TIP4Array()> ListInterfaces;
    TShellyWorkers::TLimits Workers;
    TShellyFetcherFactory Fetcher;  // HTTP by default
    std::string CacheFolder;        // where ShellyCache.ini is; the data folder by default
};

class TShellyInterface final : public TInterfaceThread {
public:
    static constexpr size_t MaxEntries = 1024;
    static constexpr size_t MaxCacheSections = 1024;
    static constexpr int DatagramsPerTurn = 64;
    static constexpr int64_t StatusPollMs = 300000;
    static constexpr int64_t CommandMs = 4000;   // a command's answer, from its arrival (the bridge waits 5 s)
    static constexpr int64_t StatusMs = 10000;   // a status or /shelly call
    static constexpr int64_t StartWithinMs = 1000;
    static constexpr int64_t FirstLookupRetryMs = 30000, LastLookupRetryMs = 600000;
    static constexpr int64_t RepeatLogMs = 60000;

    explicit TShellyInterface(std::unique_ptr<TShellyDataAccess> Data = nullptr, IClock& Clock = MonotonicClock(),
                              TShellyOptions Options = {});
    ~TShellyInterface() override;
    std::string ClassName() const override { return "TShellyInterface"; }

    // The CoIoT socket's port (0 while closed); tests bind to port 0.
    uint16_t BoundPort() const { return boundPort_.load(); }
    size_t EntryCount() const { return entryCount_.load(); }
    // Datagrams that were no CoIoT status announcement.
    uint64_t IgnoredDatagrams() const { return ignored_.load(std::memory_order_relaxed); }
    // True once the devices are loaded and the socket is open.
    bool Started() const { return startedNow_.load(); }
    // HTTP calls queued or under way whose results have not been acted on yet.
    size_t CallsUnderWay() const { return callsUnderWay_.load(); }

protected:
    void Begin() override;
    void End() override;
    void ClientPacket(const TControlPacketWrapper& Packet) override;
    void RecoverDevice(const DB_Device& Device, int Attempt) override;
    bool IsInterfaceActive() override { return true; }
    std::string PassErrorText(const std::string& Message) const override;

private:
    // Where a device is, as its calls read it when they start, and the signal that ends the calls
    // still talking to an address it has left. Shared by the loop and the workers.
    struct THost;
    // An announcement of a device's id from an address that is not the device's.
    struct TClaim {
        std::string Sender;
        uint16_t Serial = 0;
    };
    struct TDeviceEntry {
        TMACAddress MAC{};  // all zero until known
        std::string ShellyID;
        std::string IPAddress;
        std::shared_ptr<THost> Host;  // mirrors IPAddress for the calls
        // The address the device was taken from while it did not answer there; empty when none.
        std::string PreviousIPAddress;
        std::string DeviceModel;
        int32_t LastSerial = 0;
        int64_t LastSeen = 0;        // tick of the last datagram taken from its address
        bool Heard = false;          // LastSeen is real (entries from the cache file are not heard yet)
        int64_t Touched = 0;         // tick of the last datagram carrying its id, from any address
        int64_t NextStatusPoll = 0;  // 0: not yet scheduled
        int64_t NextInLog = 0;       // a repeated serial is logged again from then on
        // Any host on the LAN can send the device's id with ever new serials: a line a second.
        TLogLimit SerialLog;
        bool PollRunning = false, PollAgain = false;
        bool LookupRunning = false;  // a look-up of a claimant, and the check of the address that follows
        int64_t LookupRetryAt = 0, LookupBackoffMs = 0;
        // The claim being decided, and the signal that ends its calls when a claim from another
        // address comes: the device announces where it is now.
        std::optional<TClaim> Claim;
        std::shared_ptr<TAbortSignal> ClaimAbort;
        // The latest such claim, decided as soon as the one before has stopped; and the claim it cut
        // short, decided after it when it proves false.
        std::optional<TClaim> NextClaim, CutShortClaim;
    };
    // What a worker worked out of a device's answer, for the loop to act on.
    struct TOutcome;

    void Start();
    void EverySecond();
    void Receive(uint32_t Events);
    void Announcement(const std::string& ShellyID, uint16_t Serial, const std::string& Sender);
    void Heard(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial);
    bool Post(TShellyJob Job);
    void StartLookup(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial);
    void LookupDone(const std::string& ShellyID, const std::string& Sender, uint16_t Serial, const TShellyReply& Reply,
                    bool Ran);
    // Once a claim is decided: the claim that came meanwhile, if any.
    void TakeNextClaim(const std::string& ShellyID);
    // Whether the device still answers at the address it was heard at, before Sender takes it.
    void StartCheck(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial);
    void CheckDone(const std::string& ShellyID, const std::string& Sender, uint16_t Serial, const std::string& Checked,
                   const TShellyReply& Reply, bool Ran);
    void Moved(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial, std::string Previous);
    void SetAddress(TDeviceEntry& Entry, const std::string& Address);
    void BackOff(TDeviceEntry& Entry, const std::string& Sender, const std::string& Why);

    void BindSockets();
    bool RetakeSocket();
    bool ReportHeld();
    void UseSocket();
    void JoinGroup();
    void CloseSocket();

    void LoadShellyCache();
    void SaveShellyCacheEntry(const TDeviceEntry& Entry);
    TDeviceEntry* FindDeviceEntry(const TMACAddress& MAC);
    TDeviceEntry* FindDeviceEntryByShellyID(const std::string& ShellyID);
    TDeviceEntry* AddDeviceEntry(const std::string& ShellyID);
    void Reindex();

    void HandleRequest(const TShellyRequest& Request, bool AfterRefresh = false);
    void StartCommand(const TShellyRequest& Request, bool AfterRefresh);
    void PollStatus(const TMACAddress& MAC);
    void ListDevices(const TShellyRequest& Request);
    void HandleCommandResult(const TShellyRequest& Request, const TOutcome& Outcome);
    void ProcessStatus(const TShellyRequest& Request, const TOutcome& Outcome);
    void PollFinished(const TMACAddress& MAC);
    void SendNAK(const TShellyRequest& Request, const std::string& Msg);
    void SendAnswer(const TShellyRequest& Request, const TShellyResponse& Response, const std::string& Text);
    std::string AddressOf(const TMACAddress& MAC);
    void LogIn(const TMACAddress& MAC, const std::string& Address, const std::string& Text);

    TShellyOptions options_;
    std::atomic<bool> startedNow_{false};
    std::vector<uint32_t> joined_;  // group memberships, by local address
    TUdpSocket FCoAPServer;
    std::unique_ptr<TShellyWorkers> workers_;
    std::unique_ptr<TIniFile> FShellyCacheIni;
    // The cache file's sections as last written or read: MAC text -> global id and address.
    std::unordered_map<std::string, std::pair<std::string, std::string>> cacheSections_;
    std::vector<TDeviceEntry> FDeviceEntries;
    std::unordered_map<std::string, size_t> byID_;   // lower-case global id -> entry
    std::unordered_map<std::string, size_t> byMAC_;  // MAC text -> entry
    // Hosts whose /shelly failed or named a MAC it may not have: no look-up for a new id before then.
    std::unordered_map<std::string, int64_t> hostRetryAt_;
    // By host, shared with its queued look-ups: the tick until which a failed one stops the rest.
    std::unordered_map<std::string, std::shared_ptr<std::atomic<int64_t>>> hostFailingUntil_;
    std::atomic<uint16_t> boundPort_{0};
    std::atomic<size_t> entryCount_{0};
    std::atomic<uint64_t> ignored_{0};
    std::atomic<size_t> callsUnderWay_{0};
};

}  // namespace nc
