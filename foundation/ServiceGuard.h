#pragma once
// What every JSON service path checks before a call runs, and the refusal a service raises for who
// its caller is. Service paths answer POST only, and only to callers that are not another web page:
// a browser sends Origin (or at least Referer, or Sec-Fetch-Site) with what a page asks of another
// server, and a page of another origin must not reach the services through a browser on the LAN or
// on this machine (whose loopback is trusted).
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace nc {

class TWebRequest;
class TWebResponse;

// A call the service refuses to its caller (a right it lacks); the reply has status 403 and the
// usual exception object.
NC_DECLARE_EXCEPTION(EAccessDenied, Exception);

// The status of the error reply for an exception a call raised: 403 for EAccessDenied, else 500.
int ServiceErrorStatus(const std::exception& e);

struct TServiceRequestVerdict {
    int Status = 0;  // 0: let it through; else 405 or 403
    std::string Message;
};

// The decision on a request to a service path, from its method and headers (values as sent, empty
// when absent). The server's own origin is the request's Host under http or https.
TServiceRequestVerdict CheckServiceRequest(std::string_view method, std::string_view host, std::string_view origin,
                                           std::string_view referer, std::string_view secFetchSite);

// Applies CheckServiceRequest to the request: when it is refused, writes the status and a JSON
// exception object into the response and returns true.
bool RefuseForeignServiceRequest(const TWebRequest& request, TWebResponse& response);

}  // namespace nc
