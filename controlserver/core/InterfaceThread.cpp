/*
 * Carries what device interfaces have in common: life on the loop, client packets, watchdog,
 * housekeeping, start, port upkeep, logging and alarms. Run attaches the loop and the store
 * thread, lets Begin and End frame the work, and detaches both before it returns. Database writes
 * are queued through the data calls for the store thread, so the loop does not wait for them.
 * Errors caught during a turn become a log line and an internal alarm, and the loop goes on.
 */
#include "controlserver/core/InterfaceThread.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "controlserver/core/StoreThread.h"
#include "foundation/ByteUtil.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/EventLog.h"
#include "foundation/UtilProc.h"
#include "model/RecordHelpers.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Day 0 of TDateTime is 30 December 1899, so 1 January 1970 is day 25569.
constexpr TDateTime UnixEpoch{25569.0};

template <class Arm>
TControlPacketWrapper packetOf(TControlPacketType channel, const Arm& arm) {
    // Zeroed first, so the bytes behind a short arm do not carry leftovers of the stack to
    // clients.
    TControlPacketWrapper packet{};
    packet.PacketType = channel;
    wire::EncodeAt(arm, packet.Filler600.data());
    return packet;
}

}  // namespace

// ---- module helpers ---------------------------------------------------------------------------

std::string BytesToHexText(const uint8_t* Data, size_t Count, const std::string& Separator) {
    // The separator goes between bytes only: 0A, FF with ":" gives "0A:FF", and a Count of 0 gives
    // an empty text.
    std::string text;
    for (size_t i = 0; i < Count; ++i) {
        if (i) text += Separator;
        text += BytesToHex(Data + i, 1);
    }
    return text;
}

TIP4Array ListUpIP4Interfaces() {
    TIP4Array list;
    GetIP4Interfaces(list);
    return list;
}

// Compares position by position, so the same addresses listed in another order count as a change.
bool IP4InterfacesChanged(const TIP4Array& Before, const TIP4Array& Now) {
    if (Now.size() != Before.size()) return true;
    for (size_t i = 0; i < Now.size(); ++i)
        if (Now[i].IPAddress != Before[i].IPAddress || Now[i].NetMask != Before[i].NetMask) return true;
    return false;
}

int64_t DateTimeToUnixSeconds(TDateTime DateTime) {
    // A second has no exact value as a fraction of a day, so cutting off instead of rounding could
    // land one second early. Day 25569.5 gives 0.5 * 86400 = 43200.
    return int64_t(std::nearbyint((DateTime.Value - UnixEpoch.Value) * 86400.0));
}

TDateTime UnixSecondsToDateTime(uint32_t Seconds) { return TDateTime(UnixEpoch.Value + Seconds / 86400.0); }

// ---- life cycle -------------------------------------------------------------------------------

TInterfaceThread::TInterfaceThread(std::string LogPrefix, std::unique_ptr<TInterfaceDataAccess> Data, IClock& Clock)
    : FLogPrefix(std::move(LogPrefix)),
      clock_(Clock),
      FData(Data ? std::move(Data) : std::make_unique<TInterfaceDataAccess>()),
      queues_(std::make_shared<TInterfaceQueues>(FLogPrefix, Clock)),
      calls_(FLogPrefix, *FData),
      directory_(calls_, Clock, [this](const std::string& text) { Log(text); }),
      tracker_(directory_, calls_, Clock,
               {[this] { return IsInterfaceActive(); },
                [this](const DB_Device& device, int attempt) { RecoverDevice(device, attempt); },
                [this] { HousekeepingBusy(); }},
               [this](const std::string& text) { Log(text); }) {}

TInterfaceThread::~TInterfaceThread() {
    Log("Releasing database server connections...");
    Log("interface stopped.");
}

