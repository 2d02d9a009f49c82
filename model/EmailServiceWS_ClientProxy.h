#pragma once
// The SOAP client of the maker's mail and social relay on the cloud platform's tunnel host: it
// sends e-mails (with an optional picture) and posts short updates to a social network for the
// system. The relay is outside the suite.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KVXWSSoap.h"

namespace nc {

class TwitterService_ClientProxy : public TSoapWebServiceClientProxy {
public:
    // "https://" + ReadTunnelHost() + "/CvTwitterWS.asmx".
    TwitterService_ClientProxy();
    // The namespace is "http://" + ReadCompanyHost() + "/TwitterService", the action the namespace,
    // "/" and the operation's name.
    explicit TwitterService_ClientProxy(const std::string& url);

    std::string GetRequestToken(const std::string& CallbackUrl);
    // Spelled so on the wire.
    std::string GetAuthorizarionURI(const std::string& RequestToken);
    void GetAccessToken(const std::string& RequestToken, const std::string& Verifier, std::string& AccessToken,
                        std::string& AccessSecret, std::string& ScreenName);
    void PostUpdate(const std::string& AccessToken, const std::string& AccessSecret, const std::string& Update);
    void PostUpdateWithSnapshot(const std::string& AccessToken, const std::string& AccessSecret,
                                const std::string& Update, const std::vector<uint8_t>& Snapshot,
                                const std::string& OriginalFileName);
    void SendEMail(const std::string& MailTo, const std::string& CC, const std::string& Bcc,
                   const std::string& Subject, const std::string& Body);
    void SendEMailWithSnapshot(const std::string& MailTo, const std::string& CC, const std::string& Bcc,
                               const std::string& Subject, const std::string& Body,
                               const std::vector<uint8_t>& Snapshot, const std::string& OriginalFileName);
};

}  // namespace nc
