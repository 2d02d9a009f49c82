#pragma once
// How the suite's own programs prove to port 8001 that they run as the service, whatever the login
// settings say. The database server creates a random secret in the data folder at its first start
// (file "ServiceSecret", mode 0600: only the service account reads it); every program of the suite
// reads it from there and sends it in the header ServiceSecretHeader with each call to the database
// server on loopback. The server accepts it from loopback only. The secret is never passed on a
// command line, put in a URL or written to a log. Any thread.
#include <string>
#include <string_view>

namespace nc {

inline constexpr const char* ServiceSecretHeader = "X-NidoraCore-Service";

// The secret file of the data folder.
std::string ServiceSecretFileName();

// Creates the file with a new secret when it is missing or holds no valid one, and narrows its mode
// to 0600; raises when it cannot. A link in its place is refused, never followed.
void EnsureServiceSecret();

// The secret of the data folder: empty while there is none (the server has not started yet) or it
// cannot be read. Read again when the file changes.
std::string ReadServiceSecret();

// Whether text is the secret, compared in constant time; never when there is none.
bool IsServiceSecret(std::string_view text);

// Whether a call to host (an address or "localhost", as a URL gives it) and port goes to the
// database server of this machine: the only peer the secret is ever sent to.
bool IsLocalDBServer(std::string_view host, int port);

}  // namespace nc