// Blocks until the loop is told to quit. The loop and the store must be attached before Begin
// runs, since timers and data calls rely on them.
void TInterfaceThread::Run(TMainLoop& Loop, TStoreThread& Store) {
    loop_ = &Loop;
    holderNames_ = std::make_unique<TPortHolderNames>(Loop);
    calls_.Attach(&Store, &Loop);
    Loop.setErrorHandler([this](const std::exception& e) { ReportPassError(PassErrorText(e.what())); });
    // Begin is posted, not called, so that it already runs as a turn of the loop, under the error
    // handler set above.
    Loop.post([this] {
        // The signal runs on the writer's thread under the queues' lock, so it only posts; the
        // packets are read later on the loop.
        queues_->SetInboundSignal([this] { loop_->post([this] { takeClientPackets(); }); });
        Begin();
        takeClientPackets();  // what came before the signal was set
    });
    Loop.run();
    // Cleared first: once this returns, no connection thread can post to the loop through the
    // signal any more.
    queues_->SetInboundSignal(nullptr);
    for (TimerId* timer : {&checkTimer_, &retakeTimer_})
        if (*timer) Loop.stopTimer(std::exchange(*timer, 0));
    StopHousekeeping();
    // A failing End is only logged, so that the detaching below still happens.
    try {
        End();
    } catch (const std::exception& e) {
        Log(std::string("stopping: ") + e.what());
    }
    // Catches a housekeeping timer set while End ran. It has to come before loop_ is cleared,
    // because without a loop the timer is merely forgotten.
    StopHousekeeping();
    holderNames_.reset();
    Loop.setErrorHandler(nullptr);
    calls_.Attach(nullptr, nullptr);
    loop_ = nullptr;
}

// A turn with packets left over leaves the rest to the next, so datagrams and timers are not held up.
void TInterfaceThread::takeClientPackets() {
    TControlPacketWrapper packet;
    for (int i = 0; i < ClientPacketsPerTurn; ++i) {
        // An empty list ends the chain of turns; the next packet to arrive finds it empty and
        // signals again.
        if (!queues_->ReadIncomingMessage(packet)) return;
        try {
            ClientPacket(packet);
        } catch (const std::exception& e) {
            // A packet that fails costs only itself; the loop goes on with the next one.
            ReportPassError(PassErrorText(e.what()));
        }
    }
    // Needed because the signal stays quiet while the list still holds packets: without this post
    // the rest would lie there unread.
    loop_->post([this] { takeClientPackets(); });
}

std::string TInterfaceThread::PassErrorText(const std::string& Message) const {
    return fmt::sprintf("Unexpected exception in %s.Execute(): %s", ClassName(), Message);
}

void TInterfaceThread::NotifyZigBeePacket(const TZigBeePacket& P) { WriteClientNotification(packetOf(cptZigBee, P)); }

void TInterfaceThread::NotifyZigBeeCoordinator(const TZigBeeCoordinatorNotice& N) {
    WriteClientNotification(packetOf(cptZigBeeCoordinator, N));
}

void TInterfaceThread::NotifyGenericResponse(const TGenericResponse& R) {
    WriteClientNotification(packetOf(cptGeneric, R));
}

void TInterfaceThread::NotifyNidoraIPPacket(const THACommand& Packet, int32_t Len) {
    TNidoraIPWrapper wrapper{};
    wrapper.Len = Len;
    wrapper.Packet = Packet;
    WriteClientNotification(packetOf(cptNidoraIP, wrapper));
}

void TInterfaceThread::NotifyShellyPacket(const TShellyPacket& P) { WriteClientNotification(packetOf(cptShelly, P)); }

// ---- watchdog -----------------------------------------------------------------------------------

void TInterfaceThread::KickWatchdog() {
    std::lock_guard lock(watchdogLock_);
    // Stores a deadline, not the time of the kick, so each kick must come within WatchdogPeriodMs
    // of the one before.
    FWatchdogTimer = clock_.NowMs() + WatchdogPeriodMs;
}

void TInterfaceThread::DisableWatchdog() {
    std::lock_guard lock(watchdogLock_);
    FWatchdogTimer = 0;
}

// A deadline of 0 means switched off; otherwise the state turns to failure at the very millisecond
// of the deadline. The lock lets another thread ask while the interface kicks.
TThreadWatchdogState TInterfaceThread::WatchdogState() const {
    std::lock_guard lock(watchdogLock_);
    if (FWatchdogTimer == 0) return twsDisabled;
    return clock_.NowMs() < FWatchdogTimer ? twsOk : twsFailure;
}

