#include "foundation/ServiceGuard.h"

#include "foundation/JsonIO.h"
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

bool isOwnOrigin(std::string_view origin, std::string_view host) {
    if (host.empty()) return false;
    for (std::string_view scheme : {"http://", "https://"})
        if (origin.size() == scheme.size() + host.size() && SameText(origin.substr(0, scheme.size()), scheme) &&
            SameText(origin.substr(scheme.size()), host))
            return true;
    return false;
}

}  // namespace

int ServiceErrorStatus(const std::exception& e) { return dynamic_cast<const EAccessDenied*>(&e) ? 403 : 500; }

TServiceRequestVerdict CheckServiceRequest(std::string_view method, std::string_view host, std::string_view origin,
                                           std::string_view referer, std::string_view secFetchSite) {
    if (method != "POST") return {405, "Service operations are called with POST only"};
    const char* foreign = "Requests from other web pages are refused";
    if (SameText(secFetchSite, "cross-site")) return {403, foreign};
    // Origin wins over Referer; "null" (a sandboxed or local page) names no origin of ours.
    if (!origin.empty()) return isOwnOrigin(origin, host) ? TServiceRequestVerdict{} : TServiceRequestVerdict{403, foreign};
    if (!referer.empty() && !isOwnOrigin(originOf(referer), host)) return {403, foreign};
    return {};
}

bool RefuseForeignServiceRequest(const TWebRequest& request, TWebResponse& response) {
    TServiceRequestVerdict verdict =
        CheckServiceRequest(request.Method(), request.GetHeaderFields("Host"), request.GetHeaderFields("Origin"),
                            request.GetHeaderFields("Referer"), request.GetHeaderFields("Sec-Fetch-Site"));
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
