#pragma once
// What the video worker reads and writes through the database server's data service. One object
// serves one thread; calls block, so the worker makes them off its loop, except at its start.
#include <cstdint>
#include <functional>
#include <memory>

#include "model/generated/Records.h"

namespace nc {

class TAbortSignal;

class TVideoWorkerData {
public:
    virtual ~TVideoWorkerData() = default;
    virtual DB_VideoFeed GetVideoFeed(int32_t EndpointID) = 0;
    virtual DB_Endpoint GetEndpoint(int32_t EndpointID) = 0;
    virtual DB_Device GetDevice(int32_t DeviceID) = 0;
    virtual void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) = 0;
};

// Makes the data access of one thread; a fired abort signal ends its calls at once.
using TVideoWorkerDataFactory = std::function<std::unique_ptr<TVideoWorkerData>(std::shared_ptr<TAbortSignal> abort)>;

// The data service at the address of model/DBServerProcs.h.
std::unique_ptr<TVideoWorkerData> CreateDataServiceAccess(std::shared_ptr<TAbortSignal> abort);

}  // namespace nc
