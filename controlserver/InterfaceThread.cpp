/*
 * Runs one device interface on its own thread, exchanging control packets with the clients through
 * two bounded queues and reaching devices, endpoints, scenes and alarms through the data service.
 * WaitForWork sleeps until a packet arrives, Stop is called or a time limit passes. Device and
 * endpoint rows come from caches renewed by update serials, which the address lookups search.
 * Hearing from a device moves its offline deadline forward; CheckDeviceTimeouts has to be called
 * regularly to act on silent ones. FCritSect guards the queues and the watchdog deadline, while
 * the device status list takes no lock and so belongs to one thread.
 */
#include "controlserver/InterfaceThread.h"

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <fmt/printf.h>

#include "controlserver/ServerLog.h"
#include "foundation/EventLog.h"
#include "foundation/UpdateSerials.h"
#include "foundation/ByteUtil.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/NumberUtil.h"
#include "foundation/UtilProc.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Both margins are counted back from the offline deadline, not forward from the last sign of life,
// so changing OfflineAfterMs also shifts the moments of the two recovery requests.
constexpr int64_t FirstRecoveryBeforeMs = 900000;   // 600 s of silence
constexpr int64_t SecondRecoveryBeforeMs = 300000;  // 1200 s of silence
constexpr int64_t DeviceTimeoutCheckMs = 1000;
constexpr int64_t DropReportPeriodMs = 60000;
constexpr TDateTime UnixEpoch{25569.0};

// An endpoint's Address read as an integer; 0 when it is no number.
int endpointNumber(const DB_Endpoint& e) {
    try {
        return StrToIntVal(e.Address);
    } catch (const std::exception&) {
        return 0;
    }
}

template <class Arm>
TControlPacketWrapper packetOf(TControlPacketType channel, const Arm& arm) {
    // Value-initialized so that the bytes behind a short payload go out as zeros and not as
    // leftovers from the stack.
    TControlPacketWrapper packet{};
    packet.PacketType = channel;
    wire::EncodeAt(arm, packet.Filler600.data());
    return packet;
}

// Addresses compare without regard to case.
std::string addressKey(int32_t technology, const std::string& address) {
    // Technology 3 with address "ab12" gives "3:AB12". The number in front keeps equal addresses
    // of two technologies apart.
    return std::to_string(technology) + ":" + UpperCase(address);
}

std::string deviceAddressKey(const DB_Device& d) { return addressKey(d.Technology, d.Address); }

}  // namespace

// ---- data access ------------------------------------------------------------------------------

TInterfaceDataAccess::TInterfaceDataAccess() = default;
TInterfaceDataAccess::~TInterfaceDataAccess() = default;

INCDataService& TInterfaceDataAccess::DataService() {
    // Created on first use and then kept. No lock protects this step, so the first call must not
    // be made by two threads at once.
    if (!proxy_) proxy_ = CreateDataServiceProxy();
    return *proxy_;
}

int32_t TInterfaceDataAccess::DevicesSerial() { return GetDevicesUpdateSerial(); }
int32_t TInterfaceDataAccess::EndpointsSerial() { return GetEndpointsUpdateSerial(); }
std::vector<DB_Device> TInterfaceDataAccess::GetDevices() { return DataService().GetDevices(); }
std::vector<DB_Endpoint> TInterfaceDataAccess::GetEndpoints() { return DataService().GetEndpoints(); }
DB_Device TInterfaceDataAccess::GetDevice(int32_t DeviceID) { return DataService().GetDevice(DeviceID); }
void TInterfaceDataAccess::SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) {
    DataService().SetDeviceOnlineStatus(DeviceID, IsOnline);
}
void TInterfaceDataAccess::StoreAlarm(const DB_Alarm& Alarm) { DataService().StoreAlarm(Alarm); }
int64_t TInterfaceDataAccess::GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) {
    return DataService().GetEndpointValueInteger(EndpointID, ValueType);
}
bool TInterfaceDataAccess::SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) {
    return DataService().SetEndpointValueBoolean(EndpointID, ValueType, Value);
}
bool TInterfaceDataAccess::SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) {
    return DataService().SetEndpointValueInteger(EndpointID, ValueType, Value);
}
std::vector<DB_Scene> TInterfaceDataAccess::GetScenes() { return DataService().GetScenes(); }

