#pragma once
// Whether another account can bind a UDP port of this machine beside the sockets that hold it now:
// a child process running as that account tries every address of InPrivateNetwork's namespace in
// either family, in every way an account may ask to share (SO_REUSEADDR, SO_REUSEPORT, both), and
// bound to lo by SO_BINDTODEVICE, which any account may set. Run it in that namespace. Needs root.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/InChild.h"

namespace nc::test {

// Every address a port of this machine is reached at in InPrivateNetwork's namespace; "dual" marks
// an IPv6 socket that takes IPv4 as well (IPV6_V6ONLY off), as an IPv4 address carried in IPv6 needs.
inline const std::vector<std::string> EveryLocalAddress = {
    "0.0.0.0", "10.88.0.1", "127.0.0.1", "::", ":: dual", "::1", "2001:db8:88::1", "::ffff:127.0.0.1 dual",
    "::ffff:10.88.0.1 dual"};

// The binds uid could make, as "address port how" texts; empty when every one failed.
inline std::vector<std::string> OtherAccountUdpBinds(uid_t uid, const std::vector<uint16_t>& ports,
                                                     const std::vector<std::string>& addresses = EveryLocalAddress) {
    const std::string said = SaidInChild([&]() -> std::string {
        BecomeAccount(uid);
        std::string bound;
        for (uint16_t port : ports)
            for (const std::string& entry : addresses) {
                const bool dual = entry.ends_with(" dual");
                const std::string address = entry.substr(0, entry.find(' '));
                const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
                sockaddr_storage at{};
                socklen_t length = 0;
                if (family == AF_INET) {
                    auto* in = reinterpret_cast<sockaddr_in*>(&at);
                    in->sin_family = AF_INET;
                    in->sin_port = htons(port);
                    inet_pton(AF_INET, address.c_str(), &in->sin_addr);
                    length = sizeof *in;
                } else {
                    auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
                    in6->sin6_family = AF_INET6;
                    in6->sin6_port = htons(port);
                    inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
                    length = sizeof *in6;
                }
                for (int how = 0; how < 8; ++how) {
                    const bool reuseAddress = how & 1, reusePort = how & 2, onLo = how & 4;
                    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                    if (fd < 0) return "no socket: " + std::string(std::strerror(errno));
                    const int one = 1, v6only = dual ? 0 : 1;
                    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
                    if (reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                    if (reusePort) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
                    if (onLo && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) {
                        close(fd);
                        return "SO_BINDTODEVICE refused: " + std::string(std::strerror(errno));
                    }
                    if (bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0)
                        bound += entry + " " + std::to_string(port) + (reuseAddress ? " SO_REUSEADDR" : "") +
                                 (reusePort ? " SO_REUSEPORT" : "") + (onLo ? " on lo" : "") + "\n";
                    close(fd);
                }
            }
        return bound;
    });
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = said.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(said.substr(from, end - from));
    if (from < said.size()) lines.push_back(said.substr(from));
    return lines;
}

}  // namespace nc::test
