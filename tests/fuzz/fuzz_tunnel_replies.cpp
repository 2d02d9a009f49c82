// What the tunnel's peers send the publisher: the directory's server list and the first chunk of a
// local server's response, which is rewritten before it goes into the tunnel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "publisher/TunnelProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nc;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto servers = ParseServerList(bytes);
    if (servers.size() > MaxServerListFields) std::abort();
    for (const auto& s : servers)
        if (s.empty() || s.find_first_of(",\r\n") != std::string::npos) std::abort();
    std::string chunk(bytes.substr(0, TunnelChunkSize));
    const size_t before = chunk.size();
    RewriteFirstResponseChunk(chunk);
    if (chunk.size() != before && chunk.size() != before + 5) std::abort();
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd != std::string_view::npos && headEnd + 4 <= before &&
        std::string_view(chunk).substr(chunk.size() - (before - headEnd - 4)) != bytes.substr(headEnd + 4, before - headEnd - 4))
        std::abort();
    return 0;
}
