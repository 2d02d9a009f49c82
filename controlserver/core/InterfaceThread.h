#pragma once
// The base of the device control server's interfaces. An interface runs on a thread of its own as a
// TMainLoop (its sockets are readiness sources, client packets wake it, periodic work is timers on
// its clock) under a TInterfaceRunner, which owns the thread, the loop and the store thread and
// joins them before the interface goes. The base holds the parts every interface has: the packet
// queues to the port-9000 connections, the device directory, the online tracker, the way to the
// database server (every call through the store thread), alarms, prefixed logging and the watchdog
// that the main thread inspects.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controlserver/core/DataCalls.h"
#include "controlserver/core/DeviceDirectory.h"
#include "controlserver/core/InterfaceDataAccess.h"
#include "controlserver/core/InterfaceQueues.h"
#include "controlserver/core/OnlineTracker.h"
#include "foundation/PortHolders.h"
#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "model/protocol/ControlHookTypes.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/OncePerPeriod.h"
#include "platform/Sockets.h"

namespace nc {

class TMainLoop;
class TStoreThread;
struct TZigBeePacket;
struct TZigBeeCoordinatorNotice;
struct TGenericResponse;
struct THACommand;
struct TShellyPacket;

enum TThreadWatchdogState { twsDisabled, twsOk, twsFailure };

// Bytes as two-digit upper-case hexadecimal joined by the separator.
std::string BytesToHexText(const uint8_t* Data, size_t Count, const std::string& Separator);

// Whether the local interfaces differ in count, or in an address or net mask, in order.
bool IP4InterfacesChanged(const TIP4Array& Before, const TIP4Array& Now);
// The machine's local interfaces: the default list of the interfaces on UDP sockets.
TIP4Array ListUpIP4Interfaces();

int64_t DateTimeToUnixSeconds(TDateTime DateTime);

// The severity of a maker device's alarm by its stored subtype (NidoraAlarmSubType).
AlarmSeverity DeviceAlarmSeverity(int32_t SubType);

// A device's alarm, stored through the calls.
void QueueDeviceAlarm(TDataCalls& Calls, AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                      const std::string& Details, int32_t DeviceID, int32_t EndpointID, TDateTime NowUTC);
// evtOn from bit 0 of OnFlag, and Level as the dim value of a switch or the position of a curtain
// (nothing for an endpoint of neither kind, or one the directory does not hold).
void QueueEndpointOnAndLevel(TDeviceDirectory& Directory, TDataCalls& Calls, int32_t EndpointID, uint8_t OnFlag,
                             int Level);
TDateTime UnixSecondsToDateTime(uint32_t Seconds);

class TInterfaceThread {
public:
    static constexpr int64_t WatchdogPeriodMs = 30000;
    // Client packets handled in one turn of the loop before other work gets its turn.
    static constexpr int ClientPacketsPerTurn = 256;
    // How often what another socket holds of an interface's ports is asked for again.
    static constexpr int64_t RetakeMs = 2000;

    TInterfaceThread(std::string LogPrefix, std::unique_ptr<TInterfaceDataAccess> Data = nullptr,
                     IClock& Clock = MonotonicClock());
    virtual ~TInterfaceThread();
    TInterfaceThread(const TInterfaceThread&) = delete;
    TInterfaceThread& operator=(const TInterfaceThread&) = delete;

    // The name of the concrete class, for watchdog messages.
    virtual std::string ClassName() const = 0;
    const std::string& LogPrefix() const { return FLogPrefix; }
    IClock& Clock() const { return clock_; }

    // The parts.
    TInterfaceQueues& Queues() { return *queues_; }
    const std::shared_ptr<TInterfaceQueues>& SharedQueues() const { return queues_; }
    TDeviceDirectory& Directory() { return directory_; }
    TOnlineTracker& Tracker() { return tracker_; }
    TDataCalls& Calls() { return calls_; }
    TInterfaceDataAccess& Data() { return *FData; }

    // Client-connection side, as the queues have it.
    void WriteIncomingMessage(const TControlPacketWrapper& AMessage) { queues_->WriteIncomingMessage(AMessage); }
    bool ReadClientNotification(TControlPacketWrapper& AMessage) { return queues_->ReadClientNotification(AMessage); }

    // Main-thread side.
    TThreadWatchdogState WatchdogState() const;
    [[noreturn]] void RestartFromFailure();

    // The runner's, on the interface's own thread: Begin on the loop, the loop until it is told to
    // quit, then End; the calls go to the store thread meanwhile.
    void Run(TMainLoop& Loop, TStoreThread& Store);

protected:
    // On the loop before anything else: sockets, timers.
    virtual void Begin() = 0;
    // On the loop's thread once the loop has ended: what Begin opened is closed.
    virtual void End() {}
    // One packet a client sent, oldest first.
    virtual void ClientPacket(const TControlPacketWrapper& Packet) = 0;
    virtual void RecoverDevice(const DB_Device& Device, int Attempt);
    virtual bool IsInterfaceActive() = 0;
    // The log line and alarm of an exception that escaped the interface's work.
    virtual std::string PassErrorText(const std::string& Message) const;

    // The loop the interface runs on; only between Begin and End.
    TMainLoop& Loop() { return *loop_; }
    void Log(const std::string& Text) const;
    int64_t Tick() const { return clock_.NowMs(); }

