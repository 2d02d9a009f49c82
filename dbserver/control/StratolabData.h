#pragma once
// What the cloud threads read and mark through the database server's data service.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

class INCDataService;

class IStratolabData {
public:
    virtual ~IStratolabData() = default;
    virtual std::vector<DB_Device> GetDevices() = 0;
    virtual std::vector<DB_Endpoint> GetEndpoints() = 0;
    virtual std::vector<DB_EndpointValue> GetEndpointValues() = 0;
    virtual std::vector<DB_FirmwareVersionEntry> GetDeviceFirmwareVersions() = 0;
    virtual DB_Device GetDevice(int32_t DeviceID) = 0;
    virtual DB_Endpoint GetEndpoint(int32_t EndpointID) = 0;
    virtual std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t DeviceID) = 0;
    virtual std::vector<DB_Alarm> GetAlarmsFromID(int32_t StartingAlarmID, int32_t Count) = 0;
    virtual std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t MaxCount) = 0;
    virtual void MeteringSetDataRowsUploaded(const std::vector<int32_t>& RawMeteringSampleIDs) = 0;
};
// A session of one thread; each thread makes its own.
using TStratolabDataFactory = std::function<std::unique_ptr<IStratolabData>()>;

// The database server's own data service, reached in-process (InProcessCall.h). The service must
// outlive every session.
TStratolabDataFactory InProcessStratolabData(INCDataService& service);

}  // namespace nc
