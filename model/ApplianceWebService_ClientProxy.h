#pragma once
// The SOAP client of the local appliance service, which runs on the gateway box (outside the suite)
// and reports and changes the box's configuration, time zone and firmware. On a PC no such service
// answers, and every call fails with the transport's connect error. A service on this machine is
// called only when root or the suite's account runs it (ServiceServerUids).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KVXWSSoap.h"
#include "model/generated/Records.h"

namespace nc {

inline constexpr const char* ApplianceServiceURL = "http://127.0.0.1:8000/NCApplianceService.asmx";

class NCApplianceService_ClientProxy : public TSoapWebServiceClientProxy {
public:
    // ApplianceServiceURL.
    NCApplianceService_ClientProxy();
    // The namespace is "http://" + ReadCompanyHost() + "/nidoracore", the action the namespace, "/" and
    // the operation's name.
    explicit NCApplianceService_ClientProxy(const std::string& url);

    BootLoaderData GetConfiguration();
    BootLoaderData2 GetConfiguration2();
    std::vector<std::string> GetTimeZones();
    void SetTimeZone(const std::string& TimeZoneName);
    void SetDeviceName(const std::string& DeviceName);
    void StoreFirmware(const std::vector<uint8_t>& Firmware, std::string& VersionDescription);
    void StartFirmwareUpgrade();
    FirmwareUpgradeInformation QueryFirmwareUpgradeInformation();
    void DownloadFirmware(const std::string& URL, std::string& VersionDescription);
    void StopFirmwareDownload();
    void RestartBox();
    void PowerOffBox();
};

}  // namespace nc
