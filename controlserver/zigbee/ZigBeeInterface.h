#pragma once
// The ZigBee coordinator interface ("Nidora ZB", channel 0): an XBee module in API mode on a serial
// port or a networked appliance (TDualPort). It programs the module as the home network's
// coordinator, grants and ends joining, broadcasts the date and time, turns the module's frames
// into ZigBee packets for the clients and the handlers of the device profiles, answers the maker's
// firmware requests, and sends the clients' packets to the network.
//
// The module is judged by its own answers, never by the devices' silence: each client packet asks
// for a transmit status, and one whose status is late while nothing at all was heard from the module
// has the module asked a local command. A module that answers neither is silent: client packets are
// then not sent but answered with a notice (TZigBeeCoordinatorNotice), as they are while the port is
// not set up, until the module is heard again.
//
// Runs on its own loop under a TInterfaceRunner and never waits: the port is a readiness source,
// AT commands are frames whose answers (or time-outs, timers of the clock) continue the work, the
// periodic duties run from a one-second timer. Data-service calls go through the store thread; the
// set-up reads its settings in one call before it talks to the module.
#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "controlserver/core/InterfaceThread.h"
#include "controlserver/core/StoreThread.h"
#include "controlserver/zigbee/DualPort.h"
#include "controlserver/zigbee/ZigBeeDevices.h"
#include "foundation/LogLimit.h"
#include "model/protocol/XBee.h"
#include "model/protocol/ZigBee.h"

namespace nc {

struct TZigBeeOptions {
    TDualPortOptions Port;
    // Where the event-log entries go (type 0 error, 2 information); the system log by default.
    std::function<void(int Type, const std::string& Text)> EventLog;
    // The wall clock (UTC) the devices' times and the stored times come from; the system's by default.
    std::function<TDateTime()> NowUTC;
    // The servers as the thread of scene and macro starts reaches them (connections of its own); a
    // TZigBeeDataAccess by default.
    std::function<std::unique_ptr<TZigBeeDataAccess>()> StartData;
};

// A port setting as the interface takes it: a legacy "COMn" names no port.
std::string ZigBeePortSetting(const std::string& Setting);

class TZigBeeInterface : public TInterfaceThread {
public:
    static constexpr int32_t TechnologyNidoraZB = 4;
    static constexpr int64_t ATTimeoutMs = 2000;
    static constexpr int64_t SetupRetryMs = 5000;
    static constexpr int64_t EnabledCheckMs = 5000;
    static constexpr int64_t PortCheckMs = 5000;
    // An appliance's port, or the discovery port, held by another account is said once in this
    // time: each set-up meets it again.
    static constexpr int64_t RefusalLogMs = 60000;
    static constexpr int64_t JoinBroadcastMs = 45000;
    static constexpr int64_t DateTimeBroadcastMs = 50000;
    static constexpr int64_t CoordinatorParametersMs = 60000;
    static constexpr int64_t SourceRouteLifeMs = 120000;
    static constexpr size_t MaxTableEntries = 4096;
    // Packets that wait for the device directory to load, at most.
    static constexpr size_t MaxHeldPackets = 256;
    // How long a client packet's transmit status may take before the module is asked whether it
    // still answers (a unicast with its retries and a route discovery takes up to about 3 s).
    static constexpr int64_t TransmitStatusWaitMs = 4000;
    // While the module is silent it is asked again this often, one question at a time.
    static constexpr int64_t SilentProbeMs = 2000;
    // Client packets whose transmit status is awaited, at most; the oldest is forgotten.
    static constexpr size_t MaxAwaitingStatus = 64;

    enum class TPortState { Closed, Configuring, Running };

    struct TAddress16Entry {
        T802154Address Address64{};
        uint16_t Address16 = 0;
    };
    struct TSourceRoute {
        T802154Address Destination64{};
        uint16_t Destination16 = 0;
        std::vector<uint16_t> Hops;
        int64_t Expiration = 0;
    };