// ---- module helpers ---------------------------------------------------------------------------

std::string BytesToHexText(const uint8_t* Data, size_t Count, const std::string& Separator) {
    std::string text;
    for (size_t i = 0; i < Count; ++i) {
        // The separator goes between bytes only: three bytes get two separators, and a count of
        // zero gives an empty text.
        if (i) text += Separator;
        text += BytesToHex(Data + i, 1);
    }
    return text;
}

int64_t DateTimeToUnixSeconds(TDateTime DateTime) {
    // A date is a count of days with the time as fraction: 25570.5 is 1.5 days after the epoch,
    // giving 129600. Rounding to the nearest second matters because most times of day have no
    // exact binary fraction, and truncation could lose a second.
    return int64_t(std::nearbyint((DateTime.Value - UnixEpoch.Value) * 86400.0));
}

// The inverse of DateTimeToUnixSeconds: 129600 gives 25570.5. Dividing by a floating-point number
// keeps the time of day, which an integer division would cut off.
TDateTime UnixSecondsToDateTime(uint32_t Seconds) { return TDateTime(UnixEpoch.Value + Seconds / 86400.0); }

// ---- life cycle -------------------------------------------------------------------------------

// The thread's caches of the data service's rows, renewed by the update serials.
template <class T, class Key>
typename TSerialCache<T, Key>::TSource TInterfaceThread::cacheSource(const char* what,
                                                                     int32_t (TInterfaceDataAccess::*serial)(),
                                                                     std::vector<T> (TInterfaceDataAccess::*load)(),
                                                                     Key (*keyOf)(const T&)) {
    typename TSerialCache<T, Key>::TSource source;
    // The functions keep a pointer to this object and look up Data() when they run, not now. That
    // lets the constructor build the sources without depending on FData being set yet, and makes a
    // data access object passed in there supply the rows.
    source.Serial = [this, serial] { return (Data().*serial)(); };
    source.Load = [this, what, load] {
        const int64_t start = Tick();
        std::vector<T> rows = (Data().*load)();
        Log(fmt::sprintf("reloaded %s cache in %d milliseconds", what, Tick() - start));
        return rows;
    };
    source.KeyOf = keyOf;
    return source;
}

TInterfaceThread::TInterfaceThread(std::string LogPrefix, std::unique_ptr<TInterfaceDataAccess> Data, IClock& Clock)
    : FLogPrefix(std::move(LogPrefix)),
      clock_(Clock),
      FDevices(cacheSource("device", &TInterfaceDataAccess::DevicesSerial, &TInterfaceDataAccess::GetDevices,
                           deviceAddressKey)),
      FEndpoints(cacheSource<DB_Endpoint>("endpoint", &TInterfaceDataAccess::EndpointsSerial,
                                          &TInterfaceDataAccess::GetEndpoints)),
      FData(Data ? std::move(Data) : std::make_unique<TInterfaceDataAccess>()) {}

TInterfaceThread::~TInterfaceThread() {
    // The thread has to be joined first: it may be using the data access object and the control
    // service proxy that are released below.
    Stop();
    Log("Releasing database server connections...");
    FData.reset();
    FControlServer.reset();
    Log("interface stopped.");
}

void TInterfaceThread::Start() {
    // Cleared so that a stopped interface can be started again. Stop must come before a second
    // Start, because assigning to a std::thread that is still joinable ends the process. The
    // thread name is cut to 15 characters, the most Linux accepts; a longer one would be refused.
    terminated_ = false;
    thread_ = std::thread([this] {
        // Named after the interface, so its CPU time can be told apart (top -H, /proc/PID/task).
        pthread_setname_np(pthread_self(), FLogPrefix.substr(0, 15).c_str());
        // An exception leaving a thread function would terminate the whole server; caught here, it
        // ends this interface's thread only.
        try {
            Execute();
        } catch (const std::exception& e) {
            Log(std::string("thread ended by an exception: ") + e.what());
        }
    });
}

void TInterfaceThread::Stop() {
    {
        // The flag is set under the lock although it is atomic. Otherwise it could change just
        // after WaitForWork has tested its condition but before it sleeps, and the notification
        // would be lost.
        std::lock_guard lock(FCritSect);
        terminated_.store(true, std::memory_order_release);
    }
    inboundArrived_.notify_all();
    // A second call finds nothing to join and returns, so the destructor may follow an explicit
    // Stop. The interface thread must not call this itself, since a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
}

