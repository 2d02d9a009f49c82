#pragma once
// Where the database server's web services are, and the client proxies for them. The address is
// process-wide: http://127.0.0.1:8001 without credentials unless a program changes it (the script
// and macro hosts point it at another server with SetDBServerHost).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/generated/Records.h"

namespace nc {

class TWebServiceClientProxy;
class NCDataService_ClientProxy;
class NCControlService_ClientProxy;

struct TDBServerAddress {
    std::string Scheme = "http";
    std::string Host = "127.0.0.1";
    uint16_t Port = 8001;
    std::string UserName;  // sent with the password in the query when either is set
    std::string Password;
};

TDBServerAddress GetDBServerAddress();
void SetDBServerAddress(const TDBServerAddress& address);
std::string GetDBServerHost();
// Sets the host; the scheme, port and credentials go back to http, 8001 and none.
void SetDBServerHost(const std::string& host);

// scheme://host:port followed by path and, when a user name or password is set,
// "?username=…&password=…", each query-encoded from its UTF-8 text.
std::string DBServiceURL(const TDBServerAddress& address, std::string_view path);

// New proxies for the address (or the address with another host); the caller owns them.
std::unique_ptr<NCDataService_ClientProxy> CreateDataServiceProxy();
std::unique_ptr<NCDataService_ClientProxy> CreateDataServiceProxyForHost(const std::string& host);
std::unique_ptr<NCControlService_ClientProxy> CreateControlServiceProxy();
std::unique_ptr<NCControlService_ClientProxy> CreateControlServiceProxyForHost(const std::string& host);

// Copies Enabled, Name, Port, UserName and Password into the client's outbound proxy settings;
// the authentication type stays.
void ApplyProxySettings(TWebServiceClientProxy& proxy, const Setup_ProxySettings& settings);

// Records with every field zero or empty (T{} is the same), for callers that fill one in.
class TEmptyRecordManager {
public:
    DB_Plan Plan() const { return {}; }
    DB_Macro Macro() const { return {}; }
    DB_Scene Scene() const { return {}; }
    DB_Alarm Alarm() const { return {}; }
    DB_IRCode IRCode() const { return {}; }
    DB_Device Device() const { return {}; }
    DB_Endpoint Endpoint() const { return {}; }
    DB_PlanObject PlanObject() const { return {}; }
};
const TEmptyRecordManager& EmptyRecordManager();

}  // namespace nc
