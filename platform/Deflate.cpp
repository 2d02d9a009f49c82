/*
 * Compresses and restores byte strings through zlib in memory, each call with a stream of its own.
 * Compression runs in one step into a buffer sized beforehand, while inflation goes in 64 KB
 * chunks, for its result size is unknown until the end.
 */
#include "platform/Deflate.h"

#include <zlib.h>

#include "platform/Exception.h"

namespace nc {

std::string RawDeflate(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("deflateInit2 failed");
    // deflateBound needs the initialised stream; its worst-case size lets the single Z_FINISH call
    // below reach the end.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw Exception("deflate failed");
    return out;
}

bool RawInflate(std::string_view data, size_t maxSize, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.clear();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    char chunk[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        size_t produced = sizeof chunk - z.avail_out;
        // Checked before the append, so out never grows past maxSize: with a limit of 100000, a
        // second full chunk would make 131072 and is refused.
        if (out.size() + produced > maxSize) {
            rc = Z_BUF_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_OK && produced == 0 && z.avail_in == 0) break;  // truncated stream
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace nc
