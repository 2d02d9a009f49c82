/*
 * Brings the request's line ends to LF, screens its command and access key, then builds the reply
 * one Name=Value pair at a time.
 */
#include "dbserver/services/Discovery.h"

#include "foundation/Setup.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "platform/SysUtils.h"

namespace nc {

std::optional<std::string> DiscoveryReply(const std::string& request, bool& toSenderPort) {
    // Lines may end in CR LF, LF or a lone CR.
    std::string text;
    text.reserve(request.size());
    // A CR before LF is dropped because the LF is copied next; a lone CR turns into LF. "A\r\nB"
    // and "A\rB" both give "A\nB".
    for (size_t i = 0; i < request.size(); ++i) {
        if (request[i] != '\r') text += request[i];
        else if (i + 1 >= request.size() || request[i + 1] != '\n') text += '\n';
    }
    if (!SameText(GetNameValue(text, "Command", ""), "Discover")) return std::nullopt;
    const std::string accessKey = GetNameValue(text, "AccessKey", "");
    if (!accessKey.empty() && !SameText(accessKey, ReadPublisherKey())) return std::nullopt;
    // Written only once the request is accepted, so it means nothing when no reply is returned. An
    // empty AccessKey counts as none.
    toSenderPort = !accessKey.empty();

    const std::string name = GetComputerNameStr();
    std::string reply;
    reply = SetNameValue(reply, "Command", "Discover.Response");
    reply = SetNameValue(reply, "ServerType", "Software");
    reply = SetNameValue(reply, "ServerSerialNumber", name);
    reply = SetNameValue(reply, "ServerModel", "Pin Wheel");
    reply = SetNameValue(reply, "DeviceName", "Pin Wheel in " + name);
    reply = SetNameValue(reply, "HTTPPort", std::to_string(ReadHTTPServerPort()));
    return reply;
}

}  // namespace nc
