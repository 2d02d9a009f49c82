/*
 * Wraps two SOAP operations of the weather service as typed calls. Each hands CallMethod the
 * operation's name, a writer for the request's arguments and a reader that turns the reply element
 * into records. The address and the namespace both come from the portal host, read when a client
 * is constructed.
 */
#include "model/WeatherDataWS_ClientProxy.h"

#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "model/generated/XmlForms.h"

namespace nc {

namespace {

using X = TXmlSerializer;

std::string weatherNamespace() { return "http://" + ReadPortalHost() + "/WeatherService"; }

}  // namespace

WeatherService_ClientProxy::WeatherService_ClientProxy()
    : WeatherService_ClientProxy("https://" + ReadPortalHost() + "/WeatherService/WeatherServiceWS.asmx") {}

WeatherService_ClientProxy::WeatherService_ClientProxy(const std::string& url)
    : TSoapWebServiceClientProxy(url, weatherNamespace(), weatherNamespace() + "/%operationName%",
                                 ConfiguredPeerListeners()) {}

MetarReport WeatherService_ClientProxy::GetWeatherData(const std::string& LocationID) {
    return CallMethod(
        "GetWeatherData",
        [&](pugi::xml_node m) { X::Write_String(X::CreateChildNode(m, "LocationID"), LocationID); },
        [](pugi::xml_node r) { return XmlRead_MetarReport(X::FindChildNodeException(r, "METAR")); });
}

std::vector<WeatherLocation> WeatherService_ClientProxy::EnumWeatherLocations() {
    return CallMethod("EnumWeatherLocations", [](pugi::xml_node) {}, [](pugi::xml_node r) {
        std::vector<WeatherLocation> locations;
        // Text and comments between the entries are children too, so only element nodes are read
        // as locations.
        for (pugi::xml_node l : X::FindChildNode(r, "Locations").children())
            if (l.type() == pugi::node_element) locations.push_back(XmlRead_WeatherLocation(l));
        return locations;
    });
}

}  // namespace nc
