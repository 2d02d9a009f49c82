#pragma once
// What every JSON service path checks before a call runs, and the refusal a service raises for who
// its caller is. Service paths answer POST only, and only to callers that are not another web page:
// a browser sends Origin (or at least Referer, or Sec-Fetch-Site) with what a page asks of another
// server, and a page of another origin must not reach the services through a browser on the LAN or
// on this machine (whose loopback is trusted). Nor may a page of another site that its name now
// leads here (DNS rebinding): the request's Host must be one of this server's own names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SnapshotCache.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Sockets.h"

namespace nc {

class TWebRequest;
class TWebResponse;

// A call the service refuses to its caller (a right it lacks); the reply has status 403 and the
// usual exception object.
NC_DECLARE_EXCEPTION(EAccessDenied, Exception);

// The status of the error reply for an exception a call raised: 403 for EAccessDenied, else 500.
int ServiceErrorStatus(const std::exception& e);

// The names by which clients may address this server: addresses that lead to it (of its interfaces,
// all of loopback, the unspecified ones), in any form the resolver reads them, "localhost", the
// machine's host name (whole and its first label) and names a setting adds. Names compare without
// regard to case, with or without a port.
class TOwnHostNames {
public:
    // addresses: of the interfaces; extraNames: separated by commas, semicolons or blanks.
    TOwnHostNames(const std::vector<std::string>& addresses, const std::string& hostName, std::string_view extraNames);
    TOwnHostNames(std::vector<TNetAddress> addresses, const std::string& hostName, std::string_view extraNames);
    // This machine's, read now.
    static TOwnHostNames OfThisMachine(std::string_view extraNames);
    // host as a Host header gives it ("name", "name:8001", "10.0.0.2", "[::1]:8001").
    bool Covers(std::string_view host) const;

private:
    std::vector<TNetAddress> addresses_;
    std::vector<std::string> names_;  // lower case
};

// The headers of a request to a service path that tell who sent it, as sent (empty when absent).
struct TServiceRequestHeaders {
    std::string_view Method;
    std::string_view Host;
    std::string_view Origin;  // the first Origin line
    size_t OriginCount = 0;   // how many Origin lines there are
    std::string_view Referer;
    std::string_view SecFetchSite;
    std::string_view ContentType;
};

struct TServiceRequestVerdict {
    int Status = 0;  // 0: let it through; else 405 or 403
    std::string Message;
};

// The decision on a request to a service path. The server's own origin is http:// and the
// request's Host, which must be one of the server's names (a request without Host names none and
// comes from no browser). A body of a type any page may send without asking (a form, multipart or
// plain text: older browsers send such a post with neither Origin nor Referer) is taken only with
// the Origin of the server itself.
TServiceRequestVerdict CheckServiceRequest(const TServiceRequestHeaders& headers, const TOwnHostNames& ownNames);

// The server's names as a JSON service proxy checks them: this machine's and those of
// [Authentication] AllowedHostNames, read anew at most once a second (interfaces come and go).
class TServiceGuard {
public:
    explicit TServiceGuard(IClock& clock = MonotonicClock());
    // When the request is refused, writes the status and a JSON exception object into the response
    // and returns true. Any thread.
    bool RefuseForeignRequest(const TWebRequest& request, TWebResponse& response);

private:
    struct TNames {
        TOwnHostNames names;
        int64_t readAt;
    };
    IClock& clock_;
    TSnapshotCache<TNames> names_;
};

}  // namespace nc