    void KickWatchdog();
    void DisableWatchdog();

    // Periodic work on the loop: every second while Busy says there is something to watch or poll,
    // every IdleMs otherwise (often enough for the watchdog), so an idle interface sleeps.
    static constexpr int64_t HousekeepingBusyMs = 1000;
    static constexpr int64_t HousekeepingIdleMs = 10000;
    void StartHousekeeping(std::function<void()> Work, std::function<bool()> Busy,
                           int64_t IdleMs = HousekeepingIdleMs);
    void StopHousekeeping();
    // Something to watch has appeared: every second again from now on.
    void HousekeepingBusy();

    // Then runs once the device directory has loaded. An interface started before the database
    // server asks again every StartRetryMs until the server has given it.
    static constexpr int64_t StartRetryMs = 2000;
    void StartWithDirectory(std::function<void()> Then);
    // Logs "Retrieving local IP addresses." and each interface of the list (loopback ones marked
    // ignored) and answers the list.
    TIP4Array RetrieveLocalAddresses(const std::function<TIP4Array()>& List);

    // The start of an interface on UDP sockets of every local address, once the directory has loaded;
    // later calls do nothing. The technology's devices go offline, "<Name> interface: interface
    // started" goes to the log and the event log and Prepare readies the interface's own state (a
    // failure is reported and the start goes on). Then Bind opens the sockets, the watchdog is kicked,
    // Housekeeping runs (StartHousekeeping: every second while Busy) and Bind runs again
    // whenever ListInterfaces (looked at every CheckMs) no longer answers LocalAddresses. Any account
    // may bind a port of the interface first: Bind holds what it can of them (TUdpSocket) and calls
    // RetakeSoon, and Retake then asks for the rest every RetakeMs while it answers that something
    // is still missing. The timers stop before End.
    struct TSocketStart {
        int32_t Technology = 0;
        std::string Name;
        std::function<void()> Prepare, Bind, Housekeeping;
        std::function<bool()> Busy;
        std::function<TIP4Array()> ListInterfaces;
        int64_t CheckMs = 60000;
        std::function<bool()> Retake;
    };
    void StartOnSockets(TSocketStart Start);
    // What Bind found: the local addresses the sockets are open on.
    TIP4Array LocalAddresses;
    void RetakeSoon();
    // Says who holds what the sockets miss (TUdpSocket::Missing), in the log and the event log: soon
    // (HolderNames), then once a HeldReportMs while it lasts, and once when the ports are whole
    // again. Waits tells what waits while an IPv4 side is another's, Meanwhile what is served while
    // only an IPv6 side is. True while something is missing.
    static constexpr int64_t HeldReportMs = 60000;
    bool ReportHeldPorts(const std::vector<const TUdpSocket*>& Sockets, const std::string& Waits,
                         const std::string& Meanwhile);
    // Names the holders of ports off the loop; only between Begin and End.
    TPortHolderNames& HolderNames() { return *holderNames_; }

    void RaiseAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity, const std::string& Details);
    void RaiseDeviceAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity, const std::string& Details,
                          int32_t DeviceID, int32_t EndpointID);
    // The common handling of an exception inside the interface's work: log, then the internal alarm.
    void ReportPassError(const std::string& Text);

    void SetEndpointOn(int32_t EndpointID, bool On);
    void SetEndpointOnAndLevel(int32_t EndpointID, uint8_t OnFlag, int Level);

    void WriteClientNotification(const TControlPacketWrapper& Packet) { queues_->WriteClientNotification(Packet); }
    void NotifyZigBeePacket(const TZigBeePacket& P);
    void NotifyZigBeeCoordinator(const TZigBeeCoordinatorNotice& N);
    void NotifyGenericResponse(const TGenericResponse& R);
    void NotifyNidoraIPPacket(const THACommand& Packet, int32_t Len);
    void NotifyShellyPacket(const TShellyPacket& P);

private:
    void takeClientPackets();

    const std::string FLogPrefix;
    IClock& clock_;
    mutable std::mutex watchdogLock_;
    int64_t FWatchdogTimer = 0;  // 0: disabled
    std::unique_ptr<TInterfaceDataAccess> FData;
    std::shared_ptr<TInterfaceQueues> queues_;
    TDataCalls calls_;
    TDeviceDirectory directory_;
    TOnlineTracker tracker_;
    TMainLoop* loop_ = nullptr;
    bool socketsStarted_ = false;
    TimerId startRetry_ = 0;
    bool startWaitLogged_ = false;
    TimerId checkTimer_ = 0;
    std::function<bool()> retake_;
    TimerId retakeTimer_ = 0;
    TOncePerPeriod heldSaid_{HeldReportMs};
    bool portsHeld_ = false;  // by another socket, as last said
    std::unique_ptr<TPortHolderNames> holderNames_;  // while the loop runs
    uint64_t housekeeping_ = 0;  // the loop's timer; 0: none
    int64_t housekeepingMs_ = 0, housekeepingIdleMs_ = HousekeepingIdleMs;
    std::function<void()> housekeepingWork_;
    std::function<bool()> housekeepingBusy_;
};

}  // namespace nc
