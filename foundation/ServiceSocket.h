#pragma once
// How the suite's own programs and the database server know each other on this machine, whatever
// the login settings say, with nothing secret to give away: the database server also listens on a
// Unix socket in the data folder (ServiceSocketPath), and every client of its data and control
// services that calls it on this machine (RouteToDBServer: whatever name or address it is given
// that resolves to this machine) goes over that socket, never over TCP.
// The kernel tells each side who runs the other: the server takes a peer as the service when it
// runs as the server's own user or root (IsServicePeerUid); the client talks only to a server that
// runs as its own user, root, or the owner of the data folder (ServiceServerUids), so a program of
// another account that holds port 8001 or puts a socket in the way gets nothing. The server's
// second socket (RelaySocketPath) takes requests a program relays for someone elsewhere (the
// publisher, for the cloud's users): they count as coming from outside the local networks and are
// never the service, whoever relays them; the relay believes the server as the clients above do.
// Any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Outbound.h"
#include "platform/Sockets.h"

namespace nc {

// The database server's TCP port.
inline constexpr uint16_t DBServerPort = 8001;

// The socket of the database server in the data folder.
std::string ServiceSocketPath();
// Its socket for relayed requests, beside it.
std::string RelaySocketPath();

// Whether a program that connected to the server's socket as uid is the service: root, or the
// server's own user unless that is the overflow uid (OverflowUid), which is nobody's.
bool IsServicePeerUid(uint32_t uid);

// The users a client believes a server of the suite on this machine may run as (at the socket, and
// on the ports the suite's clients call: 9000, the local web server's): its own, root and the data
// folder's owner, never the overflow uid.
std::vector<uint32_t> ServiceServerUids();

// Who may listen where a client of the suite connects on this machine (TListeners):
// - the suite's own servers (port 9000, the relay's local web server, the Sonos page, the
//   appliance service, a ZigBee appliance on an address of this machine): ServiceServerUids alone;
TListeners SuiteListeners();
// - a peer the home configures that happens to be on this machine (a proxy, a camera, a device, a
//   mail relay, the directory and tunnel hosts): those and the system accounts, never another
//   login account.
TListeners ConfiguredPeerListeners();

// Where a call to host (as a URL gives it: a name, or an address in any form the resolver takes,
// an IPv6 one in brackets) and port goes. Decided on the addresses host resolves to, never on its
// spelling: on port 8001, any address that leads to this machine (loopback or unspecified of
// either family, an address of its interfaces) makes it this machine's database server, reached
// over its socket alone; otherwise the call goes to the addresses found here and no others, so a
// later look-up cannot turn it to this machine. Any other port is none of this.
struct TDBServerRoute {
    bool Local = false;
    std::vector<TNetAddress> Addresses;  // port 8001 only; empty when host resolves to none
};
TDBServerRoute RouteToDBServer(std::string_view host, int port);
// RouteToDBServer(host, port).Local.
bool IsLocalDBServer(std::string_view host, int port);

// The file ServiceSecret of earlier versions, which nothing reads any more: removed at the server's
// start, so a copy someone took is of no use and nobody mistakes it for a credential.
void RemoveFormerServiceSecret();

}  // namespace nc
