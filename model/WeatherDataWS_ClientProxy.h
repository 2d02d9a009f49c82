#pragma once
// The SOAP client of the maker's cloud weather service on its portal host ([Hosts] Portal, HTTPS,
// TLS verified): the current report of a station by its code, and the stations the service knows.
// The service is outside the suite.
#include <string>
#include <vector>

#include "foundation/KVXWSSoap.h"
#include "model/generated/Records.h"

namespace nc {

class WeatherService_ClientProxy : public TSoapWebServiceClientProxy {
public:
    // "https://" + ReadPortalHost() + "/WeatherService/WeatherServiceWS.asmx".
    WeatherService_ClientProxy();
    // The namespace is "http://" + ReadPortalHost() + "/WeatherService", the action the namespace,
    // "/" and the operation's name.
    explicit WeatherService_ClientProxy(const std::string& url);

    // The reply's "METAR" element; conditions are read by their names without regard to case.
    MetarReport GetWeatherData(const std::string& LocationID);
    // The children of the reply's "Locations" element.
    std::vector<WeatherLocation> EnumWeatherLocations();
};

}  // namespace nc
