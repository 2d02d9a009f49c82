/*
 * Gives the cloud threads their reads of devices, endpoints, values, firmware versions, alarms and
 * metering rows, and lets them mark rows as uploaded, by calling the data service in the same
 * process. A factory makes the sessions, and each session method forwards its arguments to the
 * service through CallDataServiceInProcess along with the method's name. A session keeps no data,
 * only a reference to the shared service.
 */
#include "dbserver/control/StratolabData.h"

#include "dbserver/control/InProcessCall.h"
#include "model/generated/Services.h"

namespace nc {

namespace {

// A method added here should follow the same pattern: hand over its own name and make the service
// call inside the lambda, not before it.
class TInProcessStratolabData final : public IStratolabData {
public:
    explicit TInProcessStratolabData(INCDataService& service) : s_(service) {}
    std::vector<DB_Device> GetDevices() override {
        return CallDataServiceInProcess("GetDevices", [&] { return s_.GetDevices(); });
    }
    std::vector<DB_Endpoint> GetEndpoints() override {
        return CallDataServiceInProcess("GetEndpoints", [&] { return s_.GetEndpoints(); });
    }
    std::vector<DB_EndpointValue> GetEndpointValues() override {
        return CallDataServiceInProcess("GetEndpointValues", [&] { return s_.GetEndpointValues(); });
    }
    std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions() override {
        return CallDataServiceInProcess("GetDeviceFirmwareVersions", [&] { return s_.GetDeviceFirmwareVersions(); });
    }
    DB_Device GetDevice(int32_t id) override {
        return CallDataServiceInProcess("GetDevice", [&] { return s_.GetDevice(id); });
    }
    DB_Endpoint GetEndpoint(int32_t id) override {
        return CallDataServiceInProcess("GetEndpoint", [&] { return s_.GetEndpoint(id); });
    }
    std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t id) override {
        return CallDataServiceInProcess("GetDeviceEndpoints", [&] { return s_.GetDeviceEndpoints(id); });
    }
    std::vector<DB_Alarm> GetAlarmsFromID(int32_t start, int32_t count) override {
        return CallDataServiceInProcess("GetAlarmsFromID", [&] { return s_.GetAlarmsFromID(start, count); });
    }
    std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t count) override {
        return CallDataServiceInProcess("MeteringGetDataRowsToUpload", [&] { return s_.MeteringGetDataRowsToUpload(count); });
    }
    void MeteringSetDataRowsUploaded(const std::vector<int32_t>& ids) override {
        CallDataServiceInProcess("MeteringSetDataRowsUploaded", [&] { s_.MeteringSetDataRowsUploaded(ids); });
    }

private:
    INCDataService& s_;
};

}  // namespace

TStratolabDataFactory InProcessStratolabData(INCDataService& service) {
    // The capture refers to the service object, not to this function's parameter, so the factory
    // stays usable after the return. Each call makes a new session on that same service.
    return [&service] { return std::make_unique<TInProcessStratolabData>(service); };
}

}  // namespace nc