    explicit TZigBeeInterface(std::unique_ptr<TZigBeeDataAccess> Data = nullptr, IClock& Clock = MonotonicClock(),
                              TZigBeeOptions Options = {});
    ~TZigBeeInterface() override;
    std::string ClassName() const override { return "TZigBeeInterface"; }

    // Seen from other threads (tests).
    TPortState PortState() const { return portState_.load(); }
    uint64_t DroppedFrames() const { return droppedFrames_.load(); }
    uint64_t UnexpectedChars() const { return unexpectedChars_.load(); }
    uint64_t FramesHandled() const { return framesHandled_.load(); }
    // A frame has begun and not ended yet.
    bool FrameBegun() const { return frameBegun_.load(); }
    // AT commands sent and not yet answered or timed out. Loop thread only.
    size_t PendingATCommands() const { return pending_.size(); }
    // Client packets sent whose transmit status has not come. Loop thread only.
    size_t AwaitingStatus() const { return awaiting_.size(); }
    // The module answers nothing, not even a local command.
    bool CoordinatorSilent() const { return silent_.load(); }

protected:
    void Begin() override;
    void End() override;
    void ClientPacket(const TControlPacketWrapper& Packet) override;
    void RecoverDevice(const DB_Device& Device, int Attempt) override;
    bool IsInterfaceActive() override { return FSerialPort && FSerialPort->Active(); }
    std::string PassErrorText(const std::string& Message) const override;

    // What the device profiles mean and their log lines.
    TZigBeeDevices& Devices() { return devices_; }

    // Sends the packet to the network, asking for a transmit status when FrameID is not 0; false
    // when it was dropped.
    bool SendZigBeePacket(const TZigBeePacket& P, uint8_t FrameID = 0);
    // Sends an AT command; Done gets the answer (status byte first), or nothing after ATTimeoutMs.
    // Without Done the answer is not awaited.
    void ExecuteATCommand(const char (&Command)[3], std::vector<uint8_t> Parameter,
                          std::function<void(std::optional<std::vector<uint8_t>>)> Done);
    const std::vector<TAddress16Entry>& Address16Table() const { return FAddress16Table; }
    const std::vector<TSourceRoute>& SourceRoutes() const { return FSourceRoutes; }

private:
    // What the set-up needs of the settings, read in one call.
    struct TCoordinatorSettings {
        std::string ComPort, InterfaceAddress, Network, Network16, HALinkKey;
        int32_t Channel = 0;
        bool HACompatibility = false;
    };
    struct TATStep {
        std::string Command;
        std::vector<uint8_t> Parameter;
        size_t QueryLength = 0;  // a query's answer length (status included); 0: a set, answered by the status
        std::string Failure;
        std::function<void(const std::vector<uint8_t>& Answer)> Then;
        // On failure: true when it queued another try instead.
        std::function<bool()> Retry;
    };
    struct TPendingAT {
        uint8_t FrameID = 0;
        TimerId Timer = 0;
        std::function<void(std::optional<std::vector<uint8_t>>)> Done;
    };
    struct TAwaitingStatus {
        uint8_t FrameID = 0;
        int64_t SentAt = 0;
        uint64_t Heard = 0;  // frames heard from the module when it was sent
        TZigBeePacket Packet{};  // as the client sent it
    };

    void EverySecond();
    void CheckEnabled();
    void EnabledAnswer(bool Enabled, bool JoinEnabled);
    void CheckPortSetting();
    void BroadcastDateTime();
    void StoreCoordinatorParameters();

    void StartSetup();
    TCoordinatorSettings ReadSettings(TZigBeeDataAccess& Data) const;
    void SettingsRead(const TCoordinatorSettings& Settings);
    void PortOpened();
    void AddressRead();
    void RunSetup();
    void SetupFailed(const std::string& Message);
    void SetupDone();
    void ClosePort();
    void PortLost(const std::string& Cause);

