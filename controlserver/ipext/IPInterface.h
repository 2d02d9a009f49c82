#pragma once
// The generic IP interface (technology 5): one endpoint control extension for every thermostat,
// temperature sensor and power meter endpoint of an outside device, and the answers to the
// thermostat commands the control bridge sends on channel 1.
//
// Runs on its own loop under a TInterfaceRunner. The loop keeps the extension list in step with the
// database (a look at the update serials once a second), schedules each extension's Work for when
// it is due, routes commands and answers them, and runs the power meters' listener. It never waits
// on a device: every extension's jobs run under a key of its own on a bounded work queue ([IP
// Interface] WorkerThreads threads), commands before its own Work, one job at a time. A command is answered within CommandDeadlineMs
// whatever the device does ("Timed out" at worst); a command still waiting then is not carried out.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controlserver/core/InterfaceThread.h"
#include "controlserver/ipext/PowerMeterListener.h"
#include "controlserver/ipext/StandardExtensions.h"
#include "platform/MainLoop.h"

namespace nc {

class TWorkQueue;
struct TGenericRequest;

struct TIPInterfaceOptions {
    int WorkerThreads = 8;
    TExtensionSettings Extensions;
    TPowerMeterListenerOptions Meters;
    // How long the interface waits for the data service on behalf of an extension.
    int64_t DataCallWaitMs = 20000;
};

class TIPInterface final : public TInterfaceThread {
public:
    static constexpr int32_t TechnologyIP = 5;
    static constexpr int64_t RefreshCheckMs = 1000;
    static constexpr int64_t CommandDeadlineMs = 14000;

    explicit TIPInterface(std::unique_ptr<TIPDataAccess> Data = nullptr, IClock& Clock = MonotonicClock(),
                          TIPInterfaceOptions Options = {},
                          TEndpointControlExtensionRegistry Registry = StandardEndpointControlExtensions());
    ~TIPInterface() override;
    std::string ClassName() const override { return "TIPInterface"; }

    // Tests, any thread: the endpoints that have an extension, in list order, and the meters' ports
    // (0 while closed), as of the last refresh.
    std::vector<int32_t> ExtensionEndpoints() const;
    uint16_t MeterPort(int Index) const;
    // Bytes the meter ports have taken in, their records handled; any thread but the interface's.
    uint64_t MeterBytesReceived();

protected:
    void Begin() override;
    void End() override;
    void ClientPacket(const TControlPacketWrapper& Packet) override;
    bool IsInterfaceActive() override { return true; }

private:
    class THost;
    struct TExtensionEntry {
        uint64_t Serial = 0;  // tells entries apart in replies that come back later
        int32_t DeviceID = 0;
        int32_t EndpointID = 0;
        int32_t Technology = 0;
        std::string DeviceAddress;
        std::string EndpointAddress;
        std::string EndpointName;
        std::string DeviceModel;
        std::vector<DB_ValuePair> DeviceParameters;
        TExtensionKind Kind = TExtensionKind::Thermostat;
        std::shared_ptr<TEndpointControlExtension> Extension;
        std::string Key;  // of its jobs on the work queue
        bool Used = false;
        bool WorkQueued = false;  // a Work job waits or runs
        bool WorkAgain = false;   // told to work while it did: once more when it is through
        int64_t DueAt = 0;
        TimerId Timer = 0;
    };
    struct TPendingCommand;

    void Started();
    void CheckRefresh();
    void RefreshExtensions();
    void AddOrMarkExtension(const DB_Endpoint& Endpoint, const DB_Device& Device);
    void CreateExtension(const DB_Endpoint& Endpoint, const DB_Device& Device);
    void ReleaseExtension(size_t Index);
    TExtensionEntry* FindEntry(uint64_t Serial);
    void Schedule(TExtensionEntry& Entry, int64_t DueAt);
    void RunWork(uint64_t Serial);
    // Queues Start or Work; when the queue has no room, the extension tries again a second later.
    void PostWork(TExtensionEntry& Entry, std::function<void()> Job, bool Urgent);
    void WorkDone(uint64_t Serial, bool Seen, int64_t NextAt);
    void HandleGenericRequest(TExtensionEntry& Entry, const TGenericRequest& Request);
    void Answer(const std::shared_ptr<TPendingCommand>& Command, bool Ok, const std::string& Message);
    void MeterRecord(int Index, const std::string& Text);
    void UpdateMeterListener();

    TIPInterfaceOptions options_;
    TEndpointControlExtensionRegistry registry_;
    std::unique_ptr<THost> host_;
    std::unique_ptr<TWorkQueue> pool_;
    std::unique_ptr<TPowerMeterListener> meters_;
    TLogLimit meterLogs_[2], meterDropLogs_[2];  // by port: a line a second at most
    TMeterLatestValues latest_;  // port-7000 values of the known meters and phases
    std::vector<TExtensionEntry> FExtensionList;
    std::vector<std::shared_ptr<TPendingCommand>> pending_;
    int32_t FDevicesSerial = 0, FEndpointsSerial = 0;
    bool started_ = false, refreshing_ = false, serialsMissing_ = false;
    uint64_t nextSerial_ = 1;
    TimerId refreshTimer_ = 0;
    mutable std::mutex viewLock_;
    std::vector<int32_t> viewEndpoints_;
    uint16_t viewPorts_[2] = {0, 0};
};

}  // namespace nc
