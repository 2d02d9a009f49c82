/*
 * Turns typed calls into JSON requests and the answers back into strings, flags and records. A
 * public operation packs its arguments with params and sends them through call, which marks the
 * far side's failures as the cloud's. The answer's "Result" then goes to a serializer reader when
 * it is a single value, or to list with a record reader when it is an array. The home's users take
 * a stricter path: ReadHomeUsers checks the answer before list converts it.
 */
#include "dataupload/NidoraGoMobileWS_ClientProxy.h"

#include <fmt/format.h>

#include "foundation/JsonIO.h"
#include "foundation/ServiceSocket.h"

namespace nc {

namespace {

using J = TJSONSerializer;

// Starts from an explicit object, so an empty list gives {} and not null. A name given twice keeps
// its last value.
TJsonNode params(std::initializer_list<std::pair<const char*, TJsonNode>> members) {
    TJsonNode p = TJsonNode::object();
    for (const auto& [name, value] : members) p[name] = value;
    return p;
}

// The pointer leads into reply, which must outlive it. A reply that is no object gives null, the
// same as one without the member.
const TJsonNode* result(const TJsonNode& reply) { return reply.is_object() ? J::FindChildNode(reply, "Result") : nullptr; }

// T follows from the reader passed in: Read_NGHome makes this a vector of NGHome.
template <class T>
std::vector<T> list(const TJsonNode& reply, T (*read)(const TJsonNode&)) {
    std::vector<T> items;
    const TJsonNode* r = result(reply);
    // A missing list and an empty one look alike to the caller from here on; whoever must tell
    // them apart checks the reply first.
    if (!r || !r->is_array()) return items;
    items.reserve(r->size());
    for (const TJsonNode& item : *r) items.push_back(read(item));
    return items;
}

}  // namespace

NidoraMobileService_ClientProxy::NidoraMobileService_ClientProxy()
    : NidoraMobileService_ClientProxy(ServiceURL("localhost")) {}

NidoraMobileService_ClientProxy::NidoraMobileService_ClientProxy(std::string url)
    : TJSonWebServiceClientProxy(std::move(url), ConfiguredPeerListeners()) {
    // An inherited member, which the initializer list cannot set.
    MaxReplySize = kMaxReplySize;
}

std::string NidoraMobileService_ClientProxy::ServiceURL(const std::string& host) {
    return "https://" + host + "/mobileapi/%operationName%.aspx";
}

TJsonNode NidoraMobileService_ClientProxy::call(const std::string& method, const TJsonNode& p) {
    // The lambda runs before CloudCall returns, so capturing the arguments by reference is sound.
    // Exceptions other than ERemoteException pass through unchanged.
    return CloudCall([&] { return ExecuteMethod(method, p); });
}

std::string NidoraMobileService_ClientProxy::RenewAccessToken(const std::string& TemporaryAccessToken) {
    TJsonNode reply = call("RenewAccessToken", params({{"TemporaryAccessToken", J::Write_String(TemporaryAccessToken)}}));
    return J::Read_String(result(reply));
}

std::vector<NGUser> NidoraMobileService_ClientProxy::GetHomeUsers(const std::string& AccessToken,
                                                                  const std::string& RemoteAccessKey) {
    return ReadHomeUsers(call("GetHomeUsers", params({{"AccessToken", J::Write_String(AccessToken)},
                                                      {"RemoteAccessKey", J::Write_String(RemoteAccessKey)}})));
}

std::vector<NGUser> NidoraMobileService_ClientProxy::ReadHomeUsers(const TJsonNode& reply) {
    const TJsonNode* r = result(reply);
    // Has to come before list, which would turn such an answer into an empty vector.
    if (!r || !r->is_array())
        throw EWebServiceException("Error executing web service method \"GetHomeUsers\": the answer holds no list of "
                                   "users.");
    // Checked before any record is built. 10000 users still pass, 10001 raise.
    if (r->size() > kMaxHomeUsers)
        throw EWebServiceException(fmt::format(
            "Error executing web service method \"GetHomeUsers\": the answer lists {} users, more than {}.", r->size(),
            kMaxHomeUsers));
    // An empty array gets this far and gives an empty vector: the home really has no users.
    return list(reply, Read_NGUser);
}

bool NidoraMobileService_ClientProxy::CheckCredentials(const std::string& UserName, const std::string& Password) {
    TJsonNode reply = call("CheckCredentials",
                           params({{"UserName", J::Write_String(UserName)}, {"Password", J::Write_String(Password)}}));
    // A missing "Result" reads as false, so it counts as refused credentials and raises nothing.
    return J::Read_Boolean(result(reply));
}

std::vector<NGHome> NidoraMobileService_ClientProxy::EnumerateHomes(const std::string& UserName,
                                                                    const std::string& Password) {
    return list(call("EnumerateHomes",
                     params({{"UserName", J::Write_String(UserName)}, {"Password", J::Write_String(Password)}})),
                Read_NGHome);
}

std::string NidoraMobileService_ClientProxy::GetHomeURL(const std::string& PublisherKey) {
    // The reply is a temporary that lives until the end of this statement, long enough for
    // Read_String to copy the text out. Keeping the pointer from result for a later statement
    // would leave it dangling.
    return J::Read_String(result(call("GetHomeURL", params({{"PublisherKey", J::Write_String(PublisherKey)}}))));
}

std::string NidoraMobileService_ClientProxy::GetHomeURLv6(const std::string& PublisherKey) {
    return J::Read_String(result(call("GetHomeURLv6", params({{"PublisherKey", J::Write_String(PublisherKey)}}))));
}

std::vector<ACTransaction> NidoraMobileService_ClientProxy::GetACTransactions(
    const std::string& UserName, const std::string& Password, const std::string& PublisherKey,
    TDateTime DateTimeStart, TDateTime DateTimeEnd, bool LocalDateTime) {
    // The fraction of the day count is the time of day: 1.5 stands for 1899-12-31 12:00.
    return list(call("GetACTransactions", params({{"UserName", J::Write_String(UserName)},
                                                  {"Password", J::Write_String(Password)},
                                                  {"PublisherKey", J::Write_String(PublisherKey)},
                                                  {"DateTimeStart", J::Write_Double(DateTimeStart.Value)},
                                                  {"DateTimeEnd", J::Write_Double(DateTimeEnd.Value)},
                                                  {"LocalDateTime", J::Write_Boolean(LocalDateTime)}})),
                Read_ACTransaction);
}

std::vector<MeteringTransaction> NidoraMobileService_ClientProxy::GetMeteringTransactions(
    const std::string& UserName, const std::string& Password, const std::string& PublisherKey,
    TDateTime DateTimeStart, TDateTime DateTimeEnd) {
    return list(call("GetMeteringTransactions", params({{"UserName", J::Write_String(UserName)},
                                                        {"Password", J::Write_String(Password)},
                                                        {"PublisherKey", J::Write_String(PublisherKey)},
                                                        {"DateTimeStart", J::Write_Double(DateTimeStart.Value)},
                                                        {"DateTimeEnd", J::Write_Double(DateTimeEnd.Value)}})),
                Read_MeteringTransaction);
}

}  // namespace nc
