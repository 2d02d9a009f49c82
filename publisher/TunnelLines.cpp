/*
 * Talks to the tunnel directory and the tunnel servers in short text commands, a new connection
 * for each exchange. A selection first tries the current server; failing that it reads the
 * directory's list, pings the names on several threads and takes the lowest mean, then registers
 * the publisher with the directory. Sockets come from ConnectTunnelSocket and are closed by the
 * function that asked for them, except that OpenPublishedConnection hands its socket to the
 * caller. No state outlives a call, and failures come back as return values or as text in the
 * result.
 */
#include "publisher/TunnelLines.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/ServiceSocket.h"
#include "platform/Outbound.h"
#include "publisher/TunnelProtocol.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Deadlines are counted on the steady clock, which setting the system's time does not move. The
// IClock passed to the pings measures their duration and sets no deadline.
int64_t realNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns a fixed deadline into the time left, so that several waits in a loop share one budget: of
// 5000 ms with 1200 used, the next wait gets 3800. A deadline already past gives 0.
int waitMs(int64_t deadline) {
    int64_t left = deadline - realNow();
    return int(left < 0 ? 0 : left);
}

// Splits off a port only when it is a whole number from 1 to 65535: "host:8080" gives host and
// 8080. With "host:", "host:0" or "host:80a" the text stays whole as the host and the default port
// holds.
void splitHostPort(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    host = Trim(text);
    port = defaultPort;
    size_t colon = host.rfind(':');
    if (colon == std::string::npos) return;
    std::string digits = host.substr(colon + 1);
    int value = 0;
    for (char c : digits) {
        // Testing value before it is multiplied keeps a long run of digits from overflowing: it
        // gets no higher than 655359 before the loop gives up.
        if (c < '0' || c > '9' || value > 65535) return;
        value = value * 10 + (c - '0');
    }
    if (digits.empty() || value == 0 || value > 65535) return;
    host.resize(colon);
    port = uint16_t(value);
}

// Reads until the first CR; false on close, time-out, a line past 4096 bytes or cancellation.
bool readLineToCR(TSocketHandle s, std::string& line, int64_t deadline, int cancelFd) {
    line.clear();
    char buffer[512];
    for (;;) {
        // The deadline covers the whole line, so a peer that sends a byte at a time cannot stretch
        // it.
        if (WaitSocket(s, false, waitMs(deadline), cancelFd) != TWaitResult::Ready) return false;
        ssize_t n = SocketRecv(s, buffer, sizeof buffer);
        if (n < 0 && WouldBlock(errno)) continue;
        if (n <= 0) return false;
        std::string_view got(buffer, size_t(n));
        size_t cr = got.find('\r');
        // Without a CR the whole piece is appended. What follows a CR in the same read, such as
        // its LF, is dropped, so the connection cannot be read for a second line.
        line.append(got.substr(0, cr));
        if (cr != std::string_view::npos) return true;
        if (line.size() > 4096) return false;
    }
}

// Best effort: a failed connect or send is not reported, and the selection keeps its result. The
// line goes to the directory; server is just the name written in it.
void registerPublisher(const TSelectionParams& p, const std::string& server, std::vector<std::string>& trace,
                       int cancelFd) {
    std::string host;
    uint16_t port;
    splitHostPort(p.DirectoryHost, p.TunnelServerPort, host, port);
    TSocketHandle s = ConnectTunnelSocket(host, port, p.ConnectTimeoutMs, cancelFd);
    if (s == INVALID_SOCKET_HANDLE) return;
    // The trace gets the key's fingerprint, while the key itself goes into the Register line
    // below.
    trace.push_back("Using publisher key: " + KeyFingerprint(p.PublisherKey));
    SendTunnelLine(s, "Register " + p.PublisherKey + " " + server + "\r\n", p.ConnectTimeoutMs, cancelFd);
    ShutdownSocket(s, true);
    CloseSocket(s);
}

}  // namespace