void TInterfaceThread::WaitForWork(int64_t timeoutMs) {
    std::unique_lock lock(FCritSect);
    // Tested before sleeping and after each wake-up, so a packet queued earlier is not missed and
    // a spurious wake-up does not end the wait. The caller isn't told why the wait ended and has
    // to check for termination and read the queue itself.
    auto ready = [this] { return Terminated() || !FInboundCommands.empty(); };
    // A negative limit waits without end, which fits the -1 of MsUntilDeviceTimeoutCheck; zero
    // only looks and returns.
    if (timeoutMs < 0)
        inboundArrived_.wait(lock, ready);
    else
        inboundArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// ---- queues -----------------------------------------------------------------------------------

void TInterfaceThread::countDropped(std::atomic<uint64_t>& counter, const char* which) {
    counter.fetch_add(1, std::memory_order_relaxed);
    int64_t now = clock_.NowMs();
    int64_t due = nextDropReport_.load(std::memory_order_relaxed);
    // Only the thread that moves the due time forward reports; the others leave their drops in the
    // counter for a later report. The due time is common to both directions, so an inbound report
    // also delays the next outbound one.
    if (now < due || !nextDropReport_.compare_exchange_strong(due, now + DropReportPeriodMs)) return;
    uint64_t n = counter.exchange(0);
    Log(fmt::sprintf("%s queue full: dropped the oldest of %d packets", which, n));
}

void TInterfaceThread::WriteIncomingMessage(const TControlPacketWrapper& AMessage) {
    bool dropped = false;
    {
        std::lock_guard lock(FCritSect);
        // Room is made by giving up the oldest packet, so the newest command gets through and the
        // writer does not wait for a slow interface.
        if (FInboundCommands.size() >= MaxInboundPackets) {
            FInboundCommands.pop_front();
            dropped = true;
        }
        FInboundCommands.push_back(AMessage);
    }
    inboundArrived_.notify_one();
    // Reported after the lock is released, so that writing the log does not hold up the queue's
    // other users.
    if (dropped) countDropped(droppedInbound_, "inbound");
}

bool TInterfaceThread::ReadIncomingMessage(TControlPacketWrapper& Packet) {
    std::lock_guard lock(FCritSect);
    if (FInboundCommands.empty()) return false;
    Packet = FInboundCommands.front();
    FInboundCommands.pop_front();
    return true;
}

void TInterfaceThread::WriteClientNotification(const TControlPacketWrapper& Packet) {
    bool dropped = false;
    {
        std::lock_guard lock(FCritSect);
        if (FOutboundCommands.size() >= MaxOutboundPackets) {
            FOutboundCommands.pop_front();
            dropped = true;
        }
        FOutboundCommands.push_back(Packet);
        // Signals only when the queue goes from empty to one packet. A burst of 50 packets written
        // before the reader gets there wakes it once, so it must keep reading until the queue is
        // empty.
        if (FOutboundCommands.size() == 1 && notificationSignal_) notificationSignal_();
    }
    if (dropped) countDropped(droppedOutbound_, "outbound");
}

bool TInterfaceThread::ReadClientNotification(TControlPacketWrapper& AMessage) {
    std::lock_guard lock(FCritSect);
    if (FOutboundCommands.empty()) return false;
    AMessage = FOutboundCommands.front();
    FOutboundCommands.pop_front();
    return true;
}

size_t TInterfaceThread::ReadClientNotifications(std::vector<TControlPacketWrapper>& out, size_t max) {
    std::lock_guard lock(FCritSect);
    size_t n = std::min(max, FOutboundCommands.size());
    // Appends to out and leaves what the caller already has there. With 100 packets waiting and a
    // max of 64, 64 are moved in order and 36 stay for the next call.
    out.insert(out.end(), FOutboundCommands.begin(), FOutboundCommands.begin() + ptrdiff_t(n));
    FOutboundCommands.erase(FOutboundCommands.begin(), FOutboundCommands.begin() + ptrdiff_t(n));
    return n;
}

void TInterfaceThread::SetNotificationSignal(std::function<void()> signal) {
    // Packets already waiting do not trigger the new signal, so it is best set before
    // notifications are written. Passing an empty function switches signalling off.
    std::lock_guard lock(FCritSect);
    notificationSignal_ = std::move(signal);
}

void TInterfaceThread::NotifyZigBeePacket(const TZigBeePacket& P) { WriteClientNotification(packetOf(cptZigBee, P)); }

void TInterfaceThread::NotifyGenericResponse(const TGenericResponse& R) {
    WriteClientNotification(packetOf(cptGeneric, R));
}

void TInterfaceThread::NotifyNidoraIPPacket(const THACommand& Packet, int32_t Len) {
    TNidoraIPWrapper wrapper{};
    // The length travels beside the command in the packet, so the receiver can tell how much of
    // the fixed-size structure is meant.
    wrapper.Len = Len;
    wrapper.Packet = Packet;
    WriteClientNotification(packetOf(cptNidoraIP, wrapper));
}

void TInterfaceThread::NotifyShellyPacket(const TShellyPacket& P) { WriteClientNotification(packetOf(cptShelly, P)); }

// ---- watchdog -----------------------------------------------------------------------------------

void TInterfaceThread::KickWatchdog() {
    std::lock_guard lock(FCritSect);
    // Stores a deadline, not the time of the kick, and also arms a watchdog that was disabled. The
    // thread has to kick again before the period runs out.
    FWatchdogTimer = clock_.NowMs() + WatchdogPeriodMs;
}

void TInterfaceThread::DisableWatchdog() {
    std::lock_guard lock(FCritSect);
    FWatchdogTimer = 0;
}

TThreadWatchdogState TInterfaceThread::WatchdogState() const {
    std::lock_guard lock(FCritSect);
    // Zero is reserved for a disabled watchdog. Otherwise the state is a failure from the deadline
    // itself onwards: with a deadline of 5000, 4999 is still fine and 5000 is not.
    if (FWatchdogTimer == 0) return twsDisabled;
    return clock_.NowMs() < FWatchdogTimer ? twsOk : twsFailure;
}

void TInterfaceThread::RestartFromFailure() {
    Log("The appliance will reboot now because of a watchdog failure in interface class \"" + ClassName() + "\".");
    SleepMs(5000);
    RebootComputer();
    // Leaves without running destructors, which would otherwise try to join a thread that may be
    // hanging.
    std::_Exit(1);
}

// ---- logging and alarms -------------------------------------------------------------------------

void TInterfaceThread::Log(const std::string& Text) const {
    // Logging must not throw, because it is also called from the destructor and from exception
    // handlers.
    try {
        ServerLog(FLogPrefix + ": " + Text);
    } catch (...) {
    }
}

INCDataService& TInterfaceThread::GetDBServer() { return FData->DataService(); }

NCControlService_ClientProxy& TInterfaceThread::GetControlServer() {
    if (!FControlServer) FControlServer = CreateControlServiceProxy();
    return *FControlServer;
}

void TInterfaceThread::RaiseAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                                  const std::string& Details) {
    // Zero for device and endpoint marks an alarm that belongs to neither.
    RaiseDeviceAlarm(Source, SubType, Severity, Details, 0, 0);
}