    void DataArrived();
    void ReaderEvent(TXBeeFrameReader::TEvent Event, std::span<const uint8_t> Data, uint8_t Byte);
    void ArmFrameTimer();
    void HandleFrame(std::span<const uint8_t> Data);
    void ATResponse(std::span<const uint8_t> Data);
    void TransmitStatus(std::span<const uint8_t> Data);
    void FrameHeard();
    void NotifyCoordinator(TZigBeeCoordinatorState State, const TZigBeePacket& P);
    void CheckCoordinator();
    void ProbeCoordinator();
    void JudgeSilent();
    void ExplicitReceived(TZigBeePacket P);
    void RouteRecord(std::span<const uint8_t> Data);
    bool KnownTarget(const TZigBeePacket& P);
    void HoldForDirectory(const TZigBeePacket& P);
    void Dispatch(const TZigBeePacket& P);
    bool WriteFrame(const std::vector<uint8_t>& Frame);
    uint16_t Address16Of(const T802154Address& Address, bool& Known) const;
    void RememberAddress16(const T802154Address& Address, uint16_t Address16);
    void EventLog(int Type, const std::string& Text) const;
    void LogLimited(TLogLimit& Limit, const std::string& Text);
    void FrameError(const std::string& Text);
    void ApplianceRefused(const std::string& Why);
    void DiscoveryHeld(const TUdpPortGap& Gap);
    uint8_t RandomBetween(int Low, int High);

    TZigBeeOptions options_;
    // The coordinator's byte stream; made on the interface's loop at the start, gone at its end.
    std::unique_ptr<TDualPort> FSerialPort;
    TXBeeFrameReader reader_;
    std::atomic<TPortState> portState_{TPortState::Closed};

    int64_t FKeepAliveTimeout = 0;
    bool FSerialPortAlarm = false;
    int64_t FNextJoinBroadcast = 0;
    int64_t FPortConfigurationTimeout = 0;
    std::vector<TSourceRoute> FSourceRoutes;
    int64_t FStoreCoordinatorParametersTimeout = 0;
    std::vector<TAddress16Entry> FAddress16Table;

    std::optional<bool> enabled_;
    bool askingEnabled_ = false, askingPort_ = false;
    int64_t nextEnabledCheck_ = 0;
    int64_t setupRetryAt_ = 0;
    uint64_t setupGeneration_ = 0;  // moves whenever a set-up starts or the port closes
    TCoordinatorSettings settings_;
    std::string interfaceAddress_;
    bool reprogram_ = false;
    std::deque<TATStep> setup_;
    std::vector<TPendingAT> pending_;
    TimerId secondTimer_ = 0, frameTimer_ = 0, coordinatorTimer_ = 0;
    std::mt19937 random_;

    // The coordinator's judgment: frames heard from the module, when it was last heard, the client
    // packets awaiting their transmit status (oldest first), and the question asked of it.
    std::deque<TAwaitingStatus> awaiting_;
    uint8_t lastFrameID_ = 0;
    uint64_t framesHeard_ = 0;
    int64_t lastHeardAt_ = 0, lastProbeAt_ = 0;
    bool probing_ = false;
    std::atomic<bool> silent_{false};

    TLogLimit charLog_, dropLog_, clientDropLog_, silentDropLog_;  // a line a second at most
    // Failed deliveries: a dead device is sent to again and again.
    TLogLimit deliveryLog_{1000, 5};
    // Frame errors of every kind together: a few lines a second, then a count.
    TLogLimit frameErrorLog_{1000, 10};
    TLogLimit refusalLog_{RefusalLogMs};
    TOncePerPeriod discoveryHeldSaid_{RefusalLogMs};
    std::atomic<bool> frameBegun_{false};
    std::atomic<uint64_t> droppedFrames_{0}, unexpectedChars_{0}, framesHandled_{0};
    // Scene and macro starts run on a thread of their own: a scene returns only once it has run
    // (seconds, with curtains), and the stores of the reports meanwhile must not wait behind it.
    std::deque<TZigBeePacket> held_;
    bool refreshing_ = false;
    std::unique_ptr<TZigBeeDataAccess> startData_;
    std::unique_ptr<TStoreThread> starts_;
    TZigBeeDevices devices_;
};

}  // namespace nc
