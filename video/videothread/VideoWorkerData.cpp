/*
 * Forwards the worker's record reads and its online-status write to a data service proxy, one
 * proxy per access object, with no caching or retry in between.
 */
#include "video/videothread/VideoWorkerData.h"

#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"

namespace nc {

namespace {

class TDataServiceAccess final : public TVideoWorkerData {
public:
    explicit TDataServiceAccess(std::shared_ptr<TAbortSignal> abort) : proxy_(CreateDataServiceProxy()) {
        // Attached before the object is handed out, so even the first call can be aborted.
        proxy_->Abort = std::move(abort);
    }
    // Nothing is caught in these forwards: an exception from the proxy reaches the caller.
    DB_VideoFeed GetVideoFeed(int32_t EndpointID) override { return proxy_->GetVideoFeed(EndpointID); }
    DB_Endpoint GetEndpoint(int32_t EndpointID) override { return proxy_->GetEndpoint(EndpointID); }
    DB_Device GetDevice(int32_t DeviceID) override { return proxy_->GetDevice(DeviceID); }
    void SetDeviceOnlineStatus(int32_t DeviceID, bool IsOnline) override {
        proxy_->SetDeviceOnlineStatus(DeviceID, IsOnline);
    }

private:
    std::unique_ptr<NCDataService_ClientProxy> proxy_;
};

}  // namespace

std::unique_ptr<TVideoWorkerData> CreateDataServiceAccess(std::shared_ptr<TAbortSignal> abort) {
    return std::make_unique<TDataServiceAccess>(std::move(abort));
}

}  // namespace nc
