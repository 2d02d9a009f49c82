#include "foundation/ServiceSocket.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/ProgramEnvironment.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

bool loopbackAddress(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.size() > 7 && SameText(host.substr(0, 7), "::ffff:")) host.remove_prefix(7);
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::string ServiceSocketPath() { return GetDataDir() + "NCDBServer.sock"; }

std::string RelaySocketPath() { return GetDataDir() + "NCDBServer.relay.sock"; }

bool IsServicePeerUid(uint32_t uid) { return uid == geteuid() || uid == 0; }

std::vector<uint32_t> ServiceServerUids() {
    std::vector<uint32_t> uids{uint32_t(geteuid()), 0};
    // Only its owner (and root) can put a socket into the data folder.
    struct stat st {};
    if (stat(GetDataDir().c_str(), &st) == 0) uids.push_back(st.st_uid);
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

bool IsLocalDBServer(std::string_view host, int port) {
    return port == 8001 && (SameText(host, "localhost") || loopbackAddress(host));
}

void RemoveFormerServiceSecret() {
    for (const char* name : {"ServiceSecret", "ServiceSecret.new"}) unlink((GetDataDir() + name).c_str());
}

}  // namespace nc
