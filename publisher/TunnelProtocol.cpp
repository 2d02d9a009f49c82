/*
 * Reads and writes the texts that pass through the tunnel, without sockets or stored state.
 * ParseTunnelRequest splits a request's head and picks its route, and ReadTunnelCredentials takes
 * a login from the query. ForceHttp10 and ForLocalServer rewrite a request and leave its body
 * bytes as they came, while RewriteFirstResponseChunk adjusts the start of the response. The rest
 * builds complete answers given without a local server, rates ping results, and prepares request
 * lines and keys for logging.
 */
#include "publisher/TunnelProtocol.h"

#include <openssl/evp.h>

#include <algorithm>

#include "foundation/HeaderLines.h"
#include "foundation/WebRequest.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Searches without regard to case. An empty search text counts as not found, unlike with
// std::string_view::find, and positions are tried only while the whole text still fits.
size_t findText(std::string_view text, std::string_view what, size_t from = 0) {
    if (what.empty() || text.size() < what.size()) return std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (SameText(text.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

// Content-Length counts the bytes of body, not its characters. The arguments go in as given, so
// the status line and content type must hold no line breaks and a JSON body must already be
// escaped.
std::string answer(std::string_view statusLine, std::string_view contentType, std::string_view body) {
    std::string out;
    out.reserve(160 + body.size());
    out.append(statusLine).append("\r\nConnection: close\r\nExpires:-1\r\nContent-Type: ").append(contentType);
    out.append("\r\nContent-Length: ").append(std::to_string(body.size())).append("\r\n\r\n").append(body);
    return out;
}

}  // namespace

// Commas, CR and LF all separate names, and blanks around a name are trimmed: "a, b\r\nc" gives a,
// b and c.
std::vector<std::string> ParseServerList(std::string_view text) {
    std::vector<std::string> servers;
    size_t fields = 0, start = 0;
    while (start <= text.size() && fields < MaxServerListFields) {
        size_t end = text.find_first_of(",\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        // Empty fields count towards the limit although they yield no name: "a,,b" uses three
        // fields for two servers. This bounds the work on a list made of separators.
        ++fields;
        std::string name = Trim(text.substr(start, end - start));
        if (!name.empty()) servers.push_back(std::move(name));
        // CR LF is one separator, as it counts as one comma.
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return servers;
}

// One failed time makes the whole mean PingFailed, as does an empty list. The sum is 64 bits wide
// so that large times cannot overflow it, and the result is kept below PingFailed.
int32_t AveragePing(const std::vector<int32_t>& timesMs) {
    if (timesMs.empty()) return PingFailed;
    int64_t sum = 0;
    for (int32_t t : timesMs) {
        if (t < 0 || t == PingFailed) return PingFailed;
        sum += t;
    }
    return int32_t(std::min<int64_t>(sum / int64_t(timesMs.size()), PingFailed - 1));
}

// The strict comparison gives a tie to the server listed first: 40, 25, 25 picks index 1. As best
// starts at PingFailed, failed servers are not chosen, and npos comes back when all failed.
size_t ChooseFastestServer(const std::vector<int32_t>& averages) {
    size_t chosen = std::string_view::npos;
    int32_t best = PingFailed;
    for (size_t i = 0; i < averages.size(); ++i)
        if (averages[i] < best) {
            best = averages[i];
            chosen = i;
        }
    return chosen;
}

TTunnelRequest ParseTunnelRequest(std::string_view head) {
    TTunnelRequest r;
    // Without a line break find gives npos and the whole head is taken as the request line; the
    // header results then keep their defaults.
    std::string_view line = head.substr(0, head.find("\r\n"));
    r.RequestLine = Trim(line);
    std::string_view words[3];
    SplitRequestLine(line, words);
    r.Method = std::string(words[0]);
    r.Target = std::string(words[1]);
    r.Version = std::string(words[2]);
    std::string_view target = words[1];
    r.Path = std::string(target.substr(0, target.find('?')));
    r.Query = QueryOfTarget(target);
    const size_t lineEnd = head.find("\r\n");
    if (lineEnd != std::string_view::npos) {
        THeaderLines lines = ParseHeaderLines(head.substr(lineEnd + 2), MaxRequestHeaderLines);
        // A bad header block is not raised here but handed on as a status and a text, which the
        // caller must look at.
        r.HeadStatus = lines.Status;
        r.HeadProblem = std::string(lines.Problem);
        r.BodyLength = RequestBodyLength(lines.Fields);
    }
    // The route depends on the path alone, in any letter case: "/json/x" goes to the data service,
    // but "/page?x=/JSON/" stays with the local web server because the query was cut off.
    // ENSUREUSER matters only in a path that also holds /JSON/.
    if (findText(r.Path, "/JSON/") == std::string::npos) r.Route = trLocalWeb;
    else if (findText(r.Path, "/ENSUREUSER") != std::string::npos) r.Route = trEnsureUser;
    else r.Route = trDataService;
    return r;
}

// Both outputs are empty unless the result is crOk. An empty password is let through for the login
// check to judge; an empty user name is not.
TCredentialsRead ReadTunnelCredentials(std::string_view query, std::string& userName, std::string& password) {
    userName.clear();
    password.clear();
    size_t users = CountFormFields(query, "username"), passwords = CountFormFields(query, "password");
    // A repeated field is refused rather than one copy picked, since the server could read another
    // copy than the one checked here.
    if (users > 1 || passwords > 1) return crDuplicate;
    if (users == 0 || passwords == 0) return crMissing;
    try {
        userName = GetFormField(query, "username", true);
        password = GetFormField(query, "password", true);
    } catch (const std::exception&) {
        // The user name may already be set when decoding the password raises, so both are cleared.
        userName.clear();
        password.clear();
        return crUndecodable;
    }
    // The server takes a blank user name for no login at all.
    if (userName.empty()) {
        password.clear();
        return crMissing;
    }
    return crOk;
}

// Sets the version in the request line and changes nothing else. A server must not answer an
// HTTP/1.0 request with chunked coding, so the response needs no decoding on its way.
std::string ForceHttp10(std::string_view data) {
    std::string_view line = data.substr(0, data.find("\r\n"));
    std::string_view words[3];
    SplitRequestLine(line, words);
    if (words[1].empty()) return std::string(data);  // no target: nothing the server would serve
    std::string out;
    out.reserve(data.size() + 9);
    if (words[2].empty()) {
        // The words are views into data, so subtracting pointers gives their offset. Here "GET
        // /x", which names no version, becomes "GET /x HTTP/1.0"; the 9 bytes reserved above are
        // for this case.
        size_t at = size_t(words[1].data() - data.data()) + words[1].size();
        out.append(data.substr(0, at)).append(" HTTP/1.0").append(data.substr(at));
    } else {
        size_t at = size_t(words[2].data() - data.data());
        out.append(data.substr(0, at)).append("HTTP/1.0").append(data.substr(at + words[2].size()));
    }
    return out;
}

// Replaces the first Host in its place, drops any further ones and keeps the other fields in
// order. A request without Host gets none. Data without a complete head comes back unchanged, and
// header lines that do not parse give nullopt, so the caller must not forward those.
std::optional<std::string> ForLocalServer(std::string_view data, std::string_view hostPort) {
    const size_t headEnd = data.find("\r\n\r\n");
    const size_t firstLine = data.find("\r\n");
    if (headEnd == std::string_view::npos || firstLine == std::string_view::npos) return std::string(data);
    // With no header lines both searches hit the same CR LF: in "GET / HTTP/1.0\r\n\r\n" both are
    // 14. The length headEnd - firstLine - 2 would then wrap round to a huge number, hence the
    // separate case.
    const std::string_view lines =
        headEnd == firstLine ? std::string_view() : data.substr(firstLine + 2, headEnd - firstLine - 2);
    THeaderLines parsed = ParseHeaderLines(lines, MaxRequestHeaderLines);
    if (parsed.Status != 0) return std::nullopt;
    std::string out(data.substr(0, firstLine + 2));
    out.reserve(data.size() + hostPort.size());
    bool hostWritten = false;
    for (const THeaderLine& field : parsed.Fields) {
        const std::string_view name = field.Name;
        if (SameText(name, "Host") && !hostWritten) {
            out.append("Host: ").append(hostPort).append("\r\n");
            hostWritten = true;
        }
        // These fields tell which site the request came from, which would no longer agree with the
        // Host written above.
        if (SameText(name, "Origin") || SameText(name, "Referer") || SameText(name, "Sec-Fetch-Site") ||
            SameText(name, "Host"))
            continue;
        out.append(field.Line).append("\r\n");
    }
    // Starts at the second CR LF of the head's end, because the line before it has already been
    // written with its own. That gives the blank line, followed by the body as it came.
    out.append(data.substr(headEnd + 2));
    return out;
}

// Meant for the first chunk only: in a later one, body bytes that look like a status line or
// header would be changed.
void RewriteFirstResponseChunk(std::string& chunk) {
    if (chunk.size() >= 8 && SameText(std::string_view(chunk).substr(0, 8), "HTTP/1.0")) chunk.replace(0, 8, "HTTP/1.1");
    size_t headEnd = chunk.find("\r\n\r\n");
    // Limits the search to the head, with the last header's CR LF, so the same words in a body
    // stay as they are. If the head's end is not in this chunk, the whole chunk is searched.
    std::string_view head = std::string_view(chunk).substr(0, headEnd == std::string::npos ? chunk.size() : headEnd + 2);
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        std::string_view line = head.substr(at + 2);
        if (line.size() >= 17 && SameText(line.substr(0, 17), "Connection: close")) {
            // The text grows from 17 to 22 bytes, which may move the chunk's storage. head and
            // line are views into it and must not be used afterwards, so the function returns at
            // once.
            chunk.replace(at + 2, 17, "Connection: Keep-Alive");
            return;
        }
    }
}

std::string TunnelJSONAnswer(std::string_view body) {
    return answer("HTTP/1.0 200 OK", "application/json; charset=utf-8", body);
}

std::string TunnelErrorAnswer(std::string_view body) {
    return answer("HTTP/1.0 500 Error", "application/json; charset=utf-8", body);
}

std::string TunnelBadGatewayAnswer(std::string_view message) {
    return answer("HTTP/1.0 502 Bad Gateway", "text/plain; charset=utf-8", message);
}

std::string TunnelStatusAnswer(int status, std::string_view message) {
    return answer("HTTP/1.0 " + std::to_string(status) + " " + HttpReasonPhrase(status), "text/plain; charset=utf-8",
                  message);
}

// The text does not tell whether the name or the password was wrong.
std::string BuildCredentialsErrorBody() {
    return R"({"Exception":{"Message":"The specified username and password are incorrect"}})";
}

std::string TunnelBarredAnswer(int seconds, bool wholeTunnel) {
    // A rest of 0 would invite an immediate retry, so at least 1 second is named, in the message
    // and in Retry-After alike.
    seconds = std::max(seconds, 1);
    const std::string message =
        (wholeTunnel ? "Too many failed logins; logins are barred for " : "Too many failed logins for this user; "
                                                                          "the login is barred for ") +
        std::to_string(seconds) + " seconds";
    // The message is fixed text and a number, so it can stand between JSON quotes without
    // escaping.
    const std::string body = R"({"Exception":{"Message":")" + message + R"("}})";
    // Written out here because answer() has no place for the Retry-After field.
    return "HTTP/1.0 429 Too Many Requests\r\nConnection: close\r\nExpires:-1\r\nRetry-After: " +
           std::to_string(seconds) + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Hides the password's value and copies the rest: "GET /x?username=a&password=b HTTP/1.0" keeps
// all but the b, which becomes ***. A line without a query is returned unchanged.
std::string MaskRequestLine(std::string_view line) {
    size_t question = line.find('?');
    if (question == std::string_view::npos) return std::string(line);
    size_t queryEnd = line.find(' ', question);
    // A request line without a version has no blank after the query, which then runs to the line's
    // end.
    if (queryEnd == std::string_view::npos) queryEnd = line.size();
    std::string out(line.substr(0, question + 1));
    std::string_view query = line.substr(question + 1, queryEnd - question - 1);
    size_t start = 0;
    for (;;) {
        size_t end = query.find('&', start);
        std::string_view field = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t eq = field.find('=');
        if (eq != std::string_view::npos && SameText(Trim(field.substr(0, eq)), "password"))
            out.append(field.substr(0, eq + 1)).append("***");
        else
            out.append(field);
        // Leaving only after the last field was copied keeps the separators as they were,
        // including a trailing &.
        if (end == std::string_view::npos) break;
        out += '&';
        start = end + 1;
    }
    out.append(line.substr(queryEnd));
    return out;
}

// Gives the first 4 bytes of the key's SHA-256 as 8 hex digits: enough to tell in a log whether
// two keys differ, without showing the key.
std::string KeyFingerprint(std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out = "sha256:";
    for (unsigned i = 0; i < 4 && i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace nc