void TInterfaceThread::RaiseDeviceAlarm(AlarmSource Source, int32_t SubType, AlarmSeverity Severity,
                                        const std::string& Details, int32_t DeviceID, int32_t EndpointID) {
    DB_Alarm alarm{};
    // The clock is read once so that the UTC and local fields describe the same instant.
    TDateTime now = NowUTC();
    alarm.UTCDateTime = DateTimeToDBDateTime(now);
    alarm.LocalDateTime = DateTimeToDBDateTime(UTCToLocal(now));
    alarm.AlarmSource = Source;
    alarm.AlarmSubType = SubType;
    alarm.Severity = Severity;
    alarm.DeviceID = DeviceID;
    alarm.EndpointID = EndpointID;
    alarm.Details = Details;
    FData->StoreAlarm(alarm);
    if (Source == AlarmSource::asInternal) WriteEventLog(0, Details);
}

void TInterfaceThread::ReportPassError(const std::string& Text) {
    // Logged first, because the alarm goes through the data service, which may be the very thing
    // that failed. An error while raising the alarm is dropped so that reporting one failure does
    // not cause another.
    Log(Text);
    try {
        RaiseAlarm(AlarmSource::asInternal, 1, AlarmSeverity::asError, Text);
    } catch (...) {
    }
}

