/*
 * Turns the upload calls into SOAP requests to the cloud. Each method hands CallMethod one
 * function that writes the arguments as child elements and another that checks the answer, and the
 * whole runs inside CloudCall. The element names and their nesting are the contract with the
 * service, so they must change only together with it. No method returns data: coming back without
 * an exception is the sign that the service answered the operation.
 */
#include "dataupload/DataUploadWS_ClientProxy.h"

#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "platform/Exception.h"

namespace nc {

namespace {

using X = TXmlSerializer;

// This helper and the three after it differ only in the serializer's writer, so the helper chosen
// at the call decides the form in which a value is sent.
void integer(pugi::xml_node parent, const char* name, int32_t value) {
    X::Write_Integer(X::CreateChildNode(parent, name), value);
}
void text(pugi::xml_node parent, const char* name, const std::string& value) {
    X::Write_String(X::CreateChildNode(parent, name), value);
}
void number(pugi::xml_node parent, const char* name, double value) {
    X::Write_Double(X::CreateChildNode(parent, name), value);
}
void boolean(pugi::xml_node parent, const char* name, bool value) {
    X::Write_Boolean(X::CreateChildNode(parent, name), value);
}

// The calls answer nothing the client reads, but an answer without the operation's response element
// (an empty envelope, a page of a proxy) says the call was not made.
auto answered(const char* operation) {
    // The pointer is captured, not the text, so the name must outlive the call; the callers here
    // pass string literals.
    return [operation](pugi::xml_node response) {
        const std::string expected = std::string(operation) + "Response";
        // A missing node counts as an empty name, so it fails the comparison below like a wrong
        // element does.
        std::string_view name = response ? response.name() : "";
        // The namespace prefix is the server's choice and is cut off: "soap:StoreEntitiesResponse"
        // is compared as "StoreEntitiesResponse".
        if (size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name != expected)
            throw Exception("The cloud's answer to " + std::string(operation) + " holds no " + expected);
        // The value carries nothing, and the methods below ignore it.
        return 0;
    };
}

}  // namespace

std::string DataUploadService_ClientProxy::DefaultURL() {
    return "https://" + ReadPortalHost() + "/DataUpload/DataUploadWS.asmx";
}

std::string DataUploadService_ClientProxy::ServiceNamespace() {
    return "http://" + ReadPortalHost() + "/DataUploadService";
}

DataUploadService_ClientProxy::DataUploadService_ClientProxy() : DataUploadService_ClientProxy(DefaultURL()) {}

// A url given here changes only where the calls go. The namespace and the operation pattern still
// come from the configured portal host, so a service at another address must accept those names.
DataUploadService_ClientProxy::DataUploadService_ClientProxy(const std::string& url)
    : TSoapWebServiceClientProxy(url, ServiceNamespace(), ServiceNamespace() + "/%operationName%",
                                 ConfiguredPeerListeners()) {
    MaxReplySize = kMaxReplySize;
}

// Sends everything in one request, so devices, endpoints and settings arrive together or the call
// fails as a whole for the caller.
void DataUploadService_ClientProxy::StoreEntities(const std::string& LicenseKey,
                                                  const std::vector<EntityDevice>& Devices,
                                                  const std::vector<EntityEndpoint>& Endpoints,
                                                  const EntitySettings& Settings) {
    CloudCall([&] {
        return CallMethod("StoreEntities", [&](pugi::xml_node m) {
            text(m, "LicenseKey", LicenseKey);
            // The lists' elements are written even when empty.
            pugi::xml_node devices = X::CreateChildNode(m, "Devices");
            // Each device becomes one element, in the order of the vector. Endpoints refer to
            // devices by DeviceID and not by place in this list.
            for (const EntityDevice& d : Devices) {
                pugi::xml_node e = X::CreateChildNode(devices, "EntityDevice");
                integer(e, "DeviceID", d.DeviceID);
                text(e, "Description", d.Description);
                integer(e, "Technology", d.Technology);
                text(e, "Model", d.Model);
                boolean(e, "Online", d.Online);
            }
            pugi::xml_node endpoints = X::CreateChildNode(m, "Endpoints");
            for (const EntityEndpoint& p : Endpoints) {
                pugi::xml_node e = X::CreateChildNode(endpoints, "EntityEndpoint");
                integer(e, "EndpointID", p.EndpointID);
                text(e, "Description", p.Description);
                integer(e, "DeviceID", p.DeviceID);
                integer(e, "EndpointType", p.EndpointType);
                integer(e, "MeteringCategory", p.MeteringCategory);
            }
            // The settings sit in an element of their own, written once, after both lists.
            pugi::xml_node settings = X::CreateChildNode(m, "Settings");
            text(settings, "CurrencySymbol", Settings.CurrencySymbol);
            number(settings, "EnergyCostkWh", Settings.EnergyCostkWh);
            number(settings, "EnergyCostDailyTarget", Settings.EnergyCostDailyTarget);
        }, answered("StoreEntities"));
    });
}

// Carries a single transaction, which lets the caller note each ID as sent as soon as its own call
// has returned.
void DataUploadService_ClientProxy::UploadAccessControlTransaction(const std::string& LicenseKey, int32_t TransactionID,
                                                                   int32_t EndpointID, int32_t AccessType,
                                                                   int32_t AccessSubtype, int32_t UserID,
                                                                   const std::string& UserName,
                                                                   TDateTime LocalDateTime, TDateTime UTCDateTime) {
    CloudCall([&] {
        return CallMethod("UploadAccessControlTransaction", [&](pugi::xml_node m) {
            text(m, "LicenseKey", LicenseKey);
            integer(m, "TransactionID", TransactionID);
            integer(m, "EndpointID", EndpointID);
            integer(m, "AccessType", AccessType);
            integer(m, "AccessSubtype", AccessSubtype);
            integer(m, "UserID", UserID);
            text(m, "UserName", UserName);
            // Date-times go as plain numbers and not as XML date text, so the day 0 that stands
            // for an empty or impossible date arrives as 0. Local and UTC time are both sent, and
            // nothing is converted between them here.
            number(m, "LocalDateTime", LocalDateTime.Value);
            number(m, "UTCDateTime", UTCDateTime.Value);
        }, answered("UploadAccessControlTransaction"));
    });
}

// Unlike the two calls above, this one sends the activation key along with the licence key. It
// carries one sample, and its answer is checked in the same way.
void DataUploadService_ClientProxy::UploadMeteringSample(const std::string& LicenseKey,
                                                         const std::string& ActivationKey, int32_t MeteringSampleID,
                                                         int32_t EndpointID, TDateTime LocalDateTime,
                                                         TDateTime UTCDateTime, int32_t UnitID, double SampleValue) {
    CloudCall([&] {
        return CallMethod("UploadMeteringSample", [&](pugi::xml_node m) {
            text(m, "LicenseKey", LicenseKey);
            text(m, "ActivationKey", ActivationKey);
            integer(m, "MeteringSampleID", MeteringSampleID);
            integer(m, "EndpointID", EndpointID);
            // The same numeric form as in UploadAccessControlTransaction, so the service reads
            // both kinds of record alike.
            number(m, "LocalDateTime", LocalDateTime.Value);
            number(m, "UTCDateTime", UTCDateTime.Value);
            integer(m, "UnitID", UnitID);
            number(m, "SampleValue", SampleValue);
        }, answered("UploadMeteringSample"));
    });
}

}  // namespace nc
