#pragma once
// Who may use port 8001. With [Authentication] Enabled, a client must log in unless SkipLAN is on
// and its address lies in LocalNetworks (from this machine: and it runs as the server's own user or
// root, FromThisMachine); a client logs in with the query fields "username" and
// "password" (field names without regard to case), checked against the stored users. Credentials
// that are sent are always checked, from the local networks too.
#include <optional>
#include <string>
#include <vector>

#include "foundation/WebSrv.h"

namespace nc {

// True when the client's address lies in one of the networks: an IPv4 address in any form inet_pton
// reads ("a.b.c.d", also carried in IPv6 as "::ffff:a.b.c.d"); of IPv6 only the loopback counts, as
// 127.0.0.1 (IsLoopbackAddress decides).
// Entries are separated by commas, semicolons or blanks; each is an address prefix of whole octets
// ("127.0.0", "192.168.1.", "10") or a CIDR block ("10.0.0.0/8"). Entries of another form count
// for nothing.
bool IsLocalNetworkAddress(const std::string& address, const std::string& networks);

// Whether a TCP connection comes from this machine (ClientOfAddress). Any account of this machine may
// connect from any of its addresses, so LAN trust takes such a client only when the kernel names
// its account (TConnectionInfo::ClientUid) and that is the server's own or root (IsServicePeerUid);
// any other account logs in, as a client that is gone before the kernel was asked does.
bool FromThisMachine(const TConnectionInfo& connection);

// What a person starting the server should know of whom LAN trust takes from this machine (the
// server's own account and root), or empty while logins or LAN trust are off.
std::string LanTrustNotice();

// The stored user whose id equals userName without regard to case and whose stored hash equals
// HashPassword(password), compared in constant time; an empty stored hash matches no password.
// Returns the id as the user list writes it. Reads the permission cache's snapshot of the users:
// any thread.
std::optional<std::string> CheckUserCredentials(const std::string& userName, const std::string& password);

// The login settings are read at most once a second (every request asks for them); this process's
// writers of them call this so that a change counts at once. Writers of Enabled and SkipLAN in other
// programs renew the users serial, which drops them too. Any thread.
void ForgetLoginSettings();

// The web server's authentication procedure of port 8001 (runs on the main loop, or on the thread
// that runs the request's action; several may run at once): lets the request through as its user
// (or "Anonymous" when none logs in and none must), or refuses it with atNever (403). Never asks
// for digest credentials. A call on the server's socket from a program that runs as the service
// (ServiceSocket.h) and sends no credentials is the suite's own program: it may do everything,
// whatever the settings say. A request on the server's relay socket (TConnectionInfo::Relayed)
// counts as from outside the local networks and is never the service. A request that logged in
// while logins are on is marked Restricted: its user's rights apply (Rights.h); the others may do
// everything.
void WebServerAuthenticate(TWebServer& server, TWebRequest& request, TWebResponse& response,
                           TWebRequestAccessType& accessType, std::string& realm, std::vector<std::string>& userList,
                           std::vector<std::string>& passwordList);

}  // namespace nc
