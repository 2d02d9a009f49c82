/*
 * Passes a device interface's reads and writes on to the data service, the control service and the
 * firmware store, and can gather writes into one batch. Inside StoreTogether the value, metering
 * and online-status writes are queued in together_ instead of being sent. Any other call that goes
 * through DataService() first sends what is queued, so the service sees everything in the order it
 * was made. The proxies are created on first use.
 */
#include "controlserver/core/InterfaceDataAccess.h"

#include "controlserver/core/FirmwareUpdate.h"
#include "foundation/UpdateSerials.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"

namespace nc {

TInterfaceDataAccess::TInterfaceDataAccess() : TInterfaceDataAccess(nullptr) {}

// Takes over the store it is given, or makes one with the default folders, so firmware_ is never
// null.
TInterfaceDataAccess::TInterfaceDataAccess(std::unique_ptr<TFirmwareStore> Firmware)
    : firmware_(Firmware ? std::move(Firmware) : std::make_unique<TFirmwareStore>()) {}
TInterfaceDataAccess::~TInterfaceDataAccess() = default;

INCDataService& TInterfaceDataAccess::DataService() {
    if (!proxy_) proxy_ = CreateDataServiceProxy();
    // The queue goes out before the proxy is handed over; otherwise a read in the middle of a
    // batch could return values from before the writes queued ahead of it.
    if (together_ && !together_->Empty()) sendTogether();
    return *proxy_;
}

// Runs Writes with queuing switched on and sends the rest at the end. A nested call simply joins
// the outer batch, which then does the sending and reports the failures.
void TInterfaceDataAccess::StoreTogether(const std::function<void()>& Writes) {
    if (together_) return Writes();  // already inside
    together_ = std::make_unique<NCDataService_Calls>();
    togetherFailure_ = nullptr;
    // Ends the batch even when Writes or the sending throws. Writes still queued at that moment
    // are dropped; those already sent stay sent.
    struct TEnd {
        TInterfaceDataAccess& data;
        ~TEnd() { data.together_.reset(); }
    } end{*this};
    Writes();
    sendTogether();
    // Raised only after everything has been sent, so one failed write does not hold back the
    // others. The exchange clears the failure before it leaves.
    if (togetherFailure_) std::rethrow_exception(std::exchange(togetherFailure_, nullptr));
}

void TInterfaceDataAccess::sendTogether() {
    std::vector<TJsonCall> calls = std::move(together_->Calls());
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the writes
    // that follow.
    together_->Calls().clear();
    if (calls.empty()) return;
    if (!proxy_) proxy_ = CreateDataServiceProxy();
    // Each call reports its own failure; only the first of the whole batch is kept, even over
    // several sends.
    for (std::exception_ptr& failure : proxy_->ExecuteTogether(calls))
        if (failure && !togetherFailure_) togetherFailure_ = failure;
}

// The serials are read without DataService(), so asking for them does not send a batch early.
int32_t TInterfaceDataAccess::DevicesSerial() { return GetDevicesUpdateSerial(); }
int32_t TInterfaceDataAccess::EndpointsSerial() { return GetEndpointsUpdateSerial(); }
std::vector<DB_Device> TInterfaceDataAccess::GetDevices() { return DataService().GetDevices(); }
std::vector<DB_Endpoint> TInterfaceDataAccess::GetEndpoints() { return DataService().GetEndpoints(); }
DB_Device TInterfaceDataAccess::GetDevice(int32_t DeviceID) { return DataService().GetDevice(DeviceID); }
void TInterfaceDataAccess::SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) {
    if (together_) return together_->SetDeviceOnlineStatus(DeviceID, IsOnline);
    DataService().SetDeviceOnlineStatus(DeviceID, IsOnline);
}
// Has no queued form: within a batch it sends the queue first and then goes out at once, and its
// own failure raises here.
void TInterfaceDataAccess::StoreAlarm(const DB_Alarm& Alarm) { DataService().StoreAlarm(Alarm); }
int64_t TInterfaceDataAccess::GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) {
    return DataService().GetEndpointValueInteger(EndpointID, ValueType);
}
bool TInterfaceDataAccess::SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) {
    if (together_) {
        together_->SetEndpointValueBoolean(EndpointID, ValueType, Value);
        // True only means queued here; a failure shows up as the exception at the end of
        // StoreTogether. The integer and double setters do the same.
        return true;
    }
    return DataService().SetEndpointValueBoolean(EndpointID, ValueType, Value);
}
bool TInterfaceDataAccess::SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) {
    if (together_) {
        together_->SetEndpointValueInteger(EndpointID, ValueType, Value);
        return true;
    }
    return DataService().SetEndpointValueInteger(EndpointID, ValueType, Value);
}
std::vector<DB_Scene> TInterfaceDataAccess::GetScenes() { return DataService().GetScenes(); }
bool TInterfaceDataAccess::SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) {
    if (together_) {
        together_->SetEndpointValueDouble(EndpointID, ValueType, Value);
        return true;
    }
    return DataService().SetEndpointValueDouble(EndpointID, ValueType, Value);
}
void TInterfaceDataAccess::MeteringRegisterSumationDelivered_ActiveReactive(
    int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
    int32_t DurationSeconds, double ActiveSummation, double ReactiveSummation, double AverageVoltage,
    double AverageCurrent, double AverageActivePower, double AverageReactivePower, double PowerFactor) {
    if (together_)
        return together_->MeteringRegisterSumationDelivered_ActiveReactive(
            EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds, ActiveSummation,
            ReactiveSummation, AverageVoltage, AverageCurrent, AverageActivePower, AverageReactivePower, PowerFactor);
    DataService().MeteringRegisterSumationDelivered_ActiveReactive(
        EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds, ActiveSummation, ReactiveSummation,
        AverageVoltage, AverageCurrent, AverageActivePower, AverageReactivePower, PowerFactor);
}
void TInterfaceDataAccess::StartMacro(int32_t MacroID) { DataService().StartMacro(MacroID); }
// Uses a separate proxy to the control service and, unlike StartMacro, does not send queued writes
// first.
void TInterfaceDataAccess::StartScene(int32_t SceneID, int32_t ExceptTechnology) {
    if (!control_) control_ = CreateControlServiceProxy();
    control_->StartScene(SceneID, ExceptTechnology);
}
void TInterfaceDataAccess::StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) {
    Firmware().StoreAppVersion(DeviceAddress, Version, true);
}

}  // namespace nc
