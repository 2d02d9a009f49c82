/*
 * Wraps the operations of the box's SOAP service in typed methods. Each method gives CallMethod
 * the operation's name, a function that writes the inputs below the method element, and one that
 * reads the response element into the result. Address, namespace, action pattern and the limit on
 * who may be listening are fixed at construction, and the methods keep no state of their own
 * between calls.
 */
#include "model/ApplianceWebService_ClientProxy.h"

#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "model/generated/XmlForms.h"

namespace nc {

namespace {

using X = TXmlSerializer;

// The constructor uses this text both as the namespace and as the start of the action, so the two
// cannot drift apart.
std::string applianceNamespace() { return "http://" + ReadCompanyHost() + "/nidoracore"; }

void noInputs(pugi::xml_node) {}
// CallMethod passes on what its reader returns; an operation without outputs returns a filler 0
// that the callers ignore.
int noOutputs(pugi::xml_node) { return 0; }

}  // namespace

NCApplianceService_ClientProxy::NCApplianceService_ClientProxy()
    : NCApplianceService_ClientProxy(ApplianceServiceURL) {}

NCApplianceService_ClientProxy::NCApplianceService_ClientProxy(const std::string& url)
    // Any account may listen on the port when the box's service is not there (on a PC, always):
    // firmware, names and the box's restart go only to a service of root or the suite's account.
    : TSoapWebServiceClientProxy(url, applianceNamespace(), applianceNamespace() + "/%operationName%",
                                 SuiteListeners()) {}

BootLoaderData NCApplianceService_ClientProxy::GetConfiguration() {
    // The "*" stands where an element name would, so the operation's single result is read without
    // depending on what its element is called. Outputs such as VersionDescription are looked up by
    // name instead.
    return CallMethod("GetConfiguration", noInputs, [](pugi::xml_node r) { return XmlRead_BootLoaderData(X::FindChildNode(r, "*")); });
}

BootLoaderData2 NCApplianceService_ClientProxy::GetConfiguration2() {
    return CallMethod("GetConfiguration2", noInputs,
                [](pugi::xml_node r) { return XmlRead_BootLoaderData2(X::FindChildNode(r, "*")); });
}

std::vector<std::string> NCApplianceService_ClientProxy::GetTimeZones() {
    return CallMethod("GetTimeZones", noInputs, [](pugi::xml_node r) {
        std::vector<std::string> zones;
        // Nodes that are not elements, such as text between the entries, are skipped so that they
        // do not turn into zone names. A result without entries gives an empty list.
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
    // Emptied first, so that a call that raises does not leave the description of an earlier
    // upload in the caller's string.
    VersionDescription.clear();
    VersionDescription = CallMethod(
        "StoreFirmware", [&](pugi::xml_node m) { X::Write_TBytes(X::CreateChildNode(m, "Firmware"), Firmware); },
        [](pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "VersionDescription")); });
}

void NCApplianceService_ClientProxy::StartFirmwareUpgrade() { CallMethod("StartFirmwareUpgrade", noInputs, noOutputs); }

FirmwareUpgradeInformation NCApplianceService_ClientProxy::QueryFirmwareUpgradeInformation() {
    return CallMethod("QueryFirmwareUpgradeInformation", noInputs,
                [](pugi::xml_node r) { return XmlRead_FirmwareUpgradeInformation(X::FindChildNode(r, "*")); });
}

void NCApplianceService_ClientProxy::DownloadFirmware(const std::string& URL, std::string& VersionDescription) {
    // URL and VersionDescription must be different strings: clearing the output happens before the
    // URL is written, so a shared string would send an empty URL.
    VersionDescription.clear();
    VersionDescription = CallMethod(
        "DownloadFirmware", [&](pugi::xml_node m) { X::Write_String(X::CreateChildNode(m, "URL"), URL); },
        [](pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "VersionDescription")); });
}

void NCApplianceService_ClientProxy::StopFirmwareDownload() { CallMethod("StopFirmwareDownload", noInputs, noOutputs); }

void NCApplianceService_ClientProxy::RestartBox() { CallMethod("RestartBox", noInputs, noOutputs); }

void NCApplianceService_ClientProxy::PowerOffBox() { CallMethod("PowerOffBox", noInputs, noOutputs); }

}  // namespace nc