void TInterfaceThread::RestartFromFailure() {
    Log("The appliance will reboot now because of a watchdog failure in interface class \"" + ClassName() + "\".");
    // Holds the calling thread for five seconds between the log line and the reboot.
    SleepMs(5000);
    RebootComputer();
    // Ends the process at once if the reboot call returns, without running destructors or exit
    // handlers.
    std::_Exit(1);
}

// ---- housekeeping -------------------------------------------------------------------------------

void TInterfaceThread::StartHousekeeping(std::function<void()> Work, std::function<bool()> Busy, int64_t IdleMs) {
    // Replaces any earlier housekeeping, so at most one such timer runs.
    StopHousekeeping();
    housekeepingWork_ = std::move(Work);
    housekeepingBusy_ = std::move(Busy);
    housekeepingIdleMs_ = IdleMs;
    // Busy is asked here for the first period and again after each pass, so the pace follows the
    // state that Work left behind.
    housekeepingMs_ = housekeepingBusy_() ? HousekeepingBusyMs : housekeepingIdleMs_;
    housekeeping_ = Loop().addTimer(housekeepingMs_, [this] {
        housekeepingWork_();
        const int64_t want = housekeepingBusy_() ? HousekeepingBusyMs : housekeepingIdleMs_;
        // Work may have stopped housekeeping itself; the id is then 0 and there is no timer left
        // to adjust.
        if (housekeeping_ && want != housekeepingMs_) {
            housekeepingMs_ = want;
            Loop().setInterval(housekeeping_, want);
        }
    });
}

void TInterfaceThread::StopHousekeeping() {
    if (housekeeping_ && loop_) Loop().stopTimer(housekeeping_);
    housekeeping_ = 0;
}

// Changes to the busy period now instead of at the end of an idle one. The way back to idle is
// left to the timer's own pass.
void TInterfaceThread::HousekeepingBusy() {
    if (!housekeeping_ || housekeepingMs_ == HousekeepingBusyMs) return;
    housekeepingMs_ = HousekeepingBusyMs;
    Loop().setInterval(housekeeping_, HousekeepingBusyMs);
}

// ---- start ------------------------------------------------------------------------------------

void TInterfaceThread::StartWithDirectory(std::function<void()> Then) {
    auto again = [this, Then] {
        // One retry at a time: a call while the timer is pending adds no second one.
        if (startRetry_) return;
        if (!startWaitLogged_) Log("waiting for the database server before the interface starts");
        startWaitLogged_ = true;
        startRetry_ = Loop().addTimer(StartRetryMs, [this, Then] {
            Loop().stopTimer(startRetry_);
            // Must be cleared before the next attempt, or a further failure would take the retry
            // for pending and never set another.
            startRetry_ = 0;
            StartWithDirectory(Then);
        });
    };
    try {
        directory_.Refresh([this, Then, again] {
            // The refresh can finish without a loaded directory, which counts as a failed attempt;
            // Then runs only with the directory loaded.
            if (directory_.Loaded())
                Then();
            else
                again();
        });
    } catch (const std::exception&) {
        again();  // no serial table yet: the database server has not started
    }
}

void TInterfaceThread::StartOnSockets(TSocketStart Start) {
    // Later calls do nothing, so the timers and the start message exist once.
    if (socketsStarted_) return;
    socketsStarted_ = true;
    // A failure while resetting statuses or preparing is reported, but the sockets are still bound
    // afterwards.
    try {
        Tracker().ResetDeviceStatuses(Start.Technology);
        const std::string started = Start.Name + " interface: interface started";
        Log(started);
        WriteEventLog(2, started);
        if (Start.Prepare) Start.Prepare();
    } catch (const std::exception& e) {
        ReportPassError(PassErrorText(e.what()));
    }
    // Set before Bind, so that a Bind that misses a port can already call RetakeSoon; without
    // retake_ that call does nothing.
    retake_ = std::move(Start.Retake);
    Start.Bind();
    KickWatchdog();
    StartHousekeeping(Start.Housekeeping, Start.Busy);
    checkTimer_ = Loop().addTimer(Start.CheckMs, [this, list = Start.ListInterfaces, bind = Start.Bind] {
        // LocalAddresses is not updated here: bind has to refresh it, or each later check would
        // see the same difference and bind again.
        if (IP4InterfacesChanged(LocalAddresses, list())) bind();
    });
}

