#pragma once
// The answer to the UDP discovery datagrams of port 8000 (software edition): Name=Value lines in
// UTF-8 that tell apps on the local network this server's name and HTTP port.
#include <cstdint>
#include <optional>
#include <string>

namespace nc {

inline constexpr uint16_t DiscoveryPort = 8000;

// The reply to one datagram, or nothing when it is no discovery request (Command is not "Discover")
// or names another publisher key as AccessKey (both compared without regard to case). A request
// with an access key is answered to the sender's port (toSenderPort), any other to DiscoveryPort.
std::optional<std::string> DiscoveryReply(const std::string& request, bool& toSenderPort);

}  // namespace nc
