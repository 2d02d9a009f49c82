#include "controlserver/core/InterfaceDataAccess.h"

#include "controlserver/core/FirmwareUpdate.h"
#include "foundation/UpdateSerials.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"

namespace nc {

TInterfaceDataAccess::TInterfaceDataAccess() : TInterfaceDataAccess(nullptr) {}

TInterfaceDataAccess::TInterfaceDataAccess(std::unique_ptr<TFirmwareStore> Firmware)
    : firmware_(Firmware ? std::move(Firmware) : std::make_unique<TFirmwareStore>()) {}
TInterfaceDataAccess::~TInterfaceDataAccess() = default;

INCDataService& TInterfaceDataAccess::DataService() {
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
bool TInterfaceDataAccess::SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) {
    return DataService().SetEndpointValueDouble(EndpointID, ValueType, Value);
}
void TInterfaceDataAccess::MeteringRegisterSumationDelivered_ActiveReactive(
    int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
    int32_t DurationSeconds, double ActiveSummation, double ReactiveSummation, double AverageVoltage,
    double AverageCurrent, double AverageActivePower, double AverageReactivePower, double PowerFactor) {
    DataService().MeteringRegisterSumationDelivered_ActiveReactive(
        EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds, ActiveSummation, ReactiveSummation,
        AverageVoltage, AverageCurrent, AverageActivePower, AverageReactivePower, PowerFactor);
}
void TInterfaceDataAccess::StartMacro(int32_t MacroID) { DataService().StartMacro(MacroID); }
void TInterfaceDataAccess::StartScene(int32_t SceneID, int32_t ExceptTechnology) {
    if (!control_) control_ = CreateControlServiceProxy();
    control_->StartScene(SceneID, ExceptTechnology);
}
void TInterfaceDataAccess::StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) {
    Firmware().StoreAppVersion(DeviceAddress, Version, true);
}

}  // namespace nc