// ---- caches -------------------------------------------------------------------------------------

// A failed reload keeps the serial it had, so it is tried again on the next use.
void TInterfaceThread::RefreshDeviceCache() { FDevices.Get(); }
void TInterfaceThread::RefreshEndpointCache() { FEndpoints.Get(); }

DB_Device TInterfaceThread::GetCachedDevice(int32_t DeviceID) {
    for (const auto& d : FDevices.Get())
        if (d.DeviceID == DeviceID) return d;
    // An unknown device is an error here, unlike in the Find methods, which return false.
    // GetDeviceStatusEntry and DeviceSeen pass this exception on to their callers.
    throw Exception("Could not load device from device cache: invalid device ID.");
}

std::vector<DB_Endpoint> TInterfaceThread::GetCachedDeviceEndpoints(int32_t DeviceID) {
    std::vector<DB_Endpoint> found;
    for (const auto& e : FEndpoints.Get())
        if (e.DeviceID == DeviceID) found.push_back(e);
    return found;
}

std::vector<DB_Device> TInterfaceThread::GetCachedDevicesOfTechnology(int32_t Technology) {
    std::vector<DB_Device> found;
    for (const auto& d : FDevices.Get())
        if (d.Technology == Technology) found.push_back(d);
    return found;
}

std::vector<DB_Endpoint> TInterfaceThread::GetCachedEndpoints() {
    // Returns a copy, so the caller may keep the list across a later reload of the cache.
    return FEndpoints.Get();
}

bool TInterfaceThread::FindCachedEndpoint(int32_t EndpointID, DB_Endpoint& Endpoint) {
    for (const auto& e : FEndpoints.Get())
        if (e.EndpointID == EndpointID) {
            Endpoint = e;
            return true;
        }
    return false;
}

bool TInterfaceThread::findDeviceByAddress(int32_t Technology, const T802154Address& Address, DB_Device& Device) {
    for (const auto& d : FDevices.Get()) {
        T802154Address a{};
        // Compares parsed addresses, not their text, so the way an address is written in the row
        // does not matter. Rows whose address cannot be parsed are passed over.
        if (d.Technology == Technology && StrTo802154Address(d.Address, a) && a == Address) {
            Device = d;
            return true;
        }
    }
    return false;
}

bool TInterfaceThread::findDeviceByMAC(int32_t Technology, const TMACAddress& MAC, DB_Device& Device) {
    // Uses the cache's key and not a scan. This works only when the stored address has the same
    // form as MACAddressToStr produces, apart from upper and lower case.
    const DB_Device* found = FDevices.Find(addressKey(Technology, MACAddressToStr(MAC)));
    if (!found) return false;
    Device = *found;
    return true;
}

bool TInterfaceThread::FindZigBeeDevice(const T802154Address& Address, DB_Device& Device) {
    return findDeviceByAddress(dtZigBee, Address, Device);
}
bool TInterfaceThread::FindNidoraZBDevice(const T802154Address& Address, DB_Device& Device) {
    return findDeviceByAddress(dtNidoraZB, Address, Device);
}
bool TInterfaceThread::FindNidoraIPDevice(const TMACAddress& MAC, DB_Device& Device) {
    return findDeviceByMAC(dtNidoraIP, MAC, Device);
}
bool TInterfaceThread::FindShellyDevice(const TMACAddress& MAC, DB_Device& Device) {
    return findDeviceByMAC(dtShelly, MAC, Device);
}

template <class Find, class Key>
bool TInterfaceThread::findEndpointOf(Find find, const Key& key, int Number, DB_Endpoint& Endpoint) {
    // endpointNumber turns an address that is no number into 0, so without this test a request for
    // number 0 would match such an endpoint.
    if (Number <= 0) return false;
    DB_Device device;
    // The device lookup is passed in as a member function pointer, so the same search serves
    // 802.15.4 and MAC addresses. An unknown device ends the search before the endpoints are read.
    if (!(this->*find)(key, device)) return false;
    for (const auto& e : FEndpoints.Get())
        if (e.DeviceID == device.DeviceID && endpointNumber(e) == Number) {
            Endpoint = e;
            return true;
        }
    return false;
}

