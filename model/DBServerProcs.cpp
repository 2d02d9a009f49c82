/*
 * Keeps the process's one database server address and makes web-service clients from it. The
 * address is read and replaced as a whole under a lock, DBServiceURL turns a copy into text, and
 * the factories combine the two. A client receives its URL when it is created, so a later change
 * of address affects only clients made afterwards.
 */
#include "model/DBServerProcs.h"

#include <mutex>

#include "foundation/ServiceSocket.h"
#include "foundation/WebRequest.h"
#include "model/generated/ServiceClients.h"

namespace nc {

namespace {

// Per process: every data-service client of the program calls the one database server it was
// pointed at.
std::mutex g_addressLock;
TDBServerAddress g_address;

TDBServerAddress addressForHost(const std::string& host) {
    // Changes a copy, so the shared address stays as it is. Scheme, port and credentials carry
    // over: a shared port of 9000 is also used for the other host.
    TDBServerAddress address = GetDBServerAddress();
    address.Host = host;
    return address;
}

}  // namespace

TDBServerAddress GetDBServerAddress() {
    std::lock_guard lock(g_addressLock);
    // The copy is made before the guard is released, so a caller never gets a half-changed
    // address.
    return g_address;
}

void SetDBServerAddress(const TDBServerAddress& address) {
    std::lock_guard lock(g_addressLock);
    g_address = address;
}

std::string GetDBServerHost() { return GetDBServerAddress().Host; }

void SetDBServerHost(const std::string& host) {
    TDBServerAddress address;
    address.Host = host;
    // Host and defaults are stored in one locked write, so no reader can see the new host with the
    // old port.
    SetDBServerAddress(address);
}

std::string DBServiceURL(const TDBServerAddress& address, std::string_view path) {
    std::string url = address.Scheme + "://" + address.Host + ":" + std::to_string(address.Port) + std::string(path);
    // Either one being set adds both parameters: user "a" without a password gives
    // "?username=a&password=". The path must not bring a query of its own, as the "?" is simply
    // appended.
    if (!address.UserName.empty() || !address.Password.empty())
        url += "?username=" + EncodeQueryValue(address.UserName) + "&password=" + EncodeQueryValue(address.Password);
    return url;
}

std::unique_ptr<NCDataService_ClientProxy> CreateDataServiceProxy() {
    return std::make_unique<NCDataService_ClientProxy>(DBServiceURL(GetDBServerAddress(), NCDataService_Path));
}

std::unique_ptr<NCDataService_ClientProxy> CreateDataServiceProxyForHost(const std::string& host) {
    return std::make_unique<NCDataService_ClientProxy>(DBServiceURL(addressForHost(host), NCDataService_Path));
}

std::unique_ptr<NCControlService_ClientProxy> CreateControlServiceProxy() {
    return std::make_unique<NCControlService_ClientProxy>(DBServiceURL(GetDBServerAddress(), NCControlService_Path));
}

std::unique_ptr<NCControlService_ClientProxy> CreateControlServiceProxyForHost(const std::string& host) {
    return std::make_unique<NCControlService_ClientProxy>(DBServiceURL(addressForHost(host), NCControlService_Path));
}

void ApplyProxySettings(TWebServiceClientProxy& proxy, const Setup_ProxySettings& settings) {
    THTTPClientProxyConfiguration& conf = proxy.Proxy();
    conf.Enabled = settings.Enabled;
    conf.Name = settings.Name;
    conf.Port = settings.Port;
    conf.UserName = settings.UserName;
    conf.Password = settings.Password;
    // The one field here that does not come from the settings record.
    conf.Listeners = ConfiguredPeerListeners();
}

const TEmptyRecordManager& EmptyRecordManager() {
    // Built on first use, which the language makes safe between threads, and shared by all
    // callers; its methods return a new record each time.
    static const TEmptyRecordManager manager;
    return manager;
}

}  // namespace nc
