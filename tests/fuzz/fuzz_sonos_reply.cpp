// What the Sonos command page answers, decoded as the macro host decodes it: either success with
// the text after its prefix, or a failure whose message is a tail of the answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "macrohost/SonosSteps.h"
#include "platform/Codepage.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply =
        Utf16ToUtf8(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    auto isTail = [&](const std::string& part) {
        return part.size() <= reply.size() && reply.compare(reply.size() - part.size(), part.size(), part) == 0;
    };
    try {
        std::string text = SonosCommandReply(reply);
        if (!isTail(text) || text.size() + 3 > reply.size()) std::abort();
    } catch (const Exception& e) {
        if (!isTail(e.Message())) std::abort();
    }
    return 0;
}