bool TInterfaceThread::FindZigBeeEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TInterfaceThread::FindZigBeeDevice, Address, Number, Endpoint);
}
bool TInterfaceThread::FindNidoraZBEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TInterfaceThread::FindNidoraZBDevice, Address, Number, Endpoint);
}
bool TInterfaceThread::FindNidoraIPEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TInterfaceThread::FindNidoraIPDevice, MAC, Number, Endpoint);
}
bool TInterfaceThread::FindShellyEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TInterfaceThread::FindShellyDevice, MAC, Number, Endpoint);
}

bool TInterfaceThread::findEndpointWithValue(const T802154Address& Address, int32_t EndpointType,
                                             EndpointValueType ValueType, int64_t Value, DB_Endpoint& Endpoint) {
    DB_Device device;
    if (!FindNidoraZBDevice(Address, device)) return false;
    // The order of the tests matters: the value is requested from the data service for each
    // candidate, so the cached device and type are compared first to keep the number of requests
    // small.
    for (const auto& e : FEndpoints.Get())
        if (e.DeviceID == device.DeviceID && e.EndpointType == EndpointType &&
            FData->GetEndpointValueInteger(e.EndpointID, ValueType) == Value) {
            Endpoint = e;
            return true;
        }
    return false;
}

bool TInterfaceThread::FindAlarmPartitionEndpoint(const T802154Address& Address, int Partition, DB_Endpoint& Endpoint) {
    return findEndpointWithValue(Address, etAlarmController, EndpointValueType::evtAlarmPartitionNumber, Partition, Endpoint);
}

bool TInterfaceThread::FindIASZoneEndpoint(const T802154Address& Address, int Zone, DB_Endpoint& Endpoint) {
    return findEndpointWithValue(Address, etIASZone, EndpointValueType::evtIASZoneNumber, Zone, Endpoint);
}

int32_t TInterfaceThread::FindSceneByNidoraAddress(uint8_t Address) {
    // Scenes are not cached in this class, so each call fetches the list. The first match wins,
    // and 0 means that no scene has this address.
    for (const auto& s : FData->GetScenes())
        if (s.NidoraAddress == Address) return s.SceneID;
    return 0;
}

void TInterfaceThread::SetEndpointOn(int32_t EndpointID, bool On) {
    FData->SetEndpointValueBoolean(EndpointID, EndpointValueType::evtOn, On);
}

void TInterfaceThread::SetEndpointOnAndLevel(int32_t EndpointID, uint8_t OnFlag, int Level) {
    DB_Endpoint endpoint;
    // An endpoint missing from the cache is ignored without an error, and nothing is written for
    // it.
    if (!FindCachedEndpoint(EndpointID, endpoint)) return;
    // Only the lowest bit of the flag counts: 3 switches on, 2 switches off.
    FData->SetEndpointValueBoolean(EndpointID, EndpointValueType::evtOn, (OnFlag & 1) != 0);
    if (endpoint.Capabilities & ecOnOff)
        FData->SetEndpointValueInteger(EndpointID, EndpointValueType::evtDim, Level);
    else if (endpoint.Capabilities & ecCurtainPosition)
        FData->SetEndpointValueInteger(EndpointID, EndpointValueType::evtPosition, Level);
}

// ---- online tracking ----------------------------------------------------------------------------

void TInterfaceThread::RecoverDevice(const DB_Device&, int) {}

void TInterfaceThread::ResetDeviceStatuses(int32_t Technology) {
    // Entries are built anew from the cached rows, so each device starts with a full silence
    // period and the online state the data service has recorded.
    FDeviceStatuses.clear();
    for (const auto& d : GetCachedDevicesOfTechnology(Technology)) GetDeviceStatusEntry(d.DeviceID);
}

TDeviceStatusEntry& TInterfaceThread::GetDeviceStatusEntry(int32_t DeviceID) {
    for (auto& entry : FDeviceStatuses)
        if (entry.DeviceID == DeviceID) return entry;
    TDeviceStatusEntry entry;
    entry.DeviceID = DeviceID;
    // An unknown device throws here, before anything is added, so the list gets no half-filled
    // entry.
    entry.OnlineStatus = GetCachedDevice(DeviceID).IsOnline ? osOnline : osOffline;
    entry.OnlineTimeout = clock_.NowMs() + OfflineAfterMs;
    FDeviceStatuses.push_back(entry);
    // The reference is valid only until another entry is added, because the vector may then move
    // its elements.
    return FDeviceStatuses.back();
}

