/*
 * Builds the SOAP calls that pass Nest requests to the relay and hands back the text of each
 * reply. Each operation names its string parameters; texts turns them into the writer of the
 * request, result reads the reply, and the inherited CallMethod uses both. The constructors fix
 * address, namespace, action pattern and reply limit beforehand.
 */
#include "controlserver/ipext/NestServerWS_ClientProxy.h"

#include <utility>
#include <vector>

#include "foundation/ServiceSocket.h"

namespace nc {

namespace {

using X = TXmlSerializer;

// Replies are small JSON texts.
constexpr int64_t MaxReply = int64_t(1) << 20;

// The returned writer copies the list but holds only the addresses of the strings, so these must
// live until CallMethod returns; the operations' reference parameters do. Child nodes are written
// in list order.
auto texts(std::vector<std::pair<const char*, const std::string*>> inputs) {
    return [inputs](pugi::xml_node m) {
        for (const auto& [name, value] : inputs) X::Write_String(X::CreateChildNode(m, name), *value);
    };
}

std::string result(pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "*")); }

}  // namespace

std::string NestService_ClientProxy::DefaultURL(const std::string& Portal) {
    return "https://" + Portal + "/NestService/NestServiceWS.asmx";
}

std::string NestService_ClientProxy::ServiceNamespace(const std::string& Portal) {
    // Plain http although the address uses https: an XML namespace is a name compared as text, not
    // an address that is opened.
    return "http://" + Portal + "/NestService";
}

NestService_ClientProxy::NestService_ClientProxy(const std::string& Portal)
    : NestService_ClientProxy(DefaultURL(Portal), Portal) {}

NestService_ClientProxy::NestService_ClientProxy(const std::string& URL, const std::string& Portal)
    : TSoapWebServiceClientProxy(URL, ServiceNamespace(Portal), ServiceNamespace(Portal) + "/%operationName%",
                                 ConfiguredPeerListeners()) {
    MaxReplySize = MaxReply;
}

std::string NestService_ClientProxy::NestGet(const std::string& AccessToken, const std::string& PathAndQuery) {
    return CallMethod("NestGet", texts({{"AccessToken", &AccessToken}, {"PathAndQuery", &PathAndQuery}}), result);
}

std::string NestService_ClientProxy::NestPut(const std::string& AccessToken, const std::string& PathAndQuery,
                                             const std::string& Data) {
    return CallMethod("NestPut",
                      texts({{"AccessToken", &AccessToken}, {"PathAndQuery", &PathAndQuery}, {"Data", &Data}}), result);
}

std::string NestService_ClientProxy::NestGetAccessToken(const std::string& AuthorizationCode,
                                                        const std::string& ClientID, const std::string& ClientSecret) {
    return CallMethod("NestGetAccessToken",
                      texts({{"AuthorizationCode", &AuthorizationCode}, {"ClientID", &ClientID},
                             {"ClientSecret", &ClientSecret}}),
                      result);
}

}  // namespace nc
