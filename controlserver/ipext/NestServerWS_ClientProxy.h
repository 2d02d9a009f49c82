#pragma once
// The SOAP 1.1 client of the thermostat relay on the maker's cloud portal, which forwards requests
// to Nest's cloud with the home's Nest access token. Address "https://" + portal + 
// "/NestService/NestServiceWS.asmx", namespace "http://" + portal + "/NestService", SOAP action the
// namespace, "/" and the operation. Used by one thread at a time; each call waits on the relay.
#include <string>

#include "foundation/KVXWSSoap.h"

namespace nc {

class NestService_ClientProxy : public TSoapWebServiceClientProxy {
public:
    // Portal: the portal's host, ":port" allowed.
    explicit NestService_ClientProxy(const std::string& Portal);
    NestService_ClientProxy(const std::string& URL, const std::string& Portal);

    static std::string DefaultURL(const std::string& Portal);
    static std::string ServiceNamespace(const std::string& Portal);

    // The JSON text Nest answered for a GET of the path, and for a PUT of the JSON data to it.
    std::string NestGet(const std::string& AccessToken, const std::string& PathAndQuery);
    std::string NestPut(const std::string& AccessToken, const std::string& PathAndQuery, const std::string& Data);
    // JSON text holding "access_token".
    std::string NestGetAccessToken(const std::string& AuthorizationCode, const std::string& ClientID,
                                   const std::string& ClientSecret);
};

}  // namespace nc