void TInterfaceThread::RetakeSoon() {
    // Repeated calls while a retake timer runs are harmless: the first timer stays.
    if (!retake_ || retakeTimer_) return;
    retakeTimer_ = Loop().addTimer(RetakeMs, [this] {
        // True from retake_ means something is still to be taken and keeps the timer going. The id
        // is tested after the call, as retake_ may have led to its being stopped.
        if (!retake_() && retakeTimer_) Loop().stopTimer(std::exchange(retakeTimer_, 0));
    });
}

// Returns true as long as one of the sockets lacks a port. The return to normal is said once, and
// only if a loss was noted before.
bool TInterfaceThread::ReportHeldPorts(const std::vector<const TUdpSocket*>& Sockets, const std::string& Waits,
                                       const std::string& Meanwhile) {
    bool missing = false, ipv4Missing = false;
    for (const TUdpSocket* socket : Sockets) {
        missing = missing || socket->Missing();
        ipv4Missing = ipv4Missing || socket->IPv4Missing();
    }
    if (!missing) {
        if (std::exchange(portsHeld_, false)) {
            Log("the interface's UDP ports are its own again");
            WriteEventLog(2, FLogPrefix + ": the interface's UDP ports are its own again");
        }
        // Starts a fresh period, so the next loss is not held back by the last report.
        heldSaid_ = TOncePerPeriod(HeldReportMs);
        return false;
    }
    portsHeld_ = true;
    // Due is asked only when no search for holders is running, so a report is neither doubled nor
    // counted while one is under way.
    if (HolderNames().Walking() || !heldSaid_.Due(Tick())) return true;
    std::vector<TUdpPortGap> gaps;
    for (const TUdpSocket* socket : Sockets) gaps.push_back(socket->Gap());
    // The names arrive later through the callback. The ending is chosen now: Waits if a socket
    // lacks its IPv4 port, Meanwhile for other gaps.
    HolderNames().Name(std::move(gaps), [this, then = ": " + (ipv4Missing ? Waits : Meanwhile)](const std::string& holders) {
        if (!portsHeld_) return;  // whole again meanwhile, which was said
        Log(holders + then);
        WriteEventLog(1, FLogPrefix + ": " + holders + then);
    });
    return true;
}

TIP4Array TInterfaceThread::RetrieveLocalAddresses(const std::function<TIP4Array()>& List) {
    Log("Retrieving local IP addresses.");
    TIP4Array list = List();
    for (const auto& entry : list) {
        const std::string line = "- " + IPToStr(entry.IPAddress) + "/" + IPToStr(entry.NetMask);
        // The loopback is only marked in the log and stays in the result. A caller that keeps the
        // list for IP4InterfacesChanged needs it whole, or the sizes would differ at every check.
        Log(IPToStr(entry.IPAddress).starts_with("127.") ? line + " (ignored: loopback)" : line);
    }
    return list;
}

// ---- logging and alarms -------------------------------------------------------------------------

void TInterfaceThread::Log(const std::string& Text) const {
    // Swallows everything, since the destructor and catch blocks call it and an exception from
    // there could end the process.
    try {
        ServerLog(FLogPrefix + ": " + Text);
    } catch (...) {
    }
}

void TInterfaceThread::RaiseAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                                  const std::string& Details) {
    // Device 0 and endpoint 0: the alarm belongs to the interface as a whole.
    RaiseDeviceAlarm(Source, SubType, Severity, Details, 0, 0);
}

// The order of the tests does not matter, as the ranges do not overlap: 105 and 115 are errors,
// 108 and 114 warnings, while 110, 112 and unlisted numbers fall through to information.
AlarmSeverity DeviceAlarmSeverity(int32_t SubType) {
    if ((SubType >= 103 && SubType <= 107) || SubType == 115) return AlarmSeverity::asError;
    if (SubType == 108 || SubType == 109 || SubType == 111 || SubType == 114 || SubType == 255)
        return AlarmSeverity::asWarning;
    return AlarmSeverity::asInformation;
}