void TInterfaceThread::DeviceSeen(int32_t DeviceID) {
    TDeviceStatusEntry& entry = GetDeviceStatusEntry(DeviceID);
    // A device that was merely asked to recover is still recorded as online, so the data service
    // is written only on the way back from offline.
    if (entry.OnlineStatus == osOffline) {
        try {
            FData->SetDeviceOnlineStatus(DeviceID, true);
        } catch (const std::exception& e) {
            Log(fmt::sprintf("could not set device %d online: %s", DeviceID, e.what()));
        }
    }
    entry.OnlineTimeout = clock_.NowMs() + OfflineAfterMs;
    entry.OnlineStatus = osOnline;
}

void TInterfaceThread::ZigBeeDeviceSeen(const T802154Address& Address) {
    DB_Device device;
    if (FindZigBeeDevice(Address, device)) DeviceSeen(device.DeviceID);
}

void TInterfaceThread::NidoraZBDeviceSeen(const T802154Address& Address) {
    DB_Device device;
    if (FindNidoraZBDevice(Address, device)) DeviceSeen(device.DeviceID);
}

void TInterfaceThread::CheckDeviceTimeouts() {
    const int64_t tick = clock_.NowMs();
    // Makes frequent calls cheap: the caller may run this on each pass, and the list is still
    // looked at no more than once a second.
    if (tick < FNextDeviceTimeoutCheck) return;
    FNextDeviceTimeoutCheck = tick + DeviceTimeoutCheckMs;
    if (!IsInterfaceActive()) {
        // Silence says nothing about the devices while the interface itself is inactive, so their
        // deadlines keep moving and they get a full period once it is active again.
        for (auto& entry : FDeviceStatuses) entry.OnlineTimeout = tick + OfflineAfterMs;
        return;
    }
    // Entries are looked at by index: a recovery request may add devices heard from meanwhile.
    for (size_t i = 0; i < FDeviceStatuses.size(); ++i) {
        TDeviceStatusEntry& entry = FDeviceStatuses[i];
        if (entry.DeviceID == 0) continue;
        TOnlineStatus next;
        // An entry moves one step per check. With a deadline at 1500 s, the first recovery is due
        // after 600 s, the second after 1200 s and offline after 1500 s. A device already far past
        // its deadline still takes all three steps, one check apart.
        if (entry.OnlineStatus == osOnline && tick > entry.OnlineTimeout - FirstRecoveryBeforeMs)
            next = osNotified1;
        else if (entry.OnlineStatus == osNotified1 && tick > entry.OnlineTimeout - SecondRecoveryBeforeMs)
            next = osNotified2;
        else if (entry.OnlineStatus == osNotified2 && tick > entry.OnlineTimeout)
            next = osOffline;
        else
            continue;
        // Copied because the reference must not be used once a recovery request may have added
        // entries and moved the vector; from here on the entry is reached by index.
        const int32_t id = entry.DeviceID;
        DB_Device device;
        try {
            device = FData->GetDevice(id);
        } catch (const std::exception&) {
            FDeviceStatuses[i].DeviceID = 0;  // deleted: never matches again
            continue;
        }
        // The new state is stored before the recovery request, so a device that answers during the
        // request is set back to online and is not overwritten afterwards.
        FDeviceStatuses[i].OnlineStatus = next;
        if (next == osOffline)
            FData->SetDeviceOnlineStatus(id, false);
        else
            RecoverDevice(device, next == osNotified1 ? 1 : 2);
    }
}

int64_t TInterfaceThread::MsUntilDeviceTimeoutCheck() const {
    // The result suits WaitForWork: no tracked devices means no time limit, and an overdue check
    // gives 0 instead of a negative number, which would mean waiting forever. With the next check
    // at 5000 and the clock at 4300 it is 700.
    if (FDeviceStatuses.empty()) return -1;
    return std::max<int64_t>(0, FNextDeviceTimeoutCheck - clock_.NowMs());
}

}  // namespace nc