TSocketHandle ConnectTunnelSocket(const std::string& host, uint16_t port, int64_t timeoutMs, int cancelFd,
                                  std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return INVALID_SOCKET_HANDLE;
    };
    uint32_t address = ResolveHostAddress(host);
    if (address == INADDR_NONE_VALUE) return fail("the name " + host + " cannot be resolved");
    TNetAddress to;
    to.Family = AF_INET;
    // The resolver's four bytes are copied as they lie in memory, with no change of byte order.
    std::memcpy(to.Bytes.data(), &address, 4);
    // The directory and tunnel hosts are the home's to set, this machine among them: the publisher's
    // key goes to no other login account that listens there.
    TConnectResult result;
    const TSocketHandle s = ConnectOutbound(to, port, ConfiguredPeerListeners(), int(timeoutMs), cancelFd, result);
    if (s != INVALID_SOCKET_HANDLE) return s;
    if (result.Outcome == TConnectOutcome::TimedOut) return fail("no answer within " + std::to_string(timeoutMs / 1000) + " s");
    return fail(result.Why);
}

// Sends first and waits only when the socket takes nothing more; a partial send moves on by what
// was taken. True means the system accepted all the bytes, not that the peer has read them.
bool SendTunnelLine(TSocketHandle s, const std::string& text, int64_t timeoutMs, int cancelFd) {
    int64_t deadline = realNow() + timeoutMs;
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = SocketSend(s, text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && !WouldBlock(errno)) return false;
        if (WaitSocket(s, true, waitMs(deadline), cancelFd) != TWaitResult::Ready) return false;
    }
    return true;
}

// One failed attempt fails the server, so a mean always rests on three answers: 20, 31 and 30 ms
// give 27.
int32_t PingTunnelServer(const std::string& host, const TSelectionParams& p, IClock& clock, int cancelFd) {
    std::vector<int32_t> times;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TSocketHandle s = ConnectTunnelSocket(host, p.TunnelServerPort, p.PingTimeoutMs, cancelFd);
        if (s == INVALID_SOCKET_HANDLE) return PingFailed;
        // Started after the connect, so the time covers the Ping line and its answer, not the
        // opening of the connection.
        int64_t start = clock.NowMs();
        std::string line;
        bool ok = SendTunnelLine(s, "Ping\r\n", p.PingTimeoutMs, cancelFd) &&
                  readLineToCR(s, line, realNow() + p.PingTimeoutMs, cancelFd);
        int64_t elapsed = clock.NowMs() - start;
        CloseSocket(s);
        if (!ok || line.empty()) return PingFailed;
        // Held below PingFailed, so that a slow answer is not mistaken for the failure mark.
        times.push_back(int32_t(std::min<int64_t>(elapsed, PingFailed - 1)));
    }
    return AveragePing(times);
}

