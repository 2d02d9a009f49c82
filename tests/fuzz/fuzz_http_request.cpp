// The HTTP request head and its framing, as the server's loop reads them: the input is what a
// client sends, fed in pieces whose sizes the first byte chooses, so the incremental scan for the
// head's end meets every split. A complete head is parsed and asked everything an action asks, and
// what the service paths decide on its Host and Origin.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ServiceGuard.h"
#include "foundation/WebRequest.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = size_t(data[0] % 17) + 1;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    TWebLimits limits;
    limits.MaxHeaderSize = 4096;
    limits.MaxBodySize = 1 << 20;

    // The scan over growing prefixes must agree with one scan over the whole.
    THeadScan whole = ScanRequestHead(input, limits.MaxHeaderSize);
    THeadScan scan;
    size_t searched = 0;
    for (size_t have = std::min(step, input.size());; have = std::min(have + step, input.size())) {
        scan = ScanRequestHead(input.substr(0, have), limits.MaxHeaderSize, searched);
        if (scan.State != THeadScan::Incomplete || have == input.size()) break;
        searched = have;
    }
    if (scan.State != whole.State || (scan.State == THeadScan::Complete && scan.Length != whole.Length))
        __builtin_trap();
    if (scan.State != THeadScan::Complete) return 0;

    try {
        auto request = TWebRequest::FromBytes(input, limits, TConnectionInfo{"127.0.0.1", 1, "127.0.0.1", 8001});
        try {
            request->CheckFraming();
            if (request->ContentLength() < 0 || request->ContentLength() > limits.MaxBodySize) __builtin_trap();
            request->CheckHost();
        } catch (const EHttpStatus&) {
        }
        (void)request->MethodType();
        (void)request->SupportsCompression();
        static const TOwnHostNames own({"127.0.0.1", "10.0.0.2", "::1"}, "gw.lan", "home.example");
        const std::string host = request->GetHeaderFields("Host"), origin = request->GetHeaderFields("Origin");
        TServiceRequestVerdict verdict =
            CheckServiceRequest({request->Method(), host, origin, request->HeaderFieldCount("Origin"),
                                 request->GetHeaderFields("Referer"), request->GetHeaderFields("Sec-Fetch-Site"),
                                 request->ContentType()},
                                own);
        // A request let through names one of the server's names, or none.
        if (verdict.Status == 0 && !host.empty() && !own.Covers(host)) __builtin_trap();
        (void)request->GetCookies("session");
        (void)request->CompleteURL();
        try {
            (void)request->GetQueryFields("username");
            (void)request->GetContentFields("a");
        } catch (const Exception&) {
        }
        TWebResponse response;
        response.SetLocation(request->Query());
        response.Cookies().Add("c", request->GetCookies("c"));
        std::string head = response.BuildHeader(*request);
        // What goes out never carries a line the client chose.
        if (head.find("\r\n\r\n") != head.size() - 4) __builtin_trap();
    } catch (const EHttpStatus&) {
    } catch (const Exception&) {
    }
    return 0;
}
