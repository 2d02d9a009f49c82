#pragma once
// The JSON client of the cloud portal's mobile API, through which the cloud account of a home is
// reached: each operation POSTs its parameters to the service URL with the operation's name in
// place of "%operationName%" and reads "Result". The service is outside the suite. Used by one
// thread at a time; each call waits on the service.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dataupload/NidoraGoTypes.h"
#include "foundation/KVXWSJSon.h"
#include "platform/DateTime.h"

namespace nc {

class NidoraMobileService_ClientProxy : public TJSonWebServiceClientProxy {
public:
    // "https://localhost/mobileapi/%operationName%.aspx".
    NidoraMobileService_ClientProxy();
    explicit NidoraMobileService_ClientProxy(std::string url);

    // "https://" + host + "/mobileapi/%operationName%.aspx".
    static std::string ServiceURL(const std::string& host);

    static constexpr int64_t kMaxReplySize = int64_t(4) << 20;
    // A home's user list longer than this is refused.
    static constexpr size_t kMaxHomeUsers = 10000;

    // The access token for a temporary one; empty when the answer holds none.
    std::string RenewAccessToken(const std::string& TemporaryAccessToken);
    // The cloud's users of the home whose publisher key is RemoteAccessKey. An answer whose
    // "Result" is missing, null or no array raises: it is no statement that the home has no users.
    std::vector<NGUser> GetHomeUsers(const std::string& AccessToken, const std::string& RemoteAccessKey);
    // The users of a GetHomeUsers answer, raising as GetHomeUsers does.
    static std::vector<NGUser> ReadHomeUsers(const TJsonNode& reply);
    bool CheckCredentials(const std::string& UserName, const std::string& Password);
    // The list answers below read a missing or non-array "Result" as empty.
    std::vector<NGHome> EnumerateHomes(const std::string& UserName, const std::string& Password);
    std::string GetHomeURL(const std::string& PublisherKey);
    std::string GetHomeURLv6(const std::string& PublisherKey);
    // Date-times travel as their day count since 1899-12-30.
    std::vector<ACTransaction> GetACTransactions(const std::string& UserName, const std::string& Password,
                                                 const std::string& PublisherKey, TDateTime DateTimeStart,
                                                 TDateTime DateTimeEnd, bool LocalDateTime);
    std::vector<MeteringTransaction> GetMeteringTransactions(const std::string& UserName, const std::string& Password,
                                                             const std::string& PublisherKey, TDateTime DateTimeStart,
                                                             TDateTime DateTimeEnd);

private:
    TJsonNode call(const std::string& method, const TJsonNode& params);
};

}  // namespace nc
