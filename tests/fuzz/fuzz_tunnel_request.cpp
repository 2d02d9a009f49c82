// A relayed request's head as the publisher reads it: its route, the credentials of its query, the
// request forced to HTTP/1.0 (which must still read as HTTP/1.0 at the server) and its trace line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/WebRequest.h"
#include "publisher/TunnelProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nc;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    THeadScan scan = ScanRequestHead(bytes, MaxTunnelRequestHead);
    std::string_view head = scan.State == THeadScan::Complete ? bytes.substr(0, scan.Length) : bytes;
    TTunnelRequest request = ParseTunnelRequest(head);
    std::string user, password;
    TCredentialsRead read = ReadTunnelCredentials(request.Query, user, password);
    if (read == crOk && user.empty()) std::abort();
    std::string forced = ForceHttp10(bytes);
    std::string_view words[3];
    std::string_view line = std::string_view(forced).substr(0, forced.find("\r\n"));
    SplitRequestLine(line, words);
    if (!words[1].empty() && words[2] != "HTTP/1.0") std::abort();
    std::string masked = MaskRequestLine(request.RequestLine);
    if (masked.size() > request.RequestLine.size() + 3 * (request.RequestLine.size() + 1)) std::abort();
    return 0;
}
