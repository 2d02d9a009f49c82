#pragma once
// The tunnel's texts, apart from any socket: the directory's server list, the choice of the fastest
// tunnel server, the reading and routing of a relayed request's head, the credentials in its query,
// the rewriting of the request and of the first response chunk, and the publisher's own answers.
// Pure functions of their arguments; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

inline constexpr uint16_t TunnelPort = 32860;
inline constexpr uint16_t LocalWebServerPort = 26334;
// The result of a ping that failed: no server with it is ever chosen.
inline constexpr int32_t PingFailed = 2147483647;
inline constexpr size_t MaxServerListFields = 1000;
// Relayed data moves in chunks of this size; the first response chunk is the one rewritten.
inline constexpr size_t TunnelChunkSize = 2048;
// A relayed request's head (up to its empty line) may be this long at most.
inline constexpr size_t MaxTunnelRequestHead = 65536;

// The directory's answer to "Servers": host names separated by CR LF, CR, LF or commas; each
// trimmed, empty ones skipped, of the first MaxServerListFields fields.
std::vector<std::string> ParseServerList(std::string_view text);

// The mean of a server's three ping times in whole milliseconds (integer division); PingFailed when
// any of them failed.
int32_t AveragePing(const std::vector<int32_t>& timesMs);

// The index of the server to use, given the servers' average pings in list order: a server is
// chosen only when it is strictly faster than every one before it, so the first of equals wins.
// Returns npos when none answered.
size_t ChooseFastestServer(const std::vector<int32_t>& averages);

// Where a relayed request goes, judged by its path alone (never its query).
enum TTunnelRoute {
    trLocalWeb,              // no "/JSON/" in the path: the local web server, unchecked
    trDataService,  // the database server, once its credentials pass (the cloud link's too: it decides
                    // whose account the home answers to)
    trEnsureUser,   // "/ENSUREUSER" in a data-service path: answered here once credentials pass
};

struct TTunnelRequest {
    std::string RequestLine;  // the head's first line, trimmed
    std::string Method, Target, Version;  // its words as the database server reads them
    std::string Path;   // the target before its first "?"
    std::string Query;  // after it, as the database server reads it
    TTunnelRoute Route = trLocalWeb;
    // 0, or the status the database server would refuse the head's header lines with (400, 431):
    // the publisher then relays the request nowhere and answers so itself.
    int HeadStatus = 0;
    std::string HeadProblem;
    // The bytes of body behind the head (0: none); -1 when its end cannot be counted (chunked).
    int64_t BodyLength = 0;
};

// Reads a request's head (the bytes before its empty line, or whatever came of it).
TTunnelRequest ParseTunnelRequest(std::string_view head);

// The user name and password of a query, read as the database server reads them. Anything but
// exactly one "username" and one "password" field, a blank user name or a value that cannot be
// decoded is refused: the server would read such a query otherwise than a check of its first
// fields could vouch for.
enum TCredentialsRead { crOk, crMissing, crDuplicate, crUndecodable };
TCredentialsRead ReadTunnelCredentials(std::string_view query, std::string& userName, std::string& password);

// The bytes of a request to forward, its version forced to HTTP/1.0 (the local server then closes
// the connection after one answer): the request line's version token alone is replaced, or added
// when the line has none; a "HTTP/" in the target stays as it is.
std::string ForceHttp10(std::string_view data);

// The head of a request relayed to the database server: Host names hostPort, the address the relay
// connects to, and Origin, Referer and Sec-Fetch-Site are left out. They name the cloud's host and
// pages, which the server refuses as another site's; the relay has checked the user already. The
// header lines are read as the server reads them (HeaderLines.h): nullopt for a head it would
// refuse, so that no spelling of a field the relay removes can reach the server. Only the head (up
// to the first empty line) is touched; data without a complete head is returned as it came.
std::optional<std::string> ForLocalServer(std::string_view data, std::string_view hostPort);

// The first chunk of a response as the tunnel server is to see it: a status line beginning with
// "HTTP/1.0" (any case) says "HTTP/1.1", and the first header line "Connection: close" (any case)
// says "Connection: Keep-Alive". Only the head is touched, never bytes of the body.
void RewriteFirstResponseChunk(std::string& chunk);

// The publisher's own answers, each with the exact length of its body.
std::string TunnelJSONAnswer(std::string_view body);   // 200, JSON
std::string TunnelErrorAnswer(std::string_view body);  // 500, JSON
std::string TunnelBadGatewayAnswer(std::string_view message);  // 502, the message as text
std::string TunnelStatusAnswer(int status, std::string_view message);  // any status, the message as text
std::string BuildCredentialsErrorBody();
// A login refused unchecked because of guesses before it: 429, Retry-After the seconds left, and
// the exception object with a message that says so (for the user, or for every login not
// remembered: wholeTunnel).
std::string TunnelBarredAnswer(int seconds, bool wholeTunnel);
inline constexpr const char* EnsureUserBody = "{\"Result\":\"true\"}";

// A request line fit for a trace: every "password" field of the query shows "***".
std::string MaskRequestLine(std::string_view line);
// A short fingerprint that tells keys apart without showing one.
std::string KeyFingerprint(std::string_view key);

}  // namespace nc
