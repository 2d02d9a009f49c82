#pragma once
// The tunnel line protocol on TCP port 32860, as blocking calls for the selection and connect
// threads: every wait has a time-out and ends early when the cancel descriptor becomes readable.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sockets.h"

namespace nc {

struct TSelectionParams {
    std::string CurrentServer;  // the server chosen before, tried first
    std::string PublisherKey;
    std::string DirectoryHost;  // may carry ":port"
    uint16_t TunnelServerPort = 32860;
    int64_t ConnectTimeoutMs = 5000;
    int64_t PingTimeoutMs = 5000;
    int64_t DirectoryReadMs = 10000;
    int64_t LimitMs = 60000;
    size_t MaxParallelPings = 8;
    size_t MaxServerListBytes = 65536;
};

struct TSelectionResult {
    std::string Server;  // the server to use; the current one when none better answered
    bool Reached = false;  // some tunnel server answered
    std::string Problem;   // when none did: why, for a person
    std::vector<std::string> Trace;
};

// A connected socket to host:port (close-on-exec, non-blocking), or INVALID_SOCKET_HANDLE with the
// reason in *why when given.
TSocketHandle ConnectTunnelSocket(const std::string& host, uint16_t port, int64_t timeoutMs, int cancelFd,
                                  std::string* why = nullptr);
// Sends all of text within the time-out.
bool SendTunnelLine(TSocketHandle s, const std::string& text, int64_t timeoutMs, int cancelFd);

// Three pings of host, each on a new connection, measured on clock; their mean in ms, or PingFailed.
int32_t PingTunnelServer(const std::string& host, const TSelectionParams& p, IClock& clock, int cancelFd);

// Keeps the current server when it still takes connections, else asks the directory for the list,
// pings every server (at most MaxParallelPings at once) and takes the fastest; then registers the
// publisher with the directory. The whole within LimitMs.
TSelectionResult SelectTunnelServer(const TSelectionParams& p, IClock& clock, int cancelFd);

// A pooled connection: connected to server and "Publish " + key sent. INVALID_SOCKET_HANDLE on failure.
TSocketHandle OpenPublishedConnection(const std::string& server, uint16_t port, const std::string& key,
                                      int64_t timeoutMs, int cancelFd);

}  // namespace nc