TSelectionResult SelectTunnelServer(const TSelectionParams& p, IClock& clock, int cancelFd) {
    TSelectionResult r;
    const int64_t deadline = realNow() + p.LimitMs;
    r.Trace.push_back("Starting...");
    // Stays the current server unless a ping picks another, so the result can name a server
    // although Reached is false.
    std::string server = p.CurrentServer;
    if (!server.empty()) {
        TSocketHandle s = ConnectTunnelSocket(server, p.TunnelServerPort, p.ConnectTimeoutMs, cancelFd);
        // Accepting a connection is enough to keep the current server: no list is read and no ping
        // is made, even if another server would be faster.
        if (s != INVALID_SOCKET_HANDLE) {
            CloseSocket(s);
            r.Reached = true;
            registerPublisher(p, server, r.Trace, cancelFd);
            r.Server = server;
            return r;
        }
    }
    std::string host;
    uint16_t port;
    splitHostPort(p.DirectoryHost, p.TunnelServerPort, host, port);
    std::string why;
    TSocketHandle dir = ConnectTunnelSocket(host, port, p.ConnectTimeoutMs, cancelFd, &why);
    if (dir == INVALID_SOCKET_HANDLE)
        r.Problem = "Cannot reach the tunnel directory " + host + ":" + std::to_string(port) + ": " + why;
    if (dir != INVALID_SOCKET_HANDLE) {
        r.Trace.push_back("Querying server list...");
        std::string text;
        if (SendTunnelLine(dir, "Servers\r\n", p.ConnectTimeoutMs, cancelFd)) {
            // The directory has DirectoryReadMs for its list, or less when the whole selection has
            // less left.
            const int64_t readUntil = std::min(deadline, realNow() + p.DirectoryReadMs);
            char buffer[4096];
            // The list is read until the directory closes, the size limit is met or time runs out;
            // what came by then is still parsed.
            while (text.size() < p.MaxServerListBytes) {
                if (WaitSocket(dir, false, waitMs(readUntil), cancelFd) != TWaitResult::Ready) break;
                ssize_t n = SocketRecv(dir, buffer, std::min(sizeof buffer, p.MaxServerListBytes - text.size()));
                if (n < 0 && WouldBlock(errno)) continue;
                if (n <= 0) break;
                text.append(buffer, size_t(n));
            }
        }
        CloseSocket(dir);
        std::vector<std::string> servers = ParseServerList(text);
        if (!servers.empty()) {
            std::string list;
            for (const auto& s : servers) list += (list.empty() ? "" : ", ") + s;
            r.Trace.push_back(list);
            // Starting as PingFailed makes a server that was not pinged before the deadline count
            // as one that failed. The vector keeps its size and each index goes to one thread, so
            // the writes need no lock.
            std::vector<int32_t> averages(servers.size(), PingFailed);
            std::atomic<size_t> next{0};
            {
                // The jthreads are joined at the end of this block, before averages is read and
                // while what they capture by reference still lives.
                std::vector<std::jthread> pingers;
                // At least one thread and no more than there are servers: 3 servers with a limit
                // of 8 get 3 threads.
                size_t count = std::min(servers.size(), std::max<size_t>(1, p.MaxParallelPings));
                for (size_t i = 0; i < count; ++i)
                    pingers.emplace_back([&] {
                        // The atomic counter deals out the indexes, so a thread held up by a slow
                        // server does not delay the others' share.
                        for (size_t k; (k = next++) < servers.size();) {
                            if (realNow() >= deadline) return;
                            TSelectionParams bounded = p;
                            // The time-outs are cut to what the selection has left: with 2000 ms
                            // to go, a 5000 ms ping time-out becomes 2000.
                            bounded.PingTimeoutMs = std::min<int64_t>(p.PingTimeoutMs, waitMs(deadline));
                            bounded.ConnectTimeoutMs = bounded.PingTimeoutMs;
                            averages[k] = PingTunnelServer(servers[k], bounded, clock, cancelFd);
                        }
                    });
            }
            size_t best = ChooseFastestServer(averages);
            if (best != std::string::npos) {
                server = servers[best];
                r.Reached = true;
            } else {
                r.Problem = "No tunnel server answered (" + list + ")";
            }
        } else {
            r.Problem = "The tunnel directory " + host + ":" + std::to_string(port) + " named no tunnel server";
        }
        registerPublisher(p, server, r.Trace, cancelFd);
    }
    r.Server = server;
    return r;
}

TSocketHandle OpenPublishedConnection(const std::string& server, uint16_t port, const std::string& key,
                                      int64_t timeoutMs, int cancelFd) {
    TSocketHandle s = ConnectTunnelSocket(server, port, timeoutMs, cancelFd);
    if (s == INVALID_SOCKET_HANDLE) return s;
    // Turns off the gathering of small writes, so that short pieces of a relayed request or answer
    // leave at once.
    SetSocketOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    // No reply is awaited. The connect and this send each have the full timeoutMs; on failure the
    // socket is closed here, on success it is the caller's to close.
    if (!SendTunnelLine(s, "Publish " + key + "\r\n", timeoutMs, cancelFd)) {
        CloseSocket(s);
        return INVALID_SOCKET_HANDLE;
    }
    return s;
}

}  // namespace nc
