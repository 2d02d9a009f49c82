#include "foundation/ServiceSocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/ProgramEnvironment.h"
#include "platform/Process.h"
#include "platform/SysUtils.h"

namespace nc {

std::string ServiceSocketPath() { return GetDataDir() + "NCDBServer.sock"; }

std::string RelaySocketPath() { return GetDataDir() + "NCDBServer.relay.sock"; }

// The kernel names every account another user namespace holds as the overflow uid: a server that
// runs as it (a rootless container's "nobody") would take them all for itself.
bool IsServicePeerUid(uint32_t uid) { return uid == 0 || (uid == geteuid() && uid != OverflowUid()); }

std::vector<uint32_t> ServiceServerUids() {
    std::vector<uint32_t> uids{uint32_t(geteuid()), 0};
    // Only its owner (and root) can put a socket into the data folder.
    struct stat st {};
    if (stat(GetDataDir().c_str(), &st) == 0) uids.push_back(st.st_uid);
    std::erase(uids, uint32_t(OverflowUid()));
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

TListeners SuiteListeners() { return TListeners::Accounts(ServiceServerUids()); }

TListeners ConfiguredPeerListeners() { return TListeners::AccountsAndSystem(ServiceServerUids()); }

TDBServerRoute RouteToDBServer(std::string_view host, int port) {
    TDBServerRoute route;
    if (port != DBServerPort) return route;
    route.Addresses = ResolveHostAddresses(host);
    // The interfaces are asked only about an address that is neither loopback nor unspecified.
    std::vector<TNetAddress> interfaces;
    bool listed = false;
    for (const TNetAddress& address : route.Addresses) {
        if (!listed && !IsThisMachineAddress(address, interfaces)) {
            interfaces = InterfaceAddresses();
            listed = true;
        }
        if (IsThisMachineAddress(address, interfaces)) {
            route.Local = true;
            break;
        }
    }
    return route;
}

bool IsLocalDBServer(std::string_view host, int port) { return RouteToDBServer(host, port).Local; }

void RemoveFormerServiceSecret() {
    for (const char* name : {"ServiceSecret", "ServiceSecret.new"}) unlink((GetDataDir() + name).c_str());
}

}  // namespace nc
