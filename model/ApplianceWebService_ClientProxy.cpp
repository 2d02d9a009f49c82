#include "model/ApplianceWebService_ClientProxy.h"

#include "foundation/Setup.h"

namespace nc {

namespace {

using X = TXmlSerializer;

TEnumTypeInfo typeInfo(const TEnumInfo& info) { return {info.Name, info.Names}; }

// Records: texts and nested records may be missing (empty); numbers, Booleans and enumerations
// must be there.
IPData readIPData(pugi::xml_node n) {
    IPData d;
    if (!n) return d;
    d.IPAddress = X::Read_String(X::FindChildNode(n, "IPAddress"));
    d.MaskBits = X::Read_Integer(X::FindChildNodeException(n, "MaskBits"));
    d.Gateway = X::Read_String(X::FindChildNode(n, "Gateway"));
    d.DNSServer = X::Read_String(X::FindChildNode(n, "DNSServer"));
    return d;
}

BootLoaderData readBootLoaderData(pugi::xml_node n) {
    BootLoaderData d;
    if (!n) return d;
    d.SerialNumber = X::Read_String(X::FindChildNode(n, "SerialNumber"));
    d.ProductCode = X::Read_String(X::FindChildNode(n, "ProductCode"));
    d.BootloaderVersion = X::Read_String(X::FindChildNode(n, "BootloaderVersion"));
    d.ProductVersion = X::Read_String(X::FindChildNode(n, "ProductVersion"));
    d.DeviceName = X::Read_String(X::FindChildNode(n, "DeviceName"));
    d.TimeZone = X::Read_String(X::FindChildNode(n, "TimeZone"));
    d.IPData = readIPData(X::FindChildNode(n, "IPData"));
    return d;
}

WiFiData readWiFiData(pugi::xml_node n) {
    WiFiData d;
    if (!n) return d;
    d.SSID = X::Read_TBytes(X::FindChildNode(n, "SSID"));
    d.Key = X::Read_TBytes(X::FindChildNode(n, "Key"));
    d.SecurityType = SecurityType(X::Read_Enum(typeInfo(SecurityTypeInfo), X::FindChildNodeException(n, "SecurityType")));
    return d;
}

OSData readOSData(pugi::xml_node n) {
    OSData d;
    if (!n) return d;
    d.OSName = X::Read_String(X::FindChildNode(n, "OSName"));
    d.OSDescription = X::Read_String(X::FindChildNode(n, "OSDescription"));
    d.OSVersion = X::Read_String(X::FindChildNode(n, "OSVersion"));
    return d;
}

BootLoaderData2 readBootLoaderData2(pugi::xml_node n) {
    BootLoaderData2 d;
    if (!n) return d;
    d.ServerType = X::Read_String(X::FindChildNode(n, "ServerType"));
    d.SerialNumber = X::Read_String(X::FindChildNode(n, "SerialNumber"));
    d.ProductCode = X::Read_String(X::FindChildNode(n, "ProductCode"));
    d.BootloaderVersion = X::Read_String(X::FindChildNode(n, "BootloaderVersion"));
    d.ProductVersion = X::Read_String(X::FindChildNode(n, "ProductVersion"));
    d.LastUpdateSession = X::Read_String(X::FindChildNode(n, "LastUpdateSession"));
    d.DeviceName = X::Read_String(X::FindChildNode(n, "DeviceName"));
    d.TimeZone = X::Read_String(X::FindChildNode(n, "TimeZone"));
    d.IPData = readIPData(X::FindChildNode(n, "IPData"));
    d.CurrentIPData = readIPData(X::FindChildNode(n, "CurrentIPData"));
    d.WiFiPresent = X::Read_Boolean(X::FindChildNodeException(n, "WiFiPresent"));
    d.WiFiData = readWiFiData(X::FindChildNode(n, "WiFiData"));
    d.EthernetLink = X::Read_Boolean(X::FindChildNodeException(n, "EthernetLink"));
    d.WiFiLink = X::Read_Boolean(X::FindChildNodeException(n, "WiFiLink"));
    d.OSData = readOSData(X::FindChildNode(n, "OSData"));
    return d;
}

FirmwareUpgradeInformation readFirmwareUpgradeInformation(pugi::xml_node n) {
    FirmwareUpgradeInformation d;
    if (!n) return d;
    d.Status = FirmwareUpgradeStatus(
        X::Read_Enum(typeInfo(FirmwareUpgradeStatusInfo), X::FindChildNodeException(n, "Status")));
    d.Progress = X::Read_Byte(X::FindChildNodeException(n, "Progress"));
    d.StatusMessage = X::Read_String(X::FindChildNode(n, "StatusMessage"));
    return d;
}

std::string applianceNamespace() { return "http://" + ReadCompanyHost() + "/nidoracore"; }

void noInputs(pugi::xml_node) {}
int noOutputs(pugi::xml_node) { return 0; }

}  // namespace

NCApplianceService_ClientProxy::NCApplianceService_ClientProxy()
    : NCApplianceService_ClientProxy(ApplianceServiceURL) {}

NCApplianceService_ClientProxy::NCApplianceService_ClientProxy(const std::string& url)
    : TSoapWebServiceClientProxy(url, applianceNamespace(), applianceNamespace() + "/%operationName%") {}

BootLoaderData NCApplianceService_ClientProxy::GetConfiguration() {
    return CallMethod("GetConfiguration", noInputs, [](pugi::xml_node r) { return readBootLoaderData(X::FindChildNode(r, "*")); });
}

BootLoaderData2 NCApplianceService_ClientProxy::GetConfiguration2() {
    return CallMethod("GetConfiguration2", noInputs,
                [](pugi::xml_node r) { return readBootLoaderData2(X::FindChildNode(r, "*")); });
}

std::vector<std::string> NCApplianceService_ClientProxy::GetTimeZones() {
    return CallMethod("GetTimeZones", noInputs, [](pugi::xml_node r) {
        std::vector<std::string> zones;
        for (pugi::xml_node z : X::FindChildNode(r, "*").children())
            if (z.type() == pugi::node_element) zones.push_back(X::Read_String(z));
        return zones;
    });
}

void NCApplianceService_ClientProxy::SetTimeZone(const std::string& TimeZoneName) {
    CallMethod("SetTimeZone", [&](pugi::xml_node m) { X::Write_String(X::CreateChildNode(m, "TimeZoneName"), TimeZoneName); },
         noOutputs);
}

void NCApplianceService_ClientProxy::SetDeviceName(const std::string& DeviceName) {
    CallMethod("SetDeviceName", [&](pugi::xml_node m) { X::Write_String(X::CreateChildNode(m, "DeviceName"), DeviceName); },
         noOutputs);
}

void NCApplianceService_ClientProxy::StoreFirmware(const std::vector<uint8_t>& Firmware,
                                                   std::string& VersionDescription) {
    VersionDescription.clear();
    VersionDescription = CallMethod(
        "StoreFirmware", [&](pugi::xml_node m) { X::Write_TBytes(X::CreateChildNode(m, "Firmware"), Firmware); },
        [](pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "VersionDescription")); });
}

void NCApplianceService_ClientProxy::StartFirmwareUpgrade() { CallMethod("StartFirmwareUpgrade", noInputs, noOutputs); }

FirmwareUpgradeInformation NCApplianceService_ClientProxy::QueryFirmwareUpgradeInformation() {
    return CallMethod("QueryFirmwareUpgradeInformation", noInputs,
                [](pugi::xml_node r) { return readFirmwareUpgradeInformation(X::FindChildNode(r, "*")); });
}

void NCApplianceService_ClientProxy::DownloadFirmware(const std::string& URL, std::string& VersionDescription) {
    VersionDescription.clear();
    VersionDescription = CallMethod(
        "DownloadFirmware", [&](pugi::xml_node m) { X::Write_String(X::CreateChildNode(m, "URL"), URL); },
        [](pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "VersionDescription")); });
}

void NCApplianceService_ClientProxy::StopFirmwareDownload() { CallMethod("StopFirmwareDownload", noInputs, noOutputs); }

void NCApplianceService_ClientProxy::RestartBox() { CallMethod("RestartBox", noInputs, noOutputs); }

void NCApplianceService_ClientProxy::PowerOffBox() { CallMethod("PowerOffBox", noInputs, noOutputs); }

}  // namespace nc
