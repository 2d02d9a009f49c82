#pragma once
// The SOAP 1.1 client of the cloud portal's upload service, which takes the home's devices,
// endpoints and energy settings, its access-control transactions and metering samples. The
// service is outside the suite; this fixes its address, its operations and the order and types of
// their elements. Used by one thread at a time; each call waits on the service.
#include <cstdint>
#include <string>
#include <vector>

#include "dataupload/NidoraGoTypes.h"
#include "foundation/KVXWSSoap.h"
#include "platform/DateTime.h"

namespace nc {

class DataUploadService_ClientProxy : public TSoapWebServiceClientProxy {
public:
    // "https://" + the portal's host + "/DataUpload/DataUploadWS.asmx".
    DataUploadService_ClientProxy();
    // Another endpoint. The namespace is always "http://" + the portal's host + "/DataUploadService",
    // the SOAP action the namespace, "/" and the operation's name.
    explicit DataUploadService_ClientProxy(const std::string& url);

    static std::string DefaultURL();
    static std::string ServiceNamespace();

    // Replies are small; anything larger than this is refused.
    static constexpr int64_t kMaxReplySize = int64_t(4) << 20;

    void StoreEntities(const std::string& LicenseKey, const std::vector<EntityDevice>& Devices,
                       const std::vector<EntityEndpoint>& Endpoints, const EntitySettings& Settings);
    // Date-times travel as their day count since 1899-12-30.
    void UploadAccessControlTransaction(const std::string& LicenseKey, int32_t TransactionID, int32_t EndpointID,
                                        int32_t AccessType, int32_t AccessSubtype, int32_t UserID,
                                        const std::string& UserName, TDateTime LocalDateTime, TDateTime UTCDateTime);
    void UploadMeteringSample(const std::string& LicenseKey, const std::string& ActivationKey, int32_t MeteringSampleID,
                              int32_t EndpointID, TDateTime LocalDateTime, TDateTime UTCDateTime, int32_t UnitID,
                              double SampleValue);
};

}  // namespace nc