void QueueDeviceAlarm(TDataCalls& Calls, AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                      const std::string& Details, int32_t DeviceID, int32_t EndpointID, TDateTime NowUTC) {
    DB_Alarm alarm{};
    // Both stamps come from the one NowUTC passed in, so they name the same moment however late
    // the alarm is stored.
    alarm.UTCDateTime = DateTimeToDBDateTime(NowUTC);
    alarm.LocalDateTime = DateTimeToDBDateTime(UTCToLocal(NowUTC));
    alarm.AlarmSource = Source;
    alarm.AlarmSubType = SubType;
    alarm.Severity = Severity;
    alarm.DeviceID = DeviceID;
    alarm.EndpointID = EndpointID;
    alarm.Details = Details;
    // The alarm is captured by value because the call runs later on the store thread, when this
    // function has returned.
    Calls.Store(fmt::sprintf("storing alarm %d", SubType), [alarm](TInterfaceDataAccess& data) { data.StoreAlarm(alarm); });
}

void TInterfaceThread::RaiseDeviceAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                                        const std::string& Details, int32_t DeviceID, int32_t EndpointID) {
    QueueDeviceAlarm(calls_, Source, SubType, Severity, Details, DeviceID, EndpointID, NowUTC());
    // Internal alarms also go to the event log, which does not depend on the queued database call.
    if (Source == AlarmSource::asInternal) WriteEventLog(0, Details);
}

// Logs first, so the text is kept even if raising the alarm throws. That exception is dropped,
// because callers are already handling an error.
void TInterfaceThread::ReportPassError(const std::string& Text) {
    Log(Text);
    try {
        RaiseAlarm(AlarmSource::asInternal, 1, AlarmSeverity::asError, Text);
    } catch (...) {
    }
}

// Stores up to two values for an endpoint in the directory's cache; for an unknown one it stores
// nothing.
void QueueEndpointOnAndLevel(TDeviceDirectory& Directory, TDataCalls& Calls, int32_t EndpointID, uint8_t OnFlag,
                             int Level) {
    DB_Endpoint endpoint;
    if (!Directory.FindCachedEndpoint(EndpointID, endpoint)) return;
    // Only the lowest bit counts: 1 and 3 mean on, 0 and 2 mean off.
    const bool on = (OnFlag & 1) != 0;
    Calls.Store(fmt::sprintf("storing value evtOn of endpoint %d", EndpointID), [=](TInterfaceDataAccess& data) {
        data.SetEndpointValueBoolean(EndpointID, EndpointValueType::evtOn, on);
    });
    EndpointValueType type;
    // On/off is tested first, so an endpoint with both capabilities stores Level as evtDim. One
    // with neither keeps just the evtOn value queued above.
    if (endpoint.Capabilities & ecOnOff)
        type = EndpointValueType::evtDim;
    else if (endpoint.Capabilities & ecCurtainPosition)
        type = EndpointValueType::evtPosition;
    else
        return;
    Calls.Store(fmt::sprintf("storing value %s of endpoint %d", EnumName(type), EndpointID),
                [=](TInterfaceDataAccess& data) { data.SetEndpointValueInteger(EndpointID, type, Level); });
}

// Queues the value without looking in the directory, so unlike SetEndpointOnAndLevel it also
// stores for an endpoint that is not cached.
void TInterfaceThread::SetEndpointOn(int32_t EndpointID, bool On) {
    calls_.Store(fmt::sprintf("storing value evtOn of endpoint %d", EndpointID), [=](TInterfaceDataAccess& data) {
        data.SetEndpointValueBoolean(EndpointID, EndpointValueType::evtOn, On);
    });
}

void TInterfaceThread::SetEndpointOnAndLevel(int32_t EndpointID, uint8_t OnFlag, int Level) {
    QueueEndpointOnAndLevel(directory_, calls_, EndpointID, OnFlag, Level);
}

// Does nothing here; the tracker calls it through the hook given in the constructor, with the
// device and the attempt number.
void TInterfaceThread::RecoverDevice(const DB_Device&, int) {}

}  // namespace nc
