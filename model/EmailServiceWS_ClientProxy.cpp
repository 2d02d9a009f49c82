/*
 * Offers the relay's operations as typed methods over SOAP. Text inputs go through one helper that
 * writes them as child elements in the order listed, and the picture variants add the image and
 * its file name after the same texts. Posting an update builds on earlier calls: the request token
 * goes into GetAuthorizarionURI and, with a verifier, into GetAccessToken, whose token and secret
 * PostUpdate takes. The e-mail methods need no token.
 */
#include "model/EmailServiceWS_ClientProxy.h"

#include <utility>

#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"

namespace nc {

namespace {

using X = TXmlSerializer;

std::string relayNamespace() { return "http://" + ReadCompanyHost() + "/TwitterService"; }

// Texts as children of the method element, in order.
auto texts(std::vector<std::pair<const char*, const std::string*>> inputs) {
    // The list is captured by value because the parameter is gone once this function returns. Its
    // pairs hold only pointers, though, so the strings must live until the returned function has
    // run; here they are the calling method's own parameters, used within the same CallMethod.
    return [inputs](pugi::xml_node m) {
        for (const auto& [name, value] : inputs) X::Write_String(X::CreateChildNode(m, name), *value);
    };
}

int noOutputs(pugi::xml_node) { return 0; }

// Reads the single result whatever its element is called, so operations with differently named
// results can share it.
std::string result(pugi::xml_node r) { return X::Read_String(X::FindChildNode(r, "*")); }

}  // namespace

TwitterService_ClientProxy::TwitterService_ClientProxy()
    : TwitterService_ClientProxy("https://" + ReadTunnelHost() + "/CvTwitterWS.asmx") {}

TwitterService_ClientProxy::TwitterService_ClientProxy(const std::string& url)
    : TSoapWebServiceClientProxy(url, relayNamespace(), relayNamespace() + "/%operationName%",
                                 ConfiguredPeerListeners()) {}

std::string TwitterService_ClientProxy::GetRequestToken(const std::string& CallbackUrl) {
    return CallMethod("GetRequestToken", texts({{"CallbackUrl", &CallbackUrl}}), result);
}

std::string TwitterService_ClientProxy::GetAuthorizarionURI(const std::string& RequestToken) {
    return CallMethod("GetAuthorizarionURI", texts({{"RequestToken", &RequestToken}}), result);
}

void TwitterService_ClientProxy::GetAccessToken(const std::string& RequestToken, const std::string& Verifier,
                                                std::string& AccessToken, std::string& AccessSecret,
                                                std::string& ScreenName) {
    // Emptied first, so a call that raises leaves no values from an earlier sign-in. An input must
    // not be the same string as an output, as it would be wiped before it is written.
    AccessToken.clear();
    AccessSecret.clear();
    ScreenName.clear();
    CallMethod("GetAccessToken", texts({{"RequestToken", &RequestToken}, {"Verifier", &Verifier}}),
               [&](pugi::xml_node r) {
                   // CallMethod returns one value, so the three outputs are stored through the
                   // captured references and the 0 is only a filler.
                   AccessToken = X::Read_String(X::FindChildNode(r, "AccessToken"));
                   AccessSecret = X::Read_String(X::FindChildNode(r, "AccessSecret"));
                   ScreenName = X::Read_String(X::FindChildNode(r, "ScreenName"));
                   return 0;
               });
}

void TwitterService_ClientProxy::PostUpdate(const std::string& AccessToken, const std::string& AccessSecret,
                                            const std::string& Update) {
    // The answer's content is not read; a normal return means just that CallMethod did not raise.
    CallMethod("PostUpdate",
               texts({{"AccessToken", &AccessToken}, {"AccessSecret", &AccessSecret}, {"Update", &Update}}),
               noOutputs);
}

void TwitterService_ClientProxy::PostUpdateWithSnapshot(const std::string& AccessToken,
                                                        const std::string& AccessSecret, const std::string& Update,
                                                        const std::vector<uint8_t>& Snapshot,
                                                        const std::string& OriginalFileName) {
    CallMethod("PostUpdateWithSnapshot", [&](pugi::xml_node m) {
        // The helper returns a function, and the trailing (m) runs it at once, which puts the
        // three texts ahead of the picture and its name.
        texts({{"AccessToken", &AccessToken}, {"AccessSecret", &AccessSecret}, {"Update", &Update}})(m);
        X::Write_TBytes(X::CreateChildNode(m, "Snapshot"), Snapshot);
        X::Write_String(X::CreateChildNode(m, "OriginalFileName"), OriginalFileName);
    }, noOutputs);
}

void TwitterService_ClientProxy::SendEMail(const std::string& MailTo, const std::string& CC, const std::string& Bcc,
                                           const std::string& Subject, const std::string& Body) {
    // An empty CC or Bcc still gets its element, so it is sent as an empty text and not left out.
    CallMethod("SendEMail",
               texts({{"MailTo", &MailTo}, {"CC", &CC}, {"Bcc", &Bcc}, {"Subject", &Subject}, {"Body", &Body}}),
               noOutputs);
}

void TwitterService_ClientProxy::SendEMailWithSnapshot(const std::string& MailTo, const std::string& CC,
                                                       const std::string& Bcc, const std::string& Subject,
                                                       const std::string& Body, const std::vector<uint8_t>& Snapshot,
                                                       const std::string& OriginalFileName) {
    CallMethod("SendEMailWithSnapshot", [&](pugi::xml_node m) {
        // The same five texts as in SendEMail; a change to the shared fields has to be made in
        // both methods.
        texts({{"MailTo", &MailTo}, {"CC", &CC}, {"Bcc", &Bcc}, {"Subject", &Subject}, {"Body", &Body}})(m);
        X::Write_TBytes(X::CreateChildNode(m, "Snapshot"), Snapshot);
        X::Write_String(X::CreateChildNode(m, "OriginalFileName"), OriginalFileName);
    }, noOutputs);
}

}  // namespace nc
