// The direct HTTP client's reading of a server's answers, over bytes alone. The input's first byte
// says how many answers to read in a row (as a pipeline does), to which verb, and how the stream
// ends; the second seeds the slices the bytes come in; the rest is what the server sent. Whatever
// the slices, the reading must come out the same as from the bytes handed over whole, it may
// raise nothing but the transport's failures, and no body holds more than the server sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/HttpAnswerReader.h"

using namespace nc;

namespace {

// What was read, as text: each head's raw text and status, each body, and how the reading ended.
std::string reading(std::string_view stream, unsigned answers, bool head, bool reset, uint32_t seed) {
    size_t at = 0;
    uint32_t state = seed;
    THttpAnswerReader reader([&](std::string& in, THttpStep) {
        if (at == stream.size()) return reset ? -1 : 0;
        size_t take = stream.size() - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            take = std::min<size_t>(take, 1 + (state >> 16) % 64);
        }
        in.append(stream.substr(at, take));
        at += take;
        return 1;
    });
    std::string out;
    size_t bodies = 0;
    try {
        for (unsigned i = 0; i < answers; ++i) {
            if (!reader.ReadHead()) return out + "ended before a head";
            out += "head " + std::to_string(reader.Head().StatusCode) + "\n" + reader.Head().Raw;
            reader.StartBody(head ? "HEAD" : "POST");
            out += "body ";
            for (std::string block; reader.Read(block);) {
                if (block.empty()) abort();  // a block is never empty
                bodies += block.size();
                out += block;
            }
            out += reader.KeepAlive() ? "\nkept\n" : "\nclosed\n";
            if (bodies > stream.size()) abort();
            if (!reader.KeepAlive()) break;
        }
    } catch (const EHttpTransport& e) {
        out += "failed at step " + std::to_string(int(e.Step)) + ": " + std::to_string(e.Code);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned answers = (data[0] & 7) + 1;
    const bool head = data[0] & 8;
    const bool reset = data[0] & 16;
    const uint32_t seed = data[1] | 0x100u;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    if (reading(stream, answers, head, reset, 0) != reading(stream, answers, head, reset, seed)) abort();
    return 0;
}
