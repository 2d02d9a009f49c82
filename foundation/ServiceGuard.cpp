#include "foundation/ServiceGuard.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/JsonIO.h"
#include "foundation/Setup.h"
#include "foundation/WebRequest.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// "scheme://authority" of a URL (the part before the path), or the text when it has no path.
std::string_view originOf(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    const size_t path = url.find_first_of("/?#", scheme + 3);
    return path == std::string_view::npos ? url : url.substr(0, path);
}

// The server speaks plain HTTP only: a page under https:// is another origin, whatever its host.
bool isOwnOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view scheme = "http://";
    return !host.empty() && origin.size() == scheme.size() + host.size() &&
           SameText(origin.substr(0, scheme.size()), scheme) && SameText(origin.substr(scheme.size()), host);
}

// What a page may post anywhere without a preflight.
bool isSimpleContentType(std::string_view contentType) {
    std::string_view type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return SameText(type, "application/x-www-form-urlencoded") || SameText(type, "multipart/form-data") ||
           SameText(type, "text/plain");
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The host of a Host value without its port; empty when the value is malformed.
std::string_view hostPart(std::string_view host) {
    auto portOk = [](std::string_view port) {
        return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return {};
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !portOk(rest.substr(1)))) return {};
        return host.substr(1, close - 1);
    }
    const size_t colon = host.find(':');
    if (colon == std::string_view::npos) return host;
    if (host.find(':', colon + 1) != std::string_view::npos) return {};  // an IPv6 address needs brackets
    return portOk(host.substr(colon + 1)) ? host.substr(0, colon) : std::string_view();
}

}  // namespace

int ServiceErrorStatus(const std::exception& e) { return dynamic_cast<const EAccessDenied*>(&e) ? 403 : 500; }

namespace {

std::vector<TNetAddress> parseAddresses(const std::vector<std::string>& texts) {
    std::vector<TNetAddress> addresses;
    for (const std::string& text : texts)
        for (const TNetAddress& a : ResolveHostAddresses(text, true)) addresses.push_back(a);
    return addresses;
}

}  // namespace

TOwnHostNames::TOwnHostNames(const std::vector<std::string>& addresses, const std::string& hostName,
                             std::string_view extraNames)
    : TOwnHostNames(parseAddresses(addresses), hostName, extraNames) {}

TOwnHostNames::TOwnHostNames(std::vector<TNetAddress> addresses, const std::string& hostName,
                             std::string_view extraNames)
    : addresses_(std::move(addresses)) {
    names_.push_back("localhost");
    if (!hostName.empty()) {
        names_.push_back(lower(hostName));
        names_.push_back(lower(hostName.substr(0, hostName.find('.'))));
    }
    size_t start = 0;
    while (start < extraNames.size()) {
        size_t end = extraNames.find_first_of(",; \t", start);
        if (end == std::string_view::npos) end = extraNames.size();
        if (end > start) names_.push_back(lower(extraNames.substr(start, end - start)));
        start = end + 1;
    }
}

TOwnHostNames TOwnHostNames::OfThisMachine(std::string_view extraNames) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
    return TOwnHostNames(InterfaceAddresses(), name, extraNames);
}

bool TOwnHostNames::Covers(std::string_view host) const {
    std::string_view bare = hostPart(host);
    if (bare.empty()) return false;
    // An address counts by where it leads, whatever its spelling ("127.1", "[::0001]"); no name is
    // looked up here, for a name's answer is what a rebinding page controls.
    const std::vector<TNetAddress> numeric = ResolveHostAddresses(bare, true);
    if (!numeric.empty())
        return std::all_of(numeric.begin(), numeric.end(),
                           [&](const TNetAddress& a) { return IsThisMachineAddress(a, addresses_); });
    std::string name = lower(bare);
    if (name.size() > 1 && name.back() == '.') name.pop_back();  // "localhost." is localhost
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

TServiceRequestVerdict CheckServiceRequest(const TServiceRequestHeaders& h, const TOwnHostNames& ownNames) {
    if (h.Method != "POST") return {405, "Service operations are called with POST only"};
    const char* foreign = "Requests from other web pages are refused";
    if (!h.Host.empty() && !ownNames.Covers(h.Host)) return {403, foreign};
    if (SameText(h.SecFetchSite, "cross-site")) return {403, foreign};
    // Which of two origins would count is anyone's guess: neither does.
    if (h.OriginCount > 1) return {403, foreign};
    // Origin wins over Referer; "null" (a sandboxed or local page) names no origin of ours.
    if (h.OriginCount == 1 && !h.Origin.empty())
        return isOwnOrigin(h.Origin, h.Host) ? TServiceRequestVerdict{} : TServiceRequestVerdict{403, foreign};
    if (!h.Referer.empty() && !isOwnOrigin(originOf(h.Referer), h.Host)) return {403, foreign};
    if (isSimpleContentType(h.ContentType) && !(h.OriginCount == 1 && isOwnOrigin(h.Origin, h.Host)))
        return {403, "A form or plain-text body is taken only from this server's own pages; send the call as "
                     "application/json"};
    return {};
}

namespace {

// A settings file that cannot be read adds no names: the machine's own still count.
std::string allowedHostNames() {
    try {
        return ReadAllowedHostNames();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

TServiceGuard::TServiceGuard(IClock& clock)
    : clock_(clock),
      names_([this](int32_t) { return TNames{TOwnHostNames::OfThisMachine(allowedHostNames()), clock_.NowMs()}; },
             {}, [this](const TNames& n) { return clock_.NowMs() - n.readAt < 1000; }) {}

bool TServiceGuard::RefuseForeignRequest(const TWebRequest& request, TWebResponse& response) {
    const std::string method = request.Method(), host = request.GetHeaderFields("Host"),
                      origin = request.GetHeaderFields("Origin"), referer = request.GetHeaderFields("Referer"),
                      fetchSite = request.GetHeaderFields("Sec-Fetch-Site"), contentType = request.ContentType();
    TServiceRequestHeaders headers{method, host, origin, request.HeaderFieldCount("Origin"), referer, fetchSite,
                                   contentType};
    TServiceRequestVerdict verdict = CheckServiceRequest(headers, names_.Get()->names);
    if (verdict.Status == 0) return false;
    TJsonNode reply = TJsonNode::object();
    reply["Exception"] = {{"ClassName", "EAccessDenied"}, {"Message", verdict.Message}};
    response.SetStatusCode(verdict.Status);
    response.SetContentType("application/json; charset=utf-8");
    response.SetMaxAge(-1);
    response.Write(JsonWrite(reply));
    return true;
}

}  // namespace nc
